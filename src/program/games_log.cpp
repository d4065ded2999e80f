/*
 * Turns a finished game's score into one tab-separated line at the end of a shared log, and splits
 * such a line back into its fields. Going out, append has line_of pass every value through field
 * and join the results, then write_line hands the whole string to the kernel. Coming back,
 * fields_of cuts at raw tabs first and unescapes each piece after, which works because escaped
 * leaves no raw tab inside a field. A failed write comes back as text, empty on success, which
 * append puts on the notes.
 */
#include "games_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ostream>

namespace games_log {
namespace {

constexpr char separator = '\t';

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string field(std::string_view text) {
  // Cut before escaping, so the cut can't split an escape: 64 bytes become at most 256. The "-"
  // keeps an empty text from becoming an empty field, which fields_of refuses.
  return text.empty() ? std::string{"-"} : escaped(text.substr(0, max_field_bytes));
}

std::string field(std::int64_t number) { return std::to_string(number); }

// One write, however many games end at once: the kernel appends it whole or not at all, short
// only when the disk is full.
std::string write_line(const std::filesystem::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::strerror(errno);
  ssize_t written = -1;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  // Kept now, because close may overwrite errno.
  const int write_error = written < 0 ? errno : 0;
  const bool closed = ::close(fd) == 0;
  if (written < 0) return std::strerror(write_error);
  if (static_cast<std::size_t>(written) != line.size()) return "only part of the line was written (a full disk?)";
  if (!closed) return std::strerror(errno);
  return {};
}
}  // namespace

std::string escaped(std::string_view text) {
  static constexpr std::array<char, 17> digits{"0123456789abcdef"};
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, since a plain char may be negative and would index digits out of range: byte 0xe9
    // gives digits[14] and digits[9], "\xe9".
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte < 0x20 || byte >= 0x7f) return std::nullopt;
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    if (++i == field.size()) return std::nullopt;
    switch (field[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        // Here i is at the x and both digits must follow: in "\x4" i is 1 and the size 3, so it is
        // refused.
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = hex_digit(field[i + 1]);
        const int low = hex_digit(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::string line_of(const score_table::Score& s, std::string_view version) {
  const std::array<std::string, field_count> fields{
      field(s.score), field(s.ended), field(s.floor), field(s.level),     field(s.experience), field(s.turns),
      field(s.cause), field(s.seed),  field(s.story), field(s.recording), field(s.name),       field(version)};
  std::string line;
  // An empty line marks the first field, which holds only because field never returns an empty
  // string.
  for (const std::string& f : fields) line += (line.empty() ? "" : std::string{separator}) + f;
  return line + "\n";
}

std::optional<std::vector<std::string>> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find(separator, start);
    const std::optional<std::string> text =
        unescaped(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    // The count is checked before the push, so a thirteenth field refuses the line; too few are
    // caught after the loop.
    if (!text || text->empty() || fields.size() == field_count) return std::nullopt;
    fields.push_back(*text);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() != field_count) return std::nullopt;
  return fields;
}

void append(const std::filesystem::path& server_dir, const score_table::Score& score, std::string_view version,
            std::ostream& notes) {
  const std::filesystem::path path = server_dir / filename;
  if (const std::string problem = write_line(path, line_of(score, version)); !problem.empty())
    notes << "velkaran: the game was not added to " << path.string() << ": " << problem << std::endl;
}

}  // namespace games_log
