#include "console_pixels.hpp"

#include <SDL2/SDL_pixels.h>

#include <algorithm>
#include <cstring>

ConsolePixels::ConsolePixels(const TCOD_Tileset& tileset)
    : tile_width_{tileset.tile_width}, tile_height_{tileset.tile_height} {
  character_map_.assign(tileset.character_map, tileset.character_map + tileset.character_map_length);
  tiles_.resize(static_cast<std::size_t>(std::max(0, tileset.tiles_count)));
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const TCOD_ColorRGBA* first = tileset.pixels + i * tileset.tile_length;
    const TCOD_ColorRGBA* last = first + tileset.tile_length;
    // A tile that covers nothing (the space, and every code point the sheet leaves blank) is
    // just its background: most cells of every screen.
    if (std::all_of(first, last, [](const TCOD_ColorRGBA& pixel) { return pixel.a == 0; })) continue;
    // A font's glyphs are white shapes: only their coverage matters, and blending one takes
    // no more than a multiply a channel.
    const bool white = std::all_of(first, last, [](const TCOD_ColorRGBA& pixel) {
      return pixel.a == 0 || (pixel.r == 255 && pixel.g == 255 && pixel.b == 255);
    });
    Tile& tile = tiles_[i];
    tile.coverage = white ? Coverage::white : Coverage::coloured;
    if (white) {
      for (const TCOD_ColorRGBA* pixel = first; pixel != last; ++pixel) tile.alpha.push_back(pixel->a);
    } else {
      tile.pixels.assign(first, last);
    }
  }
}

const ConsolePixels::Tile* ConsolePixels::tile_for(int codepoint) const {
  if (codepoint < 0 || codepoint >= static_cast<int>(character_map_.size())) return nullptr;
  const int index = character_map_[static_cast<std::size_t>(codepoint)];
  if (index < 0 || index >= static_cast<int>(tiles_.size())) return nullptr;
  const Tile& tile = tiles_[static_cast<std::size_t>(index)];
  return tile.coverage == Coverage::none ? nullptr : &tile;
}

namespace {
inline std::uint32_t packed(const SDL_PixelFormat& format, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r << format.Rshift) | (g << format.Gshift) | (b << format.Bshift) | format.Amask;
}
// The tile's pixel tinted by the foreground and blended over the background by the tile's alpha
// times the foreground's, rounded once.
inline std::uint32_t blended(const TCOD_ColorRGBA& tile, const TCOD_ColorRGBA& fg, const TCOD_ColorRGBA& bg,
                             const SDL_PixelFormat& format) {
  const std::uint64_t alpha = tile.a * fg.a;  // out of 255 * 255
  const auto channel = [&](std::uint64_t tile_part, std::uint64_t fg_part, std::uint64_t bg_part) {
    constexpr std::uint64_t whole = 255ull * 255 * 255;
    return static_cast<std::uint32_t>((tile_part * fg_part * alpha + bg_part * 255 * (255 * 255 - alpha) + whole / 2) /
                                      whole);
  };
  return packed(format, channel(tile.r, fg.r, bg.r), channel(tile.g, fg.g, bg.g), channel(tile.b, fg.b, bg.b));
}
}  // namespace

// A white glyph: the foreground colour blended over the background by the glyph's coverage
// times the foreground's alpha, rounded once (what the general rule gives for such a tile).
void ConsolePixels::draw_white(const std::uint8_t* alpha, const TCOD_ColorRGBA& fg, const TCOD_ColorRGBA& bg,
                               std::uint32_t* origin, int pitch_pixels, const SDL_PixelFormat& format) const {
  for (int y = 0; y < tile_height_; ++y) {
    std::uint32_t* row = origin + y * pitch_pixels;
    for (int x = 0; x < tile_width_; ++x, ++alpha) {
      constexpr std::uint32_t whole = 255 * 255;
      const std::uint32_t cover = *alpha * std::uint32_t{fg.a};  // out of 255 * 255
      const auto channel = [&](std::uint32_t fg_part, std::uint32_t bg_part) {
        return (fg_part * cover + bg_part * (whole - cover) + whole / 2) / whole;
      };
      row[x] = packed(format, channel(fg.r, bg.r), channel(fg.g, bg.g), channel(fg.b, bg.b));
    }
  }
}

void ConsolePixels::draw_cell(const TCOD_ConsoleTile& cell, std::uint32_t* origin, int pitch_pixels,
                              const SDL_PixelFormat& format) const {
  const Tile* tile = tile_for(cell.ch);
  if (!tile || cell.fg.a == 0) {
    const std::uint32_t background = packed(format, cell.bg.r, cell.bg.g, cell.bg.b);
    for (int y = 0; y < tile_height_; ++y) std::fill_n(origin + y * pitch_pixels, tile_width_, background);
    return;
  }
  if (tile->coverage == Coverage::white) {
    return draw_white(tile->alpha.data(), cell.fg, cell.bg, origin, pitch_pixels, format);
  }
  const TCOD_ColorRGBA* glyph = tile->pixels.data();
  for (int y = 0; y < tile_height_; ++y) {
    std::uint32_t* row = origin + y * pitch_pixels;
    for (int x = 0; x < tile_width_; ++x, ++glyph) row[x] = blended(*glyph, cell.fg, cell.bg, format);
  }
}

