// The terminal's keys as the screens get them: the bytes an xterm sends for every key of the
// game, with and without modifiers, decoded by ncurses on a pseudo-terminal and mapped by our
// table.
#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "event.hpp"
#include "terminal_frontend.hpp"
#include "terminal_keys.hpp"
#include "terminal_pty.hpp"

namespace {
// The game waits for a key with no time-out; a decoding fault must fail the test, not hang it.
class Watchdog {
 public:
  Watchdog() { ::alarm(30); }
  ~Watchdog() { ::alarm(0); }
};

// A terminal of 80 × 50 running the front end, with the title's console shown once.
class KeyTerminal {
 public:
  explicit KeyTerminal(const std::string& term = "xterm-256color")
      : pty_{80, 50}, terminal_{{pty_.slave(), pty_.slave(), term, ""}} {
    terminal_.present(*console_);
  }

  // The events for what one key sends, without the text it typed (terminal_frontend_test has
  // that). A backquote typed after it marks where its events end, so that a key that gives none
  // fails instead of waiting for ever.
  std::vector<Event> press(const std::string& bytes) {
    pty_.type(bytes + "`");
    std::vector<Event> events;
    for (;;) {
      for (const Event& event : terminal_.wait_events()) {
        if (event.type == EventType::text_input) continue;
        if (event.key == Key::backquote && event.mods == mod_none) return events;
        events.push_back(event);
      }
    }
  }

  // A key followed by nothing: a lone Escape must not wait for more.
  std::vector<Event> press_alone(const std::string& bytes) {
    pty_.type(bytes);
    std::vector<Event> events;
    for (const Event& event : terminal_.wait_events())
      if (event.type != EventType::text_input) events.push_back(event);
    return events;
  }

 private:
  Watchdog watchdog_;
  Pty pty_;
  TerminalFrontend terminal_;
  tcod::ConsolePtr console_ = tcod::new_console(80, 50);
};

struct KeyCase {
  const char* bytes;
  Key key;
  Mods mods;
};

// The bytes as a trace shows them: "\\e" for Escape, "\\xNN" for the other controls.
std::string printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    if (c == '\033') {
      text += "\\e";
    } else if (c < ' ' || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

TEST(TerminalKeys, EveryKeyOfTheGameWithTheModifiersXtermReports) {
  constexpr Mods shift = mod_shift;
  constexpr Mods ctrl = mod_ctrl;
  constexpr Mods alt = mod_alt;
  const std::vector<KeyCase> cases{
      // Cursor keys in application mode (ncurses switches it on), and with modifiers.
      {"\033OA", Key::up, 0},
      {"\033OB", Key::down, 0},
      {"\033OC", Key::right, 0},
      {"\033OD", Key::left, 0},
      {"\033[1;2A", Key::up, shift},
      {"\033[1;2B", Key::down, shift},
      {"\033[1;2C", Key::right, shift},
      {"\033[1;2D", Key::left, shift},
      {"\033[1;5A", Key::up, ctrl},
      {"\033[1;5D", Key::left, ctrl},
      {"\033[1;3B", Key::down, alt},
      {"\033[1;3C", Key::right, alt},
      {"\033[1;6A", Key::up, ctrl | shift},
      {"\033[1;4D", Key::left, shift | alt},
      {"\033[1;7B", Key::down, ctrl | alt},
      // Home, End, Page Up, Page Down: the diagonals.
      {"\033OH", Key::home, 0},
      {"\033OF", Key::end, 0},
      {"\033[5~", Key::page_up, 0},
      {"\033[6~", Key::page_down, 0},
      {"\033[1;2H", Key::home, shift},
      {"\033[1;5F", Key::end, ctrl},
      {"\033[5;3~", Key::page_up, alt},
      {"\033[6;2~", Key::page_down, shift},
      // The keypad in application mode, Num Lock on.
      {"\033Ow", Key::keypad_7, 0},
      {"\033Ox", Key::keypad_8, 0},
      {"\033Oy", Key::keypad_9, 0},
      {"\033Ot", Key::keypad_4, 0},
      {"\033Ou", Key::keypad_5, 0},
      {"\033Ov", Key::keypad_6, 0},
      {"\033Oq", Key::keypad_1, 0},
      {"\033Or", Key::keypad_2, 0},
      {"\033Os", Key::keypad_3, 0},
      {"\033OM", Key::keypad_enter, 0},
      // Its middle key with Num Lock off (the others then send the cursor keys above).
      {"\033OE", Key::clear, 0},
      // Num Lock on where the terminal sends plain digits.
      {"1", Key::keypad_1, 0},
      {"5", Key::keypad_5, 0},
      {"9", Key::keypad_9, 0},
      // Letters, with Shift and Ctrl; the wait, stairs and look keys.
      {"h", Key::h, 0},
      {"j", Key::j, 0},
      {"k", Key::k, 0},
      {"l", Key::l, 0},
      {"y", Key::y, 0},
      {"u", Key::u, 0},
      {"b", Key::b, 0},
      {"n", Key::n, 0},
      {"g", Key::g, 0},
      {"i", Key::i, 0},
      {"d", Key::d, 0},
      {"c", Key::c, 0},
      {"v", Key::v, 0},
      {"q", Key::q, 0},
      {"a", Key::a, 0},
      {"z", Key::z, 0},
      {"L", Key::l, shift},
      {"Y", Key::y, shift},
      {"\x08", Key::h, ctrl},
      {"\x0a", Key::j, ctrl},
      {"\x0b", Key::k, ctrl},
      {"\x0e", Key::n, ctrl},
      {".", Key::period, 0},
      {">", Key::period, shift},
      {"/", Key::slash, 0},
      {"?", Key::slash, shift},
      // Alt, sent as Escape and the key.
      {"\033l", Key::l, alt},
      {"\033B", Key::b, alt | shift},
      {"\033.", Key::period, alt},
      // Confirming, leaving.
      {"\r", Key::return_key, 0},
      {"\x7f", Key::backspace, 0},
      {"\t", Key::tab, 0},
  };
  KeyTerminal terminal;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    const std::vector<Event> events = terminal.press(c.bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::key_down);
    EXPECT_EQ(events[0].key, c.key);
    EXPECT_EQ(static_cast<int>(events[0].mods), static_cast<int>(c.mods));
  }
}

// What tmux, screen and the Linux console send, whose entries name less than xterm's; and the
// cursor keys in the mode a terminal is left in by a stop, before the game's next frame.
TEST(TerminalKeys, TheKeysOtherTerminalsSendInEitherMode) {
  constexpr Mods ctrl_alt = mod_ctrl | mod_alt;
  const std::vector<KeyCase> cases{
      {"\033[A", Key::up, 0},         {"\033OA", Key::up, 0},
      {"\033[D", Key::left, 0},       {"\033OD", Key::left, 0},
      {"\033[1~", Key::home, 0},      {"\033[4~", Key::end, 0},
      {"\033[H", Key::home, 0},       {"\033[6~", Key::page_down, 0},
      {"\033Or", Key::keypad_2, 0},   {"\033Op", Key::keypad_0, 0},
      {"\033Oy", Key::keypad_9, 0},   {"\033OM", Key::keypad_enter, 0},

      {"\033\x08", Key::h, ctrl_alt}, {"\033\x0b", Key::k, ctrl_alt},
      {"\033\x19", Key::y, ctrl_alt}, {"j", Key::j, 0},
  };
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    KeyTerminal terminal{term};
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string{term} + " " + printable(c.bytes));
      const std::vector<Event> events = terminal.press(c.bytes);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].key, c.key);
      EXPECT_EQ(static_cast<int>(events[0].mods), static_cast<int>(c.mods));
    }
  }
}

