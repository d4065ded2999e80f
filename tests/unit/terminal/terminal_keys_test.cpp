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

  // The events for what one key sends. A backquote typed after it marks where its events end,
  // so that a key that gives none fails instead of waiting for ever.
  std::vector<Event> press(const std::string& bytes) {
    pty_.type(bytes + "`");
    std::vector<Event> events;
    for (;;) {
      for (const Event& event : terminal_.wait_events()) {
        if (event.sym == SDLK_BACKQUOTE && event.mod == KMOD_NONE) return events;
        events.push_back(event);
      }
    }
  }

  // A key followed by nothing: a lone Escape must not wait for more.
  std::vector<Event> press_alone(const std::string& bytes) {
    pty_.type(bytes);
    const std::deque<Event> events = terminal_.wait_events();
    return {events.begin(), events.end()};
  }

 private:
  Watchdog watchdog_;
  Pty pty_;
  TerminalFrontend terminal_;
  tcod::ConsolePtr console_ = tcod::new_console(80, 50);
};

struct KeyCase {
  const char* bytes;
  SDL_Keycode sym;
  std::uint16_t mod;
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
  constexpr std::uint16_t shift = KMOD_LSHIFT;
  constexpr std::uint16_t ctrl = KMOD_LCTRL;
  constexpr std::uint16_t alt = KMOD_LALT;
  const std::vector<KeyCase> cases{
      // Cursor keys in application mode (ncurses switches it on), and with modifiers.
      {"\033OA", SDLK_UP, 0},
      {"\033OB", SDLK_DOWN, 0},
      {"\033OC", SDLK_RIGHT, 0},
      {"\033OD", SDLK_LEFT, 0},
      {"\033[1;2A", SDLK_UP, shift},
      {"\033[1;2B", SDLK_DOWN, shift},
      {"\033[1;2C", SDLK_RIGHT, shift},
      {"\033[1;2D", SDLK_LEFT, shift},
      {"\033[1;5A", SDLK_UP, ctrl},
      {"\033[1;5D", SDLK_LEFT, ctrl},
      {"\033[1;3B", SDLK_DOWN, alt},
      {"\033[1;3C", SDLK_RIGHT, alt},
      {"\033[1;6A", SDLK_UP, ctrl | shift},
      {"\033[1;4D", SDLK_LEFT, shift | alt},
      {"\033[1;7B", SDLK_DOWN, ctrl | alt},
      // Home, End, Page Up, Page Down: the diagonals.
      {"\033OH", SDLK_HOME, 0},
      {"\033OF", SDLK_END, 0},
      {"\033[5~", SDLK_PAGEUP, 0},
      {"\033[6~", SDLK_PAGEDOWN, 0},
      {"\033[1;2H", SDLK_HOME, shift},
      {"\033[1;5F", SDLK_END, ctrl},
      {"\033[5;3~", SDLK_PAGEUP, alt},
      {"\033[6;2~", SDLK_PAGEDOWN, shift},
      // The keypad in application mode, Num Lock on.
      {"\033Ow", SDLK_KP_7, 0},
      {"\033Ox", SDLK_KP_8, 0},
      {"\033Oy", SDLK_KP_9, 0},
      {"\033Ot", SDLK_KP_4, 0},
      {"\033Ou", SDLK_KP_5, 0},
      {"\033Ov", SDLK_KP_6, 0},
      {"\033Oq", SDLK_KP_1, 0},
      {"\033Or", SDLK_KP_2, 0},
      {"\033Os", SDLK_KP_3, 0},
      {"\033OM", SDLK_KP_ENTER, 0},
      // Its middle key with Num Lock off (the others then send the cursor keys above).
      {"\033OE", SDLK_CLEAR, 0},
      // Num Lock on where the terminal sends plain digits.
      {"1", SDLK_KP_1, 0},
      {"5", SDLK_KP_5, 0},
      {"9", SDLK_KP_9, 0},
      // Letters, with Shift and Ctrl; the wait, stairs and look keys.
      {"h", SDLK_h, 0},
      {"j", SDLK_j, 0},
      {"k", SDLK_k, 0},
      {"l", SDLK_l, 0},
      {"y", SDLK_y, 0},
      {"u", SDLK_u, 0},
      {"b", SDLK_b, 0},
      {"n", SDLK_n, 0},
      {"g", SDLK_g, 0},
      {"i", SDLK_i, 0},
      {"d", SDLK_d, 0},
      {"c", SDLK_c, 0},
      {"v", SDLK_v, 0},
      {"q", SDLK_q, 0},
      {"a", SDLK_a, 0},
      {"z", SDLK_z, 0},
      {"L", SDLK_l, shift},
      {"Y", SDLK_y, shift},
      {"\x08", SDLK_h, ctrl},
      {"\x0a", SDLK_j, ctrl},
      {"\x0b", SDLK_k, ctrl},
      {"\x0e", SDLK_n, ctrl},
      {".", SDLK_PERIOD, 0},
      {">", SDLK_PERIOD, shift},
      {"/", SDLK_SLASH, 0},
      {"?", SDLK_SLASH, shift},
      // Alt, sent as Escape and the key.
      {"\033l", SDLK_l, alt},
      {"\033B", SDLK_b, alt | shift},
      {"\033.", SDLK_PERIOD, alt},
      // Confirming, leaving.
      {"\r", SDLK_RETURN, 0},
      {"\x7f", SDLK_BACKSPACE, 0},
      {"\t", SDLK_TAB, 0},
  };
  KeyTerminal terminal;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(printable(c.bytes));
    const std::vector<Event> events = terminal.press(c.bytes);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EventType::key_down);
    EXPECT_EQ(events[0].sym, c.sym);
    EXPECT_EQ(events[0].mod, c.mod);
  }
}

