#pragma once
// The player's folder: where the save, the settings, the keys, the recordings, the stories, the
// scores and the lock are. Every one of them is named relative to the working directory, so the
// folder is the working directory, chosen here once: the one the game was started in (the
// velkaran command starts it in ~/.local/share/velkaran), or --data-dir's, entered before any
// of those files is touched. Paths the command line names relative to where it was typed (a
// recording, the server's folder) and the tile sheet keep meaning what they meant there.
#include <filesystem>
#include <string>

#include "command_line.hpp"

namespace data_folder {

// The tile sheet, relative to where the game was started.
inline constexpr const char* tile_sheet = "res/font.png";

// Creates `dir` when it is missing (each missing folder mode 0700, so that a player's files are
// the player's) and makes it the working directory. Returns the one line that says why it
// cannot be, or an empty string.
std::string enter(const std::filesystem::path& dir);

// What `command` asks for, its paths made absolute against the working directory, so that they
// mean the same once --data-dir is entered. A command without --data-dir is left as it is.
CommandLine anchored(CommandLine command);
// The tile sheet's path for `command`, made absolute as `anchored` makes its paths (before the
// data folder is entered).
std::string tile_sheet_of(const CommandLine& command);

}  // namespace data_folder
