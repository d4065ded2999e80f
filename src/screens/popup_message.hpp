#pragma once
// A modal message over another screen.
#include <libtcod/console.h>

#include <string>
#include <utility>

#include "screen.hpp"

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
