#pragma once
// What the terminal can do, as terminfo and the environment tell it: the terminfo entry to
// use, its colours and its mouse reports.
#include <string>
#include <string_view>

#include "terminal_colors.hpp"

namespace terminal_detail {
// xterm's mode that reports every movement of the pointer, not only those with a button held.
inline constexpr std::string_view any_motion_on = "\033[?1003h";
inline constexpr std::string_view any_motion_off = "\033[?1003l";

// Whether terminfo gave a string capability: it returns null or -1 when it has none.
bool valid_string(const char* capability);

// The entry to use: $TERM's own, or its direct-colour companion when COLORTERM says that the
// terminal takes 24-bit colours and $TERM's entry does not say so. Throws std::runtime_error for
// an entry terminfo does not know, or one that cannot move the cursor.
std::string choose_terminal_type(const std::string& term, const std::string& colorterm, int fd);

// Starts the colours of the current screen: the depth they are drawn at. `own_entry`: ncurses
// reads the game's rewrite of the terminal's entry, which alone names colours by their value.
ColorDepth start_colors(bool own_entry);

// Asks the current screen for the mouse reports the terminal sends.
struct MouseReports {
  bool mouse = false;   // presses, releases and the wheel
  bool motion = false;  // movements too, in xterm's any-motion mode, which we ask for
};
MouseReports start_mouse();
}  // namespace terminal_detail
