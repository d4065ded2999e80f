/*
 * Drawing helpers the panels share, and the mapping from letter keys to list places. Text and
 * frames go through render_functions.
 */
#include "panels.hpp"

#include "entity.hpp"
#include "render_functions.hpp"

// A player at x 30 gets the panel at column 40, one at 31 gets it at 0.
int panel_x(const Actor& player) { return player.x <= 30 ? 40 : 0; }

void draw_panel(TCOD_Console& console, int x, int y, int width, int height, const std::string& title) {
  static constexpr TCOD_ColorRGB frame_fg{255, 255, 255};
  static constexpr TCOD_ColorRGB frame_bg{0, 0, 0};
  print_titled_frame(console, x, y, width, height, title, &frame_fg, &frame_bg, TCOD_BKGND_SET, true);
}

void print_line(TCOD_Console& console, int x, int y, const std::string& text) {
  print_text(console, x, y, text, nullptr, nullptr, TCOD_BKGND_NONE, TCOD_LEFT);
}

int letter_index(Key key) {
  const int index = static_cast<int>(key) - static_cast<int>(Key::a);
  // Relies on Key numbering a to z without gaps: c gives 2.
  return index >= 0 && index <= static_cast<int>(Key::z) - static_cast<int>(Key::a) ? index : -1;
}
