#pragma once
// A server's log of finished games: `<server-dir>/games.log`, one line per game that ended (the
// player died, or gave it up for a new one), appended by every game the server runs. A line is
// twelve fields separated by tabs, the scores line's (score_table.hpp) and the version:
//
//   score  ended  floor  level  experience  turns  cause  seed  story  recording  name  version
//
// Every field is escaped so that none can break a line or a field: a backslash is written "\\",
// a tab "\t", a line feed "\n", a carriage return "\r", and every other byte outside printable
// ASCII "\xNN" (two lower-case hex digits); `unescaped` reads them back. An empty field is "-".
//
// Many games end at once on a busy server, each in its own process: a line is written with one
// write(2) on a descriptor opened with O_APPEND, which the kernel appends whole, and it is kept
// under PIPE_BUF (every field bounded) so that no line is ever split. The file is created with
// mode 0666 less the umask: which players' games may append to it is the operator's folder's and
// umask's to say.
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "score_table.hpp"

namespace games_log {

inline constexpr const char* filename = "games.log";
inline constexpr std::size_t field_count = 12;
// What a field keeps of its text before it is escaped (at most four bytes a byte).
inline constexpr std::size_t max_field_bytes = 64;
inline constexpr std::size_t max_line_bytes = field_count * (4 * max_field_bytes + 1);
static_assert(max_line_bytes < 4096, "a line must reach the file in one piece: under PIPE_BUF");

std::string escaped(std::string_view text);
// Nothing for a text no `escaped` makes (a bad escape, a raw tab or control byte).
std::optional<std::string> unescaped(std::string_view field);

// The line of a game that ended, with its newline.
std::string line_of(const score_table::Score& score, std::string_view version);
// A line's fields, unescaped ("-" stays "-"); nothing when it is not a whole line of the log
// (its newline taken off).
std::optional<std::vector<std::string>> fields_of(std::string_view line);

// Appends `score`'s line to `<server_dir>/games.log`. A failure is one line on `notes`.
void append(const std::filesystem::path& server_dir, const score_table::Score& score, std::string_view version,
            std::ostream& notes);

}  // namespace games_log
