#include "replay.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <variant>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_record.hpp"
#include "game_store.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "options_screen.hpp"
#include "recording.hpp"
#include "render_functions.hpp"
#include "replay_game.hpp"
#include "replay_snapshots.hpp"
#include "replay_status.hpp"
#include "replay_timeline.hpp"
#include "save_codec.hpp"
#include "setup_game.hpp"
#include "text.hpp"

namespace {
using namespace recording;
using namespace replaying;
using Clock = std::chrono::steady_clock;

// The viewer stopped the replay.
struct ReplayStopped {};

// A front end that draws nothing and gives the recorded inputs as fast as the loop takes them.
class Unseen final : public Frontend {
 public:
  explicit Unseen(ReplayGame& game) : game_{game} {}
  void present(const TCOD_Console&) override {}
  std::deque<Event> wait_events() override { return {game_.next_input()}; }
  bool shows_frames() const override { return false; }

 private:
  ReplayGame& game_;
};

// Whether the screen the loop shows is the game's own, with nothing open over it: only there
// is the game all there is to it, so that a snapshot of it can be played on from.
class ScreenWatch : public LoopObserver {
 public:
  void handing(BaseEventHandler&, const Event&) override {}
  void handled(BaseEventHandler& handler) override { main_screen = typeid(handler) == typeid(MainGameEventHandler); }
  bool main_screen = true;  // each part begins on the game's own screen
};

// Counts the stops as the loop waits for input: a stop begins wherever the turn or the part
// changed since the last wait.
struct StopCounter {
  std::int64_t stop = -1;
  std::int64_t part = -1;
  std::int64_t turn = -1;
  bool at_wait(std::int64_t now_part, std::int64_t now_turn) {
    if (now_part == part && now_turn == turn) return false;
    part = now_part;
    turn = now_turn;
    ++stop;
    return true;
  }
};

// Plays the parts of the recording through `frontend`, from `engine` (a snapshot restored) or
// from the next part. Throws ReplayDiffers, RecordingError, or what the frontend throws.
void play_parts(ReplayGame& game, Frontend& frontend, TCOD_Console& console, ScreenWatch* watch = nullptr,
                std::shared_ptr<Engine> engine = nullptr) {
  std::ostringstream ignored;  // "Game saved." and the reports the recorded game already made
  // The recorded key presses hold their commands: no key table gives them others.
  const KeyBindings no_keys;
  if (!engine) engine = game.next_game();
  while (engine) {
    if (watch) watch->main_screen = true;
    try {
      run_main_loop(frontend, console, std::make_shared<MainGameEventHandler>(engine), ignored, ignored, watch,
                    no_keys);
    } catch (const PartOver&) {
    }
    game.close_part();
    ignored.str({});
    engine = game.next_game();
  }
}

// Plays every part of the recording through `frontend`.
void replay_parts(ReplayGame& game, Frontend& frontend, TCOD_Console& console) { play_parts(game, frontend, console); }

// ---- seeking ---------------------------------------------------------------------------------

// Plays the recording through once, unseen, learning its timeline and keeping snapshots on the
// way.
class Survey final : public Frontend, public ScreenWatch {
 public:
  Survey(ReplayGame& game, ReplayTimeline& timeline, ReplaySnapshots& snapshots)
      : game_{game}, timeline_{timeline}, snapshots_{snapshots} {}
  void present(const TCOD_Console&) override {}
  bool shows_frames() const override { return false; }

  std::deque<Event> wait_events() override {
    const Engine& engine = *game_.engine();
    const Actor& player = *engine.player;
    const int reached = player.level.current_level + (player.level.requires_level_up() ? 1 : 0);
    const bool new_part = game_.part() != stops_.part;
    if (stops_.at_wait(game_.part(), engine.turn)) {
      const std::int64_t stop = timeline_.add_stop(engine.turn);
      if (engine.game_world->current_floor != floor_) timeline_.mark(ReplayTimeline::Mark::floor, stop);
      floor_ = engine.game_world->current_floor;
      if (main_screen && snapshots_.wants(stop)) snapshots_.keep(game_.snapshot(stop));
    }
    if (new_part) {
      level_ = reached;
      dead_ = false;
    }
    if (reached > level_) timeline_.mark(ReplayTimeline::Mark::level_up, stops_.stop);
    level_ = reached;
    if (!player.is_alive() && !dead_) timeline_.mark(ReplayTimeline::Mark::death, stops_.stop);
    dead_ = !player.is_alive();
    return {game_.next_input()};
  }

