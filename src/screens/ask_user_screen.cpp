#include "ask_user_screen.hpp"

namespace {
// A modifier pressed on its own is the start of a combination, not an answer.
bool is_modifier(Key key) {
  switch (key) {
    case Key::left_shift:
    case Key::right_shift:
    case Key::left_ctrl:
    case Key::right_ctrl:
    case Key::left_alt:
    case Key::right_alt: return true;
    default: return false;
  }
}
}  // namespace

ActionOrHandler AskUserEventHandler::ev_keydown(const Event& event) {
  if (is_modifier(event.key)) return {};
  return on_exit();
}

ActionOrHandler AskUserEventHandler::ev_mousebuttondown(const Event&) { return on_exit(); }

ActionOrHandler AskUserEventHandler::on_exit() { return main_screen(engine); }
