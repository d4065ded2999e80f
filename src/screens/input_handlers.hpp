#pragma once
// Every screen of the program: the protocol they follow, and the key tables.
#include <libtcod/console.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "actions.hpp"
#include "event.hpp"
#include "key_bindings.hpp"
#include "player_knowledge.hpp"
#include "walk.hpp"

class BaseEventHandler;
class Engine;
class Item;

using HandlerPtr = std::shared_ptr<BaseEventHandler>;
// What an event operation returns: nothing, an action to perform, or the next screen.
using ActionOrHandler = std::variant<std::monostate, std::unique_ptr<Action>, HandlerPtr>;

// The protocol every screen follows. A screen draws the whole console and turns each event
// into the screen that is current afterwards.
class BaseEventHandler : public std::enable_shared_from_this<BaseEventHandler> {
 public:
  virtual ~BaseEventHandler() = default;

  virtual HandlerPtr handle_events(const Event& event);
  virtual void on_render(TCOD_Console& console) = 0;
  virtual ActionOrHandler ev_quit(const Event& event);  // raises the exit request
  ActionOrHandler dispatch(const Event& event);

  virtual ActionOrHandler ev_keydown(const Event&) { return {}; }
  virtual ActionOrHandler ev_keyup(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousemotion(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousebuttondown(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousebuttonup(const Event&) { return {}; }
  virtual ActionOrHandler ev_mousewheel(const Event&) { return {}; }
  virtual ActionOrHandler ev_textinput(const Event&) { return {}; }
  virtual ActionOrHandler ev_windowevent(const Event&) { return {}; }
  virtual ActionOrHandler ev_other(const Event&) { return {}; }

  // Names the handler in failure reports.
  virtual std::string description() const;
  // The game this screen belongs to, or nothing (the title menu and its popups).
  virtual Engine* game() const { return nullptr; }
  // The screen whose commands this one reads from the key table; nothing for a screen that
  // reads the keys themselves (a letter of a list), or takes any key.
  virtual std::optional<KeyScreen> key_screen() const { return std::nullopt; }
  // The event with the command its key gives here in `keys`, when it is a key press that has
  // none yet: the main loop hands every key press on so.
  Event with_command(const Event& event, const KeyBindings& keys) const;

  HandlerPtr self() { return shared_from_this(); }
};

// A modal message drawn over its parent's dimmed screen; any key returns to the parent.
class PopupMessage : public BaseEventHandler {
 public:
  PopupMessage(HandlerPtr parent_handler, std::string text)
      : parent{std::move(parent_handler)}, text{std::move(text)} {}

  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  // A popup over a game belongs to that game.
  Engine* game() const override { return parent ? parent->game() : nullptr; }

  HandlerPtr parent;
  std::string text;
};

// The default key tables; the main loop reads the keys in force from key_bindings().
extern const std::map<Key, std::pair<int, int>> MOVE_KEYS;
extern const std::set<Key> WAIT_KEYS;
extern const std::set<Key> CONFIRM_KEYS;
extern const std::map<Key, int> CURSOR_Y_KEYS;

// Base of every screen that belongs to a running game. Performs actions and picks the screen
// that follows a turn.
class EventHandler : public BaseEventHandler {
 public:
  explicit EventHandler(std::shared_ptr<Engine> engine) : engine{std::move(engine)} {}

  HandlerPtr handle_events(const Event& event) override;
  // Performs the action; true when a turn passed.
  bool handle_action(std::unique_ptr<Action> action);
  ActionOrHandler ev_mousemotion(const Event& event) override;
  ActionOrHandler ev_quit(const Event& event) override;
  void on_render(TCOD_Console& console) override;
  Engine* game() const override { return engine.get(); }

  std::shared_ptr<Engine> engine;
};

class MainGameEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::main_game; }
  // A left click on an explored cell of the map travels there (WalkHandler, below).
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
};

class GameOverEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  // Deletes the save file if there is one, then ends the program without saving.
  void on_quit();
  ActionOrHandler ev_quit(const Event& event) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::game_over; }
};

