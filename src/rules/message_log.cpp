#include "message_log.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_limits.hpp"

namespace {

// Stands in for a byte that does not start a valid UTF-8 sequence.
constexpr char32_t replacement_character = 0xFFFD;

// One character of the text: its code point and the bytes it came from.
struct Glyph {
  char32_t code;
  std::string_view bytes;
};

// Decodes `text` into characters. A byte that does not begin a well-formed sequence (stray
// continuation, overlong or truncated form, surrogate, beyond U+10FFFF) is a character of
// its own, decoded as U+FFFD but keeping its original byte.
// The code point that starts at `at` and the bytes it takes; a negative code for an ill-formed
// sequence.
std::pair<UChar32, std::size_t> next_code_point(std::string_view text, std::size_t at) {
  // A sequence is at most 4 bytes, so ICU's 32-bit offsets only ever see this short window.
  const auto* window = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  const auto window_size = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t used = 0;
  UChar32 code = 0;
  U8_NEXT(window, used, window_size, code);
  return {code, static_cast<std::size_t>(used)};
}

std::vector<Glyph> decode(std::string_view text) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto [code, used] = next_code_point(text, at);
    if (code < 0) {  // ill-formed: ICU may swallow several bytes, we take one
      code = static_cast<UChar32>(replacement_character);
      used = 1;
    }
    glyphs.push_back({static_cast<char32_t>(code), text.substr(at, used)});
    at += used;
  }
  return glyphs;
}

