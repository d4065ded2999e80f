#include "message_search.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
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

std::string fold_case(std::string_view text) {
  // Folding changes no ASCII character but the capitals, and the game's texts are mostly ASCII.
  if (is_ascii(text)) {
    std::string folded{text};
    std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
    return folded;
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("fold_case: text too long");
  std::string folded;
  icu::StringByteSink<std::string> sink{&folded, static_cast<std::int32_t>(text.size())};
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece{text.data(), static_cast<std::int32_t>(text.size())},
                         sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string{"case folding failed: "} + u_errorName(status));
  return folded;
}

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
      used = 1;
    }
    characters.push_back(static_cast<char32_t>(code));
    at += static_cast<std::size_t>(used);
  }
  return characters;
}

MessageSearch::MessageSearch(std::string query) : query_{std::move(query)}, folded_{fold_case(query_)} {}

bool MessageSearch::holds(std::string_view text) const {
  if (folded_.empty()) return false;
  if (is_ascii(text)) {
    // The folded form of an ASCII text is its lower case: compared as it goes, nothing copied.
    return std::search(text.begin(), text.end(), folded_.begin(), folded_.end(),
                       [](char t, char q) { return ascii_lower(t) == q; }) != text.end();
  }
  return fold_case(text).find(folded_) != std::string::npos;
}

bool MessageSearch::message_holds(const MessageLog& log, std::size_t i) {
  if (log.drops() != known_drops_) {
    known_.clear();
    known_drops_ = log.drops();
  }
  if (known_.size() < log.text_numbers()) known_.resize(log.text_numbers(), 0);
  std::uint8_t& known = known_[log.text_id(i)];
  if (known == 0) known = holds(log[i].plain_text) ? 1 : 2;
  return known == 1;
}

std::optional<std::size_t> MessageSearch::at_or_before(const MessageLog& log, std::ptrdiff_t from) {
  if (log.empty()) return std::nullopt;
  for (auto i = std::min(from, static_cast<std::ptrdiff_t>(log.size()) - 1); i >= 0; --i)
    if (message_holds(log, static_cast<std::size_t>(i))) return static_cast<std::size_t>(i);
  return std::nullopt;
}

std::optional<std::size_t> MessageSearch::at_or_after(const MessageLog& log, std::size_t from, std::size_t end) {
  end = std::min(end, log.size());
  for (std::size_t i = from; i < end; ++i)
    if (message_holds(log, i)) return i;
  return std::nullopt;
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
  for (std::size_t at = folded.find(folded_); at != std::string::npos; at = folded.find(folded_, at + folded_.size()))
    for (std::size_t byte = at; byte < at + folded_.size(); ++byte) marks[source[byte]] = true;
  return marks;
}
