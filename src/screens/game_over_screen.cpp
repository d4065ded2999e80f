#include "game_over_screen.hpp"

#include "engine.hpp"
#include "exceptions.hpp"
#include "save_file.hpp"

HandlerPtr game_over_screen(const std::shared_ptr<Engine>& engine) {
  return std::make_shared<GameOverEventHandler>(engine);
}

void GameOverEventHandler::on_quit() {
  // A dead character's save must not be loadable again. If it cannot be removed, the failure is
  // reported and the game stays on this screen rather than quitting with the save left behind.
  engine->provided().remove_save(save_filename);
  throw QuitWithoutSaving{};
}

ActionOrHandler GameOverEventHandler::ev_quit(const Event&) {
  on_quit();
  return {};
}

ActionOrHandler GameOverEventHandler::ev_keydown(const Event& event) {
  if (event.command == Command::game_over_quit) on_quit();
  return {};
}
