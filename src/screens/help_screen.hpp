#pragma once
// The keys in force.
#include "event_handler.hpp"

// The keys in force, command by command, over the game; any key closes it.
class HelpScreen : public EventHandler {
 public:
  static constexpr const char* TITLE = "Keys";
  using EventHandler::EventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
};
