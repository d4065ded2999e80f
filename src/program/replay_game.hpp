#pragma once
// A recording as a replay plays it: the source of the recorded inputs, part after part, and the
// store whose saves and removals are answered from the recording. Every way of playing one back
// (verified, shown, followed as it grows, or a killed run brought back) drives the main loop with
// it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "exceptions.hpp"
#include "game_record.hpp"
#include "game_store.hpp"
#include "key_bindings.hpp"
#include "recording.hpp"
#include "replay_snapshots.hpp"
#include "save_codec.hpp"
#include "setup_game.hpp"

namespace replaying {
using namespace recording;

// Thrown through the main loop, which passes on anything that is not a std::exception: the
// replay no longer shows the recorded game.
struct ReplayDiffers {
  std::string what;
};
// The recorded run ended here without the game asking to (the program was killed, or its
// front end failed): the loop of this part of the recording ends.
struct PartOver {};

// "at turn N", as the replay's messages say where.
std::string describe_turn(std::int64_t turn);

// Reads the whole file once before anything is replayed, so that a damaged recording is refused
// whole, and one from another version is refused rather than shown as a different game.
// Throws RecordingError for a part that another version of the game recorded.
void refuse_other_version(const GameStart& start, const std::string& game_version);
void check_whole(const std::string& filename, const std::string& game_version, bool cut_short_ends = false);

// The recorded game as the loop and the engine see it: the source of the inputs, and the
// store whose saves and removals are answered from the recording.
class ReplayGame final : public GameStore {
 public:
  ReplayGame(const std::string& filename, std::string game_version, bool cut_short_ends = false)
      : reader_{filename, cut_short_ends}, game_version_{std::move(game_version)}, start_{reader_.position()} {}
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
    ++part_;
    auto* start = std::get_if<GameStart>(&*item);
    if (!start) throw RecordingError{"line " + std::to_string(reader_.line_number()) + ": expected a game's start"};
    refuse_other_version(*start, game_version_);  // a part added after the file was checked
    engine_ = start->continued ? continued_game(*start) : new_game(start->seed);
    if (!start->continued) engine_->started = start->started;
    engine_->recording_name = start->name;
    engine_->store = this;
    name_travel_key(start->travel_key);
    player_ = start->player;
    over_ = false;
    ended_ = false;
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
      if (std::holds_alternative<Resumed>(*item)) {
        note_resumed(*engine_);
        forget_state();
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
        ended_ = true;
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
  // The part of the recording being played, from 0.
  std::int64_t part() const { return part_; }

  // The game now, between two inputs, and where the recording goes on from here.
  ReplaySnapshot snapshot(std::int64_t stop) const {
    return {.stop = stop,
            .part = part_,
            .payload = state(),
            .seed = engine_->seed,
            .last_saved = last_saved_,
            .story = story_,
            .player = player_,
            .at = reader_.position()};
  }
  // Back (or on) to a snapshot this replay took: the game it held, whose part goes on from there.
  std::shared_ptr<Engine> restore(const ReplaySnapshot& snapshot) {
    reader_.seek(snapshot.at);
    part_ = snapshot.part;
    last_saved_ = snapshot.last_saved;
    story_ = snapshot.story;
    player_ = snapshot.player;
    engine_ = SaveCodec::decode(snapshot.payload, snapshot.seed);
    engine_->store = this;
    forget_state();
    return engine_;
  }
  // Back to the start of the recording.
  void rewind() {
    reader_.seek(start_);
    part_ = -1;
    last_saved_.reset();
    story_.reset();
    player_.clear();
    engine_.reset();
    forget_state();
  }

  std::size_t lines_taken() const { return reader_.lines_taken(); }
  bool at_end() const { return peek() == nullptr; }
  // Whether the game of the last part ended (died, or given up).
  bool over() const { return over_; }
  // Whether the run of the last part ended as runs end (its "end" line).
  bool ended() const { return ended_; }

  // Goes on from after the recording's line `line`, where the game was `engine`, and ends where
  // the recording does, even in the middle of a save.
  void follow_from(std::size_t line, std::shared_ptr<Engine> engine) {
    while (reader_.lines_taken() < line && reader_.next()) {
    }
    engine_ = std::move(engine);
    engine_->store = this;
    forget_state();
  }
  // The story the recorded game wrote when it ended, as this replay makes it again.
  const std::optional<std::string>& story() const { return story_; }
  // Whether the game that ended was given up for a new one (else its character died).
  bool given_up() const { return given_up_; }

  // Follows a recording that is still being written: before each line is read, `await` is given
  // where it starts and returns once a whole line is there, true when it had to wait (the reader
  // then reads the file afresh from there). It may throw to end the replay. Without it the end of
  // the file is the end of the recording.
  using Await = std::function<bool(std::size_t offset)>;
  void follow_growth(Await await) { await_ = std::move(await); }

  // ---- GameStore ----
  void save(const Engine& engine, const std::string&) override {
    stopped_if_killed();
    std::optional<recording::Item> item = reader_.next();
    if (const auto* saved = std::get_if<Saved>(&*item)) return check_saved(SaveCodec::encode(engine), *saved);
    if (const auto* failed = std::get_if<SaveFailed>(&*item)) throw ReportedFailure{failed->report};
    throw ReplayDiffers{"the replay saved the game " + describe_turn(engine.turn) + "; the recorded game did not"};
  }
  void remove_save(const std::string&) override {
    stopped_if_killed();
    std::optional<recording::Item> item = reader_.next();
    if (std::holds_alternative<Removed>(*item)) return;
    if (const auto* failed = std::get_if<RemoveFailed>(&*item)) throw ReportedFailure{failed->report};
    throw ReplayDiffers{"the replay deleted the save; the recorded game did not"};
  }

 private:
  const recording::Item* peek() const {
    if (await_) {
      const Reader::Position at = reader_.position();
      // What the reader buffered of a line that was not whole yet may have been written again.
      if (await_(at.offset)) reader_.seek(at);
    }
    return reader_.peek();
  }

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

  // The recorded run was killed while it saved or removed the save: the recording ends there, or
  // the next run's part starts.
  void stopped_if_killed() const {
    const recording::Item* item = peek();
    if (!item || std::holds_alternative<GameStart>(*item)) throw PartOver{};
  }

  std::shared_ptr<Engine> continued_game(const GameStart& start) {
    // What a later part may continue.
    if (!start.save.empty()) last_saved_ = std::make_shared<const std::string>(start.save);
    const std::string& payload = last_saved_ ? *last_saved_ : start.save;
    if (payload.empty())
      throw RecordingError{"line " + std::to_string(reader_.line_number()) +
                           ": a game continued from a save the recording never made"};
    try {
      return SaveCodec::decode(payload, start.seed);
    } catch (const std::exception& failure) {
      throw RecordingError{"line " + std::to_string(reader_.line_number()) +
                           ": the saved game it continues does not load: " + failure_report(failure)};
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
    over_ = true;
    given_up_ = over.given_up;
    story_ = game_record::story(
        *engine_, {.game_version = game_version_, .ended = over.time, .given_up = over.given_up, .player = player_});
    if (over.given_up) return;
    // The log goes on as the player read it: what was kept of the game, after the story was made.
    note_kept(*engine_, over.told);
    forget_state();
  }

  void check_saved(const std::string& payload, const Saved& recorded) {
    if (payload_checksum(payload) != recorded.state)
      throw ReplayDiffers{"the game saved " + describe_turn(engine_->turn) + " differs from the one recorded"};
    last_saved_ = std::make_shared<const std::string>(payload);
  }

  mutable Reader reader_;
  std::string game_version_;
  std::optional<KeyBindings> keys_before_;  // the keys in force before the replay began
  std::shared_ptr<Engine> engine_;
  std::optional<std::string> story_;
  std::string player_;  // the player's name in the part being played
  // What the last save held, for a part that continues it; shared with the snapshots.
  std::shared_ptr<const std::string> last_saved_;
  bool over_ = false;
  bool given_up_ = false;
  bool ended_ = false;
  Await await_;
  mutable std::optional<std::string> state_;
  recording::Reader::Position start_;  // after the header: where the first part begins
  std::int64_t part_ = -1;
};

}  // namespace replaying
