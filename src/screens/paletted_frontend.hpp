#pragma once
// A front end that shows every frame in the player's palette: the screens draw in the game's own
// colours and this recolours a copy of each frame on its way to the window or the terminal.
#include <libtcod/console.hpp>

#include "frontend.hpp"
#include "palette.hpp"

class PalettedFrontend : public Frontend {
 public:
  PalettedFrontend(Frontend& shown_on, const palette::Palette& palette) : inner_{shown_on}, palette_{&palette} {}

  // Shows the frames from the next one on in `palette`.
  void use_palette(const palette::Palette& palette) { palette_ = &palette; }
  const palette::Palette& palette() const { return *palette_; }

  void present(const TCOD_Console& console) override;
  std::deque<Event> wait_events() override { return inner_.wait_events(); }
  std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override { return inner_.wait_events_for(limit); }
  bool shows_frames() const override { return inner_.shows_frames(); }
  bool shows_exact_colours() const override { return inner_.shows_exact_colours(); }
  bool follows_unshown_frames(int console_rows) const override { return inner_.follows_unshown_frames(console_rows); }
  void follow_unshown(const TCOD_Console& console) override;

 private:
  // `console` as the inner front end is shown it: recoloured in the palette, where it takes one.
  const TCOD_Console& shown(const TCOD_Console& console);

  Frontend& inner_;
  const palette::Palette* palette_;
  tcod::ConsolePtr frame_;
};
