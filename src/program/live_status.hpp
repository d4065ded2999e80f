#pragma once
// The status file of the game this run plays (server_status.hpp), kept up to date by the
// recorder: written when a game begins or is continued and on every floor change, removed when
// the game is over, when the run ends, and by the destructor whatever ends the run, so that only
// a killed run leaves a stale file behind. A file that cannot be written costs one line on
// `notes`, once; the game goes on.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

class Engine;

class LiveStatus {
 public:
  // `clock`: seconds since 1970, for `since`; the system's when empty.
  LiveStatus(std::filesystem::path server_dir, std::string name, std::ostream& notes,
             std::function<std::int64_t()> clock = {});
  ~LiveStatus();
  LiveStatus(const LiveStatus&) = delete;
  LiveStatus& operator=(const LiveStatus&) = delete;

  // `engine`'s game is played, recorded in `recording` (empty for none): the file says so now.
  void playing(const Engine& engine, const std::string& recording);
  // No game is played any more.
  void ended();

 private:
  std::filesystem::path server_dir_;
  std::string name_;
  std::ostream& notes_;
  std::function<std::int64_t()> clock_;
  std::string since_;  // empty while no game is played
  bool noted_ = false;
};

// "2027-01-04T02:00:00Z": `seconds` since 1970 in UTC, as the status and the scores give times.
std::string iso_utc(std::int64_t seconds);
