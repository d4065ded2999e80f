#pragma once
// The console's 24-bit colours as a terminal can show them: exactly where it takes direct
// colours, otherwise the nearest of the colours it has.
#include <libtcod/color.h>

#include <string>
#include <string_view>

enum class ColorDepth {
  none,        // no colours at all: light on dark and dark on light are told apart by reverse video
  basic8,      // the eight ANSI colours
  basic16,     // and their bright variants
  palette256,  // xterm's 256 colours
  direct,      // any 24-bit colour
  // Any 24-bit colour, from an entry that sends its lowest numbers (8, 16 or 256 of them, all
  // with red and green 0) as indexed colours: the game could not give ncurses its own entry.
  direct_low_indexed,
};

// The depth for a terminal that has `colors` colours (terminfo's "colors", as ncurses reports it).
ColorDepth color_depth(bool has_colors, int colors);

// The colour number ncurses is given for `color` at `depth`: at direct colours the colour itself;
// at fewer, the nearest, found once for each colour.
int terminal_color(TCOD_ColorRGB color, ColorDepth depth);

// The nearest of xterm's 6 × 6 × 6 colour cube and grey ramp (numbers 16 to 255). The sixteen
// colours below them are left out: themes change them, the others are fixed.
int nearest_of_256(TCOD_ColorRGB color);

// The nearest of the first `count` (8 or 16) ANSI colours.
int nearest_basic(TCOD_ColorRGB color, int count);

// Whether the environment says the terminal takes 24-bit colours though its terminfo entry
// does not (COLORTERM=truecolor or 24bit).
bool colorterm_says_direct(const char* colorterm);

// terminfo's direct-colour entries send their lowest numbers (below 8, 16 or 256) as the
// terminal's indexed colours, which are all red 0 and green 0: (0, 0, 0) would go out as the
// terminal's own colour 0, which themes change. `set_color` (setaf or setab) without that branch
// sends every number as the 24-bit colour it is; a capability without one is kept as it is.
std::string direct_colors_only(std::string_view set_color);

// The terminfo entry for the same terminal with direct colours: "xterm-256color" becomes
// "xterm-direct", "tmux-256color" "tmux-direct".
std::string direct_color_companion(std::string_view term);
