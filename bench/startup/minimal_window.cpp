// The least a libtcod program does to show the game's window and answer its keys: load the same
// tile sheet, open the same 80 x 50 window through the same renderer, present a frame (a line of
// text, so that it is not black), then wait for events; like the game's loop it presents a frame
// after every batch of events, and a key press changes what the frame shows. It ends when the
// window is closed.
//
// With --every-cell, each key press changes all 4,000 cells instead of one line: what drawing a
// whole new screen costs this renderer, for comparison with the game's screens.
//
// --renderer software (the default) or gpu draws on the same path as the game does with that
// name: the game's own SoftwareCanvas (the processor drawing every cell into SDL's window
// memory), or libtcod's SDL2 renderer on SDL's accelerated renderer with an OpenGL window.
#include <SDL2/SDL.h>
#include <libtcod/console.h>
#include <libtcod/console_printing.h>
#include <libtcod/context.h>
#include <libtcod/context_init.h>
#include <libtcod/context_viewport.h>
#include <libtcod/tileset.h>

#include <cstdio>
#include <optional>
#include <string>

#include "sdl_window.hpp"

namespace {
// The game's present: the console at a whole-number scale, centred on black.
void present(TCOD_Context& context, const TCOD_Console& console) {
  TCOD_ViewportOptions viewport{};
  viewport.tcod_version = TCOD_COMPILEDVERSION;
  viewport.keep_aspect = true;
  viewport.integer_scaling = true;
  viewport.clear_color = {0, 0, 0, 255};
  viewport.align_x = 0.5f;
  viewport.align_y = 0.5f;
  TCOD_context_present(&context, &console, &viewport);
}
}  // namespace

int main(int argc, char** argv) {
  bool every_cell = false;
  bool gpu = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--every-cell") {
      every_cell = true;
    } else if (arg == "--renderer" && i + 1 < argc &&
               (argv[i + 1] == std::string{"software"} || argv[i + 1] == std::string{"gpu"})) {
      gpu = argv[++i] == std::string{"gpu"};
    } else {
      std::fprintf(stderr, "usage: velkaran_minimal_window [--every-cell] [--renderer software|gpu]\n");
      return 2;
    }
  }
  const tcod::TilesetPtr tileset{TCOD_tileset_load("res/font.png", 32, 8, 256, TCOD_CHARMAP_TCOD)};
  if (!tileset) {
    std::fprintf(stderr, "%s\n", TCOD_get_error());
    return 1;
  }
  TCOD_ContextParams params{};
  params.tcod_version = TCOD_COMPILEDVERSION;
  params.columns = 80;
  params.rows = 50;
  params.pixel_width = 80 * TCOD_tileset_get_tile_width_(tileset.get());
  params.pixel_height = 50 * TCOD_tileset_get_tile_height_(tileset.get());
  params.tileset = tileset.get();
  params.window_title = "Velkaran Alpha";
  params.renderer_type = TCOD_RENDERER_SDL2;
  params.vsync = true;
  params.sdl_window_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_OPENGL;
  if (!gpu && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::fprintf(stderr, "%s\n", SDL_GetError()), 1;
  const tcod::ContextPtr context = gpu ? tcod::new_context(params) : nullptr;
  std::optional<SoftwareCanvas> canvas;
  if (!gpu) {
    canvas.emplace(*tileset, 80, 50, "Velkaran Alpha", params.pixel_width, params.pixel_height, SDL_WINDOW_RESIZABLE);
  }
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  static constexpr TCOD_ColorRGB white{255, 255, 255};
  int presses = 0;
  for (;;) {
    // Odd presses fill the screen with one letter on blue, even ones clear it.
    const int fill = every_cell && presses % 2 == 1 ? 'A' + presses % 26 : ' ';
    const TCOD_ColorRGBA back = fill == ' ' ? TCOD_ColorRGBA{0, 0, 0, 255} : TCOD_ColorRGBA{0, 0, 128, 255};
    for (TCOD_ConsoleTile& tile : *console) tile = {fill, {255, 255, 255, 255}, back};
    tcod::print(*console, 40, 21, "Velkaran " + std::to_string(presses), &white, nullptr, TCOD_BKGND_NONE, TCOD_CENTER);
    if (canvas) {
      canvas->present(*console);
    } else {
      present(*context, *console);
    }
    SDL_Event event;
    if (!SDL_WaitEvent(&event)) return 1;
    do {
      if (event.type == SDL_QUIT) return 0;
      if (event.type == SDL_KEYDOWN) ++presses;
    } while (SDL_PollEvent(&event));
  }
}