 private:
  ReplayGame& game_;
  ReplayTimeline& timeline_;
  ReplaySnapshots& snapshots_;
  StopCounter stops_;
  int floor_ = -1;
  int level_ = 0;
  bool dead_ = false;
};

// The viewer went elsewhere than where the replay can go on to: it goes on from the nearest
// snapshot instead (or from the start).
struct Reposition {};

// ---- a run that ended unsaved, followed to its last input --------------------------------------

// Gives the recorded inputs and notes, at each, how far the game's screens have answered them.
class Following final : public Frontend, public LoopObserver {
 public:
  Following(ReplayGame& game, HandlerPtr first) : game_{game}, screen_{std::move(first)}, answered_{screen_} {}
  void present(const TCOD_Console&) override {}
  bool shows_frames() const override { return false; }
  std::deque<Event> wait_events() override {
    answered_ = screen_;
    kept_ = game_.lines_taken();
    waiting_ = true;
    Event input = game_.next_input();
    waiting_ = false;
    return {input};
  }
  void handing(BaseEventHandler&, const Event&) override {}
  void handled(BaseEventHandler& handler) override { screen_ = handler.self(); }

  // Where the recording ended: the screen its last answered input left, and the lines that hold
  // it (the lines after are of an input whose answer the recording never finished).
  Replayed ended() const {
    if (waiting_) return {screen_, game_.lines_taken(), {}};
    return {answered_, kept_, {}};
  }

 private:
  ReplayGame& game_;
  HandlerPtr screen_;
  HandlerPtr answered_;
  std::size_t kept_ = 0;
  bool waiting_ = false;
};

// ---- shown at its own pace -------------------------------------------------------------------

class Shown final : public Frontend, public ScreenWatch {
 public:
  Shown(Frontend& display, ReplayGame& game, ReplayClock clock, const ReplayTimeline& timeline,
        const ReplaySnapshots& snapshots)
      : display_{display},
        game_{game},
        timeline_{timeline},
        snapshots_{snapshots},
        clock_{clock ? std::move(clock) : [] { return Clock::now(); }},
        due_{clock_()} {}

  void present(const TCOD_Console& console) override {
    if (last_->w != console.w || last_->h != console.h) last_ = tcod::new_console(console.w, console.h);
    std::copy(console.begin(), console.end(), last_->begin());
    if (!target_) show();  // on the way to a stop, only the stop is shown
  }

  std::deque<Event> wait_events() override {
    stops_.at_wait(game_.part(), game_.engine()->turn);
    if (!held_) held_ = game_.next_input();
    // The pointer's moves go by without a pause: only a key or a click is worth watching.
    if (held_->type == EventType::mouse_motion) return take();
    if (target_) {
      if (stops_.stop < *target_) return take();
      target_.reset();
      show();
    }
    if (paused_) {
      obey(display_.wait_events());
      return {};  // drawn again, with the status changed
    }
    const auto now = clock_();
    if (now >= due_) {
      due_ = now + interval_;
      return take();
    }
    obey(display_.wait_events_for(std::chrono::duration_cast<std::chrono::milliseconds>(due_ - now) +
                                  std::chrono::milliseconds{1}));
    return {};
  }

  // Where the viewer asked to be, which a restart goes to.
  std::optional<std::int64_t> target() const { return target_; }
  // Seeks to `stop` before anything is shown (--turn).
  void aim(std::int64_t stop) {
    target_ = std::clamp<std::int64_t>(stop, 0, timeline_.stops());
    paused_ = true;
  }
  // The replay goes on from `snapshot` (or from the start): what was held is gone.
  void restarted(const ReplaySnapshot* snapshot) {
    held_.reset();
    status_.clear();
    stops_ = snapshot ? StopCounter{snapshot->stop, snapshot->part, game_.engine()->turn} : StopCounter{};
  }

