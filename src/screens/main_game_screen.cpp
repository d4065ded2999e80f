/*
 * Turns key commands and clicks on the map into an action for the player or the screen to show
 * next. Keys are not read here: the event must already carry its command, and one without a
 * command does nothing. Walks, from a key or a click, go through start_walk, which asks for a
 * refusal before it opens the walk's screen. Quitting leaves by exception instead of a return
 * value.
 */
#include "main_game_screen.hpp"

#include "character_screen.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "help_screen.hpp"
#include "history_viewer.hpp"
#include "inventory_screens.hpp"
#include "look_screen.hpp"
#include "options_screen.hpp"
#include "walk_screen.hpp"

HandlerPtr main_screen(const std::shared_ptr<Engine>& engine) { return std::make_shared<MainGameEventHandler>(engine); }

namespace {
// The walk's screen, or, when it cannot start, the map again with the reason in the log.
HandlerPtr start_walk(const std::shared_ptr<Engine>& engine, Walk walk) {
  // A value here means the walk is refused; its message may be empty, and then the map returns
  // with nothing logged.
  if (const std::optional<WalkStop> refused = walk_refusal(walk, knowledge_of(*engine), walk_words())) {
    if (!refused->message.empty()) engine->message_log.add_message(refused->message, color::impossible);
    return main_screen(engine);
  }
  return std::make_shared<WalkHandler>(engine, walk);
}
}  // namespace

ActionOrHandler MainGameEventHandler::ev_keydown(const Event& event) {
  Actor& player = *engine->player;
  // '>' is Shift+'.': the key table gives a binding that needs Shift first, so it is not taken
  // for the '.' wait key.
  const std::optional<Command> command = event.command;
  if (!command) return {};
  switch (*command) {
    case Command::descend: return std::make_unique<TakeStairsAction>(player);
    case Command::explore: return start_walk(engine, {WalkKind::explore});
    case Command::travel_down: return start_walk(engine, {WalkKind::travel_down});
    case Command::wait: return std::make_unique<WaitAction>(player);
    case Command::quit: throw SaveAndQuit{};
    case Command::history: return std::make_shared<HistoryViewer>(engine);
    case Command::pick_up: return std::make_unique<PickupAction>(player);
    case Command::use: return std::make_shared<InventoryActivateHandler>(engine);
    case Command::drop: return std::make_shared<InventoryDropHandler>(engine);
    case Command::character: return std::make_shared<CharacterScreenEventHandler>(engine);
    case Command::look: return std::make_shared<LookHandler>(engine);
    case Command::help: return std::make_shared<HelpScreen>(engine);
    // The new map screen is the parent that the options draw beneath them and that Escape returns
    // to.
    case Command::options: return std::make_shared<OptionsScreen>(main_screen(engine), option_choices());
    default: break;
  }
  // Commands without a case of their own are read as steps; a step of 0, 0 is no move and must not
  // become a bump.
  const auto [dx, dy] = info(*command).step;
  if (dx == 0 && dy == 0) return {};
  return std::make_unique<BumpAction>(player, dx, dy);
}

ActionOrHandler MainGameEventHandler::ev_mousebuttondown(const Event& event) {
  const GameMap& map = *engine->game_map;
  // The bounds test comes before explored(), so a click outside the map never looks up a cell.
  if (event.button != 1 || !map.in_bounds(event.tile_x, event.tile_y) || !map.explored(event.tile_x, event.tile_y))
    return {};
  return start_walk(engine, {WalkKind::travel_to, {event.tile_x, event.tile_y}});
}
