/*
 * Lets the base handler draw first, then lays a panel over it, reading the player's figures anew
 * on each render.
 */
#include "character_screen.hpp"

#include <string>

#include "engine.hpp"
#include "entity.hpp"
#include "panels.hpp"

void CharacterScreenEventHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const int x = panel_x(player);
  const int y = 0;
  const std::string title = TITLE;
  // Seven rows hold the five lines at y + 1 to y + 5 plus one row above and below; the
  // 21-character title makes the width 25.
  draw_panel(console, x, y, static_cast<int>(title.size()) + 4, 7, title);
  print_line(console, x + 1, y + 1, "Level: " + std::to_string(player.level.current_level));
  print_line(console, x + 1, y + 2, "XP: " + std::to_string(player.level.current_xp));
  print_line(console, x + 1, y + 3, "XP for next Level: " + std::to_string(player.level.experience_to_next_level()));
  print_line(console, x + 1, y + 4, "Attack: " + std::to_string(player.fighter.power()));
  print_line(console, x + 1, y + 5, "Defense: " + std::to_string(player.fighter.defense()));
}
