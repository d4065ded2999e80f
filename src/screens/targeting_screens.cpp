#include "targeting_screens.hpp"

#include <libtcod/console_drawing.h>

#include "color.hpp"
#include "engine.hpp"

ActionOrHandler SingleRangedAttackHandler::on_index_selected(int x, int y) { return callback({x, y}); }

void AreaRangedAttackHandler::on_render(TCOD_Console& console) {
  SelectIndexHandler::on_render(console);
  const auto [x, y] = engine->mouse_location;
  // libtcod clips the frame to the console, so a cursor near the edge draws only what fits.
  static constexpr TCOD_ColorRGB frame_fg = color::red;
  tcod::check_throw_error(TCOD_console_draw_frame_rgb(&console, x - radius - 1, y - radius - 1, radius * radius,
                                                      radius * radius, nullptr, &frame_fg, nullptr, TCOD_BKGND_NONE,
                                                      false));
}

ActionOrHandler AreaRangedAttackHandler::on_index_selected(int x, int y) { return callback({x, y}); }
