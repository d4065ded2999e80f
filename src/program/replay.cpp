#include "replay.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <ostream>
#include <sstream>
#include <utility>
#include <variant>

#include "color.hpp"
#include "engine.hpp"
#include "exceptions.hpp"
#include "game_record.hpp"
#include "game_store.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "recording.hpp"
#include "render_functions.hpp"
#include "save_codec.hpp"
#include "setup_game.hpp"
#include "text.hpp"

namespace {
using namespace recording;
using Clock = std::chrono::steady_clock;

// Thrown through the main loop, which passes on anything that is not a std::exception: the
// replay no longer shows the recorded game.
struct ReplayDiffers {
  std::string what;
};
// The recorded run ended here without the game asking to (the program was killed, or its
// front end failed): the loop of this part of the recording ends.
struct PartOver {};
// The viewer stopped the replay.
struct ReplayStopped {};

std::string describe_turn(std::int64_t turn) { return "at turn " + std::to_string(turn); }

// Reads the whole file once before anything is replayed, so that a damaged recording is refused
// whole, and one from another version is refused rather than shown as a different game.
void check_whole(const std::string& filename, const std::string& game_version) {
  Reader reader{filename};
  while (const std::optional<recording::Item> item = reader.next()) {
    const auto* start = std::get_if<GameStart>(&*item);
    if (start && start->game_version != game_version)
      throw RecordingError{"recorded by velkaran " + escaped_excerpt(start->game_version, 64) + "; this is velkaran " +
                           game_version + ", which cannot replay it exactly"};
  }
}

// The recorded game as the loop and the engine see it: the source of the inputs, and the
// store whose saves and removals are answered from the recording.
class ReplayGame final : public GameStore {
 public:
  ReplayGame(const std::string& filename, std::string game_version)
      : reader_{filename}, game_version_{std::move(game_version)} {}
  ReplayGame(const ReplayGame&) = delete;
  ReplayGame& operator=(const ReplayGame&) = delete;
  ~ReplayGame() override {
    if (keys_before_) use_key_bindings(std::move(*keys_before_));
  }

  // The game of the next part of the recording, or nothing after the last.
  std::shared_ptr<Engine> next_game() {
    while (const recording::Item* ahead = peek()) {
      const auto* over = std::get_if<Over>(ahead);
      if (!over) break;
      end_game(*over);  // a game given up after its last part
      reader_.next();
    }
    std::optional<recording::Item> item = reader_.next();
    if (!item) return nullptr;
    auto* start = std::get_if<GameStart>(&*item);
    if (!start) throw RecordingError{"line " + std::to_string(reader_.line_number()) + ": expected a game's start"};
    engine_ = start->continued ? continued_game(*start) : new_game(start->seed);
    if (!start->continued) engine_->started = start->started;
    engine_->recording_name = start->name;
    engine_->store = this;
    name_travel_key(start->travel_key);
    forget_state();
    if (start->continued && payload_checksum(state()) != *start->continued)
      throw ReplayDiffers{"the game continued " + describe_turn(engine_->turn) + " is not the one the recording saved"};
    return engine_;
  }

  // The next recorded input, with the checkpoints before it compared on the way.
  Event next_input() {
    for (;;) {
      const recording::Item* item = peek();
      if (!item) throw PartOver{};
      if (const auto* event = std::get_if<Event>(item)) {
        const Event input = *event;
        reader_.next();
        forget_state();  // the game may change now
        return input;
      }
      if (const auto* checkpoint = std::get_if<Checkpoint>(item)) {
        compare(*checkpoint);
        reader_.next();
        continue;
      }
      if (const auto* over = std::get_if<Over>(item)) {
        end_game(*over);
        reader_.next();
        continue;
      }
      if (std::holds_alternative<Removed>(*item) || std::holds_alternative<RemoveFailed>(*item))
        throw ReplayDiffers{"the recorded game deleted its save " + describe_turn(engine_->turn) +
                            "; the replay did not"};
      throw PartOver{};  // a start, a save or the end: the recorded run stopped here
    }
  }

  // After this part's loop ended: what the recording says happened then.
  void close_part() {
    while (const recording::Item* item = peek()) {
      if (std::holds_alternative<GameStart>(*item)) return;
      std::optional<recording::Item> taken = reader_.next();
      if (const auto* saved = std::get_if<Saved>(&*taken)) {
        // Saved without a request from the game: a save outside the loop.
        check_saved(state(), *saved);
      } else if (const auto* end = std::get_if<End>(&*taken)) {
        compare(end->last);
        return;
      } else if (const auto* checkpoint = std::get_if<Checkpoint>(&*taken)) {
        compare(*checkpoint);
      } else if (const auto* over = std::get_if<Over>(&*taken)) {
        end_game(*over);
      } else if (!std::holds_alternative<SaveFailed>(*taken)) {
        throw ReplayDiffers{"the recorded game went on " + describe_turn(engine_->turn) + "; the replay ended"};
      }
    }
  }

