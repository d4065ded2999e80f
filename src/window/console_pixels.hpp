#pragma once
// The console drawn into pixels by the processor, for the window's software drawing path: the
// whole console at scale 1, or one cell at a whole-number scale.
//
// A cell's pixels depend only on its glyph and two colours, and a screen holds few such
// triples: each is blended once and kept, so that drawing a cell again is a copy of its pixels
// repeated to the scale, as fast as the memory takes it.
//
// The pixel rules are libtcod's: the background colour, then the glyph's tile tinted by the
// foreground and blended over it by the tile's alpha times the foreground's.
#include <libtcod/console.h>
#include <libtcod/tileset.h>

#include <cstdint>
#include <vector>

struct SDL_PixelFormat;

// Whether two cells show the same: the same glyph in the same colours.
bool same_cell(const TCOD_ConsoleTile& a, const TCOD_ConsoleTile& b);

class ConsolePixels {
 public:
  // Reads the tile sheet once; it may be changed or freed afterwards.
  explicit ConsolePixels(const TCOD_Tileset& tileset);

  int tile_width() const { return tile_width_; }
  int tile_height() const { return tile_height_; }

  // Draws `console` into 32-bit pixels laid out as `format` says (one of SDL's 32-bit RGB
  // formats), `pitch` bytes a row; the area must be the console's size in tiles.
  void draw(const TCOD_Console& console, void* pixels, int pitch, const SDL_PixelFormat& format) const;

  // Draws `count` cells of a row side by side, the first's top left pixel at `origin`, each of
  // their pixels `scale` × `scale` pixels, in `format` (as above); `pitch_pixels` is the row
  // length in pixels.
  void draw_scaled(const TCOD_ConsoleTile* cells, int count, std::uint32_t* origin, int pitch_pixels, int scale,
                   const SDL_PixelFormat& format);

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

  // The pixels of the cells drawn so far, by glyph and colours, in one pixel format. Emptied
  // when it holds too many (a screen fading through colours), so it stays small.
  struct CachedCell {
    TCOD_ConsoleTile cell{};
    std::uint32_t first = 0;  // where its pixels start in `cached_pixels_`
    bool used = false;
  };
  static constexpr std::size_t cache_slots = 16384;
  static constexpr std::size_t cache_limit = cache_slots / 2;
  const std::uint32_t* cached(const TCOD_ConsoleTile& cell, const SDL_PixelFormat& format);
  void copy_cells(std::uint32_t* origin, int pitch_pixels, int count) const;
  void empty_cache(const SDL_PixelFormat& format);

  int tile_width_ = 0;
  int tile_height_ = 0;
  std::vector<CachedCell> cache_;
  std::vector<std::uint32_t> cached_pixels_;
  std::size_t cached_count_ = 0;
  const CachedCell* last_ = nullptr;  // the cell drawn last
  std::vector<const std::uint32_t*> sources_;
  std::uint32_t cached_format_ = 0;
  std::vector<int> character_map_;  // code point to tile, -1 where the sheet has none
  std::vector<Tile> tiles_;
};
