#include "terminal_capabilities.hpp"

#include <cstring>
#include <stdexcept>
#include <string>

#include "text.hpp"

// ncurses' function-like macros (erase(), move(), clear()...) are not wanted here either.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS
#endif
#include <curses.h>
// After curses.h.
#include <term.h>

using terminal_detail::valid_string;

namespace {
// Whether the terminal description loaded last takes 24-bit colours: terminfo's RGB, a flag
// in most entries, a number or a string in some.
bool loaded_entry_has_rgb() { return tigetflag("RGB") > 0 || tigetnum("RGB") > 0 || valid_string(tigetstr("RGB")); }

struct EntryFacts {
  bool known = false;
  bool rgb = false;
  bool addressing = false;  // can put the cursor anywhere: a full-screen game needs that
};

// Loads an entry only to look at it.
EntryFacts look_up_entry(const std::string& name, int fd) {
  int status = 0;
  if (setupterm(name.c_str(), fd, &status) != OK || status != 1) return {};
  const EntryFacts facts{true, loaded_entry_has_rgb(), valid_string(tigetstr("cup"))};
  del_curterm(cur_term);
  return facts;
}

}  // namespace

namespace terminal_detail {
bool valid_string(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }

std::string choose_terminal_type(const std::string& term, const std::string& colorterm, int fd) {
  const EntryFacts own = look_up_entry(term, fd);
  // TERM comes from outside, and the refusal is printed to the terminal it names.
  const std::string shown = "'" + escaped_excerpt(term, 64) + "'";
  if (!own.known) throw std::runtime_error("the terminal type " + shown + " (TERM) is unknown to terminfo");
  if (!own.addressing)
    throw std::runtime_error("the terminal type " + shown +
                             " (TERM) cannot move the cursor, and the game needs a terminal that can: "
                             "play in a terminal window, or in the game's own window without --terminal");
  if (own.rgb || !colorterm_says_direct(colorterm.c_str())) return term;
  const std::string companion = direct_color_companion(term);
  const EntryFacts direct = look_up_entry(companion, fd);
  return direct.known && direct.rgb && direct.addressing ? companion : term;
}

ColorDepth start_colors(bool own_entry) {
  if (!has_colors() || start_color() != OK) return ColorDepth::none;
  // The margins round a console smaller than the terminal keep the terminal's own colours.
  use_default_colors();
  const ColorDepth depth = ::color_depth(true, COLORS);
  return depth == ColorDepth::direct && !own_entry ? ColorDepth::direct_low_indexed : depth;
}

MouseReports start_mouse() {
  const char* report = tigetstr("kmous");
  if (!valid_string(report)) return {};
  // Presses and releases as they come: asked for clicks, ncurses would merge a press and its
  // release into one, and wait a moment to see whether a release follows.
  constexpr mmask_t wanted = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON3_PRESSED |
                             BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED | REPORT_MOUSE_POSITION;
  if (mousemask(wanted, nullptr) == 0) return {};
  mouseinterval(0);
  // ncurses asks for presses and releases only; movements need the any-motion mode, which
  // xterm, tmux and screen take. They report those in the form the entry names, SGR's
  // ("\e[<") or the older one ("\e[M"), and ncurses decodes either.
  return {true, std::strcmp(report, "\033[<") == 0 || std::strcmp(report, "\033[M") == 0};
}
}  // namespace terminal_detail
