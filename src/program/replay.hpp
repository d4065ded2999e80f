#pragma once
// Plays a recording back: each part of it (a new game, or the game continued from its save) is
// rebuilt from its seed and given the recorded inputs through the same main loop the game ran,
// with the game's saves and removals answered from the recording instead of the disk. The
// checksums it holds are compared as they come, so a replay stops where it no longer shows the
// recorded game. Nothing is written: no save, no recording.
#include <libtcod/console.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "frontend.hpp"
#include "screen.hpp"

class Engine;

// The most a replay shown keeps of its snapshots: enough for a snapshot every 16 turns of a game
// of some 10^4 turns; a longer one keeps them further apart.
inline constexpr std::size_t replay_snapshot_cap_bytes = 64u << 20;

struct ReplayOutcome {
  std::int64_t turns = 0;
  std::uint64_t state = 0;  // the checksum of the game when the recording ends
  // Where the replay stopped matching the recording, or nothing when every checkpoint matched.
  std::optional<std::string> difference;
  // The story the game wrote when it ended (died, or was given up), made again by the replay.
  std::optional<std::string> story;
};

// Replays `filename` as fast as it can, drawing nothing. Throws recording::RecordingError when
// the file is no recording this build can replay (damaged, or made by another version).
ReplayOutcome verify_recording(const std::string& filename, const std::string& game_version);

// --verify: the outcome on `out` (turns, final checksum, then after a blank line the story of
// a game that ended, byte for byte as it was written), or why not on `err`. Returns 0 when
// every checkpoint matched, 1 when the game differed, 3 when the file cannot be replayed.
int verify_command(const std::string& filename, const std::string& game_version, std::ostream& out, std::ostream& err);

// The time a replay shown at its own pace goes by; none is the steady clock. A test gives one that
// moves only as its front end waits, so no real time passes.
using ReplayClock = std::function<std::chrono::steady_clock::time_point()>;

// --replay: plays `filename` back on `display` at its own pace, with a line saying it is a
// replay and a bar of where it is in the game. The viewer's keys (the key table's replay
// commands) pause it, step a turn on or back, change the pace, go to the start, the end, the
// previous or next floor or a turn typed, and stop. Returns as verify_command does; the file is
// checked whole, and played through once unseen, before anything is shown: that pass learns
// where the floors, the level-ups and the death are, and keeps snapshots of the game (at most
// replay_snapshot_cap_bytes of them) that any seek replays on from.
// `open_at_turn` (--turn) opens it paused at that turn, or at its end when the game never got there.
// `snapshot_cap_bytes` bounds the snapshots (0 keeps none: every seek replays from the start).
int show_replay(Frontend& display, TCOD_Console& console, const std::string& filename, const std::string& game_version,
                std::ostream& err, ReplayClock clock = {}, std::optional<std::int64_t> open_at_turn = std::nullopt,
                std::size_t snapshot_cap_bytes = replay_snapshot_cap_bytes);

// What the first pass of a replay shown learns and keeps: the stops it can rest at (a turn each,
// and each part's start) and its snapshots. Throws recording::RecordingError as verify_recording.
struct ReplayIndex {
  std::int64_t stops = 0;
  std::size_t snapshots = 0;
  std::size_t snapshot_bytes = 0;
  std::int64_t span = 0;  // the stops between two snapshots, once thinned to the cap
};
ReplayIndex index_recording(const std::string& filename, const std::string& game_version,
                            std::size_t snapshot_cap_bytes = replay_snapshot_cap_bytes);

// A run that ended unsaved (killed): the recording `filename` holds inputs after its line `line`,
// where the game was `engine` (what that line saved). They are played on `engine` through the
// screens as the run played them, as far as the recording goes.
struct Replayed {
  HandlerPtr screen;       // the screen the last input answered left; nothing when the replay differs
  std::size_t lines = 0;   // the recording's lines that hold it: any after are of an unanswered input
  std::string difference;  // why there is no screen
};
Replayed replay_after(const std::string& filename, std::size_t line, std::shared_ptr<Engine> engine,
                      const std::string& game_version);

// The game as recording `filename` leaves it at its last input, every part replayed (a run killed
// while it saved ends before that save). Throws recording::RecordingError saying why there is
// none: a recording this build cannot replay (another version's, a damaged one), one that
// differs from its game, or a game that is over.
struct Rebuilt {
  std::shared_ptr<Engine> engine;
  bool run_ended = false;  // the last run ended as runs end, not killed
};
Rebuilt replayed_to_end(const std::string& filename, const std::string& game_version);