  // Shows the last screen with `status` until the viewer presses a key or closes the window;
  // a key that goes back takes the replay there (Reposition).
  void hold_last_screen(const std::string& status) {
    status_ = status;
    show();
    for (;;) {
      for (const Event& event : display_.wait_events()) {
        if (event.type == EventType::quit) return;
        if (event.type != EventType::key_down) continue;
        if (typing_) {
          type(event);
        } else {
          const std::optional<Command> command = key_bindings().command_for(KeyScreen::replay, event);
          if (!command || !goes_back(*command)) return;
          obey(*command);
        }
        show();
      }
    }
  }

 private:
  std::deque<Event> take() { return {*std::exchange(held_, std::nullopt)}; }

  // The stop shown: at the end, after the last one.
  std::int64_t position() const { return status_ == "ended" ? timeline_.stops() : stops_.stop; }

  static bool goes_back(Command command) {
    return command == Command::replay_back || command == Command::replay_previous_floor ||
           command == Command::replay_start || command == Command::replay_go_to;
  }

  void show() {
    draw_status(*last_);
    display_.present(*last_);
  }

  void obey(const std::deque<Event>& controls) {
    for (const Event& event : controls) {
      if (event.type == EventType::quit) throw ReplayStopped{};
      if (event.type != EventType::key_down) continue;
      if (typing_) {
        type(event);
      } else if (const std::optional<Command> command = key_bindings().command_for(KeyScreen::replay, event)) {
        obey(*command);
      }
    }
  }

  void obey(Command command) {
    switch (command) {
      case Command::replay_stop: throw ReplayStopped{};
      case Command::replay_pause: paused_ = !paused_; break;
      case Command::replay_step: go_to(position() + 1); break;
      case Command::replay_back: go_to(position() - 1); break;
      case Command::replay_previous_floor: go_to(timeline_.previous_floor(position())); break;
      case Command::replay_next_floor:
        if (const std::optional<std::int64_t> next = timeline_.next_floor(position())) go_to(*next);
        break;
      case Command::replay_start: go_to(0); break;
      case Command::replay_end: go_to(timeline_.stops()); break;
      case Command::replay_go_to:
        paused_ = true;
        typing_ = std::string{};
        break;
      case Command::replay_faster:
        interval_ = std::max(interval_ / 2, min_interval);
        due_ = std::min(due_, clock_() + interval_);  // the faster pace at once, not after the slow wait
        break;
      case Command::replay_slower: interval_ = std::min(interval_ * 2, max_interval); break;
      default: break;
    }
  }

  // A key while a turn is typed after the go-to key: digits, Backspace, Return goes, Escape
  // gives up; any other key is ignored.
  void type(const Event& event) {
    const int key = static_cast<int>(event.key);
    int digit = -1;
    if (key >= static_cast<int>(Key::digit_0) && key <= static_cast<int>(Key::digit_9))
      digit = key - static_cast<int>(Key::digit_0);
    if (key >= static_cast<int>(Key::keypad_0) && key <= static_cast<int>(Key::keypad_9))
      digit = key - static_cast<int>(Key::keypad_0);
    if (digit >= 0 && typing_->size() < max_digits) {
      typing_->push_back(static_cast<char>('0' + digit));
    } else if (event.key == Key::backspace && !typing_->empty()) {
      typing_->pop_back();
    } else if (event.key == Key::escape) {
      typing_.reset();
    } else if (event.key == Key::return_key || event.key == Key::keypad_enter) {
      const std::string typed = *std::exchange(typing_, std::nullopt);
      if (!typed.empty()) go_to(timeline_.stop_at_turn(std::stoll(typed)));
    }
  }

  // Pauses at `stop`, on from here when it lies ahead within reach, else from the nearest snapshot.
  void go_to(std::int64_t stop) {
    stop = std::clamp<std::int64_t>(stop, 0, timeline_.stops());
    paused_ = true;
    const bool holding = !status_.empty();  // the replay has ended, or stopped matching
    if (stop == position() && !target_) return;
    target_ = stop;
    const ReplaySnapshot* nearest = snapshots_.at_or_before(stop);
    if (!holding && stops_.stop <= stop && (!nearest || nearest->stop <= stops_.stop)) return;
    throw Reposition{};
  }