// Base of the modal screens: any key but a lone modifier, and any click, closes them.
class AskUserEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
  virtual ActionOrHandler on_exit();
};

class CharacterScreenEventHandler : public AskUserEventHandler {
 public:
  static constexpr const char* TITLE = "Character Information";
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
};

class LevelUpEventHandler : public AskUserEventHandler {
 public:
  static constexpr const char* TITLE = "Level Up";
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
};

class InventoryEventHandler : public AskUserEventHandler {
 public:
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  virtual ActionOrHandler on_item_selected(Item& item) = 0;
  virtual const char* title() const { return "<missing title>"; }
};

class InventoryActivateHandler : public InventoryEventHandler {
 public:
  static constexpr const char* TITLE = "Select an item to use";
  using InventoryEventHandler::InventoryEventHandler;
  ActionOrHandler on_item_selected(Item& item) override;
  const char* title() const override { return TITLE; }
};

class InventoryDropHandler : public InventoryEventHandler {
 public:
  static constexpr const char* TITLE = "Select an item to drop";
  using InventoryEventHandler::InventoryEventHandler;
  ActionOrHandler on_item_selected(Item& item) override;
  const char* title() const override { return TITLE; }
};

// The map cursor: picks one tile with the keys or the mouse. The cursor is the engine's
// mouse_location, placed on the player when the screen opens.
class SelectIndexHandler : public AskUserEventHandler {
 public:
  explicit SelectIndexHandler(std::shared_ptr<Engine> engine);
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::map_cursor; }
  virtual ActionOrHandler on_index_selected(int x, int y) = 0;
};

class LookHandler : public SelectIndexHandler {
 public:
  using SelectIndexHandler::SelectIndexHandler;
  ActionOrHandler on_index_selected(int x, int y) override;
};

class SingleRangedAttackHandler : public SelectIndexHandler {
 public:
  SingleRangedAttackHandler(std::shared_ptr<Engine> engine, TargetCallback callback)
      : SelectIndexHandler{std::move(engine)}, callback{std::move(callback)} {}
  ActionOrHandler on_index_selected(int x, int y) override;

  TargetCallback callback;
};

class AreaRangedAttackHandler : public SelectIndexHandler {
 public:
  AreaRangedAttackHandler(std::shared_ptr<Engine> engine, int radius, TargetCallback callback)
      : SelectIndexHandler{std::move(engine)}, radius{radius}, callback{std::move(callback)} {}
  void on_render(TCOD_Console& console) override;
  ActionOrHandler on_index_selected(int x, int y) override;

  int radius;
  TargetCallback callback;
};

// Scrolls through every message of the game in a framed window.
class HistoryViewer : public EventHandler {
 public:
  explicit HistoryViewer(std::shared_ptr<Engine> engine);
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::history; }

  int log_length;
  int cursor;
};

// The keys in force, command by command, over the game; any key closes it.
class HelpScreen : public EventHandler {
 public:
  static constexpr const char* TITLE = "Keys";
  using EventHandler::EventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
};

// The screen of a walk in progress (explore, travel to the way down, a click's travel): the
// main screen, on which each tick of the walk's pace takes one ordinary step (a turn, the enemy
// phase, a new field of view) and any key or click ends the walk without being acted on.
class WalkHandler : public EventHandler {
 public:
  // The pause between two steps: short, but long enough to see each step drawn.
  static constexpr std::chrono::milliseconds pace{50};

  WalkHandler(std::shared_ptr<Engine> engine, Walk walk);
  HandlerPtr handle_events(const Event& event) override;

 private:
  HandlerPtr step();
  HandlerPtr stop(const WalkStop& why);

  Walk walk_;
  PlayerKnowledge before_;  // what the player knew before the next step
};

// The walk's screen, or, when it cannot start, the main screen with the reason in the log.
HandlerPtr start_walk(const std::shared_ptr<Engine>& engine, Walk walk);
// The walks' words for the keys in force.
WalkWords walk_words();
