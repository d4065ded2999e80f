#include "input_handlers.hpp"

#include <cxxabi.h>
#include <libtcod/console_drawing.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "render_functions.hpp"
#include "save_file.hpp"

// ============================================================================================
// The handler protocol, the key tables and the popup message.
// ============================================================================================

const std::map<Key, std::pair<int, int>> MOVE_KEYS{
    // Arrows and the navigation block.
    {Key::up, {0, -1}},
    {Key::down, {0, 1}},
    {Key::left, {-1, 0}},
    {Key::right, {1, 0}},
    {Key::home, {-1, -1}},
    {Key::end, {-1, 1}},
    {Key::page_up, {1, -1}},
    {Key::page_down, {1, 1}},
    // The numeric keypad, laid out like the directions it stands for.
    {Key::keypad_1, {-1, 1}},
    {Key::keypad_2, {0, 1}},
    {Key::keypad_3, {1, 1}},
    {Key::keypad_4, {-1, 0}},
    {Key::keypad_6, {1, 0}},
    {Key::keypad_7, {-1, -1}},
    {Key::keypad_8, {0, -1}},
    {Key::keypad_9, {1, -1}},
    // Letters under the right hand, for keyboards without a keypad.
    {Key::h, {-1, 0}},
    {Key::j, {0, 1}},
    {Key::k, {0, -1}},
    {Key::l, {1, 0}},
    {Key::y, {-1, -1}},
    {Key::u, {1, -1}},
    {Key::b, {-1, 1}},
    {Key::n, {1, 1}},
};

const std::set<Key> WAIT_KEYS{Key::period, Key::keypad_5, Key::clear};

const std::set<Key> CONFIRM_KEYS{Key::return_key, Key::keypad_enter};

const std::map<Key, int> CURSOR_Y_KEYS{
    {Key::up, -1},
    {Key::down, 1},
    {Key::page_up, -10},
    {Key::page_down, 10},
};

namespace {
std::string demangled_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free};
  return status == 0 && name ? std::string{name.get()} : std::string{type.name()};
}

// Keeps the glyph and alpha, darkens both colours to an eighth so the popup stands out.
void dim_console(TCOD_Console& console) {
  auto dim = [](auto& rgba) {
    rgba.r /= 8;
    rgba.g /= 8;
    rgba.b /= 8;
  };
  for (TCOD_ConsoleTile& tile : console) {
    dim(tile.fg);
    dim(tile.bg);
  }
}
}  // namespace

HandlerPtr BaseEventHandler::handle_events(const Event& event) {
  ActionOrHandler result = dispatch(event);
  if (auto* next = std::get_if<HandlerPtr>(&result); next && *next) return *next;
  if (std::holds_alternative<std::unique_ptr<Action>>(result)) {
    // Only the screens of a running game have an engine to perform actions with.
    throw std::runtime_error(description() + " can not handle actions.");
  }
  return self();
}

ActionOrHandler BaseEventHandler::ev_quit(const Event&) { throw ExitRequest{}; }

ActionOrHandler BaseEventHandler::dispatch(const Event& event) {
  switch (event.type) {
    case EventType::quit: return ev_quit(event);
    case EventType::key_down: return ev_keydown(event);
    case EventType::key_up: return ev_keyup(event);
    case EventType::mouse_motion: return ev_mousemotion(event);
    case EventType::mouse_button_down: return ev_mousebuttondown(event);
    case EventType::mouse_button_up: return ev_mousebuttonup(event);
    case EventType::mouse_wheel: return ev_mousewheel(event);
    case EventType::text_input: return ev_textinput(event);
    case EventType::window: return ev_windowevent(event);
    case EventType::tick:  // only a walk acts on it
    case EventType::other: break;
  }
  return ev_other(event);
}

std::string BaseEventHandler::description() const { return demangled_name(typeid(*this)); }

Event BaseEventHandler::with_command(const Event& event, const KeyBindings& keys) const {
  if (event.type != EventType::key_down || event.command) return event;
  const std::optional<KeyScreen> screen = key_screen();
  if (!screen) return event;
  Event read = event;
  read.command = keys.command_for(*screen, event);
  return read;
}

