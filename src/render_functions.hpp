#pragma once
// The status panel below the map: health bar, dungeon level, names under the cursor.
#include <libtcod/console.h>

#include <string>
#include <utility>

class Engine;
class GameMap;

std::string get_names_at_location(int x, int y, const GameMap& game_map);
void render_bar(TCOD_Console& console, int current_value, int maximum_value, int total_width);
void render_dungeon_level(TCOD_Console& console, int dungeon_level, std::pair<int, int> location);
void render_names_at_mouse_location(TCOD_Console& console, int x, int y, const Engine& engine);
