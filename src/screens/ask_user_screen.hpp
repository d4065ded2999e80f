#pragma once
// The base of the modal screens over the game.
#include "event_handler.hpp"

// Base of the modal screens: any key but a lone modifier, and any click, closes them.
class AskUserEventHandler : public EventHandler {
 public:
  using EventHandler::EventHandler;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
  virtual ActionOrHandler on_exit();
};
