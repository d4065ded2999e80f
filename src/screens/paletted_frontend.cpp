#include "paletted_frontend.hpp"

#include <algorithm>

void PalettedFrontend::present(const TCOD_Console& console) {
  if (palette_->is_default() || !inner_.shows_exact_colours()) {
    inner_.present(console);
    return;
  }
  if (!frame_ || frame_->w != console.w || frame_->h != console.h) frame_ = tcod::new_console(console.w, console.h);
  std::copy(console.tiles, console.tiles + console.elements, frame_->tiles);
  palette::recolour(*frame_, *palette_);
  inner_.present(*frame_);
}
