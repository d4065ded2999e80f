#include "history_viewer.hpp"

#include <libtcod/console_drawing.h>

#include <algorithm>

#include "engine.hpp"
#include "render_functions.hpp"

HistoryViewer::HistoryViewer(std::shared_ptr<Engine> engine)
    : EventHandler{std::move(engine)},
      log_length{static_cast<int>(this->engine->message_log.size())},
      cursor{log_length - 1} {}

void HistoryViewer::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  tcod::ConsolePtr log_console = tcod::new_console(console.w - 6, console.h - 6);
  TCOD_Console& log = *log_console;
  tcod::check_throw_error(
      TCOD_console_draw_frame_rgb(&log, 0, 0, log.w, log.h, nullptr, nullptr, nullptr, TCOD_BKGND_SET, true));
  print_text_rect(log, 0, 0, log.w, 1, "┤Message history├", nullptr, nullptr, TCOD_BKGND_SET, TCOD_CENTER);
  // The cursor's message is drawn on the bottom row, with the older ones above it.
  // With an empty log (a loaded save may have one) the keys still move the cursor to 0.
  const auto shown = static_cast<std::size_t>(std::max(cursor + 1, 0));
  engine->message_log.render_messages(log, 1, 1, log.w - 2, log.h - 2, shown);
  TCOD_console_blit(&log, 0, 0, log.w, log.h, &console, 3, 3, 1.0f, 1.0f);
}

ActionOrHandler HistoryViewer::ev_keydown(const Event& event) {
  const std::optional<Command> command = event.command;
  int adjust = 0;
  switch (command.value_or(Command::help)) {
    case Command::history_up: adjust = -1; break;
    case Command::history_down: adjust = 1; break;
    case Command::history_page_up: adjust = -10; break;
    case Command::history_page_down: adjust = 10; break;
    case Command::history_top: cursor = 0; return {};
    case Command::history_bottom: cursor = log_length - 1; return {};
    default: return main_screen(engine);
  }
  // Stepping past either end wraps round to the other; a long step stops at the end.
  if (adjust < 0 && cursor == 0)
    cursor = log_length - 1;
  else if (adjust > 0 && cursor == log_length - 1)
    cursor = 0;
  else
    cursor = std::max(0, std::min(cursor + adjust, log_length - 1));
  return {};
}
