#include "game_recorder.hpp"

#include <time.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "color.hpp"
#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "main_game_screen.hpp"
#include "replay.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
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

// Where a recording stands against the save a game continues from: the last line of its last
// part that made that save or continued from it, and what came after.
struct Anchor {
  std::size_t line = 0;  // none: the recording does not hold the save
  GameSeed seed;         // the seed its part was played from
  bool inputs_after = false;
  bool over_after = false;
  bool ended = false;  // the run ended as runs end, its last line "end"
  bool damaged = false;
};

// `loaded` is the checksum of the game's own encoding of what it loaded, as those lines hold it: a
// save the game wrote encodes again to its own bytes, and one it did not (edited by hand, or of an
// older format) is known by the game it loads as, which is what a part continued from it starts from.
Anchor anchor_of(const std::string& path, std::uint64_t loaded) {
  Anchor anchor;
  try {
    recording::Reader reader{path};
    GameSeed seed;
    while (const std::optional<recording::Item> item = reader.next()) {
      const std::size_t line = reader.lines_taken();
      const auto* start = std::get_if<recording::GameStart>(&*item);
      const auto* made = std::get_if<recording::Saved>(&*item);
      if (start) seed = start->seed;
      if (start || made) {
        const bool holds = start ? start->continued == loaded : made->state == loaded;
        anchor = Anchor{};
        if (holds) anchor.line = line, anchor.seed = seed;
      } else if (anchor.line != 0) {
        anchor.inputs_after = anchor.inputs_after || std::holds_alternative<Event>(*item);
        anchor.over_after = anchor.over_after || std::holds_alternative<recording::Over>(*item);
        anchor.ended = std::holds_alternative<recording::End>(*item);
      }
    }
  } catch (const recording::RecordingError&) {
    Anchor damaged;
    damaged.damaged = true;
    return damaged;
  }
  return anchor;
}

std::int64_t steady_milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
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

GameRecorder::GameRecorder(Options options, std::ostream& notes) : GameRecorder{std::move(options), notes, Disk{}} {}

GameRecorder::GameRecorder(Options options, std::ostream& notes, Disk disk)
    : options_{std::move(options)}, disk_{std::move(disk)}, notes_{notes}, writer_{notes, file_calls()} {
  if (!disk_.milliseconds) disk_.milliseconds = steady_milliseconds;
  if (!options_.server_folder.empty())
    live_ = std::make_unique<LiveStatus>(options_.server_folder, options_.player, notes_, options_.clock);
}

void GameRecorder::show_live() {
  if (!live_ || !engine_ || over_) return;
  live_floor_ = engine_->game_world ? engine_->game_world->current_floor : -1;
  live_->playing(*engine_, path());
}

recording::FileCalls& GameRecorder::file_calls() const {
  return disk_.file_calls ? *disk_.file_calls : recording::FileCalls::system();
}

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

// From now on the recorder is the game's store and writes its inputs.
void GameRecorder::adopt(Engine& engine) {
  engine.store = this;
  engine_ = engine.shared_from_this();
  next_checkpoint_ = checkpoint_after(engine.turn, recording::checkpoint_turns);
  next_full_checkpoint_ = checkpoint_after(engine.turn, recording::full_checkpoint_turns);
  last_recorded_ = Event{};
  floor_ = engine.game_world ? engine.game_world->current_floor : -1;
  last_sync_ms_ = disk_.milliseconds();
}

void GameRecorder::start(Engine& engine, recording::GameStart start) {
  adopt(engine);
  start.game_version = options_.game_version;
  start.front_end = options_.front_end;
  start.name = engine.recording_name;
  start.seed = engine.seed;
  start.started = engine.started;
  start.travel_key = walk_words().travel_down_key;
  start.player = options_.player;
  writer_.write(start);
  writer_.sync();
}

void GameRecorder::start_from_save(Engine& engine) {
  recording::GameStart line;
  line.save = SaveCodec::encode(engine);
  line.continued = recording::payload_checksum(line.save);
  start(engine, std::move(line));
}

std::int64_t GameRecorder::now() const {
  return options_.clock ? options_.clock() : static_cast<std::int64_t>(std::time(nullptr));
}

void GameRecorder::started_new(Engine& engine) {
  start_recording_new(engine);
  show_live();
}

void GameRecorder::start_recording_new(Engine& engine) {
  engine.store = this;
  if (engine.started == 0) engine.started = now();
  engine_ = engine.shared_from_this();
  over_ = false;
  const bool recorded = open_new(engine);
  if (recorded) start(engine, recording::GameStart{});
  save_at_once(engine, recorded);
}

