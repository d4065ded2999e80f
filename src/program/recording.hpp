#pragma once
// A game's recording: how it started, every input that reached its screens, what became of each
// save, and a checksum of the whole game now and then, so that the game can be played again
// exactly and a replay can tell where it stopped matching.
//
// The file is text, one JSON value a line, appended to as the game goes (a game continued from
// its save appends to the same file):
//
//   {"format": "velkaran-recording", "version": 2}
//   {"start": {"game": "1.4.0", "by": "window", "name": "velkaran-....rec", "seed": "0x...",
//              "fixed": false, "started": 1797400000}}
//   ["k", "Up", 0, "move_north"]          a key pressed: its name, the modifiers held (1 Shift,
//                                         2 Ctrl, 4 Alt) and the command it gave on its screen
//   ["k", "x", 1]                         ... a key that gave none there (a letter of a list)
//   ["m", 12, 30]                         the pointer moved onto cell (12, 30)
//   ["c", 12, 30, 1]                      a click on cell (12, 30), button 1
//   ["q"]                                 the window's close request, or a signal that saves
//   ["t"]                                 a walk's pace elapsed with no input: its next step
//   ["x", "é"]                            a character typed where a screen took text (the
//                                         history's search): one character, as UTF-8
//   {"turn": 50, "digest": "0x..."}       after an input that ended turn 50: the game's digest
//   {"turn": 1000, "state": "0x..."}      ... or its whole checksum
//   {"saved": "0x..."}                    the game was saved, and this is what was saved
//   {"save failed": "report"}             a save failed, with the failure the player was shown
//   {"removed": true}                     the dead character's save was deleted
//   {"remove failed": "report"}
//   {"over": {"time": 1797401000, "given up": false, "state": "0x..."}}
//                                         the game is over: the player died (or gave it up for
//                                         a new one) at that time (seconds since 1970), and its
//                                         record was written from the game as it is then
//   {"end": {"turn": 812, "state": "0x..."}}  the program ended; the game as it was then
//   {"resumed": true}                     a run that ended unsaved (killed) was continued here,
//                                         its game brought back by replaying it: the log says so
//   {"start": {..., "continued": "0x..."}}    the game continued from its save, with the
//                                             checksum of the game loaded and the seed the load drew
//   {"start": {..., "travel key": "Shift+t"}}  the key the messages name for travel to the way
//                                             down, when it is not `t`
//   {"start": {..., "player": "alice"}}       the player's name in the run of this part
//
// A key press holds the command it gave, so a replay needs no key table: it replays the same
// whatever keys the recorded game or the replay are played with.
//
// A continued game with no recording to append to (a save of an older version, a recording
// deleted, or one that another version began) starts a new one whose start line also holds the
// loaded game itself ("save": the payload), so that it too replays.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "event.hpp"
#include "random.hpp"

class Engine;

