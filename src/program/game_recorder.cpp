#include "game_recorder.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <utility>

#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "save_codec.hpp"
#include "screen.hpp"
#include "walk_screen.hpp"

namespace {
namespace fs = std::filesystem;

// The version that began a recording, or nothing when it cannot be read.
std::string recorded_by(const std::string& path) {
  try {
    recording::Reader reader{path};
    if (const auto* item = reader.peek())
      if (const auto* start = std::get_if<recording::GameStart>(item)) return start->game_version;
  } catch (const recording::RecordingError&) {
  }
  return {};
}

// What a recording read to its end says of its game: the seed of its last part, and whether it
// already ends with the game over (a game given up once, whose new game was never saved).
struct RecordedEnd {
  std::optional<GameSeed> seed;
  std::optional<recording::Over> over;
};

RecordedEnd recorded_end(const std::string& path) {
  RecordedEnd end;
  try {
    recording::Reader reader{path};
    while (const std::optional<recording::Item> item = reader.next()) {
      if (const auto* start = std::get_if<recording::GameStart>(&*item)) end.seed = start->seed;
      const auto* over = std::get_if<recording::Over>(&*item);
      end.over = over ? std::optional{*over} : std::nullopt;
    }
  } catch (const recording::RecordingError&) {
    return {};
  }
  return end;
}

bool same_motion(const Event& a, const Event& b) {
  return a.type == EventType::mouse_motion && b.type == EventType::mouse_motion && a.tile_x == b.tile_x &&
         a.tile_y == b.tile_y;
}

std::int64_t checkpoint_after(std::int64_t turn, std::int64_t every) { return (turn / every + 1) * every; }

// The turns between two whole checksums of a game whose save holds `payload_bytes`.
std::int64_t full_checkpoint_every(std::size_t payload_bytes) {
  return std::max<std::int64_t>(recording::full_checkpoint_turns,
                                static_cast<std::int64_t>(payload_bytes) / recording::checkpoint_payload_bytes);
}
}  // namespace

GameRecorder::GameRecorder(Options options, std::ostream& notes)
    : options_{std::move(options)}, notes_{notes}, writer_{notes} {}

std::string GameRecorder::path() const { return writer_.writing() ? writer_.path() : std::string{}; }

bool GameRecorder::open_new(Engine& engine) {
  std::error_code error;
  fs::create_directories(options_.folder, error);
  if (error) {
    writer_.give_up("cannot create the folder " + options_.folder + ": " + error.message());
    return false;
  }
  engine.recording_name = game_record::dated_file_name(options_.folder, now(), recording::extension);
  return writer_.create((fs::path{options_.folder} / engine.recording_name).string());
}

void GameRecorder::start(Engine& engine, recording::GameStart start) {
  engine.store = this;
  engine_ = engine.shared_from_this();
  next_checkpoint_ = checkpoint_after(engine.turn, recording::checkpoint_turns);
  next_full_checkpoint_ = checkpoint_after(engine.turn, recording::full_checkpoint_turns);
  last_recorded_ = Event{};
  start.game_version = options_.game_version;
  start.front_end = options_.front_end;
  start.name = engine.recording_name;
  start.seed = engine.seed;
  start.started = engine.started;
  start.travel_key = walk_words().travel_down_key;
  writer_.write(start);
}

