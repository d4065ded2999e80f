#pragma once
// The options screen: the player's choices of how the game is shown and played (the palette, the
// walk's pace, the window's drawing, the keys), each put in force as it is chosen. What the
// options are and how a choice is made and kept is the program's to say, through OptionChoices:
// only it knows the window, the frame's palette and the settings file.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen.hpp"

// One option: its name and its choices as the screen shows them, and the one in force.
struct Option {
  std::string name;
  std::vector<std::string> choices;
  std::size_t chosen = 0;
  bool operator==(const Option&) const = default;
};

// What the options screen offers and does, handed to it from above.
class OptionChoices {
 public:
  virtual ~OptionChoices() = default;
  // The options there are, each with its choice in force.
  virtual std::vector<Option> options() const = 0;
  // Puts choice `choice` of option `option` (indices into options()) in force at once and keeps it
  // for the next start. Returns what the player must be told (a choice that could not be kept),
  // or nothing.
  virtual std::optional<std::string> choose(std::size_t option, std::size_t choice) = 0;
};

// The choices the options screens are given: the program's, once it has set them; until then
// (a test's game, a replay, which must change nothing) none at all.
std::shared_ptr<OptionChoices> option_choices();
void use_option_choices(std::shared_ptr<OptionChoices> choices);

// The options over the screen it was opened from, which it draws beneath and goes back to.
// Up and Down pick an option; Left and Right (or Return and Space, forward) change it; Escape
// leaves. A note a choice gave is shown in a popup over the screen.
class OptionsScreen : public BaseEventHandler {
 public:
  static constexpr const char* TITLE = "Options";

  OptionsScreen(HandlerPtr parent, std::shared_ptr<OptionChoices> choices)
      : parent_{std::move(parent)}, choices_{std::move(choices)} {}

  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  // Opened in a game, it belongs to that game: a close saves it.
  Engine* game() const override { return parent_ ? parent_->game() : nullptr; }

  std::size_t cursor() const { return cursor_; }

 private:
  ActionOrHandler change(int step);

  HandlerPtr parent_;
  std::shared_ptr<OptionChoices> choices_;
  std::size_t cursor_ = 0;
};