namespace recording {

inline constexpr const char* format_name = "velkaran-recording";
inline constexpr std::int64_t format_version = 2;
// The folder beside the save that holds the recordings, and their file names' ending.
inline constexpr const char* folder = "recordings";
inline constexpr const char* extension = ".rec";
// A checkpoint after every this many turns: the digest, which costs microseconds, and the whole
// checksum, which costs an encoding of the game, every `full_checkpoint_turns` (in a game whose
// save has grown large, with a long log, at most once in `checkpoint_payload_bytes` bytes of it
// in turns), so that checking stays a small part of playing. A replay compares them wherever
// they are.
inline constexpr std::int64_t checkpoint_turns = 50;
inline constexpr std::int64_t full_checkpoint_turns = 1000;
inline constexpr std::int64_t checkpoint_payload_bytes = 256;

// What a reader accepts. A start line may hold a whole saved game (the save's own limit), any
// other line is short; the file is bounded so that checking a hostile one ends soon.
// A game of a million turns takes some tens of MiB.
inline constexpr std::size_t max_line_bytes = 80u << 20;
// The header is short: a first line longer than this is no recording's, and is not read whole.
inline constexpr std::size_t max_header_bytes = 1024;
inline constexpr std::size_t max_file_bytes = 128u << 20;

// The default keys' travel_down, which a start line leaves out.
inline constexpr const char* default_travel_key = "t";

struct GameStart {
  std::string game_version;
  std::string front_end;  // "window", "terminal" or another name the recorder gave
  std::string name;       // the recording's file name, which the game keeps (and saves)
  GameSeed seed;
  // A continued game: the checksum of the game as loaded.
  std::optional<std::uint64_t> continued;
  // A continued game with no earlier recording: the save payload it was loaded from.
  std::string save;
  // A new game: when it began (seconds since 1970), which its story shows.
  std::int64_t started = 0;
  // The name of the key the game's messages name for travel_down (empty for none): a message
  // is part of the game, and a replay names the key the player was told of.
  std::string travel_key = default_travel_key;
  // The player's name (player_name.hpp) in the run that wrote this part; empty in recordings
  // made before players had names.
  std::string player{};
};
struct Checkpoint {
  std::int64_t turn = 0;
  std::uint64_t state = 0;
  // The checksum of the whole game (state_checksum), or only its digest (state_digest).
  bool full = true;
};
struct Saved {
  std::uint64_t state = 0;
};
struct SaveFailed {
  std::string report;
};
struct Removed {};
struct RemoveFailed {
  std::string report;
};
struct End {
  Checkpoint last;
};
struct Resumed {};
struct Over {
  std::int64_t time = 0;
  bool given_up = false;
  std::uint64_t state = 0;  // state_checksum of the game the record was written from
  // The lines the game's log then told the player (what was kept, and where), one a line; they
  // name files the replay cannot know.
  std::string told;
};

using Item = std::variant<GameStart, Event, Checkpoint, Saved, SaveFailed, Removed, RemoveFailed, End, Over, Resumed>;

// The line a game's log gets when it is brought back by replaying its recording after a run that
// ended unsaved, and the one when that replay did not match and the save goes on as it was.
void note_resumed(Engine& engine);
// The lines of an Over's `told` put in the log of the game that died, as the player read them.
void note_kept(Engine& engine, const std::string& told);
void note_not_resumed(Engine& engine);
// How often, at most, the recorder puts a game's inputs on the disk while it is played (it does at
// every save, floor change and end besides): what a power cut can cost.
inline constexpr std::int64_t sync_interval_ms = 2000;

// Whether the recording keeps this event: the inputs some screen acts on (keys pressed, pointer
// moves, clicks, close requests and walks' ticks); key releases, wheel turns and the like change nothing.
bool is_recorded(const Event& event);
// Whether a text input event is a character a recording can keep (a Unicode scalar value, not
// U+0000): the recorder keeps those a screen takes, as ["x", "the character"].
bool is_recorded_text(const Event& event);

// The checksum of the whole game: CRC-64 of its save payload.
std::uint64_t state_checksum(const Engine& engine);
// A digest of what play changes from turn to turn: the turn, the floor, where every entity
// stands, how every actor fares (hit points, power, defence, level, experience, whether it
// acts), what it carries and wears, the pointer's cell, and the log's length and last message.
// A game that strays from its recording shows it here within a turn or two.
std::uint64_t state_digest(const Engine& engine);
std::uint64_t payload_checksum(std::string_view payload);

// The newest recording in `folder` (their names hold the time they began), or nothing.
std::string newest_in(const std::string& folder);

// A file name given from outside (the command line), as a message quotes it: escaped.
std::string shown_file_name(std::string_view filename);

// One line, without its newline; and back. `line_number` names the line in failures.
std::string line_of(const Item& item);
// The same, at the end of `line`.
void append_line_of(std::string& line, const Item& item);
// Throws RecordingError.
Item parse_line(std::string_view line, std::size_t line_number);

// A recording that cannot be read or does not hold what a recording must.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a recording line by line, so that memory stays bounded by the longest line. The first
// line must be the header and the second a game's start: a new game, or one continued from the
// save the line holds.
class Reader {
 public:
  // Throws RecordingError when the file cannot be opened, is not a regular file, is too big or
  // does not start as a recording does.
  explicit Reader(const std::string& filename);
  // `cut_short_ends`: a last line without its newline (a run killed as it wrote it) is not there.
  Reader(const std::string& filename, bool cut_short_ends);
  explicit Reader(std::string_view bytes);  // for tests and the fuzzer: the whole file
  // The next item, or nothing at the end of the file. Throws RecordingError.
  std::optional<Item> next();
  // The next item without taking it.
  const Item* peek();
  std::size_t line_number() const { return line_number_; }
  // The lines taken so far (next() gave them), the header's among them.
  std::size_t lines_taken() const { return line_number_ - (peeked_ ? 1 : 0); }

  // Where the next item is read from (before an item only peeked at), so that a replay can go
  // back there: seek() reads on from a position this reader gave.
  struct Position {
    std::size_t offset = 0;
    std::size_t line = 0;
  };
  Position position() const;
  void seek(Position at);

 private:
  bool read_line(std::string& line, std::size_t max_bytes = max_line_bytes);
  void read_header();

  std::ifstream file_;
  std::string_view bytes_;
  std::size_t offset_ = 0;
  bool from_file_ = false;
  bool cut_short_ends_ = false;
  std::size_t line_number_ = 0;
  std::optional<Item> peeked_;
  Position peeked_at_;
};

// The system calls a Writer makes on its file. Tests put their own in their place to watch each
// write and sync (and build the file a power cut would leave), or to fail one as a full disk does.
class FileCalls {
 public:
  virtual ~FileCalls() = default;
  virtual void opened(int fd, const std::string& path);
  // As write(2), fsync(2) and ftruncate(2): -1 with errno set on failure.
  virtual long write(int fd, const char* bytes, std::size_t size);
  virtual int sync(int fd);
  virtual int truncate(int fd, std::int64_t size);
  static FileCalls& system();
};

// Appends to a recording, the game's journal: each line goes to the file (write(2)) as it is
// written, so that a run killed at any moment leaves every line it wrote but the one being
// written; sync() puts them on the disk. A failure to write is reported once, on `notes`, and
// recording stops with the file cut back to its last whole line: the game and its save never
// depend on it.
class Writer {
 public:
  explicit Writer(std::ostream& notes, FileCalls& calls = FileCalls::system()) : notes_{notes}, calls_{calls} {}
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Starts a new file (with its header, on the disk at once) or appends to one, first cut back
  // to its last whole line (a run killed in the middle of one); false (after the one report) when
  // it cannot be opened.
  bool create(const std::string& path);
  bool append(const std::string& path);
  void write(const Item& item);
  // Puts what was written on the disk (fsync), when anything was written since the last time.
  void sync();
  // Cuts the file back to its first `lines` lines.
  void keep_lines(std::size_t lines);
  bool writing() const { return fd_ >= 0 && !failed_; }
  bool unsynced() const { return unsynced_; }
  const std::string& path() const { return path_; }
  // Stops recording, with `what` as the one report.
  void give_up(const std::string& what);

 private:
  bool open(const std::string& path, int flags);
  void close();
  bool put(std::string_view bytes);
  bool cut_to(std::int64_t size);

  std::ostream& notes_;
  FileCalls& calls_;
  int fd_ = -1;
  std::string path_;
  std::int64_t size_ = 0;  // the file's length: whole lines only
  std::string line_;       // the line being written: its room kept from one line to the next
  bool unsynced_ = false;
  bool failed_ = false;
};

}  // namespace recording
