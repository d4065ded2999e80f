#include "terminal_capabilities.hpp"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "terminal_colors.hpp"
#include "terminal_frontend_state.hpp"
#include "text.hpp"

// After curses.h, which the state's header includes with its function-like macros off.
#include <term.h>

using terminal_detail::valid_string;

bool no_display_but_a_terminal(const char* display, const char* wayland_display, bool stdin_is_terminal,
                               bool stdout_is_terminal) {
  const bool has_display = (display && *display) || (wayland_display && *wayland_display);
  return !has_display && stdin_is_terminal && stdout_is_terminal;
}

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

// The entry to use: $TERM's own, or its direct-colour companion when COLORTERM says that the
// terminal takes 24-bit colours and $TERM's entry does not say so.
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
}  // namespace

namespace terminal_detail {
bool valid_string(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }
}  // namespace terminal_detail

// The terminal's names (TERM, COLORTERM), its encoding, and the terminfo entry to use.
void TerminalFrontend::State::choose_terminal() {
  if (!options.term) {
    const char* term = std::getenv("TERM");
    if (!term || !*term) throw std::runtime_error("TERM is not set: cannot tell what the terminal understands");
    options.term = term;
  }
  if (!options.colorterm) {
    const char* colorterm = std::getenv("COLORTERM");
    options.colorterm = colorterm ? colorterm : "";
  }
  // Characters are written in the user's encoding; anything else only in ASCII.
  previous_locale = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  terminal_type = choose_terminal_type(*options.term, *options.colorterm, options.out_fd);
}

void TerminalFrontend::State::set_up_colors() {
  if (!has_colors() || start_color() != OK) {
    depth = ColorDepth::none;
    return;
  }
  // The margins round a console smaller than the terminal keep the terminal's own colours.
  use_default_colors();
  depth = ::color_depth(true, COLORS);
  if (depth == ColorDepth::direct && !own_entry) depth = ColorDepth::direct_low_indexed;
}

void TerminalFrontend::State::set_up_mouse() {
  const char* report = tigetstr("kmous");
  if (!valid_string(report)) return;
  // Presses and releases as they come: asked for clicks, ncurses would merge a press and its
  // release into one, and wait a moment to see whether a release follows.
  constexpr mmask_t wanted = BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON2_PRESSED | BUTTON2_RELEASED | BUTTON3_PRESSED |
                             BUTTON3_RELEASED | BUTTON4_PRESSED | BUTTON5_PRESSED | REPORT_MOUSE_POSITION;
  mouse = mousemask(wanted, nullptr) != 0;
  if (!mouse) return;
  mouseinterval(0);
  // ncurses asks for presses and releases only; movements need the any-motion mode, which
  // xterm, tmux and screen take. They report those in the form the entry names, SGR's
  // ("\e[<") or the older one ("\e[M"), and ncurses decodes either.
  mouse_motion = std::strcmp(report, "\033[<") == 0 || std::strcmp(report, "\033[M") == 0;
}