  Engine* engine() const { return engine_.get(); }
  // The story the recorded game wrote when it ended, as this replay makes it again.
  const std::optional<std::string>& story() const { return story_; }

  // ---- GameStore ----
  void save(const Engine& engine, const std::string&) override {
    std::optional<recording::Item> item = reader_.next();
    if (item) {
      if (const auto* saved = std::get_if<Saved>(&*item)) return check_saved(SaveCodec::encode(engine), *saved);
      if (const auto* failed = std::get_if<SaveFailed>(&*item)) throw ReportedFailure{failed->report};
    }
    throw ReplayDiffers{"the replay saved the game " + describe_turn(engine.turn) + "; the recorded game did not"};
  }
  void remove_save(const std::string&) override {
    std::optional<recording::Item> item = reader_.next();
    if (item && std::holds_alternative<Removed>(*item)) return;
    if (item)
      if (const auto* failed = std::get_if<RemoveFailed>(&*item)) throw ReportedFailure{failed->report};
    throw ReplayDiffers{"the replay deleted the save; the recorded game did not"};
  }

 private:
  const recording::Item* peek() const { return reader_.peek(); }

  // The walks' messages name the key travel_down had in the recorded game, which the replay
  // binds it to until it ends; the replay's inputs hold their commands, so no other key changes.
  void name_travel_key(const std::string& name) {
    if (!keys_before_) keys_before_ = key_bindings();
    KeyBindings keys = *keys_before_;
    std::vector<BoundKey> travel;
    if (const std::optional<BoundKey> key = key_named(name)) travel.push_back(*key);
    keys.bind(Command::travel_down, std::move(travel));
    use_key_bindings(std::move(keys));
  }

  std::shared_ptr<Engine> continued_game(const GameStart& start) {
    const std::string& payload = start.save.empty() ? last_saved_ : start.save;
    if (payload.empty())
      throw RecordingError{"line " + std::to_string(reader_.line_number()) +
                           ": a game continued from a save the recording never made"};
    try {
      return SaveCodec::decode(payload, start.seed);
    } catch (const std::exception& failure) {
      throw RecordingError{"line " + std::to_string(reader_.line_number()) +
                           ": the saved game it continues does not load: " + failure.what()};
    }
  }

  // The game's save payload now, encoded once between two inputs: a recording may hold any
  // number of checkpoints and saves in a row, and each is compared with the same game.
  const std::string& state() const {
    if (!state_) state_ = SaveCodec::encode(*engine_);
    return *state_;
  }
  void forget_state() const { state_.reset(); }

  void compare(const Checkpoint& recorded) const {
    if (engine_->turn != recorded.turn)
      throw ReplayDiffers{"the game differs from the recording " + describe_turn(recorded.turn) +
                          ": the replay is at turn " + std::to_string(engine_->turn)};
    const std::uint64_t checksum = recorded.full ? payload_checksum(state()) : state_digest(*engine_);
    if (checksum != recorded.state)
      throw ReplayDiffers{"the game differs from the recording " + describe_turn(recorded.turn) + " (" +
                          (recorded.full ? "checksum " : "digest ") + seed_text(checksum) + ", recorded " +
                          seed_text(recorded.state) + ")"};
  }

  // The recorded game ended here: the replay must be at the same game, whose story it keeps.
  void end_game(const Over& over) {
    if (!engine_)
      throw RecordingError{"line " + std::to_string(reader_.line_number()) + ": a game ends before any began"};
    if (payload_checksum(state()) != over.state)
      throw ReplayDiffers{"the game that ended " + describe_turn(engine_->turn) + " differs from the one recorded"};
    story_ =
        game_record::story(*engine_, {.game_version = game_version_, .ended = over.time, .given_up = over.given_up});
  }

  void check_saved(const std::string& payload, const Saved& recorded) {
    if (payload_checksum(payload) != recorded.state)
      throw ReplayDiffers{"the game saved " + describe_turn(engine_->turn) + " differs from the one recorded"};
    last_saved_ = payload;
  }

  mutable Reader reader_;
  std::string game_version_;
  std::optional<KeyBindings> keys_before_;  // the keys in force before the replay began
  std::shared_ptr<Engine> engine_;
  std::optional<std::string> story_;
  std::string last_saved_;  // what the last save held, for a part that continues it
  mutable std::optional<std::string> state_;
};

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

// Plays every part of the recording through `frontend`. Throws ReplayDiffers, RecordingError,
// or what the frontend throws.
void replay_parts(ReplayGame& game, Frontend& frontend, TCOD_Console& console) {
  std::ostringstream ignored;  // "Game saved." and the reports the recorded game already made
  // The recorded key presses hold their commands: no key table gives them others.
  const KeyBindings no_keys;
  while (const std::shared_ptr<Engine> engine = game.next_game()) {
    try {
      run_main_loop(frontend, console, std::make_shared<MainGameEventHandler>(engine), ignored, ignored, nullptr,
                    no_keys);
    } catch (const PartOver&) {
    }
    game.close_part();
    ignored.str({});
  }
}

// ---- shown at its own pace -------------------------------------------------------------------

class Shown final : public Frontend {
 public:
  Shown(Frontend& display, ReplayGame& game, ReplayClock clock)
      : display_{display},
        game_{game},
        clock_{clock ? std::move(clock) : [] { return Clock::now(); }},
        due_{clock_()} {}

