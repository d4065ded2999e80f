/*
 * Makes the player raise one of three attributes on gaining a level. ev_keydown changes the
 * player's Level directly and only then passes the key on to AskUserEventHandler; until a valid
 * letter comes, keys are answered with a message and clicks are ignored.
 */
#include "level_up_screen.hpp"

#include <string>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "panels.hpp"

HandlerPtr level_up_screen(const std::shared_ptr<Engine>& engine) {
  return std::make_shared<LevelUpEventHandler>(engine);
}

void LevelUpEventHandler::on_render(TCOD_Console& console) {
  // Drawn first, so that the panel lies on top.
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const int x = panel_x(player);
  draw_panel(console, x, 0, 35, 8, TITLE);
  print_line(console, x + 1, 1, "Congratulations! You level up!");
  print_line(console, x + 1, 2, "Select an attribute to increase.");
  // The numbers are the values before the increase. The order of these lines must match the cases
  // in ev_keydown.
  print_line(console, x + 1, 4, "a) Constitution (+20 HP, from " + std::to_string(player.fighter.max_hp) + ")");
  print_line(console, x + 1, 5, "b) Strength (+1 attack, from " + std::to_string(player.fighter.power()) + ")");
  print_line(console, x + 1, 6, "c) Agility (+1 defense, from " + std::to_string(player.fighter.defense()) + ")");
}

ActionOrHandler LevelUpEventHandler::ev_keydown(const Event& event) {
  Level& level = engine->player->level;
  switch (letter_index(event.key)) {
    case 0: level.increase_max_hp(); break;
    case 1: level.increase_power(); break;
    case 2: level.increase_defense(); break;
    default:
      // The choice cannot be skipped: every other key, Escape included, asks again.
      engine->message_log.add_message("Invalid entry.", color::invalid);
      // Returning here keeps the key from the base handler.
      return {};
  }
  return AskUserEventHandler::ev_keydown(event);
}

// A click could close the screen without a choice; the level-up must be taken.
ActionOrHandler LevelUpEventHandler::ev_mousebuttondown(const Event&) { return {}; }
