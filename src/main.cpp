// Start-up: tile sheet, title menu, window, root console; then the loop decides the rest.
#include <libtcod/console.h>

#include <exception>
#include <iostream>
#include <memory>

#include "exceptions.hpp"
#include "main_loop.hpp"
#include "random.hpp"
#include "sdl_window.hpp"
#include "setup_game.hpp"

namespace {
constexpr int screen_width = 80;
constexpr int screen_height = 50;
}  // namespace

int main() {
  try {
    // Declared in this order so that they are destroyed the other way round: the window
    // closes only after the loop's exit policy has saved, and the tile sheet outlives it.
    const tcod::TilesetPtr tileset = load_tile_sheet("res/font.png", 32, 8);
    Random rng = Random::from_entropy();
    const HandlerPtr menu = std::make_shared<MainMenu>(rng);
    SdlWindow window{*tileset, screen_width, screen_height, "Velkaran Alpha"};
    const tcod::ConsolePtr root = tcod::new_console(screen_width, screen_height);
    return run_main_loop(window, *root, menu, std::cout, std::cerr);
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    return 1;
  }
}