  void present(const TCOD_Console& console) override {
    if (last_->w != console.w || last_->h != console.h) last_ = tcod::new_console(console.w, console.h);
    std::copy(console.begin(), console.end(), last_->begin());
    draw_status(*last_);
    display_.present(*last_);
  }

  std::deque<Event> wait_events() override {
    if (!held_) held_ = game_.next_input();
    // The pointer's moves go by without a pause: only a key or a click is worth watching.
    if (held_->type == EventType::mouse_motion || stepping()) return take();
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

  // Shows the last screen with `status` until the viewer presses a key or closes the window.
  void hold_last_screen(const std::string& status) {
    status_ = status;
    draw_status(*last_);
    display_.present(*last_);
    for (;;) {
      for (const Event& event : display_.wait_events())
        if (event.type == EventType::key_down || event.type == EventType::quit) return;
    }
  }

 private:
  std::deque<Event> take() { return {*std::exchange(held_, std::nullopt)}; }

  bool stepping() {
    if (step_to_ && game_.engine() && game_.engine()->turn >= *step_to_) step_to_.reset();
    return step_to_.has_value();
  }

  void obey(const std::deque<Event>& controls) {
    for (const Event& event : controls) {
      if (event.type == EventType::quit) throw ReplayStopped{};
      if (event.type != EventType::key_down) continue;
      if (const std::optional<Command> command = key_bindings().command_for(KeyScreen::replay, event)) obey(*command);
      due_ = clock_() + interval_;
    }
  }

  void obey(Command command) {
    switch (command) {
      case Command::replay_stop: throw ReplayStopped{};
      case Command::replay_pause: paused_ = !paused_; break;
      case Command::replay_step:
        paused_ = true;
        if (game_.engine()) step_to_ = game_.engine()->turn + 1;
        break;
      case Command::replay_faster: interval_ = std::max(interval_ / 2, min_interval); break;
      case Command::replay_slower: interval_ = std::min(interval_ * 2, max_interval); break;
      default: break;
    }
  }

  void draw_status(TCOD_Console& console) const {
    // Bottom right, beside the message log: the one corner no game screen writes.
    static constexpr TCOD_ColorRGB fg{255, 255, 255};
    static constexpr TCOD_ColorRGB bg{0, 0, 128};
    const int x = console.w - 19;
    // What the replay does, then the turn shown (the keys are in --help and the manual).
    std::string state = paused_ ? "paused" : std::to_string(1000 / interval_.count()) + " inputs/s";
    if (!status_.empty()) state = status_;
    std::string first = "Replay: " + state;
    std::string second = "turn " + std::to_string(game_.engine() ? game_.engine()->turn : 0);
    if (!status_.empty()) second += ", any key";
    first.resize(19, ' ');
    second.resize(19, ' ');
    print_text(console, x, console.h - 2, first, &fg, &bg, TCOD_BKGND_SET, TCOD_LEFT);
    print_text(console, x, console.h - 1, second, &fg, &bg, TCOD_BKGND_SET, TCOD_LEFT);
  }

  static constexpr std::chrono::milliseconds min_interval{2};
  static constexpr std::chrono::milliseconds max_interval{2000};

  Frontend& display_;
  ReplayGame& game_;
  tcod::ConsolePtr last_ = tcod::new_console(80, 50);  // the last screen, as shown
  std::optional<Event> held_;
  bool paused_ = false;
  std::optional<std::int64_t> step_to_;
  std::chrono::milliseconds interval_{125};
  ReplayClock clock_;
  Clock::time_point due_;
  std::string status_;
};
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
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure.what() << std::endl;
    return 3;
  }
}

int show_replay(Frontend& display, TCOD_Console& console, const std::string& filename, const std::string& game_version,
                std::ostream& err, ReplayClock clock) {
  try {
    check_whole(filename, game_version);
  } catch (const std::exception& failure) {
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure.what() << std::endl;
    return 3;
  }
  try {
    ReplayGame game{filename, game_version};
    Shown shown{display, game, std::move(clock)};
    try {
      replay_parts(game, shown, console);
      shown.hold_last_screen("ended");
      return 0;
    } catch (const ReplayStopped&) {
      return 0;
    } catch (const ReplayDiffers& differs) {
      err << "velkaran: " << shown_file_name(filename) << ": the replay differs from the recording: " << differs.what
          << std::endl;
      try {
        shown.hold_last_screen("differs");
      } catch (const ReplayStopped&) {
      }
      return 1;
    }
  } catch (const RecordingError& failure) {
    // The file, or what it holds (a continued game whose save does not load), cannot be
    // replayed; a failure of the display itself goes on to the caller.
    err << "velkaran: cannot replay " << shown_file_name(filename) << ": " << failure.what() << std::endl;
    return 3;
  }
}