std::int64_t GameRecorder::now() const {
  return options_.clock ? options_.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void GameRecorder::started_new(Engine& engine) {
  engine.store = this;
  if (engine.started == 0) engine.started = now();
  engine_ = engine.shared_from_this();
  over_ = false;
  if (!open_new(engine)) return;
  start(engine, recording::GameStart{});
}

void GameRecorder::continued(Engine& engine, const std::string& loaded_payload) {
  engine.store = this;
  engine_ = engine.shared_from_this();
  over_ = false;
  recording::GameStart line;
  const fs::path earlier = fs::path{options_.folder} / engine.recording_name;
  std::error_code error;
  if (!engine.recording_name.empty() && fs::is_regular_file(earlier, error) &&
      recorded_by(earlier.string()) == options_.game_version) {
    if (!writer_.append(earlier.string())) return;
  } else {
    // Nothing to append to (a save from before recordings, or its recording is gone), or a
    // recording another version began, which this one could not replay: a new recording
    // starts from the game as it was loaded.
    if (!open_new(engine)) return;
    line.save = loaded_payload;
  }
  line.continued = recording::state_checksum(engine);
  start(engine, std::move(line));
}

void GameRecorder::given_up(Engine& old) {
  // The old game's recording learns how it ended, so that its replay ends in the same story.
  recording::Writer writer{notes_};
  const fs::path earlier = fs::path{options_.folder} / old.recording_name;
  std::error_code error;
  bool seed_known = old.seed.fixed;
  if (!old.recording_name.empty() && fs::is_regular_file(earlier, error) &&
      recorded_by(earlier.string()) == options_.game_version) {
    const RecordedEnd end = recorded_end(earlier.string());
    // Given up before, and its save never replaced since: its story is written already.
    if (end.over && end.over->given_up && end.over->state == recording::state_checksum(old)) return;
    // A seed the player did not choose is not saved: the game's last part was played from the
    // one its recording's last start holds.
    if (end.seed && !seed_known) {
      old.seed = *end.seed;
      seed_known = true;
    }
    writer.append(earlier.string());
  }
  game_over(old, writer, true, seed_known);
}

// The story and the score, and in the recording the time they give and the game they were made
// from.
void GameRecorder::game_over(const Engine& engine, recording::Writer& writer, bool given_up, bool seed_known) const {
  const std::int64_t ended = now();
  if (writer.writing()) {
    try {
      writer.write(recording::Over{ended, given_up, recording::state_checksum(engine)});
    } catch (const std::exception& failure) {
      notes_ << "velkaran: the recording could not be closed: " << failure_report(failure) << std::endl;
    }
    writer.flush();
  }
  if (options_.records)
    options_.records->write(
        engine,
        {.game_version = options_.game_version, .ended = ended, .given_up = given_up, .seed_known = seed_known});
}

void GameRecorder::finished() {
  if (!engine_) return;
  if (!writer_.writing()) {
    engine_.reset();
    return;
  }
  try {
    writer_.write(recording::End{{engine_->turn, recording::state_checksum(*engine_)}});
  } catch (const std::exception& failure) {
    // A game that cannot be encoded was not saved either; its recording just stops here.
    notes_ << "velkaran: the recording could not be closed: " << failure_report(failure) << std::endl;
  }
  writer_.flush();
  engine_.reset();
}

bool GameRecorder::belongs(BaseEventHandler& handler) const {
  return engine_ && writer_.writing() && handler.game() == engine_.get();
}

void GameRecorder::handing(BaseEventHandler& handler, const Event& event) {
  if (!recording::is_recorded(event) || !belongs(handler)) return;
  // The window reports every pixel the pointer moves; only a move to another cell can matter.
  if (same_motion(event, last_recorded_)) return;
  last_recorded_ = event;
  writer_.write(event);
}

// Once a game is recorded, every screen the loop shows belongs to it: the program plays one.
// A death is recorded after the input that caused it and its checkpoint, where a replay finds
// the same game.
void GameRecorder::handled(BaseEventHandler&) {
  if (!engine_) return;
  if (writer_.writing()) checkpoint_if_due();
  if (!over_ && !engine_->player->is_alive()) {
    over_ = true;
    game_over(*engine_, writer_, false);
  }
}

// What is written so far goes to the file at each checkpoint: a run killed between two loses
// only inputs whose turns no save holds either.
void GameRecorder::checkpoint_if_due() {
  const std::int64_t turn = engine_->turn;
  if (turn >= next_full_checkpoint_) {
    const std::string payload = SaveCodec::encode(*engine_);
    writer_.write(recording::Checkpoint{turn, recording::payload_checksum(payload), true});
    next_full_checkpoint_ = checkpoint_after(turn, full_checkpoint_every(payload.size()));
  } else if (turn >= next_checkpoint_) {
    writer_.write(recording::Checkpoint{turn, recording::state_digest(*engine_), false});
  } else {
    return;
  }
  writer_.flush();
  next_checkpoint_ = checkpoint_after(turn, recording::checkpoint_turns);
}

// ---- the store ---------------------------------------------------------------------------------

void GameRecorder::save(const Engine& engine, const std::string& filename) {
  const std::string payload = SaveCodec::encode(engine);
  try {
    write_save(filename, payload);
  } catch (const std::exception& failure) {
    writer_.write(recording::SaveFailed{failure_report(failure)});
    writer_.flush();
    throw ReportedFailure{failure_report(failure)};
  }
  writer_.write(recording::Saved{recording::payload_checksum(payload)});
  writer_.flush();
}

void GameRecorder::remove_save(const std::string& filename) {
  try {
    delete_save(filename);
  } catch (const std::exception& failure) {
    writer_.write(recording::RemoveFailed{failure_report(failure)});
    writer_.flush();
    throw ReportedFailure{failure_report(failure)};
  }
  writer_.write(recording::Removed{});
  writer_.flush();
}
