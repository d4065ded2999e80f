#include "message_log.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "save_limits.hpp"

namespace {

using Lines = std::vector<std::string>;

bool same_color(TCOD_ColorRGBA a, TCOD_ColorRGBA b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
bool same_color(TCOD_ColorRGBA a, color::Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A console whose every cell is '.', with a background that varies from cell to cell, so
// that any cell the log writes to (or any background it touches) shows.
tcod::ConsolePtr marked_console(int width, int height) {
  tcod::ConsolePtr console = tcod::new_console(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      TCOD_ConsoleTile& tile = console->at(x, y);
      tile.ch = '.';
      tile.fg = {7, 7, 7, 255};
      tile.bg = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 99, 255};
    }
  }
  return console;
}

// The characters of `width` cells from (x, y), as ASCII.
std::string row_text(const TCOD_Console& console, int x, int y, int width) {
  std::string text;
  for (int i = 0; i < width; ++i) text += static_cast<char>(console.at(x + i, y).ch);
  return text;
}

// `text` padded with the console's '.' marks to `width` cells.
std::string padded(const std::string& text, int width) { return text + std::string(width - text.size(), '.'); }

// Checks that every cell of rows [first_row, last_row] is as marked_console left it.
void expect_rows_untouched(const TCOD_Console& console, int first_row, int last_row) {
  for (int y = first_row; y <= last_row; ++y) {
    for (int x = 0; x < console.w; ++x) {
      const TCOD_ConsoleTile& tile = console.at(x, y);
      ASSERT_EQ(tile.ch, '.') << "cell " << x << "," << y;
      ASSERT_TRUE(same_color(tile.fg, TCOD_ColorRGBA{7, 7, 7, 255})) << "cell " << x << "," << y;
    }
  }
}

void expect_backgrounds_untouched(const TCOD_Console& console) {
  for (int y = 0; y < console.h; ++y) {
    for (int x = 0; x < console.w; ++x) {
      const TCOD_ColorRGBA expected{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 99, 255};
      ASSERT_TRUE(same_color(console.at(x, y).bg, expected)) << "cell " << x << "," << y;
    }
  }
}

// Code points in valid UTF-8.
int length(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(MessageLog, StacksARepeatOfTheLastMessageKeepingItsColour) {
  MessageLog log;
  log.add_message("You hit the orc.", color::player_atk);
  log.add_message("You hit the orc.", color::red);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].count, 2);
  EXPECT_EQ(log[0].full_text(), "You hit the orc. (x2)");
  EXPECT_TRUE(same_color(TCOD_ColorRGBA{224, 224, 224, 255}, log[0].fg));

  tcod::ConsolePtr console_ptr = marked_console(30, 3);
  TCOD_Console& console = *console_ptr;
  log.render(console, 1, 0, 28, 3);
  EXPECT_EQ(row_text(console, 0, 2, 30), padded(".You hit the orc. (x2)", 30));
  EXPECT_TRUE(same_color(console.at(1, 2).fg, color::player_atk));
  expect_rows_untouched(console, 0, 1);

  for (int i = 0; i < 8; ++i) log.add_message("You hit the orc.");
  EXPECT_EQ(log[0].full_text(), "You hit the orc. (x10)");
}

TEST(MessageLog, OnlyTheLastMessageStacksAndOnlyWhenAsked) {
  MessageLog log;
  log.add_message("A");
  log.add_message("B");
  log.add_message("A");
  ASSERT_EQ(log.size(), 3u);
  for (const Message m : log) EXPECT_EQ(m.count, 1);

  log.add_message("A", color::white, false);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].count, 1);

  log.add_message("a");  // not the same text
  log.add_message("A ");
  EXPECT_EQ(log.size(), 6u);
}

