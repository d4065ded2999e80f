/*
 * Stores the best games as tab-separated text and reads them back strictly. add reads the whole
 * table, passes the new score through line_of and parse_line, inserts it in order and writes the
 * file anew, so a failure before the write leaves the file untouched. print_scores goes through
 * the same read, so a line that parse_line refuses stops both. Errors travel as exceptions until
 * add and print_scores turn them into text.
 */
#include "score_table.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "exceptions.hpp"
#include "save_file.hpp"
#include "text.hpp"

namespace score_table {
namespace {

// These counts, the order in line_of and the indexes in parse_line have to change together.
constexpr std::size_t field_count = 11;
// A line without the player's name.
constexpr std::size_t unnamed_field_count = 10;
constexpr char separator = '\t';

[[noreturn]] void damaged(std::size_t line_number, const std::string& what) {
  throw ScoresDamaged{"line " + std::to_string(line_number) + ": " + what};
}

std::string field_text(std::string_view text) {
  // An empty field becomes "-" because text_field refuses empty ones when the line is read back.
  std::string plain = plain_ascii(text.substr(0, max_field_bytes));
  return plain.empty() ? std::string{"-"} : plain;
}

std::int64_t number_field(std::string_view text, std::size_t line_number) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" is caught by the end check; an
  // empty field or a value too large for 64 bits sets the error.
  if (error != std::errc{} || end != text.data() + text.size() || value < 0)
    damaged(line_number, "not a whole number: \"" + plain_ascii(text.substr(0, 32)) + "\"");
  return value;
}

std::string text_field(std::string_view text, std::size_t line_number) {
  if (text.empty() || text.size() > max_field_bytes || plain_ascii(text) != text)
    damaged(line_number, "a field that is empty, too long or not printable text");
  return std::string{text};
}

// Best first; of equal scores, the one that ended first.
bool better(const Score& a, const Score& b) {
  if (a.score != b.score) return a.score > b.score;
  // UTC times in one fixed ISO 8601 form sort as text in time order.
  return a.ended < b.ended;
}

std::string column(std::string text, std::size_t width) {
  // A cut text gives its last column to the tilde: at width 8, "abcdefghij" becomes "abcdefg~".
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  text.resize(width, ' ');
  return text;
}
}  // namespace

std::string line_of(const Score& s) {
  std::ostringstream line;
  line << s.score << separator << field_text(s.ended) << separator << s.floor << separator << s.level << separator
       << s.experience << separator << s.turns << separator << field_text(s.cause) << separator << field_text(s.seed)
       << separator << field_text(s.story) << separator << field_text(s.recording);
  if (!s.name.empty()) line << separator << field_text(s.name);
  return line.str();
}

Score parse_line(std::string_view line, std::size_t line_number) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find(separator, start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    // A twelfth piece already proves the line wrong, so a line full of tabs is not split to its
    // end.
    if (tab == std::string_view::npos || fields.size() > field_count) break;
    start = tab + 1;
  }
  if (fields.size() != field_count && fields.size() != unnamed_field_count)
    damaged(line_number, "expected " + std::to_string(unnamed_field_count) + " or " + std::to_string(field_count) +
                             " fields separated by tabs");
  Score s;
  s.score = number_field(fields[0], line_number);
  s.ended = text_field(fields[1], line_number);
  s.floor = number_field(fields[2], line_number);
  s.level = number_field(fields[3], line_number);
  s.experience = number_field(fields[4], line_number);
  s.turns = number_field(fields[5], line_number);
  s.cause = text_field(fields[6], line_number);
  s.seed = text_field(fields[7], line_number);
  s.story = text_field(fields[8], line_number);
  s.recording = text_field(fields[9], line_number);
  if (fields.size() == field_count) s.name = text_field(fields[10], line_number);
  return s;
}

std::vector<Score> parse_table(std::string_view text) {
  std::vector<Score> table;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Each line needs its newline, so a file cut off inside a line is refused rather than read as
    // a shorter table. Empty text is an empty table.
    if (end == std::string_view::npos) damaged(line_number + 1, "the last line is cut short");
    ++line_number;
    if (line_number > max_games) damaged(line_number, "more than " + std::to_string(max_games) + " games");
    table.push_back(parse_line(text.substr(0, end), line_number));
    text.remove_prefix(end + 1);
  }
  return table;
}

std::string table_text(const std::vector<Score>& table) {
  std::string text;
  for (const Score& score : table) text += line_of(score) + "\n";
  return text;
}

void insert(std::vector<Score>& table, Score score) {
  // The table must already be sorted by better. upper_bound puts the score after its equals and
  // betters: a later 30 entering 50, 30, 10 goes to index 2.
  const auto place = std::upper_bound(table.begin(), table.end(), score, better);
  table.insert(place, std::move(score));
  // A score that ranks below a full table is inserted as number 101 and dropped at once.
  if (table.size() > max_games) table.resize(max_games);
}

std::vector<Score> read(const std::string& path) {
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, error) : 0;
  if (regular && !error && size > max_file_bytes)
    throw ScoresDamaged{"larger than " + std::to_string(max_file_bytes >> 10) + " KiB, which no table of " +
                        std::to_string(max_games) + " games is"};
  std::string bytes;
  try {
    bytes = save_file::read_all(path, max_file_bytes);
  } catch (const FileNotFound&) {
    // Only a missing file counts as an empty table; other failures reach the caller, so add does
    // not write over a table it could not read.
    return {};
  }
  return parse_table(bytes);
}

std::string add(const std::string& path, const Score& score, std::ostream& notes) {
  try {
    std::vector<Score> table = read(path);
    // What goes in is what would come back out: the line as the file will hold it.
    insert(table, parse_line(line_of(score), 1));
    save_file::write_atomically(path, table_text(table), notes, save_file::InPlace::never);
  } catch (const std::exception& failure) {
    notes << "velkaran: the score was not added to " << path << ": " << failure_report(failure) << std::endl;
    return failure_report(failure);
  }
  return {};
}

int print_scores(const std::string& path, std::ostream& out, std::ostream& err) {
  std::vector<Score> table;
  try {
    // A missing file arrives here as an empty table, so it leads to the no-games line and status
    // 0, not to an error.
    table = read(path);
  } catch (const std::exception& failure) {
    err << "velkaran: cannot read the scores in " << path << ": " << failure_report(failure) << std::endl;
    return 1;
  }
  if (table.empty()) {
    out << "No games have ended yet." << std::endl;
    return 0;
  }
  out << "  #   score  floor  level  turns  ended                 cause\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Score& s = table[i];
    out << std::setw(3) << i + 1 << "  " << std::setw(6) << s.score << "  " << std::setw(5) << s.floor << "  "
        << std::setw(5) << s.level << "  " << std::setw(5) << s.turns << "  " << column(s.ended, 20) << "  "
        << s.cause.substr(0, 24) << "\n";
  }
  out << std::flush;
  return 0;
}

}  // namespace score_table
