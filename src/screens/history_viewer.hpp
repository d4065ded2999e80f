#pragma once
// The message history.
#include <memory>

#include "event_handler.hpp"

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
