# Runs the scripted parkour lane once and checks the trace and the two screenshots (mid-vault, on the
# ladder).
set(trace ${OUT}/parkour_trace.csv)
set(vault ${OUT}/parkour_vault.png)
set(ladder ${OUT}/parkour_ladder.png)
file(REMOVE ${trace} ${vault} ${ladder})
execute_process(COMMAND ${SANDBOX} --assets ${ASSETS} --script ${SCRIPT} --size 640x360 --msaa off --frames 900 --trace ${trace}
                        --shot 257 ${vault} --shot 640 ${ladder} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the scripted parkour run failed: ${rc}")
endif()
execute_process(COMMAND ${CHECK} ${trace} ${vault} ${ladder} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the parkour check failed: ${rc}")
endif()