// Saved at once, and continued from that save, so that the save holds the game as the part just
// begun has it and names this recording: a run killed before it saves again continues it here.
void GameRecorder::save_at_once(Engine& engine, bool recorded) {
  bool saved = true;
  try {
    engine.save_as(save_filename);
  } catch (const std::exception& failure) {
    saved = false;
    engine.message_log.add_message("The game could not be saved: " + failure_report(failure), color::error);
  }
  if (!recorded) return;
  if (!saved) return start_from_save(engine);
  recording::GameStart line;
  line.continued = last_saved_;  // the game as it was just saved, not encoded again
  start(engine, std::move(line));
}

// A part that starts from a game the save on the disk does not load as (the game names a new
// recording, or its log has a line the save's has not): the save is made again from it.
void GameRecorder::start_anew(Engine& engine) {
  start_from_save(engine);
  save_at_once(engine, true);
}

HandlerPtr GameRecorder::continued(std::shared_ptr<Engine> engine, const std::string& loaded_payload) {
  HandlerPtr screen = continue_recording(std::move(engine), loaded_payload);
  show_live();
  return screen;
}

HandlerPtr GameRecorder::continue_recording(std::shared_ptr<Engine> engine, const std::string& loaded_payload) {
  adopt(*engine);
  over_ = false;
  const auto screen = [&] { return std::make_shared<MainGameEventHandler>(engine_); };
  const fs::path earlier = fs::path{options_.folder} / engine->recording_name;
  std::error_code error;
  const bool appendable = !engine->recording_name.empty() && fs::is_regular_file(earlier, error) &&
                          recorded_by(earlier.string()) == options_.game_version;
  if (!appendable) {
    // Nothing to append to (a save from before recordings, or its recording is gone), or a
    // recording another version began, which this one could not replay: a new recording
    // starts from the game as it was loaded.
    if (open_new(*engine)) start_anew(*engine);
    return screen();
  }
  if (!writer_.append(earlier.string())) return screen();
  const Anchor anchor = anchor_of(earlier.string(), recording::state_checksum(*engine));
  if (anchor.damaged) {
    // Lines that do not read: what follows them could never be replayed. A recording of its own.
    notes_ << "velkaran: " << earlier.string() << " is damaged; the game goes on in a new recording" << std::endl;
    if (open_new(*engine)) start_anew(*engine);
    return screen();
  }
  if (anchor.line != 0 && anchor.inputs_after && !anchor.ended)
    return resume(engine, loaded_payload, anchor.line, anchor.seed, anchor.over_after);
  if (anchor.line == 0) {
    // The save is none the recording made (a save made while the recorder could not write).
    start_from_save(*engine);
  } else {
    recording::GameStart line;
    line.continued = recording::state_checksum(*engine);
    start(*engine, std::move(line));
  }
  return screen();
}

// The run that played on from the save ended unsaved: its inputs, replayed on the save, bring
// the game back to where it was, on the screen it was on. Where they do not replay, the save
// goes on as it was.
HandlerPtr GameRecorder::resume(std::shared_ptr<Engine> loaded, const std::string& payload, std::size_t line,
                                GameSeed seed, bool over_recorded) {
  std::shared_ptr<Engine> engine;
  Replayed replayed;
  try {
    // The part's own seed: floors made after the save come from it.
    engine = SaveCodec::decode(payload, seed);
    engine->store = this;
    replayed = replay_after(writer_.path(), line, engine, options_.game_version);
  } catch (const std::exception& failure) {
    replayed.difference = failure.what();
  }
  if (!replayed.screen) {
    notes_ << "velkaran: " << writer_.path() << " does not replay from the save (" << replayed.difference
           << "); the game goes on from its save" << std::endl;
    recording::note_not_resumed(*loaded);
    start_anew(*loaded);
    return std::make_shared<MainGameEventHandler>(engine_);
  }
  writer_.keep_lines(replayed.lines);
  adopt(*engine);
  over_ = over_recorded;
  writer_.write(recording::Resumed{});
  recording::note_resumed(*engine);
  writer_.sync();
  if (!over_ && !engine->player->is_alive()) {
    over_ = true;
    game_over(*engine, writer_, false);
  }
  return replayed.screen;
}

std::string GameRecorder::rebuildable_from() const {
  const std::string newest = recording::newest_in(options_.folder);
  if (newest.empty()) return {};
  try {
    recording::Reader reader{newest, true};
    bool goes_on = false;
    while (const std::optional<recording::Item> item = reader.next()) {
      if (const auto* start = std::get_if<recording::GameStart>(&*item))
        goes_on = start->game_version == options_.game_version;
      if (std::holds_alternative<recording::Over>(*item) || std::holds_alternative<recording::Removed>(*item))
        goes_on = false;
    }
    return goes_on ? newest : std::string{};
  } catch (const recording::RecordingError&) {
    return {};
  }
}

