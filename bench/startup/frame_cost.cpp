// What one frame costs the processor in the game's own window, on either drawing path: the
// game's SdlWindow presenting a console in which every cell changed since the last frame, one in
// which a move changed what a move does (the player's and a monster's cells, the log's line, the
// bar: 110 cells), one in which nothing did, and one in which a single cell did (what any frame
// that changes something costs beyond its pixels: SDL sends the window's shared memory to the X
// server and waits for the server to have read it). Alternates them, so that each kind follows the
// others as in play. The floors are measured in the same process: copying the window's bytes
// (memcpy), writing the pixels of a move's cells (memset), and SDL sending the window's surface
// to the X server alone (SDL_UpdateWindowSurfaceRects of the rectangles a move's frame sends, and
// of the view a frame of every cell sends, on the same window and server, nothing drawn).
//
//     velkaran_frame_cost --renderer software|gpu [--fullscreen] [--scale N] [--frames N] > frames.json
//
// Run from a directory holding res/font.png, under an X server (scripts/bench.sh runs it under
// Xvfb at 1700 x 1024, where the window is 800 x 800, and at 3840 x 2160 fullscreen). The
// processor time is the whole process's (CLOCK_PROCESS_CPUTIME_ID), so whatever SDL or libtcod
// does on another thread counts too; the X server's own work does not.
#include <SDL2/SDL.h>
#include <libtcod/console.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// A move's cells: two stretches of a map row (the player and a monster beside their old cells),
// the message log's newest line and the health bar.
constexpr int moved_cells = 110;
void make_a_move(TCOD_Console& console, int frame) {
  const auto shade = static_cast<uint8_t>(frame % 2 ? 200 : 120);
  int changed = 0;
  const auto change = [&](int x, int y) {
    console.tiles[y * console.w + x] = {frame % 2 ? '@' : '.', {255, 255, 255, 255}, {shade, shade, 0, 255}};
    ++changed;
  };
  for (int x = 30; x < 35; ++x) change(x, 20);
  for (int x = 40; x < 45; ++x) change(x, 22);
  for (int x = 21; x < 80 && changed < moved_cells - 20; ++x) change(x, 45);
  for (int x = 0; x < 20; ++x) change(x, 45);
}

