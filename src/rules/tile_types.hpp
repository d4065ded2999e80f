#pragma once
// Tile records and the tile kinds of a floor.
#include <libtcod/console.h>

#include <array>

// One drawn cell, laid out exactly like a libtcod console cell (code point, RGBA foreground,
// RGBA background; alpha always 255), so a row of them is written into a console as one block.
using graphic_dt = TCOD_ConsoleTile;

struct tile_dt {
  bool walkable;     // an actor may stand here
  bool transparent;  // sight passes through
  graphic_dt dark;   // remembered but out of view
  graphic_dt light;  // in view
  bool operator==(const tile_dt&) const = default;
};

// A graphic as (code point, foreground RGB, background RGB).
struct TileGraphic {
  int ch;
  std::array<unsigned char, 3> fg;
  std::array<unsigned char, 3> bg;
};

struct NewTileArgs {
  bool walkable;
  bool transparent;
  TileGraphic dark;
  TileGraphic light;
};

constexpr graphic_dt make_graphic(const TileGraphic& g) {
  return graphic_dt{g.ch, {g.fg[0], g.fg[1], g.fg[2], 255}, {g.bg[0], g.bg[1], g.bg[2], 255}};
}

// Builds a tile from named arguments: new_tile({.walkable = ..., .transparent = ..., .dark = ..., .light = ...}).
constexpr tile_dt new_tile(const NewTileArgs& args) {
  return tile_dt{args.walkable, args.transparent, make_graphic(args.dark), make_graphic(args.light)};
}

namespace tile_types {
// Drawn for tiles never seen.
inline constexpr graphic_dt SHROUD = make_graphic({' ', {255, 255, 255}, {0, 0, 0}});

inline constexpr tile_dt floor = new_tile({
    .walkable = true,
    .transparent = true,
    .dark = {' ', {255, 255, 255}, {50, 50, 150}},
    .light = {' ', {255, 255, 255}, {200, 180, 50}},
});
inline constexpr tile_dt wall = new_tile({
    .walkable = false,
    .transparent = false,
    .dark = {' ', {255, 255, 255}, {0, 0, 100}},
    .light = {' ', {255, 255, 255}, {130, 110, 50}},
});
inline constexpr tile_dt down_stairs = new_tile({
    .walkable = true,
    .transparent = true,
    .dark = {'>', {0, 0, 100}, {50, 50, 150}},
    .light = {'>', {255, 255, 255}, {200, 180, 50}},
});

// Every kind a floor can hold.
inline constexpr std::array<const tile_dt*, 3> kinds{&floor, &wall, &down_stairs};
}  // namespace tile_types
