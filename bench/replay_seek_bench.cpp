// Seeking in a replay shown: the wall clock from the viewer's key to the screen at the turn it
// asked for, with the snapshots the replay keeps against without any (replaying from turn 0), in
// the same run; a step back (p99); and what the snapshots of a game of 10^5 turns hold.
//
// The games are made here, played through the title menu and the recorder as the program plays
// them, by a player who attacks whatever stands next to him and otherwise waits, and who levels up
// his strength: on a quiet floor he outlives any number of turns.
#include <benchmark/benchmark.h>
#include <libtcod/console.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "frontend.hpp"
#include "game_map.hpp"
#include "game_recorder.hpp"
#include "level_up_screen.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "replay.hpp"
#include "screen.hpp"
#include "setup_game.hpp"

namespace {
namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;
constexpr const char* version = "bench";

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "velkaran-seek-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The player: a new game, then blows at any neighbour and waits, until `turns` have passed.
class PatientPlayer final : public Frontend, public LoopObserver {
 public:
  // `recorder` is told of every event as the loop's observer is.
  PatientPlayer(std::int64_t turns, LoopObserver& recorder) : turns_{turns}, recorder_{recorder} {}
  void present(const TCOD_Console&) override {}
  bool shows_frames() const override { return false; }
  void handing(BaseEventHandler& handler, const Event& event) override { recorder_.handing(handler, event); }
  void handled(BaseEventHandler& handler) override {
    recorder_.handled(handler);
    screen_ = &handler;
  }

  std::deque<Event> wait_events() override {
    if (!screen_ || !screen_->game()) return {Event::key_down(Key::n)};
    const Engine& engine = *screen_->game();
    if (typeid(*screen_) == typeid(LevelUpEventHandler)) return {Event::key_down(Key::b)};
    if (!engine.player->is_alive()) throw std::runtime_error("the patient player died");
    if (engine.turn >= turns_) return {Event::key_down(Key::q)};
    return {Event::key_down(blow_or_wait(engine))};
  }

 private:
  static Key blow_or_wait(const Engine& engine) {
    static const struct {
      int dx, dy;
      Key key;
    } moves[] = {{-1, 0, Key::h},  {1, 0, Key::l},  {0, -1, Key::k}, {0, 1, Key::j},
                 {-1, -1, Key::y}, {1, -1, Key::u}, {-1, 1, Key::b}, {1, 1, Key::n}};
    const Actor& player = *engine.player;
    for (const Actor* actor : engine.game_map->actors()) {
      if (actor == &player) continue;
      for (const auto& move : moves)
        if (actor->x == player.x + move.dx && actor->y == player.y + move.dy) return move.key;
    }
    return Key::period;
  }

  std::int64_t turns_;
  LoopObserver& recorder_;
  BaseEventHandler* screen_ = nullptr;
};

// A recording of a game of `turns` turns, from the first seed whose player outlives them.
std::string long_recording(const fs::path& folder, std::int64_t turns) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  for (std::uint64_t seed = 1;; ++seed) {
    fs::remove_all("recordings");
    fs::remove("savegame.sav");
    std::ostringstream sink;
    GameRecorder recorder{
        {.folder = "recordings", .front_end = "bench", .game_version = version, .records = nullptr, .clock = nullptr},
        sink};
    Random rng{seed};
    PatientPlayer player{turns, recorder};
    const tcod::ConsolePtr root = tcod::new_console(80, 50);
    try {
      run_main_loop(player, *root, main_menu(rng, seed, &recorder), sink, sink, &player);
    } catch (const std::runtime_error&) {
      continue;  // died: the next seed
    }
    recorder.finished();
    const std::string path = (folder / recorder.path()).string();
    fs::current_path(previous);
    return path;
  }
}

// A viewer who opens the replay at turn 0, then presses `keys` one at a wait; notes the wall
// clock from each key to the next wait (the screen it asked for shown, the replay resting).
class TimedViewer final : public Frontend {
 public:
  explicit TimedViewer(std::vector<Event> keys) : keys_{std::move(keys)} {}
  void present(const TCOD_Console&) override {}
  std::deque<Event> wait_events() override {
    const auto now = WallClock::now();
    if (next_ > 0) milliseconds.push_back(std::chrono::duration<double, std::milli>(now - pressed_).count());
    if (next_ == keys_.size()) return {Event::key_down(Key::q)};
    pressed_ = WallClock::now();
    return {keys_[next_++]};
  }
  std::vector<double> milliseconds;  // from each key to the replay's rest after it

