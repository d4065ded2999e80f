// Start-up: the command line; then tile sheet, title menu, window, root console; then the loop
// decides the rest, and the window's size and fullscreen state are kept for the next run. In a
// terminal (asked for, or where there is no display but a terminal) the terminal takes the
// window's place, with no tile sheet and no window settings.
#include <libtcod/console.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "exceptions.hpp"
#include "game_lock.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "sdl_window.hpp"
#include "settings.hpp"
#include "setup_game.hpp"
#include "terminal_frontend.hpp"

namespace {
constexpr int screen_width = 80;
constexpr int screen_height = 50;

bool plays_in_terminal(const CommandLine& command) {
  return command.terminal || no_display_but_a_terminal(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                                       ::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);
}
}  // namespace

int main(int argc, char** argv) {
  const CommandLine command = parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  if (command.request != CommandLine::Request::play) return answer(command, std::cout, std::cerr);
  try {
    const GameLock one_game_here{save_filename};  // held until the game has saved and the window has gone
    if (plays_in_terminal(command)) {
      Random rng = Random::from_entropy();
      const HandlerPtr menu = std::make_shared<MainMenu>(rng);
      const tcod::ConsolePtr root = tcod::new_console(screen_width, screen_height);
      return play_in_terminal([&](Frontend& terminal, std::ostream& out,
                                  std::ostream& err) { return run_main_loop(terminal, *root, menu, out, err); },
                              std::cout, std::cerr);
    }
    // Declared in this order so that they are destroyed the other way round: the window
    // closes only after the loop's exit policy has saved, and the tile sheet outlives it.
    const tcod::TilesetPtr tileset = load_tile_sheet("res/font.png", 32, 8);
    Random rng = Random::from_entropy();
    const HandlerPtr menu = std::make_shared<MainMenu>(rng);
    WindowSettingsFile settings{settings_filename, command.fullscreen, std::cerr};
    SdlWindow window{*tileset,
                     screen_width,
                     screen_height,
                     "Velkaran Alpha",
                     [&](int fitting) { return settings.opening(fitting); },
                     settings.renderer(command.renderer)};
    const tcod::ConsolePtr root = tcod::new_console(screen_width, screen_height);
    const int status = run_main_loop(window, *root, menu, std::cout, std::cerr);
    settings.keep(window.settings(), std::cerr);
    return status;
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    return 1;
  }
}
