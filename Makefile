# Local play helpers. `make server` builds and runs the local stand-in of the game database on
# 127.0.0.1:3000 with the database "velmora" (the client's defaults); override with
# STANDIN_PORT=..., SPACETIMEDB_DATABASE=... or STANDIN_LIFETIME=<seconds>.
BUILD ?= build

.PHONY: server standin
server: standin
	$(BUILD)/tools/standin/velmora-standin

standin:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) --target velmora-standin