void PopupMessage::on_render(TCOD_Console& console) {
  parent->on_render(console);
  dim_console(console);
  // libtcod starts a new line at each '\n', centred on the same column.
  print_text(console, console.w / 2, console.h / 2, text, &color::white, &color::black, TCOD_BKGND_SET, TCOD_CENTER);
}

// Any key at all closes the popup, a lone modifier included: there is nothing to choose here.
ActionOrHandler PopupMessage::ev_keydown(const Event&) { return parent; }

// ============================================================================================
// The game screens.
// ============================================================================================

namespace {
// Where the modal panels go: on the half of the screen the player is not on.
int panel_x(const Actor& player) { return player.x <= 30 ? 40 : 0; }

// A titled, cleared panel in white on black, as every menu draws it.
void draw_panel(TCOD_Console& console, int x, int y, int width, int height, const std::string& title) {
  static constexpr TCOD_ColorRGB frame_fg{255, 255, 255};
  static constexpr TCOD_ColorRGB frame_bg{0, 0, 0};
  print_titled_frame(console, x, y, width, height, title, &frame_fg, &frame_bg, TCOD_BKGND_SET, true);
}

// A line of a panel. Keeps the colours already in the cells and is not clipped to the panel:
// a name longer than the panel runs over its border rather than being cut.
void print_line(TCOD_Console& console, int x, int y, const std::string& text) {
  print_text(console, x, y, text, nullptr, nullptr, TCOD_BKGND_NONE, TCOD_LEFT);
}

bool has_modifier(const Event& event, Mods mod) { return (event.mods & mod) != 0; }

// A modifier pressed on its own is the start of a combination, not an answer.
bool is_modifier(Key key) {
  switch (key) {
    case Key::left_shift:
    case Key::right_shift:
    case Key::left_ctrl:
    case Key::right_ctrl:
    case Key::left_alt:
    case Key::right_alt: return true;
    default: return false;
  }
}

// The letter key's place in the alphabet, a being 0; -1 for every other key.
int letter_index(Key key) {
  const int index = static_cast<int>(key) - static_cast<int>(Key::a);
  return index >= 0 && index <= static_cast<int>(Key::z) - static_cast<int>(Key::a) ? index : -1;
}
}  // namespace

HandlerPtr EventHandler::handle_events(const Event& event) {
  ActionOrHandler result = dispatch(event);
  if (auto* next = std::get_if<HandlerPtr>(&result); next && *next) return *next;
  std::unique_ptr<Action> action;
  if (auto* chosen = std::get_if<std::unique_ptr<Action>>(&result)) action = std::move(*chosen);
  if (!handle_action(std::move(action))) return self();
  // A turn passed: death outranks a level-up, which outranks going back to the map.
  if (!engine->player->is_alive()) return std::make_shared<GameOverEventHandler>(engine);
  if (engine->player->level.requires_level_up()) return std::make_shared<LevelUpEventHandler>(engine);
  return std::make_shared<MainGameEventHandler>(engine);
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
    default: break;
  }
  const auto [dx, dy] = info(*command).step;
  if (dx == 0 && dy == 0) return {};
  return std::make_unique<BumpAction>(player, dx, dy);
}

ActionOrHandler MainGameEventHandler::ev_mousebuttondown(const Event& event) {
  const GameMap& map = *engine->game_map;
  if (event.button != 1 || !map.in_bounds(event.tile_x, event.tile_y) || !map.explored(event.tile_x, event.tile_y))
    return {};
  return start_walk(engine, {WalkKind::travel_to, {event.tile_x, event.tile_y}});
}

void GameOverEventHandler::on_quit() {
  // A dead character's save must not be loadable again. If it cannot be removed, the failure is
  // reported and the game stays on this screen rather than quitting with the save left behind.
  engine->provided().remove_save(save_filename);
  throw QuitWithoutSaving{};
}

ActionOrHandler GameOverEventHandler::ev_quit(const Event&) {
  on_quit();
  return {};
}

ActionOrHandler GameOverEventHandler::ev_keydown(const Event& event) {
  if (event.command == Command::game_over_quit) on_quit();
  return {};
}

ActionOrHandler AskUserEventHandler::ev_keydown(const Event& event) {
  if (is_modifier(event.key)) return {};
  return on_exit();
}

