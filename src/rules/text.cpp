/*
 * Makes text of unknown content fit for display, JSON, messages or plain files. Two functions
 * share a decode and re-encode pass that substitutes U+FFFD, the excerpt writes reversible-looking
 * escapes instead, and the ASCII form works on bytes alone. Input is never modified; each result
 * is a new string.
 */
#include "text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace {
bool is_control(UChar32 c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// `text` decoded and encoded again, each ill-formed sequence as U+FFFD and each control
// character too when `replace_controls` is set.
std::string reencoded(std::string_view text, bool replace_controls) {
  std::string out;
  // Only a starting size: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, at, length, c);
    if (replace_controls && is_control(c)) c = 0xFFFD;
    char encoded[U8_MAX_LENGTH];
    std::int32_t used = 0;
    U8_APPEND_UNSAFE(encoded, used, c);
    out.append(encoded, static_cast<std::size_t>(used));
  }
  return out;
}

// Whether a terminal or a console could take `c` for something other than a character to show.
bool needs_escape(UChar32 c) {
  // C1 controls count here, though is_control lets them through.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c < 0x7F) return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_UNASSIGNED:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    default: return false;
  }
}

void append_escape(std::string& out, UChar32 c) {
  char buffer[16];
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x80) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
  } else {
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
  }
  out += buffer;
}
}  // namespace

std::string escaped_excerpt(std::string_view text, std::size_t max_chars) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // Only a prefix is ever read, so a text past int32's range is simply cut.
  const auto length = static_cast<std::int32_t>(
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
  std::int32_t at = 0;
  for (std::size_t chars = 0; at < length; ++chars) {
    // Tested before decoding, so the dots appear only if text remains: with a limit of 3, "abc"
    // stays whole and "abcd" gives "abc...". An ill-formed sequence counts as one character,
    // however many escapes it takes.
    if (chars == max_chars) {
      out += "...";
      return out;
    }
    const std::int32_t start = at;
    UChar32 c = 0;
    // Reports ill-formed input as a negative value, so a genuine U+FFFD in the text is not
    // mistaken for an error.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) {
      char buffer[8];
      for (std::int32_t i = start; i < at; ++i) {
        std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(bytes[i]));
        out += buffer;
      }
    } else if (c == '\\') {
      out += "\\\\";
    } else if (needs_escape(c)) {
      append_escape(out, c);
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
  }
  if (static_cast<std::size_t>(length) < text.size()) out += "...";
  return out;
}

std::string printable_text(std::string_view text) { return reencoded(text, true); }
std::string valid_utf8(std::string_view text) {
  // Pure ASCII is already valid UTF-8 and is copied without decoding; control characters stay
  // either way.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string{text} : reencoded(text, false);
}

std::string plain_ascii(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      // Newlines and tabs become '?' too.
      plain += byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '?';
      ++i;
      continue;
    }
    // One '?' for a whole multi-byte character, or for a byte that starts none.
    std::size_t length = byte >= 0xf0 && byte < 0xf5 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 && byte < 0xe0 ? 2 : 1;
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size() && (static_cast<unsigned char>(text[i + taken]) & 0xc0) == 0x80)
      ++taken;
    plain += '?';
    i += taken == length ? length : 1;
  }
  return plain;
}
