#pragma once
// Watching a game while it is played: its recording is replayed at once to where the player is,
// then followed as the player's game appends to it, each input shown as it comes. The watch goes
// on across the player's save and continue (a new part of the recording), says so when the
// game ends, and writes nothing: no save, no settings, no lock, no recording.
#include <libtcod/console.h>

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "frontend.hpp"

// How often a watch looks at the recording while nothing is new: a move shows within this long.
inline constexpr std::chrono::milliseconds watch_poll_interval{100};

// Whether `filename` can be watched as far as it is written: one line on `err` saying why not (it
// cannot be opened, it is no recording, or another version of the game recorded it). A file not
// begun yet passes: the watch waits for it.
bool can_watch(const std::string& filename, const std::string& game_version, std::ostream& err);

// --watch: follows `filename` on `display` until the viewer leaves (the replay's stop keys, q and
// Escape, or a close request), or presses a key once the game is over. Returns 0 then, with the
// line that said how the game ended (if it did) on `out`; 1 with one line on `err` when the
// recording cannot be watched, stops matching its game, or is deleted or cut short.
int watch_recording(Frontend& display, TCOD_Console& console, const std::string& filename,
                    const std::string& game_version, std::ostream& out, std::ostream& err,
                    std::chrono::milliseconds poll = watch_poll_interval);

// Where a player's name is looked up: the server's folder of status files, and where the viewer
// chooses among the games being played when --watch names none (nothing: nobody to ask).
struct WatchLookup {
  std::optional<std::filesystem::path> server_dir;
  std::istream* choose_in = nullptr;
  std::ostream* choose_out = nullptr;
};

// What --watch was given: a recording's path (anything that names a file, or is no player's
// name), or a player's name, or nothing (to choose among the games being played). The recording
// to watch, or nothing with one line on `err` saying why.
std::optional<std::string> recording_to_watch(const std::string& asked, std::ostream& err,
                                              const WatchLookup& lookup = {});
// The recording of the game the player `name` is playing now (with no name, the one the viewer
// chooses among those being played), from the status files in `lookup.server_dir`; or nothing
// with one line on `err`.
std::optional<std::string> live_recording_of(const std::string& name, const WatchLookup& lookup, std::ostream& err);