void change_one_cell(TCOD_Console& console, int frame) {
  console.tiles[0] = {frame % 2 ? '#' : ' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
}

double bytes_cost(std::vector<unsigned char>& to, const std::vector<unsigned char>& from, std::size_t bytes,
                  bool copy) {
  const double before = cpu_ms();
  if (copy) {
    std::memcpy(to.data(), from.data(), bytes);
  } else {
    std::memset(to.data(), static_cast<int>(bytes & 0xff), bytes);
  }
  const double spent = cpu_ms() - before;
  // Keeps the compiler from leaving the write out.
  if (to[bytes / 2] == 0x5a && to[0] == 0xa5) std::fputc(' ', stderr);
  return spent;
}

// The rectangles of the window a frame changes from `before` to `after`: each row's runs of
// changed cells, as the window sends them (a move's runs lie on rows apart, so none join).
std::vector<SDL_Rect> changed_rects(const std::vector<TCOD_ConsoleTile>& before, const TCOD_Console& after,
                                    const SDL_Rect& view, int scale) {
  std::vector<SDL_Rect> rects;
  const int cell_w = 10 * scale;
  const int cell_h = 16 * scale;
  const auto differs = [&](int i) { return std::memcmp(&before[i], &after.tiles[i], sizeof(TCOD_ConsoleTile)) != 0; };
  for (int y = 0; y < after.h; ++y) {
    int run = -1;
    for (int x = 0; x <= after.w; ++x) {
      const bool changed = x < after.w && differs(y * after.w + x);
      if (changed && run < 0) run = x;
      if (!changed && run >= 0) {
        rects.push_back({view.x + run * cell_w, view.y + y * cell_h, (x - run) * cell_w, cell_h});
        run = -1;
      }
    }
  }
  return rects;
}

double send_cost(const std::vector<SDL_Rect>& rects) {
  SDL_PumpEvents();
  const double before = cpu_ms();
  SDL_UpdateWindowSurfaceRects(SDL_GetWindowFromID(1), rects.data(), static_cast<int>(rects.size()));
  return cpu_ms() - before;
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
  int scale = 1;
  int frames = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--renderer" && i + 1 < argc) {
      const auto named = renderer_named(argv[++i]);
      if (!named) return std::fprintf(stderr, "unknown renderer %s\n", argv[i]), 2;
      renderer = *named;
    } else if (arg == "--fullscreen") {
      fullscreen = true;
    } else if (arg == "--scale" && i + 1 < argc) {
      scale = std::stoi(argv[++i]);
    } else if (arg == "--frames" && i + 1 < argc) {
      frames = std::stoi(argv[++i]);
    } else {
      return std::fprintf(stderr,
                          "usage: velkaran_frame_cost --renderer NAME [--fullscreen] [--scale N] [--frames N]\n"),
             2;
    }
  }
  try {
    const tcod::TilesetPtr tileset = load_tile_sheet("res/font.png", 32, 8);
    SdlWindow window{*tileset, 80, 50, "Velkaran frame cost", [&](int) { return WindowSettings{scale, fullscreen}; },
                     renderer};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    // Fullscreen arrives through the window manager: let the window take its size first.
    for (int i = 0; i < 20; ++i) {
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    const double first = present_cost(window, *console);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(1), &width, &height);
    const std::size_t window_bytes = static_cast<std::size_t>(width) * height * 4;
    // The view as the window places it: the largest whole-number scale that fits, centred.
    const int view_scale = std::max(1, std::min(width / 800, height / 800));
    const SDL_Rect view{(width - 800 * view_scale) / 2, (height - 800 * view_scale) / 2, 800 * view_scale,
                        800 * view_scale};
    // A move's rectangles: the cells it changes after a frame that changed every cell.
    change_every_cell(*console, 0);
    const std::vector<TCOD_ConsoleTile> before(console->tiles, console->tiles + console->elements);
    make_a_move(*console, 0);
    const std::vector<SDL_Rect> move_rects = changed_rects(before, *console, view, view_scale);
    std::size_t move_cells = 0;
    for (const SDL_Rect& rect : move_rects) move_cells += static_cast<std::size_t>(rect.w / (10 * view_scale));
    const std::size_t move_bytes = move_cells * 10 * 16 * view_scale * view_scale * 4;
    const std::vector<SDL_Rect> whole_view{view};  // every cell changed: the rows join into the view
    std::vector<unsigned char> from(window_bytes, 1);
    std::vector<unsigned char> to(window_bytes, 2);
    std::vector<double> every_cell;
    std::vector<double> no_change;
    std::vector<double> move;
    std::vector<double> one_cell;
    std::vector<double> memcpy_window;
    std::vector<double> memset_move;
    std::vector<double> send_move;
    std::vector<double> send_view;
    for (int frame = 0; frame < frames; ++frame) {
      change_every_cell(*console, frame);
      every_cell.push_back(present_cost(window, *console));
      no_change.push_back(present_cost(window, *console));
      make_a_move(*console, frame);
      move.push_back(present_cost(window, *console));
      change_one_cell(*console, frame);
      one_cell.push_back(present_cost(window, *console));
      memcpy_window.push_back(bytes_cost(to, from, window_bytes, true));
      memset_move.push_back(bytes_cost(to, from, move_bytes, false));
      send_move.push_back(send_cost(move_rects));
      send_view.push_back(send_cost(whole_view));
    }
    std::printf("{\n  \"renderer\": \"%s\", \"fullscreen\": %s, \"window\": [%d, %d],\n  \"first_ms\": %.4f,\n",
                renderer_name(renderer), fullscreen ? "true" : "false", width, height, first);
    std::printf("  \"move_cells\": %zu, \"move_rects\": %zu,\n", move_cells, move_rects.size());
    print_list("every_cell_ms", every_cell, false);
    print_list("no_change_ms", no_change, false);
    print_list("move_ms", move, false);
    print_list("one_cell_ms", one_cell, false);
    print_list("memcpy_window_ms", memcpy_window, false);
    print_list("memset_move_ms", memset_move, false);
    print_list("send_move_ms", send_move, false);
    print_list("send_view_ms", send_view, true);
    std::printf("}\n");
  } catch (const std::exception& failure) {
    std::cerr << "velkaran_frame_cost: " << failure.what() << std::endl;
    return 1;
  }
}
