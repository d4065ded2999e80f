#include "popup_message.hpp"

#include "color.hpp"
#include "render_functions.hpp"

namespace {
// Keeps the glyph and alpha, darkens both colours to an eighth so the popup stands out.
void dim_console(TCOD_Console& console) {
  auto dim = [](auto& rgba) {
    rgba.r /= 8;
    rgba.g /= 8;
    rgba.b /= 8;
  };
  for (TCOD_ConsoleTile& tile : console) {
    dim(tile.fg);
    dim(tile.bg);
  }
}
}  // namespace

void PopupMessage::on_render(TCOD_Console& console) {
  parent->on_render(console);
  dim_console(console);
  // libtcod starts a new line at each '\n', centred on the same column.
  print_text(console, console.w / 2, console.h / 2, text, &color::white, &color::black, TCOD_BKGND_SET, TCOD_CENTER);
}

// Any key at all closes the popup, a lone modifier included: there is nothing to choose here.
ActionOrHandler PopupMessage::ev_keydown(const Event&) { return parent; }
