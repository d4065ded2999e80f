// The console's colours in a terminal: exact where it takes direct colours, else the nearest
// it has.
#include <gtest/gtest.h>

#include <array>

#include "color.hpp"
#include "terminal_colors.hpp"

namespace {
int square(int x) { return x * x; }

// xterm's colour number `n` (16 to 255) as RGB.
std::array<int, 3> xterm_color(int n) {
  if (n >= 232) {
    const int grey = 8 + 10 * (n - 232);
    return {grey, grey, grey};
  }
  constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
  const int i = n - 16;
  return {levels[i / 36], levels[(i / 6) % 6], levels[i % 6]};
}

int distance_to(TCOD_ColorRGB c, int n) {
  const auto [r, g, b] = xterm_color(n);
  return square(c.r - r) + square(c.g - g) + square(c.b - b);
}

TEST(TerminalColors, TheNearestOf256IsNoFurtherThanAnyOtherStandardColour) {
  for (int r = 0; r < 256; r += 15) {
    for (int g = 0; g < 256; g += 15) {
      for (int b = 0; b < 256; b += 15) {
        const TCOD_ColorRGB c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
        const int chosen = nearest_of_256(c);
        ASSERT_GE(chosen, 16);
        ASSERT_LE(chosen, 255);
        int best = 16;
        for (int n = 17; n < 256; ++n)
          if (distance_to(c, n) < distance_to(c, best)) best = n;
        ASSERT_EQ(distance_to(c, chosen), distance_to(c, best)) << r << "," << g << "," << b;
      }
    }
  }
}

TEST(TerminalColors, PaletteColoursIn256) {
  struct Case {
    TCOD_ColorRGB color;
    int number;
  };
  for (const Case c : {Case{color::black, 16},
                       {color::white, 231},
                       {color::red, 196},
                       {color::impossible, 244},
                       {color::menu_title, 227},
                       {{0, 0, 100}, 17}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(nearest_of_256(c.color), c.number);
  }
}

TEST(TerminalColors, DirectColoursAreExactExceptTheIndexedOnes) {
  EXPECT_EQ(terminal_color({255, 255, 255}, ColorDepth::direct), 0xffffff);
  EXPECT_EQ(terminal_color({200, 180, 50}, ColorDepth::direct), 0xc8b432);
  EXPECT_EQ(terminal_color({1, 0, 0}, ColorDepth::direct), 0x010000);
  // Numbers below 256 are the terminal's indexed colours: black and the darkest blues move
  // one step of green away.
  EXPECT_EQ(terminal_color({0, 0, 0}, ColorDepth::direct), 0x000100);
  EXPECT_EQ(terminal_color({0, 0, 100}, ColorDepth::direct), 0x000164);
}

TEST(TerminalColors, EightAndSixteenColours) {
  struct Case {
    TCOD_ColorRGB color;
    int eight;
    int sixteen;
  };
  for (const Case c : {Case{color::black, 0, 0},
                       {color::white, 7, 15},
                       {color::red, 1, 9},
                       {color::health_recovered, 2, 10},
                       {{0, 0, 150}, 4, 4},
                       {{200, 180, 50}, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << int{c.color.r} << "," << int{c.color.g} << "," << int{c.color.b});
    EXPECT_EQ(terminal_color(c.color, ColorDepth::basic8), c.eight);
    EXPECT_EQ(terminal_color(c.color, ColorDepth::basic16), c.sixteen);
  }
}

TEST(TerminalColors, DepthAndTheDirectColourCompanion) {
  EXPECT_EQ(color_depth(false, 256), ColorDepth::none);
  EXPECT_EQ(color_depth(true, 2), ColorDepth::none);
  EXPECT_EQ(color_depth(true, 8), ColorDepth::basic8);
  EXPECT_EQ(color_depth(true, 88), ColorDepth::basic16);
  EXPECT_EQ(color_depth(true, 256), ColorDepth::palette256);
  EXPECT_EQ(color_depth(true, 0x1000000), ColorDepth::direct);

  EXPECT_TRUE(colorterm_says_direct("truecolor"));
  EXPECT_TRUE(colorterm_says_direct("24bit"));
  EXPECT_FALSE(colorterm_says_direct("yes"));
  EXPECT_FALSE(colorterm_says_direct(nullptr));

  EXPECT_EQ(direct_color_companion("xterm-256color"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("tmux-256color"), "tmux-direct");
  EXPECT_EQ(direct_color_companion("xterm-color"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("xterm"), "xterm-direct");
  EXPECT_EQ(direct_color_companion("-256color"), "-256color-direct");
}
}  // namespace
