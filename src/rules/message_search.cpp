/*
 * Finds a query in the message log without regard to case, and marks the matching cells of a drawn
 * line. The query is folded once, at construction. Searches by position first bring a table of
 * marks, one per distinct text, level with the log's folded texts, then hand it to the log, which
 * looks for a message whose text is marked. Testing a single text or a drawn line leaves that
 * table untouched.
 */
#include "message_search.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

namespace {
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void append_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), failed);
  if (!failed) out.append(bytes, static_cast<std::size_t>(length));
}
}  // namespace

std::u32string drawn_characters(std::string_view line) {
  std::u32string characters;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto* window = reinterpret_cast<const std::uint8_t*>(line.data() + at);
    const auto window_size = static_cast<std::int32_t>(std::min<std::size_t>(line.size() - at, 4));
    std::int32_t used = 0;
    UChar32 code = 0;
    U8_NEXT(window, used, window_size, code);
    if (code < 0) {
      code = 0xFFFD;
      // U8_NEXT may pass several bytes of a broken sequence at once. Stepping by one instead makes
      // the bytes E2 82 61 three cells: two U+FFFD, then the letter a.
      used = 1;
    }
    characters.push_back(static_cast<char32_t>(code));
    at += static_cast<std::size_t>(used);
  }
  return characters;
}

MessageSearch::MessageSearch(std::string query) : query_{std::move(query)}, folded_{fold_case(query_)} {}

bool MessageSearch::holds(std::string_view text) const {
  // std::search finds an empty pattern at the start of a non-empty text, so an empty query has to
  // be turned away first.
  if (folded_.empty()) return false;
  if (is_ascii(text)) {
    // The folded form of an ASCII text is its lower case: compared as it goes, nothing copied.
    return std::search(text.begin(), text.end(), folded_.begin(), folded_.end(),
                       [](char t, char q) { return ascii_lower(t) == q; }) != text.end();
  }
  return fold_case(text).find(folded_) != std::string::npos;
}

void MessageSearch::catch_up(const MessageLog& log) {
  const FoldedTexts& texts = log.folded();
  if (!scanned_any_ || texts.generation() != generation_) {
    holding_.assign(holding_.size(), 0);
    generation_ = texts.generation();
    scanned_ = 0;
    scanned_any_ = true;
  }
  // Both tests are needed: the log reads the marks by text number, so the table must reach
  // text_numbers() even when there is no new text to scan.
  if (scanned_ == texts.texts() && holding_.size() >= log.text_numbers()) return;
  texts.find(folded_, scanned_, holding_);
  scanned_ = texts.texts();
}

std::optional<std::size_t> MessageSearch::at_or_before(const MessageLog& log, std::ptrdiff_t from) {
  if (log.empty() || from < 0) return std::nullopt;
  catch_up(log);
  return log.newest_marked(from, holding_);
}

std::optional<std::size_t> MessageSearch::at_or_after(const MessageLog& log, std::size_t from, std::size_t end) {
  if (from >= std::min(end, log.size())) return std::nullopt;
  catch_up(log);
  return log.oldest_marked(from, end, holding_);
}

std::vector<bool> MessageSearch::marked(std::u32string_view characters) const {
  std::vector<bool> marks(characters.size(), false);
  if (folded_.empty()) return marks;
  // Each character folds on its own (full folding looks at no neighbour), so the folded line is
  // built a character at a time, remembering which character each folded byte came from.
  std::string folded;
  std::vector<std::size_t> source;
  for (std::size_t c = 0; c < characters.size(); ++c) {
    std::string one;
    append_utf8(one, characters[c]);
    one = fold_case(one);
    folded += one;
    source.insert(source.end(), one.size(), c);
  }
  // Matches do not overlap: for the query "aa", the line "aaa" has only its first two cells
  // marked. A cell is marked when any byte of its folding matches, so the query "s" marks a whole
  // "ß".
  for (std::size_t at = folded.find(folded_); at != std::string::npos; at = folded.find(folded_, at + folded_.size()))
    for (std::size_t byte = at; byte < at + folded_.size(); ++byte) marks[source[byte]] = true;
  return marks;
}
