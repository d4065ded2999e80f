// Quoting texts from outside the game in messages: what is escaped, and where an excerpt ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace {

TEST(EscapedExcerpt, EscapesWhatATerminalWouldActOnAndCutsLongTexts) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"Kobold", 40, "Kobold"},
      {"", 40, ""},
      {"a\nb\tc\rd", 40, "a\\nb\\tc\\rd"},
      {"\x1b]52;c;aGk=\x07", 40, "\\x1b]52;c;aGk=\\x07"},
      {std::string{"nul\0here", 8}, 40, "nul\\x00here"},
      {"del\x7f", 40, "del\\x7f"},
      {"back\\slash", 40, "back\\\\slash"},
      // C1 controls, as UTF-8, and a line separator and a bidirectional override.
      {"\xc2\x9b"
       "2J\xc2\x85",
       40, "\\u{9b}2J\\u{85}"},
      {"a\xe2\x80\xa8z\xe2\x80\xae", 40, "a\\u{2028}z\\u{202e}"},
      // Ill-formed UTF-8: each byte of the bad sequence.
      {"bad\xff\xc3(", 40, "bad\\xff\\xc3("},
      {"\xed\xa0\x80", 40, "\\xed\\xa0\\x80"},
      // Printable characters beyond ASCII stay as they are, and count as one each.
      {"\xc3\xa7"
       "a va \xe2\x80\x94 \xe6\xbc\xa2",
       40,
       "\xc3\xa7"
       "a va \xe2\x80\x94 \xe6\xbc\xa2"},
      {"\xc3\xa7\xc3\xa7\xc3\xa7", 2, "\xc3\xa7\xc3\xa7..."},
      {std::string(30u << 20, '9'), 5, "99999..."},
      {"abcde", 5, "abcde"},
      {"\x1b\x1b\x1b", 2, "\\x1b\\x1b..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(escaped_excerpt(c.text, c.max_chars), c.expected);
  }
}

// A text from outside kept in a plain file: one '?' a character, and one an ill-formed byte.
TEST(PlainAscii, WritesEachCharacterOutsidePrintableAsciiAsOneQuestionMark) {
  EXPECT_EQ(plain_ascii("caf\xc3\xa9 \xe2\x80\xae\xf0\x9f\x98\x80 \xff\xc3"), "caf? ?? ??");
  EXPECT_EQ(plain_ascii("a\nb\x7f"), "a?b?");
}

}  // namespace
