#pragma once
// The game's own EngineServices: the status panel and targeting screens of the screens layer,
// and the save file. One instance serves every engine.
#include <string>
#include <string_view>

#include "engine_services.hpp"

const EngineServices& game_services();
// Writes a save of `payload` (an encoded game) to `filename`, crash-safe.
void write_save(const std::string& filename, std::string_view payload);