 private:
  std::vector<Event> keys_;
  std::size_t next_ = 0;
  WallClock::time_point pressed_;
};

std::vector<double> viewed(const std::string& path, std::vector<Event> keys, std::size_t cap) {
  TimedViewer viewer{std::move(keys)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  std::ostringstream err;
  const auto stopped = [] { return WallClock::time_point{}; };  // paused throughout: no pace
  if (show_replay(viewer, *console, path, version, err, stopped, 0, cap) != 0)
    throw std::runtime_error("the replay did not match: " + err.str());
  return viewer.milliseconds;
}

// The keys that go to `turn` (g, its digits, Return) and back home (the start).
std::vector<Event> to_turn_and_back(std::int64_t turn, int times) {
  std::vector<Event> keys;
  for (int i = 0; i < times; ++i) {
    keys.push_back(Event::key_down(Key::g));
    for (const char digit : std::to_string(turn)) keys.push_back(Event::key_down(static_cast<Key>(digit)));
    keys.push_back(Event::key_down(Key::return_key));
    keys.push_back(Event::key_down(Key::home));
  }
  return keys;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// The Return of each go-to: every (digits + 3)-rd sample, after its digits.
std::vector<double> go_to_samples(const std::vector<double>& all, std::size_t per_go) {
  std::vector<double> samples;
  for (std::size_t i = per_go - 2; i < all.size(); i += per_go) samples.push_back(all[i]);
  return samples;
}

void BM_ReplaySeek(benchmark::State& state) {
  const Folder folder;
  constexpr std::int64_t turns = 10'000;
  const std::string path = long_recording(folder.path(), turns);
  const std::size_t per_go = std::to_string(turns).size() + 3;
  std::vector<double> seek_ms, from_start_ms, back_ms;
  for (auto _ : state) {
    // Alternating, so that both see the same machine.
    for (int round = 0; round < 3; ++round) {
      for (const double ms : go_to_samples(viewed(path, to_turn_and_back(turns, 5), replay_snapshot_cap_bytes), per_go))
        seek_ms.push_back(ms);
      for (const double ms : go_to_samples(viewed(path, to_turn_and_back(turns, 1), 0), per_go))
        from_start_ms.push_back(ms);
    }
    // Steps back from the end, 500 of them, each timed.
    std::vector<Event> keys{Event::key_down(Key::end)};
    for (int i = 0; i < 500; ++i) keys.push_back(Event::key_down(Key::comma));
    std::vector<double> steps = viewed(path, keys, replay_snapshot_cap_bytes);
    back_ms.assign(steps.begin() + 1, steps.end());
  }
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["seek_ms"] = median(seek_ms);
  state.counters["seek_max_ms"] = *std::max_element(seek_ms.begin(), seek_ms.end());
  state.counters["from_start_ms"] = median(from_start_ms);
  state.counters["ratio"] = median(seek_ms) / median(from_start_ms);
  state.counters["back_p99_ms"] = percentile(back_ms, 0.99);
  state.counters["back_median_ms"] = median(back_ms);
  state.counters["met"] = state.counters["seek_max_ms"] <= 50 && state.counters["back_p99_ms"] <= 16 ? 1 : 0;
}
BENCHMARK(BM_ReplaySeek)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReplaySnapshotMemory(benchmark::State& state) {
  const Folder folder;
  constexpr std::int64_t turns = 100'000;
  const std::string path = long_recording(folder.path(), turns);
  ReplayIndex index;
  for (auto _ : state) index = index_recording(path, version);
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["recording_bytes"] = static_cast<double>(fs::file_size(path));
  state.counters["stops"] = static_cast<double>(index.stops);
  state.counters["snapshots"] = static_cast<double>(index.snapshots);
  state.counters["snapshot_bytes"] = static_cast<double>(index.snapshot_bytes);
  state.counters["cap_bytes"] = static_cast<double>(replay_snapshot_cap_bytes);
  state.counters["span"] = static_cast<double>(index.span);
}
BENCHMARK(BM_ReplaySnapshotMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
