#pragma once
// The title menu, a new game, and loading the saved one.
#include <memory>
#include <string>

#include "input_handlers.hpp"

class Engine;
class Random;

std::shared_ptr<Engine> new_game(Random& rng);
// Throws FileNotFound when there is no such file, another failure when it cannot be loaded.
std::shared_ptr<Engine> load_game(const std::string& filename, Random& rng);

class MainMenu : public BaseEventHandler {
 public:
  explicit MainMenu(Random& rng) : rng_{rng} {}
  void on_render(TCOD_Console& console) override;
  ActionOrHandler ev_keydown(const Event& event) override;

 private:
  Random& rng_;  // handed to every game the menu starts or loads
};