bool is_line_break(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

// Word characters are the Unicode letters (general category L*) and numbers (N*: digits, but
// also numerals such as U+2163 and fractions or superscripts such as U+00BD and U+00B2), and
// the underscore. Combining marks, symbols and the no-break space are not.
bool is_word_char(char32_t c) {
  const auto category = static_cast<std::uint32_t>(U_MASK(u_charType(static_cast<UChar32>(c))));
  return c == U'_' || (category & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// A word character that is not a decimal digit (Nd, of any script); the underscore counts.
bool is_letter(char32_t c) { return is_word_char(c) && u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER; }

// What may stand directly before a dash.
bool may_lead_dash(char32_t c) {
  switch (c) {
    case U'!':
    case U'"':
    case U'\'':
    case U'&':
    case U'.':
    case U',':
    case U'?': return true;
    default: return is_word_char(c);
  }
}

using Line = std::vector<Glyph>;

// Replaces each tab by the spaces that reach the next multiple of 8 columns.
Line expand_tabs(const Glyph* begin, const Glyph* end) {
  static constexpr std::string_view space_text = " ";
  Line line;
  line.reserve(static_cast<std::size_t>(end - begin));
  for (const Glyph* g = begin; g != end; ++g) {
    if (g->code != U'\t') {
      line.push_back(*g);
      continue;
    }
    do {
      line.push_back({U' ', space_text});
    } while (line.size() % 8 != 0);
  }
  return line;
}

struct Chunk {
  std::size_t begin;
  std::size_t end;
  bool space;
  std::size_t size() const { return end - begin; }
};

class Chunker {
 public:
  explicit Chunker(const Line& line) : line_{line} {}

  std::vector<Chunk> chunks() const {
    std::vector<Chunk> out;
    std::size_t i = 0;
    while (i < line_.size()) {
      std::size_t j = i + 1;
      if (is(i, U' ')) {
        while (is(j, U' ')) ++j;
        out.push_back({i, j, true});
      } else if (const std::size_t dash = dash_at(i)) {
        j = i + dash;
        out.push_back({i, j, false});
      } else {
        while (!word_ends_at(i, j)) ++j;
        out.push_back({i, j, false});
      }
      i = j;
    }
    return out;
  }

 private:
  bool is(std::size_t i, char32_t c) const { return i < line_.size() && line_[i].code == c; }
  bool letter(std::size_t i) const { return i < line_.size() && is_letter(line_[i].code); }

  // The length of the dash starting at `i`, or 0 when none does: two or more hyphens after a
  // word character or sentence punctuation and before a word character.
  std::size_t dash_at(std::size_t i) const {
    if (i == 0 || !may_lead_dash(line_[i - 1].code)) return 0;
    std::size_t end = i;
    while (is(end, U'-')) ++end;
    if (end - i < 2 || end >= line_.size() || !is_word_char(line_[end].code)) return 0;
    return end - i;
  }

  // Whether the hyphen at `h` joins two parts of a compound that may be split after it:
  // "ll-" or "l-l-" before it (l a letter), "ll" or "l-l" after it.
  bool splits_after_hyphen(std::size_t h) const {
    const bool before =
        (h >= 2 && letter(h - 1) && letter(h - 2)) || (h >= 3 && letter(h - 1) && is(h - 2, U'-') && letter(h - 3));
    const bool after = letter(h + 1) && (letter(h + 2) || (is(h + 2, U'-') && letter(h + 3)));
    return before && after;
  }

  // Whether the word chunk that starts at `start` ends just before `j` (j > start).
  bool word_ends_at(std::size_t start, std::size_t j) const {
    if (j >= line_.size() || is(j, U' ')) return true;
    if (dash_at(j) != 0) return true;
    return j - 1 > start && is(j - 1, U'-') && splits_after_hyphen(j - 1);
  }

  const Line& line_;
};

std::string join(const Line& line, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out.append(line[i].bytes);
  return out;
}

// Fills display lines of at most `width` characters from one line of text, greedily.
void wrap_line(const Line& line, std::size_t width, std::vector<std::string>& out) {
  std::vector<Chunk> chunks = Chunker{line}.chunks();
  std::size_t next = 0;
  bool produced = false;
  while (next < chunks.size()) {
    if (produced && chunks[next].space) {
      if (++next == chunks.size()) break;
    }
    // Chunks are taken in order and only dropped at either end, so a display line is always
    // the contiguous range [begin, end) of the line.
    const std::size_t begin = chunks[next].begin;
    std::size_t end = begin;
    std::size_t last_piece = begin;
    bool ends_in_space = false;
    while (next < chunks.size() && (end - begin) + chunks[next].size() <= width) {
      last_piece = chunks[next].begin;
      end = chunks[next].end;
      ends_in_space = chunks[next].space;
      ++next;
    }
    if (next < chunks.size() && chunks[next].size() > width) {
      Chunk& chunk = chunks[next];
      const std::size_t room = width - (end - begin);
      if (room > 0) {
        std::size_t take = room;
        // Prefer to break just after the last hyphen that fits, unless only hyphens precede it.
        for (std::size_t k = room; k-- > 1;) {
          if (line[chunk.begin + k].code != U'-') continue;
          for (std::size_t m = 0; m < k; ++m) {
            if (line[chunk.begin + m].code != U'-') {
              take = k + 1;
              break;
            }
          }
          break;
        }
        last_piece = chunk.begin;
        end = chunk.begin + take;
        ends_in_space = chunk.space;
        chunk.begin += take;
      }
    }
    if (ends_in_space) end = last_piece;
    if (end > begin) {
      out.push_back(join(line, begin, end));
      produced = true;
    }
  }
}

void print_line(TCOD_Console& console, int x, int y, std::string_view text, color::Color fg) {
  // tcod::print would read control bytes as colour codes and newlines, and refuses invalid
  // UTF-8; here every character must take exactly one cell, so cells are set one by one and
  // only their glyph and foreground change.
  for (const Glyph& g : decode(text)) {
    if (console.in_bounds(x, y)) {
      TCOD_ConsoleTile& tile = console.at(x, y);
      tile.ch = static_cast<int>(g.code);
      tile.fg = TCOD_ColorRGBA{fg.r, fg.g, fg.b, 255};
    }
    ++x;
  }
}

}  // namespace

std::string Message::full_text() const {
  std::string text{plain_text};
  if (count != 1) text += " (x" + std::to_string(count) + ")";
  return text;
}

void MessageLog::add_message(std::string_view text, color::Color fg, bool stack) {
  if (stack && !messages_.empty() && texts_[messages_.back().text].text == text) {
    // A count stops at the largest the save holds rather than overflowing.
    if (messages_.back().count < save_limits::max_message_count) ++messages_.back().count;
    return;
  }
  const auto known = ids_.find(text);
  append(known != ids_.end() ? known->second : intern(std::string{text}), fg, 1);
}

MessageLog::TextId MessageLog::intern(std::string text) {
  if (const auto known = ids_.find(text); known != ids_.end()) return known->second;
  const bool fresh = free_ids_.empty();
  if (fresh && texts_.size() >= std::numeric_limits<TextId>::max())
    throw std::length_error("too many distinct messages");
  const TextId id = fresh ? static_cast<TextId>(texts_.size()) : free_ids_.back();
  folded_.add(id, text);  // first, as it may throw: nothing else has changed yet
  if (fresh) {
    texts_.emplace_back();
    newest_.push_back(0);
  } else {
    free_ids_.pop_back();
  }
  Text& slot = texts_[id];
  slot.blank = wraps_to_nothing(text);
  slot.text = std::move(text);
  slot.uses = 0;
  ids_.emplace(slot.text, id);
  return id;
}

void MessageLog::append(TextId text, color::Color fg, int count) {
  if (text >= texts_.size()) throw std::out_of_range("no message text " + std::to_string(text));
  // The text is claimed before the oldest message goes, which may have been its only one.
  ++texts_[text].uses;
  if (messages_.size() >= save_limits::max_messages) drop_oldest();
  const std::uint32_t blanks_before =
      messages_.empty() || !shows_nothing(messages_.back()) ? 0 : messages_.back().blanks_before + 1;
  const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 1, save_limits::max_message_count));
  messages_.push_back({text, clamped, blanks_before, fg});
  newest_[text] = drops_ + messages_.size() - 1;
}

