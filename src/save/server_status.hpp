#pragma once
// Where each game on a server stands: while a game is played, a small file in the folder its
// operator shares between the games (--server-dir) says who plays and where they are,
// `<server-dir>/<name>.status`, one JSON object:
//
//   {"name": "alice", "floor": 3, "level": 2, "turns": 812, "since": "2027-01-04T02:00:00Z",
//    "recording": "/home/alice/.local/share/velkaran/recordings/velkaran-....rec", "pid": 4242}
//
// `since` is when this run began playing the game (UTC, ISO 8601), `recording` the absolute path
// of the file it appends to (empty when none is written), `pid` the process that plays it. The
// file is written whole and renamed into place, so a reader sees the old one or the new one and
// never half of either; every user may read it, since watchers run under their own accounts.
// A game that was killed cannot remove its file: one whose process is gone is stale, and the
// readers leave it out (a process number reused since is taken for the game until the next
// game of that name replaces the file).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LiveGame {
  std::string name;
  int floor = 0;
  int level = 0;
  std::int64_t turns = 0;
  std::string since;
  std::filesystem::path recording;
  long pid = 0;
};

// The games being played in `server_dir`: stale ones and files that are not a game's status left
// out, sorted by name. A folder that does not exist or cannot be read holds none.
std::vector<LiveGame> live_games(const std::filesystem::path& server_dir);

namespace server_status {

inline constexpr const char* extension = ".status";
// A status is a few hundred bytes; a larger file is no status, and is not read.
inline constexpr std::size_t max_file_bytes = 8192;
inline constexpr std::size_t max_since_bytes = 32;
inline constexpr std::size_t max_recording_bytes = 4096;

std::filesystem::path path_of(const std::filesystem::path& server_dir, std::string_view name);

// A status's text and back: nothing when `text` is not a status (a field missing, out of range,
// a name that is no player's name).
std::string text_of(const LiveGame& game);
std::optional<LiveGame> parse(std::string_view text);

// Replaces the status of `game.name`, crash-safe; throws std::runtime_error when it cannot.
void write(const std::filesystem::path& server_dir, const LiveGame& game);
// Removes the status of `name` if process `pid` wrote it: another game of the same name (in
// another player's folder) keeps its own.
void remove(const std::filesystem::path& server_dir, std::string_view name, long pid);

// Whether process `pid` runs, under any user.
bool process_alive(long pid);

}  // namespace server_status
