/*
 * Draws the status panel and holds the text functions that pass strings through printable_text
 * before libtcod sees them. render_status_panel reads the engine's state and hands each part its
 * place: the names on row 44, the bar on row 45, the level on row 47. The helpers draw straight
 * into the console and keep no state between calls.
 */
#include "render_functions.hpp"

#include <libtcod/console_printing.h>

#include <cctype>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "text.hpp"
#include "tile_types.hpp"

namespace {
constexpr int bar_row = 45;
constexpr int bar_glyph = 1;  // has no glyph in the tile sheet: the cell shows its background only

void print_plain(TCOD_Console& console, int x, int y, const std::string& text, const TCOD_ColorRGB* fg) {
  print_text(console, x, y, text, fg, nullptr, TCOD_BKGND_NONE, TCOD_LEFT);
}

// Sets glyph and background but leaves the foreground alone; a width beyond the console is cut at
// its right edge.
void fill_bar(TCOD_Console& console, int width, const TCOD_ColorRGB& background) {
  for (int x = 0; x < width && x < console.w; ++x) {
    TCOD_ConsoleTile& cell = console.at(x, bar_row);
    cell.ch = bar_glyph;
    cell.bg = {background.r, background.g, background.b, 255};
  }
}

}  // namespace

void print_text(TCOD_Console& console, int x, int y, std::string_view text, const TCOD_ColorRGB* fg,
                const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag, TCOD_alignment_t alignment) {
  tcod::print(console, x, y, printable_text(text), fg, bg, flag, alignment);
}

void print_text_rect(TCOD_Console& console, int x, int y, int width, int height, std::string_view text,
                     const TCOD_ColorRGB* fg, const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag,
                     TCOD_alignment_t alignment) {
  tcod::print_rect(console, x, y, width, height, printable_text(text), fg, bg, flag, alignment);
}

void print_titled_frame(TCOD_Console& console, int x, int y, int width, int height, std::string_view title,
                        const TCOD_ColorRGB* fg, const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag, bool clear) {
  tcod::print_frame(console, x, y, width, height, printable_text(title), fg, bg, flag, clear);
}

std::string get_names_at_location(int x, int y, const GameMap& game_map) {
  // Bounds are tested before visibility, which needs a valid cell. A cell out of sight gives no
  // names, even if something stands there.
  if (!game_map.in_bounds(x, y) || !game_map.visible(x, y)) return "";
  std::string names;
  for (const auto& entity : game_map.entities) {
    if (entity->x != x || entity->y != y) continue;
    if (!names.empty()) names += ", ";
    names += entity->name;
  }
  // What lies on the stairs hides them on the map: the names say they are there.
  if (!names.empty() && game_map.tiles(x, y) == tile_types::down_stairs) names += ", down stairs";
  // The joined list is capitalized as one string, not name by name.
  return capitalize(std::move(names));
}

void render_bar(TCOD_Console& console, int current_value, int maximum_value, int total_width) {
  // A loaded game guarantees a positive maximum; never divide by zero on a bad one regardless.
  const int bar_width =
      maximum_value > 0 ? static_cast<int>(static_cast<double>(current_value) / maximum_value * total_width) : 0;
  // The order matters: the empty colour covers the full width, the filled part goes over its left
  // end, and the text comes last because fill_bar overwrites glyphs. The width is rounded down: 15
  // of 30 on 20 cells fills 10, while 1 of 30 gives 0.67 and fills none.
  fill_bar(console, total_width, color::bar_empty);
  if (bar_width > 0) fill_bar(console, bar_width, color::bar_filled);
  const std::string text = "HP: " + std::to_string(current_value) + "/" + std::to_string(maximum_value);
  // Printed without a background of its own, so the bar's two colours stay visible behind the
  // figures.
  print_plain(console, 1, bar_row, text, &color::bar_text);
}

void render_dungeon_level(TCOD_Console& console, int dungeon_level, std::pair<int, int> location) {
  print_plain(console, location.first, location.second, "Dungeon level: " + std::to_string(dungeon_level), nullptr);
}

void render_names_at_mouse_location(TCOD_Console& console, int x, int y, const Engine& engine) {
  const auto [mouse_x, mouse_y] = engine.mouse_location;
  // The mouse position may lie off the map or on an unseen cell; the names are then empty and
  // nothing is printed.
  const std::string names = get_names_at_location(mouse_x, mouse_y, *engine.game_map);
  if (!names.empty()) print_plain(console, x, y, names, nullptr);
}

void render_status_panel(TCOD_Console& console, const Engine& engine) {
  // The bar takes columns 0 to 19, so the names starting at column 21 stay clear of its width.
  render_bar(console, engine.player->fighter.hp(), engine.player->fighter.max_hp, 20);
  render_dungeon_level(console, engine.game_world->current_floor, {0, 47});
  render_names_at_mouse_location(console, 21, 44, engine);
}
