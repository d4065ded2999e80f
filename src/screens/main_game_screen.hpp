#pragma once
// The map, where the player moves, fights and opens every other screen of the game.
#include "event_handler.hpp"

class MainGameEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::main_game; }
  // A left click on an explored cell of the map travels there (WalkHandler, walk_screen.hpp).
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
};
