#pragma once
// The table of the best games: one file beside the save, one line a game, best first, kept to
// the best `max_games`. A line is eleven fields separated by tabs (no field holds a tab or a line
// break):
//
//   score  ended  floor  level  experience  turns  cause  seed  story  recording  name
//   5345   2026-12-16T08:39:12Z  5  4  345  812  Goblin  0x0123456789abcdef  velkaran-....txt  velkaran-....rec  alice
//
// `name` is the player's; a game that has none (one that ended before players had names) has a
// line of the first ten fields alone, as tables then were, and those lines still read.
// `ended` is UTC in ISO 8601; `cause` is the name of what killed the character, or "given up";
// `seed` is "unknown" when the game did not keep it; `story` and `recording` are file names in
// the folder of the save and of the recordings ("-" when there is none). Games of equal score
// keep the order they ended in.
//
// The file is replaced whole, crash-safe, as the save is. One the game cannot read whole (a
// line it does not understand, too many lines, too big, not a regular file) is left as it is:
// a damaged table is never made worse by a new line.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace score_table {

// The table's file, beside the save.
inline constexpr const char* filename = "scores.txt";

inline constexpr std::size_t max_games = 100;
// A table of max_games lines is under 40 KiB; a file much bigger is no table of ours.
inline constexpr std::size_t max_file_bytes = 256u << 10;
inline constexpr std::size_t max_field_bytes = 1024;

struct Score {
  std::int64_t score = 0;
  std::string ended;  // 2026-12-16T08:39:12Z
  std::int64_t floor = 0;
  std::int64_t level = 0;
  std::int64_t experience = 0;
  std::int64_t turns = 0;
  std::string cause;
  std::string seed;
  std::string story;
  std::string recording;
  std::string name{};  // empty: none, and the line has ten fields
};

// A table that cannot be read: what is wrong, and where.
class ScoresDamaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One line, without its newline, and back. Fields are made printable ASCII without tabs on
// the way out. parse_line throws ScoresDamaged.
std::string line_of(const Score& score);
Score parse_line(std::string_view line, std::size_t line_number);

// The table in `text` (a file's bytes); throws ScoresDamaged.
std::vector<Score> parse_table(std::string_view text);
std::string table_text(const std::vector<Score>& table);

// `score` put in its place in `table`, which keeps its best max_games.
void insert(std::vector<Score>& table, Score score);

// The table in `path`: empty when there is no such file; throws ScoresDamaged when it cannot be
// read whole, FileNotFound's siblings (std::runtime_error) when it cannot be read at all.
std::vector<Score> read(const std::string& path);
// Adds `score` to the table in `path`, crash-safe. A failure is one line on `notes`, leaves the
// file as it was, and is returned (its report); empty when the score was added.
std::string add(const std::string& path, const Score& score, std::ostream& notes);

// --scores: the table, aligned for reading, on `out`; a failure on `err`. Returns the exit
// status: 0, or 1 when the table cannot be read.
int print_scores(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace score_table