ActionOrHandler AskUserEventHandler::ev_mousebuttondown(const Event&) { return on_exit(); }

ActionOrHandler AskUserEventHandler::on_exit() { return std::make_shared<MainGameEventHandler>(engine); }

void CharacterScreenEventHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const int x = panel_x(player);
  const int y = 0;
  const std::string title = TITLE;
  draw_panel(console, x, y, static_cast<int>(title.size()) + 4, 7, title);
  print_line(console, x + 1, y + 1, "Level: " + std::to_string(player.level.current_level));
  print_line(console, x + 1, y + 2, "XP: " + std::to_string(player.level.current_xp));
  print_line(console, x + 1, y + 3, "XP for next Level: " + std::to_string(player.level.experience_to_next_level()));
  print_line(console, x + 1, y + 4, "Attack: " + std::to_string(player.fighter.power()));
  print_line(console, x + 1, y + 5, "Defense: " + std::to_string(player.fighter.defense()));
}

void LevelUpEventHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const int x = panel_x(player);
  draw_panel(console, x, 0, 35, 8, TITLE);
  print_line(console, x + 1, 1, "Congratulations! You level up!");
  print_line(console, x + 1, 2, "Select an attribute to increase.");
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
      return {};
  }
  return AskUserEventHandler::ev_keydown(event);
}

// A click could close the screen without a choice; the level-up must be taken.
ActionOrHandler LevelUpEventHandler::ev_mousebuttondown(const Event&) { return {}; }

void InventoryEventHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const Actor& player = *engine->player;
  const auto& items = player.inventory.items;
  const int x = panel_x(player);
  const int y = 0;
  const std::string title_text = title();
  const int height = std::max(static_cast<int>(items.size()) + 2, 3);
  draw_panel(console, x, y, static_cast<int>(title_text.size()) + 4, height, title_text);
  if (items.empty()) {
    print_line(console, x + 1, y + 1, "(Empty)");
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& item = *items[i];
    std::string line = std::string{"("} + static_cast<char>('a' + i) + ") " + item.name;
    if (player.equipment.item_is_equipped(item)) line += " (E)";
    print_line(console, x + 1, y + static_cast<int>(i) + 1, line);
  }
}

ActionOrHandler InventoryEventHandler::ev_keydown(const Event& event) {
  // The 26 letters and the key after 'z' ('{'): an inventory never holds more than 26 items.
  const int index = event.key == Key::left_brace ? 26 : letter_index(event.key);
  if (index >= 0) {
    auto& items = engine->player->inventory.items;
    if (index >= static_cast<int>(items.size())) {
      engine->message_log.add_message("Invalid entry.", color::invalid);
      return {};
    }
    return on_item_selected(*items[static_cast<std::size_t>(index)]);
  }
  return AskUserEventHandler::ev_keydown(event);
}

namespace {
// An item's use as the screens go on with it: its action, or the cursor its target is chosen with.
ActionOrHandler item_use_screen(const std::shared_ptr<Engine>& engine, ItemUse use) {
  if (auto* action = std::get_if<std::unique_ptr<Action>>(&use)) return std::move(*action);
  TargetRequest& request = std::get<TargetRequest>(use);
  if (request.radius) return std::make_shared<AreaRangedAttackHandler>(engine, *request.radius, std::move(request.act));
  return std::make_shared<SingleRangedAttackHandler>(engine, std::move(request.act));
}
}  // namespace

ActionOrHandler InventoryActivateHandler::on_item_selected(Item& item) {
  Actor& player = *engine->player;
  if (item.consumable) return item_use_screen(engine, item.consumable->get_action(player));
  if (item.equippable) return std::make_unique<EquipAction>(player, item);
  return {};
}

ActionOrHandler InventoryDropHandler::on_item_selected(Item& item) {
  return std::make_unique<DropItem>(*engine->player, item);
}

SelectIndexHandler::SelectIndexHandler(std::shared_ptr<Engine> engine) : AskUserEventHandler{std::move(engine)} {
  const Actor& player = *this->engine->player;
  this->engine->mouse_location = {player.x, player.y};
}

