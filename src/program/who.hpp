#pragma once
// --who: the games being played on a server, from the status files in its folder
// (server_status.hpp), one a line. Needs neither a display nor the tile sheet.
#include <filesystem>
#include <iosfwd>

// Prints the games in `server_dir` on `out`, a line saying so when there are none; a folder that
// cannot be read is one line on `err`. Returns the exit status: 0, or 1 for such a folder.
int print_who(const std::filesystem::path& server_dir, std::ostream& out, std::ostream& err);