// What tmux, screen and the Linux console send, whose entries name less than xterm's; and the
// cursor keys in the mode a terminal is left in by a stop, before the game's next frame.
TEST(TerminalKeys, TheKeysOtherTerminalsSendInEitherMode) {
  constexpr std::uint16_t ctrl_alt = KMOD_LCTRL | KMOD_LALT;
  const std::vector<KeyCase> cases{
      {"\033[A", SDLK_UP, 0},         {"\033OA", SDLK_UP, 0},
      {"\033[D", SDLK_LEFT, 0},       {"\033OD", SDLK_LEFT, 0},
      {"\033[1~", SDLK_HOME, 0},      {"\033[4~", SDLK_END, 0},
      {"\033[H", SDLK_HOME, 0},       {"\033[6~", SDLK_PAGEDOWN, 0},
      {"\033Or", SDLK_KP_2, 0},       {"\033Op", SDLK_KP_0, 0},
      {"\033Oy", SDLK_KP_9, 0},       {"\033OM", SDLK_KP_ENTER, 0},

      {"\033\x08", SDLK_h, ctrl_alt}, {"\033\x0b", SDLK_k, ctrl_alt},
      {"\033\x19", SDLK_y, ctrl_alt}, {"j", SDLK_j, 0},
  };
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux"}) {
    KeyTerminal terminal{term};
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string{term} + " " + printable(c.bytes));
      const std::vector<Event> events = terminal.press(c.bytes);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].sym, c.sym);
      EXPECT_EQ(events[0].mod, c.mod);
    }
  }
}

TEST(TerminalKeys, ALoneEscapeComesWithoutANoticeableDelay) {
  KeyTerminal terminal;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<Event> events = terminal.press_alone("\033");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].sym, SDLK_ESCAPE);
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
    EXPECT_EQ(events[0].sym, SDLK_j);
    EXPECT_EQ(events[0].mod, 0);
  }
}

TEST(TerminalKeys, TheWindowsFullscreenKeysReachNoScreen) {
  // F11 and Alt+Enter never close a menu in the window; nor do they here.
  KeyTerminal terminal;
  const std::vector<Event> events = terminal.press("\033[23~\033\rk");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].sym, SDLK_k);
}

TEST(TerminalKeys, XtermModifierParameters) {
  struct Case {
    int parameter;
    std::uint16_t mod;
  };
  for (const Case c : {Case{2, KMOD_LSHIFT},
                       {3, KMOD_LALT},
                       {4, KMOD_LSHIFT | KMOD_LALT},
                       {5, KMOD_LCTRL},
                       {6, KMOD_LCTRL | KMOD_LSHIFT},
                       {7, KMOD_LCTRL | KMOD_LALT},
                       {8, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT}}) {
    SCOPED_TRACE(c.parameter);
    EXPECT_EQ(xterm_modifiers(c.parameter), c.mod);
  }
}

TEST(TerminalKeys, CharactersOutsideTheGamesKeysAreNamedAsSdlNamesThem) {
  // SDL names a key of another layout by the character it types; controls it cannot name are
  // not keys.
  EXPECT_EQ(key_for_character(L'é')->sym, static_cast<SDL_Keycode>(L'é'));
  EXPECT_EQ(key_for_character(L'!')->sym, SDLK_1);
  EXPECT_EQ(key_for_character(L'!')->mod, KMOD_LSHIFT);
  EXPECT_FALSE(key_for_character(0x1c));
  EXPECT_FALSE(key_for_character(0x9b));
  EXPECT_FALSE(key_for_character(0xd800));
  EXPECT_FALSE(key_for_code(0x7fff));
}
}  // namespace