void MessageLog::drop_oldest() {
  Text& text = texts_[messages_.front().text];
  const TextId id = messages_.front().text;
  messages_.pop_front();
  ++drops_;
  if (--text.uses > 0) return;
  ids_.erase(text.text);
  folded_.drop(id);
  std::string{}.swap(text.text);  // gives its memory back
  free_ids_.push_back(id);
}

// How far ahead a walk asks for the records it reads next: a few of the deque's blocks, so that
// the memory is on its way while the records before it are looked at.
constexpr std::ptrdiff_t read_ahead = 128;

std::optional<std::size_t> MessageLog::newest_marked(std::ptrdiff_t from,
                                                     const std::vector<std::uint8_t>& marked) const {
  const auto count = static_cast<std::ptrdiff_t>(messages_.size());
  if (count == 0 || from < 0) return std::nullopt;
  from = std::min(from, count - 1);
  const auto holds = [&](std::ptrdiff_t i) { return marked[messages_[static_cast<std::size_t>(i)].text] != 0; };
  // A match close by is found at once. Past that, the newest of the marked texts' newest messages
  // at or before the walk's end is a match, and a newer one can only be of a marked text logged
  // again later: when there is none (as from the newest message) no walk is needed.
  constexpr std::ptrdiff_t close_by = 256;
  const std::ptrdiff_t walked_to = std::max<std::ptrdiff_t>(from - close_by, -1);
  for (std::ptrdiff_t i = from; i > walked_to; --i)
    if (holds(i)) return static_cast<std::size_t>(i);
  std::ptrdiff_t found = -1;
  bool logged_later = false;
  const std::size_t ids = std::min(marked.size(), newest_.size());
  for (const void* at = std::memchr(marked.data(), 1, ids); at != nullptr;) {
    const auto id = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - marked.data());
    if (texts_[id].uses > 0) {
      const auto newest = static_cast<std::ptrdiff_t>(newest_[id] - drops_);
      if (newest > walked_to)
        logged_later = true;
      else if (newest > found)
        found = newest;
    }
    at = id + 1 < ids ? std::memchr(marked.data() + id + 1, 1, ids - id - 1) : nullptr;
  }
  for (std::ptrdiff_t i = logged_later ? walked_to : found; i > found; --i) {
    if (i >= read_ahead) __builtin_prefetch(&messages_[static_cast<std::size_t>(i - read_ahead)]);
    if (holds(i)) return static_cast<std::size_t>(i);
  }
  if (found < 0) return std::nullopt;
  return static_cast<std::size_t>(found);
}

