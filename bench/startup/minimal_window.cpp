// The least a libtcod program does to show the game's window: load the same tile sheet, open the
// same 80 x 50 window and present one frame (a line of text, so that it is not black); then wait
// for the window to be closed.
#include <SDL2/SDL.h>
#include <libtcod/console.h>
#include <libtcod/console_printing.h>
#include <libtcod/context.h>
#include <libtcod/context_init.h>
#include <libtcod/tileset.h>

#include <cstdio>

int main() {
  const tcod::TilesetPtr tileset{TCOD_tileset_load("res/font.png", 32, 8, 256, TCOD_CHARMAP_TCOD)};
  if (!tileset) {
    std::fprintf(stderr, "%s\n", TCOD_get_error());
    return 1;
  }
  TCOD_ContextParams params{};
  params.tcod_version = TCOD_COMPILEDVERSION;
  params.columns = 80;
  params.rows = 50;
  params.tileset = tileset.get();
  params.vsync = true;
  params.window_title = "Velkaran Alpha";
  const tcod::ContextPtr context = tcod::new_context(params);
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  static constexpr TCOD_ColorRGB white{255, 255, 255};
  tcod::print(*console, 40, 21, "Velkaran", &white, nullptr, TCOD_BKGND_NONE, TCOD_CENTER);
  context->present(*console);
  for (SDL_Event event; SDL_WaitEvent(&event);) {
    if (event.type == SDL_QUIT) break;
  }
  return 0;
}
