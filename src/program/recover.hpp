#pragma once
// --recover: the save rebuilt from a recording, for a save that is lost or damaged. The game is
// replayed to the recording's last input and saved as a game is (crash-safely, the old file or the
// new one whole), never over a save that loads unless forced.
#include <iosfwd>
#include <string>

// `recording` is the file to rebuild from; empty, the one the save names, or else the newest in
// the recordings folder. Returns 0 with one line on `out` saying what was rebuilt, or 1 with the
// reason on `err`.
int recover_command(const std::string& recording, bool force, const std::string& game_version, std::ostream& out,
                    std::ostream& err);
