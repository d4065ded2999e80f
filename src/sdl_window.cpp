#include "sdl_window.hpp"

#include <SDL2/SDL.h>
#include <libtcod/context_init.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
// libtcod's messages span several lines; a failure report is one.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}
}  // namespace

tcod::TilesetPtr load_tile_sheet(const std::string& path, int columns, int rows) {
  // libtcod's own message for a missing file does not say which file it was.
  if (!std::ifstream{path, std::ios::binary}) {
    throw std::runtime_error("cannot open the tile sheet " + path + ": " + std::strerror(errno));
  }
  tcod::TilesetPtr tileset{TCOD_tileset_load(path.c_str(), columns, rows, 256, TCOD_CHARMAP_TCOD)};
  if (!tileset) throw std::runtime_error("cannot load the tile sheet " + path + ": " + one_line(TCOD_get_error()));
  return tileset;
}

namespace {
// SDL turns SIGTERM and SIGINT into a close request, which the exit policy answers by saving.
// A hang-up (the terminal that started the game closing) deserves the same, so it is passed on
// as SIGTERM: raise() is safe inside a handler, and SDL's own handler then does the rest.
void hang_up_as_terminate(int) { std::raise(SIGTERM); }

void save_on_hang_up() {
  struct sigaction action {};
  action.sa_handler = hang_up_as_terminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}
}  // namespace

// Started before libtcod sees it: libtcod 1.18 crashes while cleaning up after a video driver
// that fails to start, so a failure here must be caught first and reported as such.
SdlWindow::VideoSubsystem::VideoSubsystem() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error(std::string{"cannot start SDL's video: "} + SDL_GetError());
  save_on_hang_up();
}

SdlWindow::VideoSubsystem::~VideoSubsystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

SdlWindow::SdlWindow(TCOD_Tileset& tileset, int columns, int rows, const std::string& title) {
  TCOD_ContextParams params{};  // zero is libtcod's default for every setting not named here
  params.tcod_version = TCOD_COMPILEDVERSION;
  params.columns = columns;
  params.rows = rows;
  params.tileset = &tileset;
  params.vsync = true;
  params.window_title = title.c_str();
  context_ = tcod::new_context(params);
  refuse_invisible_window();
}

// Without a display SDL quietly falls back to a driver that draws nowhere, and the game would
// wait for input that can never come. That is only wanted when asked for by name.
void SdlWindow::refuse_invisible_window() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  if (!driver || (requested && *requested)) return;
  if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    context_.reset();
    throw std::runtime_error(std::string{"no display to open the window on (SDL fell back to its "} + driver +
                             " video driver; is DISPLAY set?)");
  }
}

void SdlWindow::present(const TCOD_Console& console) { context_->present(console); }

std::deque<Event> SdlWindow::wait_events() {
  std::deque<Event> events;
  SDL_Event sdl_event;
  // Sleeps until something happens: the game has nothing to do between inputs.
  if (!SDL_WaitEvent(&sdl_event)) throw std::runtime_error(std::string{"SDL_WaitEvent: "} + SDL_GetError());
  events.push_back(translate(sdl_event));
  while (SDL_PollEvent(&sdl_event)) events.push_back(translate(sdl_event));
  return events;
}

namespace {
// A pointer far outside the window, or a conversion that returns nonsense, must not become
// undefined behaviour in the cast: clamp into int's range first.
int to_tile_index(double tile) {
  if (!std::isfinite(tile)) return -1;
  const double floored = std::floor(tile);
  if (floored < static_cast<double>(INT_MIN)) return INT_MIN;
  if (floored > static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(floored);
}

Event key_event(EventType type, const SDL_KeyboardEvent& key) {
  Event event{};
  event.type = type;
  event.sym = key.keysym.sym;
  event.mod = key.keysym.mod;
  return event;
}
}  // namespace

void SdlWindow::set_tile_position(Event& event, int pixel_x, int pixel_y) {
  const auto tile = context_->pixel_to_tile_coordinates(
      std::array<double, 2>{static_cast<double>(pixel_x), static_cast<double>(pixel_y)});
  event.tile_x = to_tile_index(tile[0]);
  event.tile_y = to_tile_index(tile[1]);
}

Event SdlWindow::translate(const SDL_Event& sdl_event) {
  Event event{};
  switch (sdl_event.type) {
    case SDL_QUIT:
      event.type = EventType::quit;
      break;
    case SDL_KEYDOWN:  // key repeats included
      event = key_event(EventType::key_down, sdl_event.key);
      break;
    case SDL_KEYUP:
      event = key_event(EventType::key_up, sdl_event.key);
      break;
    case SDL_MOUSEMOTION:
      event.type = EventType::mouse_motion;
      set_tile_position(event, sdl_event.motion.x, sdl_event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      event.type = sdl_event.type == SDL_MOUSEBUTTONDOWN ? EventType::mouse_button_down : EventType::mouse_button_up;
      event.button = sdl_event.button.button;
      set_tile_position(event, sdl_event.button.x, sdl_event.button.y);
      break;
    case SDL_MOUSEWHEEL:
      event.type = EventType::mouse_wheel;
      break;
    case SDL_TEXTINPUT:
      event.type = EventType::text_input;
      break;
    case SDL_WINDOWEVENT:
      event.type = EventType::window;
      break;
    default:
      event.type = EventType::other;
      break;
  }
  return event;
}
