#pragma once
// The game's own EngineServices: the status panel and targeting screens of the screens layer,
// and the save file. One instance serves every engine.
#include "engine_services.hpp"

const EngineServices& game_services();