TEST(TerminalKeys, ALoneEscapeComesWithoutANoticeableDelay) {
  KeyTerminal terminal;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Event> events = terminal.press_alone("\033");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, Key::escape);
  EXPECT_LT(waited, std::chrono::milliseconds{200});
}

TEST(TerminalKeys, SequencesNcursesDoesNotKnowAreDroppedWhole) {
  // Each would otherwise reach the game as Escape and keys: '1' steps, '5' waits a turn. xterm
  // sends Ctrl+Alt+Shift+Right as "\e[1;8C", which its terminfo entry does not name.
  KeyTerminal terminal;
  for (const char* unknown :
       {"\033[1;5P", "\033[15;2~", "\033[?1;2c", "\033[200~", "\033Oz", "\033[1;8C",
        "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;32;33Z"}) {
    SCOPED_TRACE(printable(unknown));
    const std::vector<Event> events = terminal.press(std::string{unknown} + "j");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].key, Key::j);
    EXPECT_EQ(events[0].mods, 0);
  }
}

TEST(TerminalKeys, TheWindowsFullscreenKeysReachNoScreen) {
  // F11 and Alt+Enter never close a menu in the window; nor do they here.
  KeyTerminal terminal;
  const std::vector<Event> events = terminal.press("\033[23~\033\rk");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, Key::k);
}

TEST(TerminalKeys, XtermModifierParameters) {
  struct Case {
    int parameter;
    Mods mods;
  };
  for (const Case c : {Case{2, mod_shift},
                       {3, mod_alt},
                       {4, mod_shift | mod_alt},
                       {5, mod_ctrl},
                       {6, mod_ctrl | mod_shift},
                       {7, mod_ctrl | mod_alt},
                       {8, mod_ctrl | mod_alt | mod_shift}}) {
    SCOPED_TRACE(c.parameter);
    EXPECT_EQ(static_cast<int>(xterm_modifiers(c.parameter)), static_cast<int>(c.mods));
  }
}

TEST(TerminalKeys, CharactersOutsideTheGamesKeysAreKeysWithTheirCharacter) {
  // A key of another layout has no name of the game's but types its character, as in the
  // window; a character typed with Shift is its key with Shift; controls are not keys.
  EXPECT_EQ(key_for_character(L'é')->key, Key::unknown);
  EXPECT_EQ(key_for_character(L'é')->character, U'é');
  EXPECT_EQ(key_for_character(L'!')->key, Key::digit_1);
  EXPECT_EQ(key_for_character(L'!')->mods, mod_shift);
  EXPECT_EQ(key_for_character(L'!')->character, U'!');
  EXPECT_EQ(key_for_character(L'K')->key, Key::k);
  EXPECT_EQ(key_for_character(L'K')->character, U'K');
  EXPECT_EQ(key_for_character(0x0b)->character, 0u);  // Ctrl+K types nothing
  EXPECT_FALSE(key_for_character(0x1c));
  EXPECT_FALSE(key_for_character(0x9b));
  EXPECT_FALSE(key_for_character(0xd800));
  EXPECT_FALSE(key_for_code(0x7fff));
}
}  // namespace
