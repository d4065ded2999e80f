#pragma once
// Games kept on the disk: the save file. One instance serves every engine.
#include <string>
#include <string_view>

#include "game_store.hpp"

GameStore& disk_store();
// Writes a save of `payload` (an encoded game) to `filename`, crash-safe.
void write_save(const std::string& filename, std::string_view payload);
// Deletes the save `filename` if there is one; throws when it stays.
void delete_save(const std::string& filename);