void SelectIndexHandler::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  const auto [x, y] = engine->mouse_location;
  if (x < 0 || y < 0 || x >= console.w || y >= console.h) return;
  TCOD_ConsoleTile& cell = console.at(x, y);
  cell.bg = {color::white.r, color::white.g, color::white.b, 255};
  cell.fg = {color::black.r, color::black.g, color::black.b, 255};
}

ActionOrHandler SelectIndexHandler::ev_keydown(const Event& event) {
  const std::optional<Command> command = event.command;
  if (command == Command::confirm)
    return on_index_selected(engine->mouse_location.first, engine->mouse_location.second);
  if (const auto [dx, dy] = command ? info(*command).step : std::pair{0, 0}; dx != 0 || dy != 0) {
    // Holding modifiers moves the cursor further: they multiply together.
    int multiplier = 1;
    if (has_modifier(event, mod_shift)) multiplier *= 5;
    if (has_modifier(event, mod_ctrl)) multiplier *= 10;
    if (has_modifier(event, mod_alt)) multiplier *= 20;
    const GameMap& map = *engine->game_map;
    auto& [x, y] = engine->mouse_location;
    // Each axis stops at the edge by itself, so a diagonal slides along a border.
    x = std::clamp(x + dx * multiplier, 0, map.width - 1);
    y = std::clamp(y + dy * multiplier, 0, map.height - 1);
    return {};
  }
  return AskUserEventHandler::ev_keydown(event);
}

ActionOrHandler SelectIndexHandler::ev_mousebuttondown(const Event& event) {
  if (engine->game_map->in_bounds(event.tile_x, event.tile_y) && event.button == 1)
    return on_index_selected(event.tile_x, event.tile_y);
  return AskUserEventHandler::ev_mousebuttondown(event);
}

ActionOrHandler LookHandler::on_index_selected(int, int) { return std::make_shared<MainGameEventHandler>(engine); }

ActionOrHandler SingleRangedAttackHandler::on_index_selected(int x, int y) { return callback({x, y}); }

void AreaRangedAttackHandler::on_render(TCOD_Console& console) {
  SelectIndexHandler::on_render(console);
  const auto [x, y] = engine->mouse_location;
  // libtcod clips the frame to the console, so a cursor near the edge draws only what fits.
  static constexpr TCOD_ColorRGB frame_fg = color::red;
  tcod::check_throw_error(TCOD_console_draw_frame_rgb(&console, x - radius - 1, y - radius - 1, radius * radius,
                                                      radius * radius, nullptr, &frame_fg, nullptr, TCOD_BKGND_NONE,
                                                      false));
}

ActionOrHandler AreaRangedAttackHandler::on_index_selected(int x, int y) { return callback({x, y}); }

HistoryViewer::HistoryViewer(std::shared_ptr<Engine> engine)
    : EventHandler{std::move(engine)},
      log_length{static_cast<int>(this->engine->message_log.size())},
      cursor{log_length - 1} {}

void HistoryViewer::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  tcod::ConsolePtr log_console = tcod::new_console(console.w - 6, console.h - 6);
  TCOD_Console& log = *log_console;
  tcod::check_throw_error(
      TCOD_console_draw_frame_rgb(&log, 0, 0, log.w, log.h, nullptr, nullptr, nullptr, TCOD_BKGND_SET, true));
  print_text_rect(log, 0, 0, log.w, 1, "┤Message history├", nullptr, nullptr, TCOD_BKGND_SET, TCOD_CENTER);
  // The cursor's message is drawn on the bottom row, with the older ones above it.
  // With an empty log (a loaded save may have one) the keys still move the cursor to 0.
  const auto shown = static_cast<std::size_t>(std::max(cursor + 1, 0));
  engine->message_log.render_messages(log, 1, 1, log.w - 2, log.h - 2, shown);
  TCOD_console_blit(&log, 0, 0, log.w, log.h, &console, 3, 3, 1.0f, 1.0f);
}

