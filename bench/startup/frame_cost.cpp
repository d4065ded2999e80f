// What one frame costs the processor in the game's own window, on either drawing path: the
// game's SdlWindow presenting a console in which every cell changed since the last frame, and
// one in which nothing did. Alternates the two, so that each kind follows the other as in play.
//
//     velkaran_frame_cost --renderer software|gpu [--fullscreen] [--frames N] > frames.json
//
// Run from a directory holding res/font.png, under an X server (scripts/bench.sh runs it under
// Xvfb at 1700 x 1024, where the window is 800 x 800, and at 3840 x 2160 fullscreen). The
// processor time is the whole process's (CLOCK_PROCESS_CPUTIME_ID), so whatever SDL or libtcod
// does on another thread counts too; the X server's own work does not.
#include <SDL2/SDL.h>
#include <libtcod/console.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "sdl_window.hpp"
#include "settings.hpp"

namespace {
double cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Every cell a different glyph and colours from the frame before.
void change_every_cell(TCOD_Console& console, int frame) {
  for (int i = 0; i < console.elements; ++i) {
    const int letter = 'A' + (i + frame) % 26;
    const auto shade = static_cast<uint8_t>(40 + (i * 7 + frame * 13) % 200);
    console.tiles[i] = {letter, {255, shade, 255, 255}, {0, 0, shade, 255}};
  }
}

double present_cost(SdlWindow& window, const TCOD_Console& console) {
  SDL_PumpEvents();  // keeps the window answering its display, as the game's loop does
  const double before = cpu_ms();
  window.present(console);
  return cpu_ms() - before;
}

void print_list(const char* name, const std::vector<double>& values, bool last) {
  std::printf("  \"%s\": [", name);
  for (std::size_t i = 0; i < values.size(); ++i) std::printf("%s%.4f", i ? ", " : "", values[i]);
  std::printf("]%s\n", last ? "" : ",");
}
}  // namespace

int main(int argc, char** argv) {
  Renderer renderer = default_renderer;
  bool fullscreen = false;
  int frames = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--renderer" && i + 1 < argc) {
      const auto named = renderer_named(argv[++i]);
      if (!named) return std::fprintf(stderr, "unknown renderer %s\n", argv[i]), 2;
      renderer = *named;
    } else if (arg == "--fullscreen") {
      fullscreen = true;
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::stoi(argv[++i]);
    } else {
      return std::fprintf(stderr, "usage: velkaran_frame_cost --renderer NAME [--fullscreen] [--frames N]\n"), 2;
    }
  }
  try {
    const tcod::TilesetPtr tileset = load_tile_sheet("res/font.png", 32, 8);
    SdlWindow window{*tileset, 80, 50, "Velkaran frame cost", [&](int) { return WindowSettings{1, fullscreen}; },
                     renderer};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    // Fullscreen arrives through the window manager: let the window take its size first.
    for (int i = 0; i < 20; ++i) {
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    const double first = present_cost(window, *console);
    std::vector<double> every_cell;
    std::vector<double> no_change;
    for (int frame = 0; frame < frames; ++frame) {
      change_every_cell(*console, frame);
      every_cell.push_back(present_cost(window, *console));
      no_change.push_back(present_cost(window, *console));
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(1), &width, &height);
    std::printf("{\n  \"renderer\": \"%s\", \"fullscreen\": %s, \"window\": [%d, %d],\n  \"first_ms\": %.4f,\n",
                renderer_name(renderer), fullscreen ? "true" : "false", width, height, first);
    print_list("every_cell_ms", every_cell, false);
    print_list("no_change_ms", no_change, true);
    std::printf("}\n");
  } catch (const std::exception& failure) {
    std::cerr << "velkaran_frame_cost: " << failure.what() << std::endl;
    return 1;
  }
}
