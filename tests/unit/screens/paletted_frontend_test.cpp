// The front end that shows frames in the player's palette.
#include "paletted_frontend.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "color.hpp"
#include "palette.hpp"

namespace {
using color::Color;

Color rgb(const TCOD_ColorRGBA& c) { return {c.r, c.g, c.b}; }
std::string text(Color c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A front end that keeps the last frame it was given.
class KeptFrames : public Frontend {
 public:
  explicit KeptFrames(bool exact) : exact_{exact} {}
  void present(const TCOD_Console& console) override { last = console.tiles[0]; }
  std::deque<Event> wait_events() override { return {}; }
  bool shows_exact_colours() const override { return exact_; }
  TCOD_ConsoleTile last{};

 private:
  bool exact_;
};

// The palette reaches a front end that shows colours as they are; one that tells tiles apart by
// the game's own colours (a terminal of 16 colours or fewer) gets those, whatever the palette.
TEST(PalettedFrontend, AFrontEndOfFewColoursIsGivenTheGamesOwnColours) {
  const palette::Palette& palette = *palette::named("high-contrast");
  auto console = tcod::new_console(1, 1);
  console->tiles[0] = {'#', {255, 255, 255, 255}, {0, 0, 100, 255}};
  for (const bool exact : {true, false}) {
    SCOPED_TRACE(exact);
    KeptFrames shown{exact};
    PalettedFrontend{shown, palette}.present(*console);
    const Color expected = exact ? palette.bg({0, 0, 100}) : Color{0, 0, 100};
    EXPECT_EQ(text(rgb(shown.last.bg)), text(expected));
  }
}

}  // namespace