TEST(MessageLog, HoldsEachDistinctTextOnce) {
  MessageLog log;
  for (int i = 0; i < 10'000; ++i) {
    log.add_message("You hit the orc.", color::player_atk);
    log.add_message("The orc hits you.", color::enemy_atk);
  }
  ASSERT_EQ(log.size(), 20'000u);
  EXPECT_EQ(log.distinct_texts(), 2u);
  EXPECT_EQ(log[0].plain_text.data(), log[19'998].plain_text.data());
  EXPECT_EQ(log[1].plain_text.data(), log[19'999].plain_text.data());
  EXPECT_EQ(log[19'999].plain_text, "The orc hits you.");
  EXPECT_TRUE(same_color(TCOD_ColorRGBA{255, 192, 192, 255}, log[19'999].fg));
  // An equal text made elsewhere is the one already held.
  EXPECT_EQ(log.intern(std::string{"You hit "} + "the orc."), log.text_id(0));
  EXPECT_EQ(log.distinct_texts(), 2u);
}

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  Lines expected;
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTest, Wraps) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(MessageLog::wrap(c.text, c.width), c.expected);
}

const std::string k45(45, 'w');

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTest,
    testing::Values(
        WrapCase{"welcome",
                 "Hello and welcome, adventurer, to yet another dungeon!",
                 40,
                 {"Hello and welcome, adventurer, to yet", "another dungeon!"}},
        WrapCase{"long_word", k45, 40, {k45.substr(0, 40), k45.substr(40)}}, WrapCase{"empty", "", 10, {}},
        // Hyphenated compounds: split after the hyphen only with two letters on each side.
        WrapCase{"site_packages", "see site-packages", 14, {"see site-", "packages"}},
        WrapCase{"site_packages_alone", "site-packages", 10, {"site-", "packages"}},
        WrapCase{"a_b_cd", "xx a-b-cd", 7, {"xx a-b-", "cd"}}, WrapCase{"x_ray", "an x-ray", 5, {"an", "x-ray"}},
        WrapCase{"digits", "is 3-4", 5, {"is", "3-4"}}, WrapCase{"digit_is_no_letter", "go a1-cd", 6, {"go", "a1-cd"}},
        WrapCase{"underscore_is_a_letter", "go a_-cd", 6, {"go a_-", "cd"}},
        WrapCase{"a_b_c", "go a-b-c", 7, {"go", "a-b-c"}},
        WrapCase{"unicode_letters", "go \u00e9t-\u00e9a", 6, {"go \u00e9t-", "\u00e9a"}},
        // Dashes between words are chunks of their own; elsewhere hyphens are word characters.
        WrapCase{"dash", "word--word", 5, {"word", "--", "word"}},
        WrapCase{"dash_after_punctuation", "x!--y", 2, {"x!", "--", "y"}},
        WrapCase{"hyphens_leading_a_word", "--ab", 3, {"--a", "b"}},
        // A word too long for any line breaks after its last hyphen that fits.
        WrapCase{"long_word_at_hyphen", "1234-5678", 6, {"1234-", "5678"}},
        // Tabs reach the next multiple of 8, counted from each line's start.
        WrapCase{"tab", "a\tb", 80, {"a       b"}}, WrapCase{"tab_at_stop", "abcdefgh\tx", 80, {"abcdefgh        x"}},
        WrapCase{"tab_column_per_line", "abc\nde\tf", 80, {"abc", "de      f"}},
        WrapCase{"leading_tab", "\tx", 80, {"        x"}},
        // Line breaks.
        WrapCase{"blank_lines_vanish", "a\n\n  \t \nb\n", 10, {"a", "b"}}, WrapCase{"crlf", "a\r\nb", 10, {"a", "b"}},
        WrapCase{"cr", "a\rb", 10, {"a", "b"}},
        WrapCase{"vt_ff_separators",
                 "a\vb\fc\x1c"
                 "d\x1d"
                 "e\x1e"
                 "f",
                 10,
                 {"a", "b", "c", "d", "e", "f"}},
        WrapCase{"unicode_breaks", "a\u0085b\u2028c\u2029d", 10, {"a", "b", "c", "d"}},
        WrapCase{"stray_0x85_byte_is_no_break",
                 "a\x85"
                 "b",
                 10,
                 {"a\x85"
                  "b"}},
        // Spaces.
        WrapCase{"indent_kept", "   indented", 40, {"   indented"}},
        WrapCase{"indent_dropped_on_later_lines", "aaaa   bbbb", 4, {"aaaa", "bbbb"}},
        WrapCase{"inner_spaces_kept", "a  b", 40, {"a  b"}},
        WrapCase{"no_break_space_joins", "a\u00a0b c", 3, {"a\u00a0b", "c"}},
        WrapCase{"wide_indent_narrow_line", "      ab", 2, {"ab"}},
        WrapCase{"indent_at_width_one", "  ab", 1, {"a", "b"}},
        WrapCase{"full_line_before_long_word", "abcd xxxxxxx", 5, {"abcd", "xxxxx", "xx"}},
        // Widths count characters, not bytes; a stray byte is one character.
        WrapCase{"multibyte", "\u00c9\u00c9\u00c9 \u00e9\u00e9\u00e9", 3, {"\u00c9\u00c9\u00c9", "\u00e9\u00e9\u00e9"}},
        WrapCase{"invalid_bytes", "\xff\xfe\xfd\xfc", 2, {"\xff\xfe", "\xfd\xfc"}},
        WrapCase{"truncated_sequence", "\xe2\x82", 1, {"\xe2", "\x82"}}),
    [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST(Wrap, CountSuffixFillsOrOverflowsTheLine) {
  Message message{"You feel a strange chill in the air", color::white};
  ASSERT_EQ(message.plain_text.size(), 35u);
  message.count = 2;
  EXPECT_EQ(MessageLog::wrap(message.full_text(), 40), Lines{"You feel a strange chill in the air (x2)"});
  message.count = 10;
  EXPECT_EQ(MessageLog::wrap(message.full_text(), 40), (Lines{"You feel a strange chill in the air", "(x10)"}));
}

TEST(Wrap, OnlySpacesTabsAndLineBreaksWrapToNothing) {
  for (const char* text : {"", " ", "\t\t", "\n\r\n\v\f\x1c\x1d\x1e", "\u0085 \u2028\t\u2029", " \r \n "}) {
    EXPECT_TRUE(MessageLog::wraps_to_nothing(text)) << testing::PrintToString(text);
    for (int width : {1, 7, 40}) EXPECT_TRUE(MessageLog::wrap(text, width).empty()) << testing::PrintToString(text);
  }
  // The no-break space and other controls are characters of words; a stray byte is drawn.
  for (const char* text : {"\u00a0", "\x01", "\xff", "\xc2", " \t.", "\n\u3000"}) {
    EXPECT_FALSE(MessageLog::wraps_to_nothing(text)) << testing::PrintToString(text);
    EXPECT_FALSE(MessageLog::wrap(text, 40).empty()) << testing::PrintToString(text);
  }
}

TEST(Wrap, RejectsWidthBelowOne) { EXPECT_THROW(MessageLog::wrap("a", 0), std::invalid_argument); }

// Over random texts, no display line is empty, too long or ends in a space, and the
// characters other than spaces and line breaks all come back, in order.
TEST(Wrap, RandomTextsKeepTheirCharactersWithinWidth) {
  const std::vector<std::string> pieces = {"a", "b",      "Zq",     "7",      "_",      "-",   "--",
                                           " ", "   ",    "\t",     "\n",     "\r\n",   ",",   ".",
                                           "!", "\u00e9", "\u00df", "\u2028", "\u00a0", "x-y", "wall"};
  auto visible = [](const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 3, "\u2028") == 0) {
        i += 2;
      } else if (std::string(" \t\n\r").find(text[i]) == std::string::npos) {
        out += text[i];
      }
    }
    return out;
  };
  std::mt19937 engine{20240611};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int count = std::uniform_int_distribution<int>{0, 60}(engine);
    std::uniform_int_distribution<std::size_t> pick{0, pieces.size() - 1};
    for (int i = 0; i < count; ++i) text += pieces[pick(engine)];
    const int width = 1 + round % 80;
    const Lines lines = MessageLog::wrap(text, width);
    ASSERT_EQ(MessageLog::wraps_to_nothing(text), lines.empty()) << testing::PrintToString(text) << " at " << width;
    std::string joined;
    for (const std::string& line : lines) {
      ASSERT_FALSE(line.empty()) << testing::PrintToString(text) << " at " << width;
      ASSERT_LE(length(line), width) << testing::PrintToString(line) << " from " << testing::PrintToString(text);
      ASSERT_NE(line.back(), ' ') << testing::PrintToString(line) << " from " << testing::PrintToString(text);
      joined += line;
    }
    ASSERT_EQ(visible(joined), visible(text)) << testing::PrintToString(text) << " at " << width;
  }
}

TEST(RenderMessages, WelcomeLandsOnTheBottomRowsInItsColour) {
  tcod::ConsolePtr console_ptr = marked_console(80, 50);
  TCOD_Console& console = *console_ptr;
  MessageLog log;
  log.add_message("Hello and welcome, adventurer, to yet another dungeon!", color::welcome_text);
  log.render(console, 21, 45, 40, 5);

  EXPECT_EQ(row_text(console, 21, 48, 40), padded("Hello and welcome, adventurer, to yet", 40));
  EXPECT_EQ(row_text(console, 21, 49, 40), padded("another dungeon!", 40));
  for (int x = 21; x < 21 + 37; ++x) EXPECT_TRUE(same_color(console.at(x, 48).fg, color::welcome_text)) << x;
  for (int x = 21; x < 21 + 16; ++x) EXPECT_TRUE(same_color(console.at(x, 49).fg, color::welcome_text)) << x;
  EXPECT_EQ(row_text(console, 0, 48, 21), std::string(21, '.'));
  expect_rows_untouched(console, 0, 47);
  expect_backgrounds_untouched(console);
}

TEST(RenderMessages, StopsWhenTheRectangleIsFull) {
  tcod::ConsolePtr console_ptr = marked_console(12, 20);
  TCOD_Console& console = *console_ptr;
  MessageLog log;
  log.add_message("SENTINEL", color::red);
  log.add_message("one1 two1 three1", color::enemy_atk);
  log.add_message("one2 two2 three2", color::player_atk);
  log.render(console, 2, 10, 6, 5);

  // Anything drawn past the top of the rectangle would land on rows 9 and up.
  expect_rows_untouched(console, 0, 9);
  expect_rows_untouched(console, 15, 19);
  const Lines expected = {"two1", "three1", "one2", "two2", "three2"};
  for (int row = 0; row < 5; ++row) {
    EXPECT_EQ(row_text(console, 0, 10 + row, 12), ".." + padded(expected[row], 10)) << row;
    const color::Color fg = row < 2 ? color::enemy_atk : color::player_atk;
    EXPECT_TRUE(same_color(console.at(2, 10 + row).fg, fg)) << row;
  }
  expect_backgrounds_untouched(console);
}

TEST(RenderMessages, EmptyLogAndEmptyMessagesTakeNoRow) {
  tcod::ConsolePtr console_ptr = marked_console(10, 6);
  TCOD_Console& console = *console_ptr;
  MessageLog log;
  log.render(console, 0, 0, 10, 6);
  expect_rows_untouched(console, 0, 5);

  log.add_message("old");
  log.add_message(" \t ");
  log.add_message("");
  log.render(console, 0, 0, 10, 6);
  EXPECT_EQ(row_text(console, 0, 5, 10), padded("old", 10));
  expect_rows_untouched(console, 0, 4);

  log.render_messages(console, 0, 0, 10, 6, 0);
  log.render(console, 0, 0, 10, 0);
  log.render(console, 0, 0, 0, 6);
  expect_rows_untouched(console, 0, 4);
  expect_backgrounds_untouched(console);
}

TEST(RenderMessages, EveryCharacterTakesOneCellVerbatim) {
  tcod::ConsolePtr console_ptr = marked_console(10, 1);
  TCOD_Console& console = *console_ptr;
  // \x06 is one of libtcod's inline colour codes; \xff is not UTF-8 at all.
  MessageLog log;
  log.add_message(
      "a\x06"
      "bc\xff\u00e9\u2500");
  log.render(console, 0, 0, 10, 1);
  const std::vector<int> expected = {'a', 6, 'b', 'c', 0xFFFD, 0xE9, 0x2500, '.', '.', '.'};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(console.at(x, 0).ch, expected[x]) << x;
}

TEST(RenderMessages, ClipsAtTheConsoleEdge) {
  tcod::ConsolePtr console_ptr = marked_console(5, 2);
  TCOD_Console& console = *console_ptr;
  MessageLog log;
  log.add_message("abcdefgh");
  log.render(console, 2, 0, 8, 3);  // its row is below the console
  expect_rows_untouched(console, 0, 1);
  log.render(console, 2, 0, 8, 2);
  EXPECT_EQ(row_text(console, 0, 1, 5), "..abc");
  expect_rows_untouched(console, 0, 0);
}

// The rectangle's rows, top to bottom, drawn the plain way: every one of the first `count`
// messages wrapped whole, the last `height` display lines kept.
Lines plainly_drawn(const MessageLog& log, std::size_t count, int width, int height) {
  Lines all;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::string& line : MessageLog::wrap(log[i].full_text(), width)) all.push_back(std::move(line));
  }
  Lines rows(static_cast<std::size_t>(height));
  const std::size_t shown = std::min(all.size(), rows.size());
  std::copy(all.end() - static_cast<std::ptrdiff_t>(shown), all.end(), rows.end() - static_cast<std::ptrdiff_t>(shown));
  return rows;
}

// Draws the first `count` messages into a marked console of exactly the rectangle's size and
// checks every row against the plain drawing.
void expect_drawn_plainly(const MessageLog& log, std::size_t count, int width, int height) {
  tcod::ConsolePtr console = marked_console(width, height);
  log.render_messages(*console, 0, 0, width, height, count);
  const Lines rows = plainly_drawn(log, count, width, height);
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(row_text(*console, 0, y, width), padded(rows[static_cast<std::size_t>(y)], width))
        << "row " << y << " of the first " << count << " messages at " << width << " x " << height;
  }
}

// Runs of messages that show no line, among others, drawn at both sizes the game uses and from
// many places a history cursor can stand, one inside each run included.
TEST(RenderMessages, MessagesThatWrapToNothingAreSteppedOver) {
  MessageLog log;
  const char* const nothing[] = {"", " ", "\t", "\n\n", " \r\n\t ", "\u2028"};
  auto add_nothing = [&](int n) {
    for (int i = 0; i < n; ++i) log.add_message(nothing[i % 6], color::white, false);
  };
  add_nothing(300);
  log.add_message("first words of all");
  add_nothing(2000);
  log.add_message("a second message long enough to wrap over three lines at forty columns or so", color::enemy_atk);
  add_nothing(700);
  log.add_message("\n", color::player_atk);
  log.add_message("\n");  // stacked, it shows its count
  add_nothing(500);
  log.add_message("third\n\nwith a blank line between");
  add_nothing(1000);
  // Every 37th length, and each length that ends just before, on or just after a message
  // that shows.
  std::vector<std::size_t> counts;
  for (std::size_t count = 0; count <= log.size(); count += 37) counts.push_back(count);
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (!MessageLog::wrap(log[i].full_text(), 40).empty()) counts.insert(counts.end(), {i, i + 1, i + 2});
  }
  counts.push_back(log.size());
  for (std::size_t count : counts) {
    expect_drawn_plainly(log, count, 40, 5);
    expect_drawn_plainly(log, count, 72, 42);
  }
  expect_drawn_plainly(log, log.size(), 3, 42);
}

// At its limit the log drops its oldest message for each new one; a run of messages that show
// nothing reaching back past the first message left stops there.
TEST(MessageLog, DropsTheOldestAtItsLimit) {
  MessageLog log;
  log.add_message("the oldest");
  while (log.size() < save_limits::max_messages) log.add_message(log.size() % 2 ? "" : "\t", color::white, false);
  tcod::ConsolePtr full = marked_console(40, 5);
  log.render(*full, 0, 0, 40, 5);
  EXPECT_EQ(row_text(*full, 0, 4, 40), padded("the oldest", 40));
  expect_rows_untouched(*full, 0, 3);

  log.add_message("the newest");
  EXPECT_EQ(log.size(), save_limits::max_messages);
  EXPECT_EQ(log[0].plain_text, "");
  EXPECT_EQ(log.distinct_texts(), 3u);  // the oldest text went with its only message
  tcod::ConsolePtr console = marked_console(40, 5);
  log.render(*console, 0, 0, 40, 5);
  EXPECT_EQ(row_text(*console, 0, 4, 40), padded("the newest", 40));
  expect_rows_untouched(*console, 0, 3);
}

// The wrapper once took its classes from the C library, which files fractions and superscripts
// under punctuation, some combining marks and circled letters under letters, and the decimal
// digits of other scripts under letters; each case below came out differently that way.
TEST(WrapClasses, WordCharactersAndLettersFollowTheUnicodeCategories) {
  struct Case {
    const char* why;
    std::string text;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"a fraction (No) may lead a dash", "xx \u00bd--abc", {"xx \u00bd--", "abc"}},
      {"a fraction may follow a dash", "xx ab--\u00bd", {"xx ab", "--\u00bd"}},
      {"a superscript (No) is a letter for the hyphen rule", "xx ab-\u00b2\u00b2", {"xx ab-", "\u00b2\u00b2"}},
      {"an Arabic-Indic digit (Nd) is no letter", "xx ab-\u0663\u0663", {"xx", "ab-\u0663\u0663"}},
      {"an Arabic-Indic digit is a word character", "xx \u0663--ab", {"xx \u0663--", "ab"}},
      {"a combining mark (Mn) is no word character", "xx a\u0345--bc", {"xx", "a\u0345--bc"}},
      {"a circled letter (So) is no word character", "xx \u24d0--bc", {"xx", "\u24d0--bc"}},
      {"accented letters are letters", "xx \u00e9\u00e9-\u00e9\u00e9", {"xx \u00e9\u00e9-", "\u00e9\u00e9"}},
      {"the no-break space is no word character", "xx a\u00a0--bc", {"xx", "a\u00a0--bc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MessageLog::wrap(c.text, 6), c.expected);
  }
}

}  // namespace
