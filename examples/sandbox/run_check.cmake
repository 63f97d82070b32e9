# Runs the scripted sandbox twice (with the player, then hidden for the empty scene) and checks the
# trace and the mid-stride screenshot.
set(trace ${OUT}/sandbox_trace.csv)
set(shot ${OUT}/sandbox_walk.png)
set(empty ${OUT}/sandbox_empty.png)
file(REMOVE ${trace} ${shot} ${empty})
execute_process(COMMAND ${SANDBOX} --assets ${ASSETS} --script ${SCRIPT} --size 640x360 --msaa off --frames 660 --trace ${trace}
                        --shot 100 ${shot} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the scripted sandbox run failed: ${rc}")
endif()
execute_process(COMMAND ${SANDBOX} --assets ${ASSETS} --script ${SCRIPT} --size 640x360 --msaa off --frames 101 --hide-player
                        --shot 100 ${empty} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the empty-scene sandbox run failed: ${rc}")
endif()
execute_process(COMMAND ${CHECK} ${trace} ${shot} ${empty} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the sandbox check failed: ${rc}")
endif()
