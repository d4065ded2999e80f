#pragma once
// The character's level, experience and fighting figures, over the game.
#include "ask_user_screen.hpp"

class CharacterScreenEventHandler : public AskUserEventHandler {
 public:
  static constexpr const char* TITLE = "Character Information";
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
};