  void draw_status(TCOD_Console& console) const {
    // Bottom right, beside the message log: the one corner no game screen writes.
    static constexpr TCOD_ColorRGB fg{255, 255, 255};
    static constexpr TCOD_ColorRGB bg{0, 0, 128};
    const int x = console.w - replay_status_columns;
    // What the replay does, then the turn shown (the keys are in --help and the manual).
    auto [first, second] = replay_status_lines({.paused = paused_,
                                                .interval = interval_,
                                                .held = status_,
                                                .turn = game_.engine() ? game_.engine()->turn : 0,
                                                .typing = typing_});
    first.resize(replay_status_columns, ' ');
    second.resize(replay_status_columns, ' ');
    print_text(console, x, console.h - 2, first, &fg, &bg, TCOD_BKGND_SET, TCOD_LEFT);
    print_text(console, x, console.h - 1, second, &fg, &bg, TCOD_BKGND_SET, TCOD_LEFT);
    // The row between the map and the panel, which the game leaves blank.
    draw_replay_bar(console, console.h - 7, timeline_, position());
  }

  static constexpr std::chrono::milliseconds min_interval{2};
  static constexpr std::chrono::milliseconds max_interval{2000};
  static constexpr std::size_t max_digits = 12;

  Frontend& display_;
  ReplayGame& game_;
  const ReplayTimeline& timeline_;
  const ReplaySnapshots& snapshots_;
  tcod::ConsolePtr last_ = tcod::new_console(80, 50);  // the last screen, as shown
  std::optional<Event> held_;
  bool paused_ = false;
  std::optional<std::int64_t> target_;  // the stop a seek or a step goes to, unseen on the way
  std::optional<std::string> typing_;   // the turn typed after the go-to key
  StopCounter stops_;
  std::chrono::milliseconds interval_{125};
  ReplayClock clock_;
  Clock::time_point due_;
  std::string status_;  // "ended" or "differs" while the last screen is held
};

// Learns the recording's timeline and keeps its snapshots; records where it stops matching.
void survey(ReplayGame& game, TCOD_Console& console, ReplayTimeline& timeline, ReplaySnapshots& snapshots) {
  Survey surveyor{game, timeline, snapshots};
  try {
    play_parts(game, surveyor, console, &surveyor);
  } catch (const ReplayDiffers&) {
    timeline.mark_differs();
  }
}

// Shows the replay from where the viewer is (the start, or --turn's stop) until the viewer stops
// it or leaves its last screen. Returns 1 once it showed a difference, else 0.
int watch(TCOD_Console& console, ReplayGame& game, Shown& shown, const ReplaySnapshots& snapshots,
          const std::string& filename, std::ostream& err) {
  bool differed = false;
  for (;;) {
    const std::optional<std::int64_t> target = shown.target();
    const ReplaySnapshot* from = target ? snapshots.at_or_before(*target) : nullptr;
    std::shared_ptr<Engine> engine;
    if (from) {
      engine = game.restore(*from);
    } else {
      game.rewind();
    }
    shown.restarted(from);
    try {
      try {
        play_parts(game, shown, console, &shown, engine);
        shown.hold_last_screen("ended");
      } catch (const ReplayDiffers& differs) {
        if (!differed)
          err << "velkaran: " << shown_file_name(filename)
              << ": the replay differs from the recording: " << differs.what << std::endl;
        differed = true;
        shown.hold_last_screen("differs");
      }
      return differed ? 1 : 0;
    } catch (const ReplayStopped&) {
      return differed ? 1 : 0;
    } catch (const Reposition&) {
    }
  }
}
}  // namespace

ReplayOutcome verify_recording(const std::string& filename, const std::string& game_version) {
  check_whole(filename, game_version);
  ReplayGame game{filename, game_version};
  Unseen unseen{game};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  ReplayOutcome outcome;
  try {
    replay_parts(game, unseen, *console);
  } catch (const ReplayDiffers& differs) {
    outcome.difference = differs.what;
  }
  if (const Engine* engine = game.engine()) {
    outcome.turns = engine->turn;
    outcome.state = state_checksum(*engine);
  }
  outcome.story = game.story();
  return outcome;
}

