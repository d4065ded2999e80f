/*
 * Publishes a record of the game in progress through server_status, for a watcher outside this
 * process. since_ carries the state: the first playing() of a game sets it, later calls rewrite
 * the record with the same start time, and ended() clears it and has the record removed.
 */
#include "live_status.hpp"

#include <time.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <exception>
#include <ostream>
#include <system_error>
#include <utility>

#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "server_status.hpp"

std::string iso_utc(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&time, &utc)) return "unknown";
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

LiveStatus::LiveStatus(std::filesystem::path server_dir, std::string name, std::ostream& notes,
                       std::function<std::int64_t()> clock)
    : server_dir_{std::move(server_dir)}, name_{std::move(name)}, notes_{notes}, clock_{std::move(clock)} {}

LiveStatus::~LiveStatus() { ended(); }

void LiveStatus::playing(const Engine& engine, const std::string& recording) {
  // Set once per game, so an update on a floor change keeps the start time; ended() empties it for
  // the next game.
  if (since_.empty()) since_ = iso_utc(clock_ ? clock_() : static_cast<std::int64_t>(std::time(nullptr)));
  std::error_code error;
  // A watcher elsewhere opens it: the path must not depend on this run's working directory.
  const std::filesystem::path absolute =
      recording.empty() ? std::filesystem::path{} : std::filesystem::absolute(recording, error);
  // An engine without a world or a player gives floor 0 and level 0.
  const LiveGame game{.name = name_,
                      .floor = engine.game_world ? engine.game_world->current_floor : 0,
                      .level = engine.player ? engine.player->level.current_level : 0,
                      .turns = engine.turn,
                      .since = since_,
                      .recording = error ? std::filesystem::path{recording} : absolute,
                      .pid = static_cast<long>(::getpid())};
  try {
    server_status::write(server_dir_, game);
  } catch (const std::exception& failure) {
    if (!noted_)
      notes_ << "velkaran: the game's status is not shown to the server: " << failure_report(failure) << std::endl;
    noted_ = true;
  }
}

void LiveStatus::ended() {
  if (since_.empty()) return;
  // Emptied before the removal, so the destructor's call after an earlier ended() returns at once.
  since_.clear();
  server_status::remove(server_dir_, name_, static_cast<long>(::getpid()));
}
