/*
 * Lets the player pick a map tile by keyboard or mouse. Drawing and key handling share the
 * engine's mouse_location as the cursor. The confirm command or a click with button 1 on the map
 * passes coordinates to on_index_selected, which subclasses supply; other input goes to
 * AskUserEventHandler.
 */
#include "select_index_screen.hpp"

#include <algorithm>
#include <utility>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"

namespace {
bool has_modifier(const Event& event, Mods mod) { return (event.mods & mod) != 0; }
}  // namespace

SelectIndexHandler::SelectIndexHandler(std::shared_ptr<Engine> engine) : AskUserEventHandler{std::move(engine)} {
  // The parameter hides the member and has been moved from, hence this->engine.
  const Actor& player = *this->engine->player;
  this->engine->mouse_location = {player.x, player.y};
}

void SelectIndexHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const auto [x, y] = engine->mouse_location;
  if (x < 0 || y < 0 || x >= console.w || y >= console.h) return;
  TCOD_ConsoleTile& cell = console.at(x, y);
  // Only the colours change, so the cell keeps its glyph.
  cell.bg = {color::white.r, color::white.g, color::white.b, 255};
  cell.fg = {color::black.r, color::black.g, color::black.b, 255};
}

ActionOrHandler SelectIndexHandler::ev_keydown(const Event& event) {
  const std::optional<Command> command = event.command;
  if (command == Command::confirm)
    return on_index_selected(engine->mouse_location.first, engine->mouse_location.second);
  // No command counts as a {0, 0} step and reaches the base handler.
  if (const auto [dx, dy] = command ? info(*command).step : std::pair{0, 0}; dx != 0 || dy != 0) {
    // Holding modifiers moves the cursor further: they multiply together.
    int multiplier = 1;
    // Shift with Ctrl gives 5 * 10 = 50 tiles per press.
    if (has_modifier(event, mod_shift)) multiplier *= 5;
    if (has_modifier(event, mod_ctrl)) multiplier *= 10;
    if (has_modifier(event, mod_alt)) multiplier *= 20;
    const GameMap& map = *engine->game_map;
    // Bound by reference, so the assignments below move the shared cursor itself.
    auto& [x, y] = engine->mouse_location;
    // Each axis stops at the edge by itself, so a diagonal slides along a border.
    x = std::clamp(x + dx * multiplier, 0, map.width - 1);
    y = std::clamp(y + dy * multiplier, 0, map.height - 1);
    return {};
  }
  return AskUserEventHandler::ev_keydown(event);
}

ActionOrHandler SelectIndexHandler::ev_mousebuttondown(const Event& event) {
  // Uses the click's own tile, not mouse_location.
  if (engine->game_map->in_bounds(event.tile_x, event.tile_y) && event.button == 1)
    return on_index_selected(event.tile_x, event.tile_y);
  return AskUserEventHandler::ev_mousebuttondown(event);
}