int verify_command(const std::string& filename, const std::string& game_version, std::ostream& out, std::ostream& err) {
  try {
    const ReplayOutcome outcome = verify_recording(filename, game_version);
    out << "turns: " << outcome.turns << "\nstate: " << seed_text(outcome.state) << std::endl;
    if (outcome.story) out << "\n" << *outcome.story << std::flush;
    if (!outcome.difference) return 0;
    err << "velkaran: " << shown_file_name(filename)
        << ": the replay differs from the recording: " << *outcome.difference << std::endl;
    return 1;
  } catch (const std::exception& failure) {
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure_report(failure) << std::endl;
    return 3;
  }
}

int show_replay(Frontend& display, TCOD_Console& console, const std::string& filename, const std::string& game_version,
                std::ostream& err, ReplayClock clock, std::optional<std::int64_t> open_at_turn,
                std::size_t snapshot_cap_bytes) {
  try {
    check_whole(filename, game_version);
  } catch (const std::exception& failure) {
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure_report(failure) << std::endl;
    return 3;
  }
  try {
    ReplayGame game{filename, game_version};
    ReplayTimeline timeline;
    ReplaySnapshots snapshots{snapshot_cap_bytes};
    survey(game, console, timeline, snapshots);
    Shown shown{display, game, std::move(clock), timeline, snapshots};
    if (open_at_turn) shown.aim(timeline.stop_at_turn(*open_at_turn));
    return watch(console, game, shown, snapshots, filename, err);
  } catch (const RecordingError& failure) {
    // The file, or what it holds (a continued game whose save does not load), cannot be
    // replayed; a failure of the display itself goes on to the caller.
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure.what() << std::endl;
    return 3;
  }
}

ReplayIndex index_recording(const std::string& filename, const std::string& game_version,
                            std::size_t snapshot_cap_bytes) {
  check_whole(filename, game_version);
  ReplayGame game{filename, game_version};
  ReplayTimeline timeline;
  ReplaySnapshots snapshots{snapshot_cap_bytes};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  survey(game, *console, timeline, snapshots);
  return {.stops = timeline.stops(),
          .snapshots = snapshots.count(),
          .snapshot_bytes = snapshots.bytes(),
          .span = snapshots.span()};
}

namespace {
// The run replayed to bring a game back made its choices of options already, and they were kept
// as they were made: an options screen it opened is given none, or each choice would be made
// again, a step further.
class OptionsSetAside {
 public:
  OptionsSetAside() { use_option_choices(nullptr); }
  ~OptionsSetAside() { use_option_choices(kept_); }
  OptionsSetAside(const OptionsSetAside&) = delete;
  OptionsSetAside& operator=(const OptionsSetAside&) = delete;

 private:
  std::shared_ptr<OptionChoices> kept_ = option_choices();
};
}  // namespace

Replayed replay_after(const std::string& filename, std::size_t line, std::shared_ptr<Engine> engine,
                      const std::string& game_version) {
  const OptionsSetAside chosen_already;
  try {
    ReplayGame game{filename, game_version};
    game.follow_from(line, engine);
    const HandlerPtr first = std::make_shared<MainGameEventHandler>(engine);
    Following following{game, first};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    std::ostringstream ignored;
    const KeyBindings no_keys;
    try {
      run_main_loop(following, *console, first, ignored, ignored, &following, no_keys);
    } catch (const PartOver&) {
      if (!game.at_end()) return {nullptr, 0, "the recording goes on after the run it continues"};
      return following.ended();
    }
    return {nullptr, 0, "the recorded run ended before its recording did"};
  } catch (const ReplayDiffers& differs) {
    return {nullptr, 0, differs.what};
  } catch (const std::exception& failure) {
    return {nullptr, 0, failure.what()};
  }
}

Rebuilt replayed_to_end(const std::string& filename, const std::string& game_version) {
  check_whole(filename, game_version, true);
  ReplayGame game{filename, game_version, true};
  Unseen unseen{game};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  try {
    replay_parts(game, unseen, *console);
  } catch (const ReplayDiffers& differs) {
    throw RecordingError{"it does not replay: " + differs.what};
  }
  Engine* engine = game.engine();
  if (!engine) throw RecordingError{"it holds no game"};
  if (game.over() || !engine->player->is_alive()) throw RecordingError{"its game is over"};
  return {engine->shared_from_this(), game.ended()};
}
