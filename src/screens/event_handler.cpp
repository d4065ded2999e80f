#include "event_handler.hpp"

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "render_functions.hpp"

HandlerPtr EventHandler::handle_events(const Event& event) {
  ActionOrHandler result = dispatch(event);
  if (auto* next = std::get_if<HandlerPtr>(&result); next && *next) return *next;
  std::unique_ptr<Action> action;
  if (auto* chosen = std::get_if<std::unique_ptr<Action>>(&result)) action = std::move(*chosen);
  if (!handle_action(std::move(action))) return self();
  // A turn passed: death outranks a level-up, which outranks going back to the map.
  if (!engine->player->is_alive()) return game_over_screen(engine);
  if (engine->player->level.requires_level_up()) return level_up_screen(engine);
  return main_screen(engine);
}

bool EventHandler::handle_action(std::unique_ptr<Action> action) {
  if (!action) return false;
  try {
    action->perform();
  } catch (const Impossible& refusal) {
    // A refused action costs no turn; the player is told why.
    engine->message_log.add_message(refusal.what(), color::impossible);
    return false;
  }
  engine->handle_enemy_turns();
  engine->update_fov();
  return true;
}

ActionOrHandler EventHandler::ev_mousemotion(const Event& event) {
  if (engine->game_map->in_bounds(event.tile_x, event.tile_y)) engine->mouse_location = {event.tile_x, event.tile_y};
  return {};
}

// The main loop saves the game on the way out.
ActionOrHandler EventHandler::ev_quit(const Event&) { throw ExitRequest{}; }

void EventHandler::on_render(TCOD_Console& console) {
  engine->render(console);
  render_status_panel(console, *engine);
}
