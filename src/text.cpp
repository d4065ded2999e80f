/*
 * Turns arbitrary bytes into well-formed UTF-8 through one shared decode-and-encode loop;
 * printable_text also replaces control characters, while valid_utf8 copies pure ASCII directly.
 */
#include "text.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace {
// Newline passes, but tab and carriage return count as controls.
bool is_control(UChar32 c) { return (c < 0x20 && c != '\n') || c == 0x7F; }

// `text` decoded and encoded again, each ill-formed sequence as U+FFFD and each control
// character too when `replace_controls` is set.
std::string reencoded(std::string_view text, bool replace_controls) {
  std::string out;
  // Only a starting size: a lone bad byte grows to three.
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
    // Unchecked append is fine here, since c is always a valid code point.
    U8_APPEND_UNSAFE(encoded, used, c);
    out.append(encoded, static_cast<std::size_t>(used));
  }
  return out;
}
}  // namespace

std::string printable_text(std::string_view text) { return reencoded(text, true); }
std::string valid_utf8(std::string_view text) {
  // Without the cast, a signed char 0xC3 would be negative and pass as ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string{text} : reencoded(text, false);
}
