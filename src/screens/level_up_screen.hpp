#pragma once
// The choice of the attribute a new level raises.
#include "ask_user_screen.hpp"

class LevelUpEventHandler : public AskUserEventHandler {
 public:
  static constexpr const char* TITLE = "Level Up";
  using AskUserEventHandler::AskUserEventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
};
