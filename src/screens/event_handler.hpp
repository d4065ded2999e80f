#pragma once
// The base of every screen that belongs to a running game, and the screens a turn can end on.
#include <libtcod/console.h>

#include <memory>
#include <utility>

#include "screen.hpp"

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

// The screens every game screen may go back or on to. Each is made in its own screen's file, so
// a screen that returns to one needs only this header, not the other screen's.
HandlerPtr main_screen(const std::shared_ptr<Engine>& engine);       // main_game_screen.cpp
HandlerPtr game_over_screen(const std::shared_ptr<Engine>& engine);  // game_over_screen.cpp
HandlerPtr level_up_screen(const std::shared_ptr<Engine>& engine);   // level_up_screen.cpp
