#include "help_screen.hpp"

#include <string>
#include <vector>

#include "panels.hpp"

void HelpScreen::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  std::vector<CommandInfo> listed;
  for (const CommandInfo& command : commands())
    if (is_listed(command)) listed.push_back(command);
  const int width = console.w - 10;
  const int height = static_cast<int>(listed.size()) + 4;
  const int x = 5;
  const int y = 2;
  draw_panel(console, x, y, width, height, TITLE);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    std::string keys;
    for (const BoundKey& key : key_bindings().keys_of(listed[i].command)) {
      if (!keys.empty()) keys += ", ";
      keys += key_name(key);
    }
    if (keys.empty()) keys = "(none)";
    const int row = y + 1 + static_cast<int>(i);
    print_line(console, x + 2, row, listed[i].described);
    print_line(console, x + 30, row, keys);
  }
  print_line(console, x + 2, y + height - 2, "Press any key to close this list.");
}

// Whatever key it was, the player has read enough.
ActionOrHandler HelpScreen::ev_keydown(const Event&) { return main_screen(engine); }
