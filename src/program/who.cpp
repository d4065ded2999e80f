#include "who.hpp"

#include <iomanip>
#include <ostream>
#include <system_error>
#include <vector>

#include "server_status.hpp"
#include "text.hpp"

int print_who(const std::filesystem::path& server_dir, std::ostream& out, std::ostream& err) {
  std::error_code error;
  // An empty folder and a mistyped one must not read the same.
  std::filesystem::directory_iterator listing{server_dir, error};
  if (error) {
    err << "velkaran: cannot read the server folder " << escaped_excerpt(server_dir.string(), 256) << ": "
        << error.message() << std::endl;
    return 1;
  }
  const std::vector<LiveGame> games = live_games(server_dir);
  if (games.empty()) {
    out << "No games are being played." << std::endl;
    return 0;
  }
  out << "name                  floor  level   turns  since\n";
  for (const LiveGame& game : games) {
    // The name is a player's name; `since` came from a file anyone could have written.
    out << std::left << std::setw(20) << game.name << std::right << "  " << std::setw(5) << game.floor << "  "
        << std::setw(5) << game.level << "  " << std::setw(6) << game.turns << "  "
        << escaped_excerpt(game.since, server_status::max_since_bytes) << "\n";
  }
  out << std::flush;
  return 0;
}