ActionOrHandler HistoryViewer::ev_keydown(const Event& event) {
  const std::optional<Command> command = event.command;
  int adjust = 0;
  switch (command.value_or(Command::help)) {
    case Command::history_up: adjust = -1; break;
    case Command::history_down: adjust = 1; break;
    case Command::history_page_up: adjust = -10; break;
    case Command::history_page_down: adjust = 10; break;
    case Command::history_top: cursor = 0; return {};
    case Command::history_bottom: cursor = log_length - 1; return {};
    default: return std::make_shared<MainGameEventHandler>(engine);
  }
  // Stepping past either end wraps round to the other; a long step stops at the end.
  if (adjust < 0 && cursor == 0)
    cursor = log_length - 1;
  else if (adjust > 0 && cursor == log_length - 1)
    cursor = 0;
  else
    cursor = std::max(0, std::min(cursor + adjust, log_length - 1));
  return {};
}

void HelpScreen::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  std::vector<CommandInfo> listed;
  for (const CommandInfo& command : commands())
    if (is_listed(command)) listed.push_back(command);
  const int width = console.w - 10;
  const int height = static_cast<int>(listed.size()) + 4;
  const int x = 5;
  const int y = 2;
  draw_panel(console, x, y, width, height, TITLE);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    std::string keys;
    for (const BoundKey& key : key_bindings().keys_of(listed[i].command)) {
      if (!keys.empty()) keys += ", ";
      keys += key_name(key);
    }
    if (keys.empty()) keys = "(none)";
    const int row = y + 1 + static_cast<int>(i);
    print_line(console, x + 2, row, listed[i].described);
    print_line(console, x + 30, row, keys);
  }
  print_line(console, x + 2, y + height - 2, "Press any key to close this list.");
}

// Whatever key it was, the player has read enough.
ActionOrHandler HelpScreen::ev_keydown(const Event&) { return std::make_shared<MainGameEventHandler>(engine); }

// ============================================================================================
// The walks: explore, travel to the way down, a click's travel.
// ============================================================================================

namespace {
HandlerPtr main_screen(const std::shared_ptr<Engine>& engine) { return std::make_shared<MainGameEventHandler>(engine); }
}  // namespace

WalkWords walk_words() {
  const std::vector<BoundKey>& keys = key_bindings().keys_of(Command::travel_down);
  return {keys.empty() ? std::string{} : key_name(keys.front())};
}

HandlerPtr start_walk(const std::shared_ptr<Engine>& engine, Walk walk) {
  if (const std::optional<WalkStop> refused = walk_refusal(walk, knowledge_of(*engine), walk_words())) {
    if (!refused->message.empty()) engine->message_log.add_message(refused->message, color::impossible);
    return main_screen(engine);
  }
  return std::make_shared<WalkHandler>(engine, walk);
}

WalkHandler::WalkHandler(std::shared_ptr<Engine> engine, Walk walk)
    : EventHandler{std::move(engine)}, walk_{walk}, before_{knowledge_of(*this->engine)} {}

HandlerPtr WalkHandler::handle_events(const Event& event) {
  switch (event.type) {
    case EventType::tick: return step();
    // The player's own stop: the key or click is taken, and does nothing else.
    case EventType::key_down:
    case EventType::mouse_button_down: return main_screen(engine);
    default: return EventHandler::handle_events(event);
  }
}

HandlerPtr WalkHandler::step() {
  const std::vector<Cell> route = walk_route(walk_, before_);
  if (route.empty()) return main_screen(engine);
  Actor& player = *engine->player;
  const auto [x, y] = route.front();
  // A plain move, never an attack: a step the walk did not foresee is refused, and the refusal,
  // in the log, is why it stops.
  if (!handle_action(std::make_unique<MovementAction>(player, x - player.x, y - player.y))) return main_screen(engine);
  ++walk_.steps;
  if (!player.is_alive()) return std::make_shared<GameOverEventHandler>(engine);
  if (player.level.requires_level_up()) return std::make_shared<LevelUpEventHandler>(engine);
  PlayerKnowledge after = knowledge_of(*engine);
  const std::optional<WalkStop> why = walk_stop(walk_, before_, after, walk_words());
  before_ = std::move(after);
  return why ? stop(*why) : self();
}

HandlerPtr WalkHandler::stop(const WalkStop& why) {
  if (!why.message.empty()) engine->message_log.add_message(why.message);
  return main_screen(engine);
}
