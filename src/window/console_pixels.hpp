#pragma once
// The console drawn into pixels by the processor, every cell every frame, for the window's
// software drawing path.
//
// libtcod's own processor renderer redraws only the cells that changed, one SDL fill and one
// modulated, blended glyph copy per cell: cheap when little changed, but a new screen costs
// fifteen times a frame where nothing did. Drawing every cell from a table of glyph coverage
// makes every frame cost the same, about what a few SDL calls cost, whatever changed.
//
// The pixel rules are libtcod's: the background colour, then the glyph's tile tinted by the
// foreground and blended over it by the tile's alpha times the foreground's.
#include <libtcod/console.h>
#include <libtcod/tileset.h>

#include <cstdint>
#include <vector>

struct SDL_PixelFormat;

class ConsolePixels {
 public:
  // Reads the tile sheet once; it may be changed or freed afterwards.
  explicit ConsolePixels(const TCOD_Tileset& tileset);

  int tile_width() const { return tile_width_; }
  int tile_height() const { return tile_height_; }

  // Draws `console` into 32-bit pixels laid out as `format` says (one of SDL's 32-bit RGB
  // formats), `pitch` bytes a row; the area must be the console's size in tiles.
  void draw(const TCOD_Console& console, void* pixels, int pitch, const SDL_PixelFormat& format) const;

 private:
  enum class Coverage : std::uint8_t { none, white, coloured };
  struct Tile {
    Coverage coverage = Coverage::none;
    std::vector<std::uint8_t> alpha;     // white tiles (every glyph of a font): their coverage
    std::vector<TCOD_ColorRGBA> pixels;  // coloured tiles: the whole tile
  };

  const Tile* tile_for(int codepoint) const;
  void draw_white(const std::uint8_t* alpha, const TCOD_ColorRGBA& fg, const TCOD_ColorRGBA& bg, std::uint32_t* origin,
                  int pitch_pixels, const SDL_PixelFormat& format) const;
  void draw_cell(const TCOD_ConsoleTile& cell, std::uint32_t* origin, int pitch_pixels,
                 const SDL_PixelFormat& format) const;

  int tile_width_ = 0;
  int tile_height_ = 0;
  std::vector<int> character_map_;  // code point to tile, -1 where the sheet has none
  std::vector<Tile> tiles_;
};
