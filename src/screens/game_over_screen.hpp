#pragma once
// The screen of a dead character: the game can only be left.
#include "event_handler.hpp"

class GameOverEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  // Deletes the save file if there is one, then ends the program without saving.
  void on_quit();
  ActionOrHandler ev_quit(const Event& event) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::game_over; }
};