std::optional<std::size_t> MessageLog::oldest_marked(std::size_t from, std::size_t end,
                                                     const std::vector<std::uint8_t>& marked) const {
  end = std::min(end, messages_.size());
  if (from >= end) return std::nullopt;
  const auto stop = messages_.begin() + static_cast<std::ptrdiff_t>(end);
  for (auto at = messages_.begin() + static_cast<std::ptrdiff_t>(from); at != stop; ++at) {
    if (stop - at > read_ahead) __builtin_prefetch(&*(at + read_ahead));
    if (marked[at->text] != 0) return static_cast<std::size_t>(at - messages_.begin());
  }
  return std::nullopt;
}

Message MessageLog::operator[](std::size_t i) const {
  const Stored& m = messages_[i];
  return Message{texts_[m.text].text, m.fg, m.count};
}

void MessageLog::render(TCOD_Console& console, int x, int y, int width, int height) const {
  render_messages(console, x, y, width, height, size());
}

std::vector<std::string> MessageLog::wrap(std::string_view text, int width) {
  if (width < 1) throw std::invalid_argument("wrap: width must be at least 1");
  const std::vector<Glyph> glyphs = decode(text);
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < glyphs.size()) {
    std::size_t stop = start;
    while (stop < glyphs.size() && !is_line_break(glyphs[stop].code)) ++stop;
    wrap_line(expand_tabs(glyphs.data() + start, glyphs.data() + stop), static_cast<std::size_t>(width), out);
    if (stop < glyphs.size() && glyphs[stop].code == U'\r' && stop + 1 < glyphs.size() &&
        glyphs[stop + 1].code == U'\n') {
      ++stop;
    }
    start = stop + 1;
  }
  return out;
}

void MessageLog::render_messages(TCOD_Console& console, int x, int y, int width, int height, std::size_t count) const {
  render_messages(console, x, y, width, height, count, nullptr);
}

void MessageLog::render_messages(TCOD_Console& console, int x, int y, int width, int height, std::size_t count,
                                 const DrawnMessage& drawn) const {
  if (width < 1) return;
  int offset = height - 1;
  auto i = static_cast<std::ptrdiff_t>(std::min(count, messages_.size())) - 1;
  while (i >= 0 && offset >= 0) {
    const Stored& m = messages_[static_cast<std::size_t>(i)];
    if (!shows_nothing(m)) {
      const std::vector<std::string> lines = wrap((*this)[static_cast<std::size_t>(i)].full_text(), width);
      if (drawn) drawn(static_cast<std::size_t>(i), lines, y + offset + 1 - static_cast<int>(lines.size()));
      for (auto line = lines.rbegin(); line != lines.rend() && offset >= 0; ++line) {
        print_line(console, x, y + offset, *line, m.fg);
        --offset;
      }
    }
    // Steps over this message and the ones before it that show nothing, in one go.
    i -= 1 + static_cast<std::ptrdiff_t>(m.blanks_before);
  }
}

bool MessageLog::wraps_to_nothing(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto [code, used] = next_code_point(text, at);
    // An ill-formed byte is drawn as a replacement character.
    if (code < 0) return false;
    const auto c = static_cast<char32_t>(code);
    if (c != U' ' && c != U'\t' && !is_line_break(c)) return false;
    at += used;
  }
  return true;
}
