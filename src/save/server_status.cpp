/*
 * Turns a running game's state into one JSON file per player name, and a folder of such files back
 * into a sorted list of games. Writing goes through text_of and an atomic replace; reading goes
 * through read_file, parse and from_json, where one bad field makes the whole file count as no
 * game. Nothing is kept in memory between calls: the folder is what processes share, and the pid
 * in a file decides whether remove may delete it and whether live_games lists it.
 */
#include "server_status.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "player_name.hpp"
#include "save_file.hpp"

namespace server_status {
namespace {
namespace fs = std::filesystem;
using Json = nlohmann::json;

// Each field present and of its type and range; nothing else is asked of the object.
std::optional<std::int64_t> whole_number(const Json& j, const char* key, std::int64_t max) {
  if (!j.contains(key) || !j.at(key).is_number_integer()) return std::nullopt;
  // An unsigned number above the int64 maximum also passes the integer test but turns negative
  // here, so the lower bound refuses it: 18446744073709551615 becomes -1.
  const std::int64_t value = j.at(key).get<std::int64_t>();
  if (value < 0 || value > max) return std::nullopt;
  return value;
}

std::optional<std::string> text(const Json& j, const char* key, std::size_t max_bytes) {
  if (!j.contains(key) || !j.at(key).is_string()) return std::nullopt;
  std::string value = j.at(key).get<std::string>();
  if (value.size() > max_bytes) return std::nullopt;
  return value;
}

std::optional<LiveGame> from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const std::optional<std::string> name = text(j, "name", player_name::max_length);
  const auto floor = whole_number(j, "floor", std::numeric_limits<int>::max());
  const auto level = whole_number(j, "level", std::numeric_limits<int>::max());
  const auto turns = whole_number(j, "turns", std::numeric_limits<std::int64_t>::max());
  const std::optional<std::string> since = text(j, "since", max_since_bytes);
  const std::optional<std::string> recording = text(j, "recording", max_recording_bytes);
  const auto pid = whole_number(j, "pid", std::numeric_limits<int>::max());
  // The presence checks must come before the dereferences of the same values.
  if (!name || !player_name::valid(*name) || !floor || !level || !turns || !since || !recording || !pid || *pid == 0)
    return std::nullopt;
  return LiveGame{.name = *name,
                  .floor = static_cast<int>(*floor),
                  .level = static_cast<int>(*level),
                  .turns = *turns,
                  .since = *since,
                  .recording = *recording,
                  .pid = static_cast<long>(*pid)};
}

std::optional<LiveGame> read_file(const fs::path& path) {
  try {
    return parse(save_file::read_all(path.string(), max_file_bytes));
  } catch (const std::exception&) {
    return std::nullopt;  // gone meanwhile, another user's unreadable file, a FIFO: no game
  }
}
}  // namespace

fs::path path_of(const fs::path& server_dir, std::string_view name) {
  return server_dir / (std::string{name} + extension);
}

std::string text_of(const LiveGame& game) {
  const Json j{{"name", game.name},   {"floor", game.floor}, {"level", game.level},
               {"turns", game.turns}, {"since", game.since}, {"recording", game.recording.string()},
               {"pid", game.pid}};
  // Replaced, not refused: a path of bytes that are no UTF-8 still names the game's recording.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<LiveGame> parse(std::string_view text) {
  const Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return from_json(j);
}

void write(const fs::path& server_dir, const LiveGame& game) {
  std::ostringstream unused;  // never written in place: a status half written is none
  save_file::write_atomically(path_of(server_dir, game.name).string(), text_of(game), unused, save_file::InPlace::never,
                              0644);
}

void remove(const fs::path& server_dir, std::string_view name, long pid) {
  const fs::path path = path_of(server_dir, name);
  const std::optional<LiveGame> there = read_file(path);
  // A missing or unreadable status stops here too, so a file is deleted only after its pid has
  // matched.
  if (!there || there->pid != pid) return;
  std::error_code ignored;
  fs::remove(path, ignored);
}

bool process_alive(long pid) {
  // To kill(), 0 and negative numbers mean process groups or, for -1, every process it may signal,
  // not one process.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests the target: EPERM means it exists under another user,
  // while ESRCH, for one that is gone, gives false.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace server_status

std::vector<LiveGame> live_games(const std::filesystem::path& server_dir) {
  namespace fs = std::filesystem;
  std::vector<LiveGame> games;
  std::error_code error;
  // A folder that cannot be opened sets error and gives an empty list; an error midway ends the
  // loop and keeps the games found so far.
  for (fs::directory_iterator entry{server_dir, error}, end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (path.extension() != server_status::extension) continue;
    const std::optional<LiveGame> game = server_status::read_file(path);
    // The file's name is the game's: a file copied or renamed by hand is not another game.
    if (!game || path.stem() != game->name || !server_status::process_alive(game->pid)) continue;
    games.push_back(*game);
  }
  // Names cannot tie, since each equals its file's stem and the extension is fixed, so the order
  // is fully determined.
  std::sort(games.begin(), games.end(), [](const LiveGame& a, const LiveGame& b) { return a.name < b.name; });
  return games;
}
