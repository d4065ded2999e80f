/*
 * Draws the list of options over the parent screen and changes the one under the cursor. The
 * options are fetched from the shared OptionChoices at each drawing and key press, so a choice
 * just made shows at the next drawing without a copy kept here. Only the cursor is the screen's
 * own state. The choices in force live in one static pointer, which use_option_choices replaces
 * for screens opened later; an open screen keeps the object it was given.
 */
#include "options_screen.hpp"

#include <algorithm>
#include <utility>

#include "color.hpp"
#include "message_log.hpp"
#include "panels.hpp"
#include "popup_message.hpp"

namespace {
// Offers nothing, so that a screen opened where the program has set no choices changes nothing.
class NoOptions : public OptionChoices {
 public:
  std::vector<Option> options() const override { return {}; }
  std::optional<std::string> choose(std::size_t, std::size_t) override { return std::nullopt; }
};

std::shared_ptr<OptionChoices>& choices_in_force() {
  static std::shared_ptr<OptionChoices> choices = std::make_shared<NoOptions>();
  return choices;
}

constexpr int panel_width = 50;
constexpr int panel_top = 3;
constexpr int choice_column = 20;  // from the panel's left edge

void highlight_row(TCOD_Console& console, int x, int y, int width) {
  for (int column = x; column < x + width; ++column) {
    // Direct indexing, row times width plus column, so the whole stretch must lie inside the
    // console.
    TCOD_ConsoleTile& tile = console.tiles[y * console.w + column];
    tile.fg = {color::black.r, color::black.g, color::black.b, 255};
    tile.bg = {color::white.r, color::white.g, color::white.b, 255};
  }
}
}  // namespace

std::shared_ptr<OptionChoices> option_choices() { return choices_in_force(); }
void use_option_choices(std::shared_ptr<OptionChoices> choices) {
  // A null argument puts the empty set back, so option_choices() never returns null.
  choices_in_force() = choices ? std::move(choices) : std::make_shared<NoOptions>();
}

void OptionsScreen::on_render(TCOD_Console& console) {
  if (parent_) parent_->on_render(console);
  const std::vector<Option> options = choices_->options();
  const int rows = std::max(1, static_cast<int>(options.size()));
  const int x = (console.w - panel_width) / 2;
  // Six rows beyond the options hold the borders, spacing and two lines of help: with 4 options
  // the height is 10, options on rows 5 to 8, help on 10 and 11, border on 12.
  draw_panel(console, x, panel_top, panel_width, rows + 6, TITLE);
  if (options.empty()) print_line(console, x + 2, panel_top + 2, "Nothing to change here.");
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& option = options[i];
    const int row = panel_top + 2 + static_cast<int>(i);
    print_line(console, x + 2, row, option.name);
    // An index outside the choices shows as a question mark instead of reading past the list.
    const std::string shown = option.chosen < option.choices.size() ? option.choices[option.chosen] : "?";
    print_line(console, x + choice_column, row, "< " + shown + " >");
    // Comes after the texts, since it changes only colours; the width less 2 spares both side
    // borders.
    if (i == cursor_) highlight_row(console, x + 1, row, panel_width - 2);
  }
  print_line(console, x + 2, panel_top + rows + 3, "Up, Down: an option  Left, Right: change it");
  print_line(console, x + 2, panel_top + rows + 4, "Escape: back");
}

ActionOrHandler OptionsScreen::ev_keydown(const Event& event) {
  const std::size_t count = choices_->options().size();
  switch (event.key) {
    case Key::escape: return parent_;
    case Key::up:
    case Key::keypad_8:
      // Adding count first keeps the unsigned value from going below zero: from 0 of 4, (0 + 4 -
      // 1) % 4 is 3. With no options the remainder would divide by zero.
      if (count) cursor_ = (cursor_ + count - 1) % count;
      return {};
    case Key::down:
    case Key::keypad_2:
      if (count) cursor_ = (cursor_ + 1) % count;
      return {};
    case Key::left:
    case Key::keypad_4: return change(-1);
    case Key::right:
    case Key::keypad_6:
    case Key::return_key:
    case Key::keypad_enter:
    case Key::space: return change(+1);
    default: return {};
  }
}

// The next or the previous choice, round from the last to the first.
ActionOrHandler OptionsScreen::change(int step) {
  const std::vector<Option> options = choices_->options();
  // The list is fetched anew and may be shorter than the cursor expects; an empty choice list
  // would make the remainder below divide by zero.
  if (cursor_ >= options.size() || options[cursor_].choices.empty()) return {};
  const std::size_t count = options[cursor_].choices.size();
  const std::size_t chosen = options[cursor_].chosen;
  const std::size_t next = step > 0 ? (chosen + 1) % count : (chosen + count - 1) % count;
  const std::optional<std::string> note = choices_->choose(cursor_, next);
  if (!note) return {};
  std::string text;
  for (const std::string& line : MessageLog::wrap(*note, 76)) text += line + "\n";
  return std::make_shared<PopupMessage>(self(), text + "\nPress any key.");
}
