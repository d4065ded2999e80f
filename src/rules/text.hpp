#pragma once
#include <cctype>
#include <string>
#include <string_view>

// First character upper-cased, every other one lower-cased (the game's names are ASCII).
inline std::string capitalize(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return text;
}

// At most the first `max_bytes` bytes of `text`, cut before a character rather than inside one.
inline std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string{text};
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string{text.substr(0, end)};
}

// `text` made safe to hand to libtcod's printing: each ill-formed UTF-8 sequence becomes
// U+FFFD, and so does each control character other than the newline, which libtcod would
// otherwise read as a colour code. Texts from outside the game (a save, a parser's or the
// system's message) may hold anything.
std::string printable_text(std::string_view text);

// `text` with each ill-formed UTF-8 sequence replaced by U+FFFD: what a JSON writer can store.
std::string valid_utf8(std::string_view text);

// At most the first `max_chars` characters of `text`, safe to quote in a message that goes to a
// terminal, a log or the screen: control characters (C0, DEL, C1), format and separator
// characters and unassigned or private code points are written as escapes (\n, \x1b, \u{9b}),
// each byte of an ill-formed sequence as \xNN, and a backslash as \\. A longer text ends in
// "...". Only the characters kept are looked at, so a huge text costs no more than a short one.
std::string escaped_excerpt(std::string_view text, std::size_t max_chars);

// `text` in printable ASCII: every other character, and every byte of an ill-formed sequence,
// as '?'. For texts from outside the game that go into a plain file.
std::string plain_ascii(std::string_view text);
