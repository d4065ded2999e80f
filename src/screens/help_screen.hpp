#pragma once
// The keys in force: of the game's screens over the game, of the title menu over the title.
#include "event_handler.hpp"

// The keys in force, command by command, over the game; any key closes it.
class HelpScreen : public EventHandler {
 public:
  static constexpr const char* TITLE = "Keys";
  using EventHandler::EventHandler;
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
};

// The title menu's keys in force, over the title menu; any key goes back to it.
class TitleHelpScreen : public BaseEventHandler {
 public:
  static constexpr const char* TITLE = "Keys";
  explicit TitleHelpScreen(HandlerPtr title) : title_{std::move(title)} {}
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;

 private:
  HandlerPtr title_;
};
