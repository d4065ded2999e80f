#pragma once
// The terminal's keys as the game's own (event.hpp). ncurses and terminfo decode what the
// terminal sends; the tables here only say which of the game's keys each decoded key is, the
// key the window reports for it, so that the screens see the same events whichever front end
// they run under.
//
// A terminal tells less than a keyboard: Shift shows only in the character it changes, Ctrl
// only on letters and on the keys xterm reports with modifiers, Alt as an Escape sent just
// before the key. The keypad with Num Lock on sends digits, the same as the row above the
// letters, so digits are taken as the keypad's: the row above the letters has no use in the
// game.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "event.hpp"

// A character as get_wch returns it: letters, digits, punctuation and control characters.
std::optional<Event> key_for_character(wchar_t ch);

// A key ncurses reports by one of its fixed KEY_ codes (arrows, Home, the keypad's corners...).
std::optional<Event> key_for_code(int code);

// A key that terminfo names but ncurses numbers only when it loads the terminal's description:
// xterm's modified cursor keys (kUP5 is Ctrl+Up) and the keypad keys outside the corners.
struct NamedKey {
  std::string capability;
  Key key;
  Mods mods;
};
const std::vector<NamedKey>& named_keys();

// Sequences that terminals send for keys and their terminfo entries may not name: the cursor
// keys in the mode the entry does not describe, and the keypad in application mode. ncurses is
// taught those its entry lacks.
struct KnownSequence {
  const char* bytes;
  Key key;
};
const std::vector<KnownSequence>& known_sequences();

// The xterm modifier parameter (2 to 8, as in "\e[1;5A") as the game's modifier bits.
Mods xterm_modifiers(int parameter);

// One input taken from the terminal.
struct TerminalInput {
  enum class Kind {
    key,     // `event` holds it
    mouse,   // getmouse() has it
    resize,  // ncurses saw the terminal change size
    ignored  // something the game has no use for: an unknown key or escape sequence
  };
  Kind kind = Kind::ignored;
  Event event{};
};

// The keys of the terminal on the current ncurses screen. Made after the screen is set up
// with keypad() on: it teaches ncurses the Alt combinations and looks up the codes ncurses gave
// the named keys.
class TerminalKeys {
 public:
  TerminalKeys();

  // Takes the next input from the screen's standard window, which must be in no-delay mode;
  // nothing when no input is waiting. An Escape on its own is told apart from the start of a
  // sequence by ncurses' ESCDELAY; a sequence ncurses does not know is read to its end and
  // ignored as a whole, so that its characters are not taken for keys.
  std::optional<TerminalInput> read() const;

  // A result of get_wch (OK or KEY_CODE_YES, and the value) as an event; nothing for a key the
  // game has no use for.
  std::optional<Event> decode(int status, std::uint32_t value) const;

 private:
  std::unordered_map<int, Event> codes_;
};
