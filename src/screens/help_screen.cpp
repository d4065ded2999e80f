#include "help_screen.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "panels.hpp"

namespace {
// The keys of a command as the list shows them.
std::string keys_shown(Command command) {
  std::string keys;
  for (const BoundKey& key : key_bindings().keys_of(command)) {
    if (!keys.empty()) keys += ", ";
    keys += key_name(key);
  }
  return keys.empty() ? "(none)" : keys;
}

// The commands with their keys in a panel from (5, 2) across the console.
void draw_key_list(TCOD_Console& console, const std::vector<CommandInfo>& listed) {
  const int width = console.w - 10;
  const int height = static_cast<int>(listed.size()) + 4;
  const int x = 5;
  const int y = 2;
  // The keys in one column, clear of the longest description.
  std::size_t longest = 0;
  for (const CommandInfo& command : listed) longest = std::max(longest, std::string_view{command.described}.size());
  const int keys_x = x + std::max(30, static_cast<int>(longest) + 4);
  draw_panel(console, x, y, width, height, HelpScreen::TITLE);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const int row = y + 1 + static_cast<int>(i);
    print_line(console, x + 2, row, listed[i].described);
    print_line(console, keys_x, row, keys_shown(listed[i].command));
  }
  print_line(console, x + 2, y + height - 2, "Press any key to close this list.");
}
}  // namespace

void HelpScreen::on_render(TCOD_Console& console) {
  EventHandler::on_render(console);
  std::vector<CommandInfo> listed;
  for (const CommandInfo& command : commands())
    if (is_listed(command)) listed.push_back(command);
  draw_key_list(console, listed);
}

// Whatever key it was, the player has read enough.
ActionOrHandler HelpScreen::ev_keydown(const Event&) { return main_screen(engine); }

void TitleHelpScreen::on_render(TCOD_Console& console) {
  title_->on_render(console);
  std::vector<CommandInfo> listed;
  for (const CommandInfo& command : commands())
    if (std::find(command.screens.begin(), command.screens.end(), KeyScreen::title) != command.screens.end())
      listed.push_back(command);
  draw_key_list(console, listed);
}

ActionOrHandler TitleHelpScreen::ev_keydown(const Event&) { return title_; }
