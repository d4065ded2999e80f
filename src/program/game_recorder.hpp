#pragma once
// Records the game a run plays, without the player doing anything: the title menu tells it of
// the game it starts or continues, the main loop of every input handed to that game's screens,
// and, as the game's store, it makes every save and removal and notes what became of it. See
// recording.hpp for what the file holds.
//
// The recording is the game's journal: every input is in the file before its answer is shown,
// and a game continued after a run that ended unsaved (killed, crashed, the power lost) is
// brought back to its last input by replaying what the recording holds after the save. The
// recording and the save agree whatever ends a run: a part that does not follow from the save
// continued is followed by one that holds that save.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "game_record.hpp"
#include "game_store.hpp"
#include "live_status.hpp"
#include "main_loop.hpp"
#include "recording.hpp"
#include "setup_game.hpp"

class GameRecorder final : public GameStore, public LoopObserver, public GameKeeper {
 public:
  struct Options {
    std::string folder = recording::folder;  // created when missing
    std::string front_end;                   // "window" or "terminal"
    std::string game_version;
    // The player's name (player_name.hpp), in each part's start line, the story and the score.
    std::string player{};
    // Where the story and score of each game that ends go; none are written without it.
    const game_record::GameRecords* records = nullptr;
    // Seconds since 1970: when a game begins and ends.
    std::function<std::int64_t()> clock;
    // Where the player reads what was kept of a saved game given up for a new one (a death says
    // it in the game's log); nowhere when none.
    std::ostream* told = nullptr;
    // The folder a server's games share (--server-dir): the game's status is kept there while it
    // is played (live_status.hpp); none when empty.
    std::string server_folder{};
  };
  // How the journal reaches the disk, which tests replace.
  struct Disk {
    // The recording's system calls; the system's when none (tests watch or fail them).
    recording::FileCalls* file_calls = nullptr;
    // Milliseconds on a clock that only goes forward, for the syncs; the steady clock when none.
    std::function<std::int64_t()> milliseconds;
  };
  // Notes (a recording that cannot be written) go to `notes`, once.
  GameRecorder(Options options, std::ostream& notes);
  GameRecorder(Options options, std::ostream& notes, Disk disk);

  // The game the title menu made or loaded; from now on the recorder is its store. A new game is
  // saved at once, so that a run killed before its first save leaves it to continue.
  void started_new(Engine& engine) override;
  HandlerPtr continued(std::shared_ptr<Engine> engine, const std::string& loaded_payload) override;
  // The saved game `old` is given up for a new one: its recording and its records say so.
  void given_up(Engine& old) override;
  std::string rebuildable_from() const override;
  // The loop ended: the game as it was then closes the recording's part for this run.
  void finished();

  // LoopObserver
  void handing(BaseEventHandler& handler, const Event& event) override;
  void handled(BaseEventHandler& handler) override;

  // GameStore: the save file, as disk_store keeps it, and what became of it in the recording.
  void save(const Engine& engine, const std::string& filename) override;
  void remove_save(const std::string& filename) override;

  // The file being written, empty when none is.
  std::string path() const;

 private:
  void start_recording_new(Engine& engine);
  HandlerPtr continue_recording(std::shared_ptr<Engine> engine, const std::string& loaded_payload);
  // The server's status of the game, when it keeps one.
  void show_live();
  bool open_new(Engine& engine);
  void adopt(Engine& engine);
  void start(Engine& engine, recording::GameStart start);
  // A new part that holds the game as it is, for a recording that does not hold its save.
  void start_from_save(Engine& engine);
  // The game saved, and a part continued from that save (one from the game as it is when the save fails).
  void save_at_once(Engine& engine, bool recorded);
  // A part from the game as it is, for a game the save on the disk would not load as: saved at once.
  void start_anew(Engine& engine);
  HandlerPtr resume(std::shared_ptr<Engine> loaded, const std::string& payload, std::size_t line, GameSeed seed,
                    bool over_recorded);
  void sync_if_due();
  bool belongs(BaseEventHandler& handler) const;
  void checkpoint_if_due();
  void game_over(Engine& engine, recording::Writer& writer, bool given_up, bool seed_known = true) const;
  std::int64_t now() const;

  recording::FileCalls& file_calls() const;

  Options options_;
  Disk disk_;
  std::ostream& notes_;
  recording::Writer writer_;
  std::shared_ptr<Engine> engine_;  // kept until finished(): the loop's screens are gone by then
  std::int64_t next_checkpoint_ = 0;
  std::int64_t next_full_checkpoint_ = 0;
  Event last_recorded_{};
  int floor_ = -1;  // the floor of the last input: a change goes to the disk at once
  std::int64_t last_sync_ms_ = 0;
  std::uint64_t last_saved_ = 0;  // the checksum of what the last save made held
  bool over_ = false;             // the game's records are written
  std::unique_ptr<LiveStatus> live_;
  int live_floor_ = -1;  // the floor the status shows
};