void ConsolePixels::draw(const TCOD_Console& console, void* pixels, int pitch, const SDL_PixelFormat& format) const {
  const int pitch_pixels = pitch / 4;
  auto* const first = static_cast<std::uint32_t*>(pixels);
  for (int y = 0; y < console.h; ++y) {
    for (int x = 0; x < console.w; ++x) {
      draw_cell(console.tiles[y * console.w + x], first + y * tile_height_ * pitch_pixels + x * tile_width_,
                pitch_pixels, format);
    }
  }
}

bool same_cell(const TCOD_ConsoleTile& a, const TCOD_ConsoleTile& b) {
  return a.ch == b.ch && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 && std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}

namespace {
std::size_t cell_hash(const TCOD_ConsoleTile& cell) {
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  std::memcpy(&fg, &cell.fg, sizeof fg);
  std::memcpy(&bg, &cell.bg, sizeof bg);
  std::uint64_t h = static_cast<std::uint32_t>(cell.ch) * 0x9e3779b97f4a7c15ull;
  h ^= (static_cast<std::uint64_t>(fg) << 32 | bg) * 0xc2b2ae3d27d4eb4full;
  return static_cast<std::size_t>(h ^ (h >> 29));
}
}  // namespace

// The pixels' room is kept whole, so that the cells a run has looked up stay where they are.
void ConsolePixels::empty_cache(const SDL_PixelFormat& format) {
  cache_.assign(cache_slots, CachedCell{});
  cached_pixels_.clear();
  cached_pixels_.reserve(cache_limit * static_cast<std::size_t>(tile_width_) * tile_height_);
  cached_count_ = 0;
  cached_format_ = format.format;
  last_ = nullptr;
}

const std::uint32_t* ConsolePixels::cached(const TCOD_ConsoleTile& cell, const SDL_PixelFormat& format) {
  // Cells beside one another are often the same (a wall, a floor, a blank stretch).
  if (last_ && cached_format_ == format.format && same_cell(last_->cell, cell))
    return cached_pixels_.data() + last_->first;
  if (cache_.empty() || cached_format_ != format.format || cached_count_ >= cache_limit) empty_cache(format);
  const std::size_t area = static_cast<std::size_t>(tile_width_) * tile_height_;
  for (std::size_t slot = cell_hash(cell) % cache_slots;; slot = (slot + 1) % cache_slots) {
    CachedCell& entry = cache_[slot];
    last_ = &entry;
    if (entry.used && same_cell(entry.cell, cell)) return cached_pixels_.data() + entry.first;
    if (entry.used) continue;
    entry = {cell, static_cast<std::uint32_t>(cached_pixels_.size()), true};
    ++cached_count_;
    cached_pixels_.resize(cached_pixels_.size() + area);
    std::uint32_t* pixels = cached_pixels_.data() + entry.first;
    draw_cell(cell, pixels, tile_width_, format);
    return pixels;
  }
}

namespace {
// Rows of a cell are a few dozen bytes: copied in pieces of a size known here, which the compiler
// copies inline, where a call to memcpy would cost more than the copy.
inline void copy_pixels(const std::uint32_t* from, std::uint32_t* to, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) std::memcpy(to + i, from + i, 4 * sizeof(std::uint32_t));
  switch (count - i) {
    case 3: to[i + 2] = from[i + 2]; [[fallthrough]];
    case 2: to[i + 1] = from[i + 1]; [[fallthrough]];
    case 1: to[i] = from[i]; break;
    default: break;
  }
}
}  // namespace

// At scale 1, cell by cell: each cell's kept pixels are read in one stretch, which the processor
// sees coming, where a row of every cell in turn jumps about the kept cells (a frame where every
// cell changed measured a sixth faster so).
void ConsolePixels::copy_cells(std::uint32_t* origin, int pitch_pixels, int count) const {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t* source = sources_[static_cast<std::size_t>(i)];
    std::uint32_t* to = origin + static_cast<std::ptrdiff_t>(i) * tile_width_;
    for (int y = 0; y < tile_height_; ++y)
      copy_pixels(source + static_cast<std::ptrdiff_t>(y) * tile_width_,
                  to + static_cast<std::ptrdiff_t>(y) * pitch_pixels, tile_width_);
  }
}

// At larger scales, row by row across the run, so that the window's memory is written in long runs
// of pixels.
void ConsolePixels::draw_scaled(const TCOD_ConsoleTile* cells, int count, std::uint32_t* origin, int pitch_pixels,
                                int scale, const SDL_PixelFormat& format) {
  sources_.clear();
  if (cached_count_ + static_cast<std::size_t>(count) > cache_limit) empty_cache(format);
  for (int i = 0; i < count; ++i) sources_.push_back(cached(cells[i], format));
  const int width = tile_width_ * scale;
  if (scale == 1) return copy_cells(origin, pitch_pixels, count);
  for (int y = 0; y < tile_height_; ++y) {
    std::uint32_t* row = origin + static_cast<std::ptrdiff_t>(y) * scale * pitch_pixels;
    const std::size_t offset = static_cast<std::size_t>(y) * tile_width_;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t* source = sources_[static_cast<std::size_t>(i)] + offset;
      std::uint32_t* to = row + i * width;
      if (scale == 1) {
        copy_pixels(source, to, tile_width_);
      } else {
        for (int x = 0; x < tile_width_; ++x) std::fill_n(to + x * scale, scale, source[x]);
      }
    }
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(row + copy * pitch_pixels, row, static_cast<std::size_t>(width) * count * sizeof(std::uint32_t));
  }
}