void GameRecorder::given_up(Engine& old) {
  // The old game's recording learns how it ended, so that its replay ends in the same story.
  recording::Writer writer{notes_, file_calls()};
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

// The story and the score; and in the recording the time they give, the game they were made from
// and, for a death, what its log then tells the player of them, which no replay could know. A
// game given up has no log left to tell: its player reads it on `told`.
void GameRecorder::game_over(Engine& engine, recording::Writer& writer, bool given_up, bool seed_known) const {
  recording::Over over{now(), given_up, recording::state_checksum(engine), {}};
  if (live_) live_->ended();
  game_record::Kept kept;
  if (options_.records)
    kept = options_.records->write(engine, {.game_version = options_.game_version,
                                            .ended = over.time,
                                            .given_up = given_up,
                                            .seed_known = seed_known,
                                            .player = options_.player});
  const std::vector<std::string> told = options_.records ? game_record::told(kept) : std::vector<std::string>{};
  if (!given_up)
    for (const std::string& line : told) over.told += line + "\n";
  if (writer.writing()) {
    try {
      writer.write(over);
    } catch (const std::exception& failure) {
      notes_ << "velkaran: the recording could not be closed: " << failure_report(failure) << std::endl;
    }
    writer.sync();
  }
  if (!given_up) return recording::note_kept(engine, over.told);
  if (!options_.told) return;
  // A file that could not be written was said already, on the notes, in their words.
  const std::array<bool, 2> failed{!kept.score_failure.empty(), !kept.story_failure.empty()};
  for (std::size_t i = 0; i < told.size(); ++i) {
    if (i < failed.size() && failed[i]) continue;
    std::string line = told[i];
    line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    *options_.told << "velkaran: the saved game given up: " << line << std::endl;
  }
}

void GameRecorder::finished() {
  if (live_) live_->ended();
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
  writer_.sync();
  engine_.reset();
}

bool GameRecorder::belongs(BaseEventHandler& handler) const {
  return engine_ && writer_.writing() && handler.game() == engine_.get();
}

void GameRecorder::handing(BaseEventHandler& handler, const Event& event) {
  const bool typed = recording::is_recorded_text(event) && handler.takes_text(event);
  if ((!recording::is_recorded(event) && !typed) || !belongs(handler)) return;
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
  if (live_ && !over_ && (engine_->game_world ? engine_->game_world->current_floor : -1) != live_floor_) show_live();
  if (writer_.writing()) {
    checkpoint_if_due();
    sync_if_due();
  }
  if (!over_ && !engine_->player->is_alive()) {
    over_ = true;
    game_over(*engine_, writer_, false);
  }
}

// Each line is in the file as soon as it is written, which a kill cannot take back; on the disk,
// which a power cut can, it is put on a floor change and after `sync_interval_ms` of play.
void GameRecorder::sync_if_due() {
  const int floor = engine_->game_world ? engine_->game_world->current_floor : -1;
  const std::int64_t now = disk_.milliseconds();
  if (floor == floor_ && now - last_sync_ms_ < recording::sync_interval_ms) return;
  floor_ = floor;
  last_sync_ms_ = now;
  writer_.sync();
}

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
  next_checkpoint_ = checkpoint_after(turn, recording::checkpoint_turns);
}

// ---- the store ---------------------------------------------------------------------------------

// The inputs that led to the save are on the disk before it: a power cut after the save leaves a
// recording that reaches it (or one that does not hold it, which the next run continues anew).
void GameRecorder::save(const Engine& engine, const std::string& filename) {
  const std::string payload = SaveCodec::encode(engine);
  writer_.sync();
  try {
    write_save(filename, payload);
  } catch (const std::exception& failure) {
    writer_.write(recording::SaveFailed{failure_report(failure)});
    writer_.sync();
    throw ReportedFailure{failure_report(failure)};
  }
  last_saved_ = recording::payload_checksum(payload);
  writer_.write(recording::Saved{last_saved_});
  writer_.sync();
}

void GameRecorder::remove_save(const std::string& filename) {
  try {
    delete_save(filename);
  } catch (const std::exception& failure) {
    writer_.write(recording::RemoveFailed{failure_report(failure)});
    writer_.sync();
    throw ReportedFailure{failure_report(failure)};
  }
  writer_.write(recording::Removed{});
  writer_.sync();
}
