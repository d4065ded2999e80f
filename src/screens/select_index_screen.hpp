#pragma once
// The map cursor: the base of the screens that pick a tile.
#include <memory>

#include "ask_user_screen.hpp"

// The map cursor: picks one tile with the keys or the mouse. The cursor is the engine's
// mouse_location, placed on the player when the screen opens.
class SelectIndexHandler : public AskUserEventHandler {
 public:
  explicit SelectIndexHandler(std::shared_ptr<Engine> engine);
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  ActionOrHandler ev_mousebuttondown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::map_cursor; }
  virtual ActionOrHandler on_index_selected(int x, int y) = 0;
};
