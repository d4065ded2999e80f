#pragma once
// The title menu, and what its choices ask of the program that shows it.
#include <memory>
#include <optional>

#include "screen.hpp"

// The games the title menu's choices start: the program's to make, since they come from its
// disk, its seeds and its recorder.
class TitleChoices {
 public:
  virtual ~TitleChoices() = default;
  // A new game, which replaces the saved one.
  virtual std::shared_ptr<Engine> start_new_game() = 0;
  // The saved game. Throws FileNotFound when there is none, another failure when it cannot be
  // loaded.
  virtual std::shared_ptr<Engine> load_last_game() = 0;
  // The game load_last_game gave is played on: the screen it goes on at.
  virtual HandlerPtr continue_game(std::shared_ptr<Engine> engine) = 0;
  // Whether a recording could rebuild a save that is lost or does not load (velkaran --recover).
  virtual bool save_rebuildable() const = 0;
};

class MainMenu : public BaseEventHandler {
 public:
  explicit MainMenu(std::shared_ptr<TitleChoices> choices) : choices_{std::move(choices)} {}
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;
  std::optional<KeyScreen> key_screen() const override { return KeyScreen::title; }

 private:
  HandlerPtr continue_last_game();
  std::string rebuild_hint() const;

  std::shared_ptr<TitleChoices> choices_;
};
