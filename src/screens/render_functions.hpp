#pragma once
// The status panel below the map: health bar, dungeon level, names under the cursor.
#include <libtcod/console.h>

#include <string>
#include <string_view>
#include <utility>

class Engine;
class GameMap;

std::string get_names_at_location(int x, int y, const GameMap& game_map);
void render_bar(TCOD_Console& console, int current_value, int maximum_value, int total_width);
void render_dungeon_level(TCOD_Console& console, int dungeon_level, std::pair<int, int> location);
void render_names_at_mouse_location(TCOD_Console& console, int x, int y, const Engine& engine);
// The three together, where the game screen shows them below the map.
void render_status_panel(TCOD_Console& console, const Engine& engine);

// Every text the screens draw goes through these three, which hand libtcod only printable
// UTF-8 (see printable_text): a name, a message or a failure report read from outside can
// then never make drawing fail.
void print_text(TCOD_Console& console, int x, int y, std::string_view text, const TCOD_ColorRGB* fg,
                const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag, TCOD_alignment_t alignment);
void print_text_rect(TCOD_Console& console, int x, int y, int width, int height, std::string_view text,
                     const TCOD_ColorRGB* fg, const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag,
                     TCOD_alignment_t alignment);
void print_titled_frame(TCOD_Console& console, int x, int y, int width, int height, std::string_view title,
                        const TCOD_ColorRGB* fg, const TCOD_ColorRGB* bg, TCOD_bkgnd_flag_t flag, bool clear);
