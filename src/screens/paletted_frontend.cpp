#include "paletted_frontend.hpp"

#include <algorithm>

const TCOD_Console& PalettedFrontend::shown(const TCOD_Console& console) {
  if (palette_->is_default() || !inner_.shows_exact_colours()) return console;
  if (!frame_ || frame_->w != console.w || frame_->h != console.h) frame_ = tcod::new_console(console.w, console.h);
  std::copy(console.tiles, console.tiles + console.elements, frame_->tiles);
  palette::recolour(*frame_, *palette_);
  return *frame_;
}

void PalettedFrontend::present(const TCOD_Console& console) { inner_.present(shown(console)); }

// In the palette too: where the inner front end finds the player may depend on the colours.
void PalettedFrontend::follow_unshown(const TCOD_Console& console) { inner_.follow_unshown(shown(console)); }
