#include "sdl_window.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <libtcod/console_types.h>
#include <libtcod/context_init.h>
#include <libtcod/context_viewport.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>

#include "closing_output.hpp"
#include "console_pixels.hpp"
#include "text.hpp"
#include "window_icon.hpp"
#include "x11_errors.hpp"

namespace {
// libtcod's messages span several lines; a failure report is one.
std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// SDL's last error, as a message quotes it: it may name what the environment asked for
// (SDL_VIDEODRIVER, DISPLAY), and so hold anything.
std::string sdl_error() { return escaped_excerpt(SDL_GetError(), 400); }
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
// Every other signal that would end the game deserves the same: a hang-up (the terminal that
// started the game closing), SIGQUIT (Ctrl+\), a timer or limit running out, a broken pipe. Each
// is passed on as SIGTERM: raise() is safe inside a handler, and SDL's own handler then does the
// rest. A signal the game was started to ignore, or one that something else already handles,
// is left as it is.
void pass_on_as_terminate(int) { std::raise(SIGTERM); }

void save_on_ending_signals() {
  for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = pass_on_as_terminate;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

// SDL's handlers of SIGTERM and SIGINT, which the close signal goes on to.
constexpr std::array<int, 2> close_signals{SIGTERM, SIGINT};
std::array<struct sigaction, close_signals.size()> sdl_close_actions{};

// A close signal also bounds what is written after it (closing_output.hpp), before SDL turns it
// into the close request. Not restarted: a write to a stalled terminal that it interrupts
// learns of it.
void note_then_pass_to_sdl(int signal_number) {
  closing_output::note_close_signal();
  for (std::size_t i = 0; i < close_signals.size(); ++i) {
    if (close_signals[i] == signal_number) sdl_close_actions[i].sa_handler(signal_number);
  }
}

// Only where SDL (or another) handles them: an ignored or default one is left as it is.
void note_close_signals() {
  closing_output::forget_close_signal();
  for (std::size_t i = 0; i < close_signals.size(); ++i) {
    struct sigaction& sdl = sdl_close_actions[i];
    if (sigaction(close_signals[i], nullptr, &sdl) != 0 || (sdl.sa_flags & SA_SIGINFO) || sdl.sa_handler == SIG_DFL ||
        sdl.sa_handler == SIG_IGN || sdl.sa_handler == note_then_pass_to_sdl)
      continue;
    struct sigaction action {};
    action.sa_handler = note_then_pass_to_sdl;
    sigemptyset(&action.sa_mask);
    sigaction(close_signals[i], &action, nullptr);
  }
}

// SDL's own handler goes back, for SDL to remove when it stops (it puts itself back after each
// signal, so one that came left nothing of ours).
void stop_noting_close_signals() {
  for (std::size_t i = 0; i < close_signals.size(); ++i) {
    struct sigaction current {};
    if (sigaction(close_signals[i], nullptr, &current) == 0 && current.sa_handler == note_then_pass_to_sdl)
      sigaction(close_signals[i], &sdl_close_actions[i], nullptr);
  }
}
}  // namespace

namespace {
bool set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// With no X display named and nowhere a Wayland socket could be, no driver can show a window:
// say so before SDL tries them, which only adds the Wayland library's complaint about
// XDG_RUNTIME_DIR. A driver asked for by name is left to SDL.
void refuse_missing_display() {
  if (set("SDL_VIDEODRIVER") || set("DISPLAY") || set("WAYLAND_DISPLAY") || set("XDG_RUNTIME_DIR")) return;
  throw std::runtime_error("no display to open the window on (DISPLAY is not set)");
}

// Without WAYLAND_DISPLAY and XDG_RUNTIME_DIR no Wayland socket can be found, and SDL's Wayland
// driver would only print the Wayland library's "XDG_RUNTIME_DIR is invalid" line ahead of the
// game's own message when the X display cannot be opened: only X11 is tried then.
bool only_x11_can_open() { return !set("SDL_VIDEODRIVER") && !set("WAYLAND_DISPLAY") && !set("XDG_RUNTIME_DIR"); }

void start_video() {
  const bool x11_only = only_x11_can_open();
  if (x11_only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  if (x11_only) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (started == 0) return;
  if (x11_only) {
    constexpr std::size_t max_chars = 40;
    const char* display = std::getenv("DISPLAY");
    throw std::runtime_error("cannot open the X display \"" + escaped_excerpt(display ? display : "", max_chars) +
                             "\"");
  }
  throw std::runtime_error("cannot start SDL's video: " + sdl_error());
}
}  // namespace

// Started before libtcod sees it: libtcod 1.18 crashes while cleaning up after a video driver
// that fails to start, so a failure here must be caught first and reported as such.
SdlWindow::VideoSubsystem::VideoSubsystem() {
  refuse_missing_display();
  // Before SDL opens its display, so that SDL's own X error handler passes errors on to ours.
  x11_errors::install();
  start_video();
  save_on_ending_signals();
  note_close_signals();
}

SdlWindow::VideoSubsystem::~VideoSubsystem() {
  stop_noting_close_signals();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {
// The largest whole-number scale of the console that fits the first display's usable area
// (the screen less task bars and panels).
int fitting_scale_on_display(int natural_width, int natural_height) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0) return 1;
  return fitting_scale(usable.w, usable.h, natural_width, natural_height);
}
}  // namespace

// Both paths scale the console with nearest-pixel sampling, so every cell stays sharp at 2×
// and beyond (libtcod's OpenGL renderers blur the glyphs' edges when they scale).
//
// The software path: the processor draws every cell into a picture of the console at scale 1
// (ConsolePixels), and SDL copies it, scaled, into the window's own memory, which it hands to
// the X server. SDL is told not to put that memory on OpenGL, so no OpenGL driver is loaded at
// all. No vertical blank can be waited for there, and nothing tears: each frame is one copy.
SoftwareCanvas::SoftwareCanvas(const TCOD_Tileset& tileset, int columns, int rows, const std::string& title, int width,
                               int height, Uint32 flags)
    : pixels_{tileset}, natural_width_{columns * pixels_.tile_width()}, natural_height_{rows * pixels_.tile_height()} {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!window_) throw std::runtime_error("cannot open the window: " + sdl_error());
}

SoftwareCanvas::~SoftwareCanvas() {
  if (picture_) SDL_FreeSurface(picture_);
  SDL_DestroyWindow(window_);
}

// Whole-number scales where the console fits; a window smaller than the console shows it
// shrunk to fit, as libtcod does.
SDL_Rect SoftwareCanvas::view_in(int width, int height) const {
  double scale = std::min(static_cast<double>(width) / natural_width_, static_cast<double>(height) / natural_height_);
  if (scale >= 1) scale = std::floor(scale);
  SDL_Rect view{0, 0, static_cast<int>(natural_width_ * scale), static_cast<int>(natural_height_ * scale)};
  view.x = (width - view.w) / 2;
  view.y = (height - view.h) / 2;
  return view;
}

// A frame that cannot be drawn (the window's memory lost for a moment) is skipped: the game goes
// on and the next frame tries again. The player is told once.
void SoftwareCanvas::present(const TCOD_Console& console) {
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (!screen) return skip_frame();
  view_ = view_in(screen->w, screen->h);
  const SDL_PixelFormat& format = *screen->format;
  const bool direct = format.BytesPerPixel == 4 && !SDL_ISPIXELFORMAT_INDEXED(format.format) &&
                      !SDL_ISPIXELFORMAT_FOURCC(format.format) && view_.w >= natural_width_;
  if (!direct) return present_converted(console, *screen);
  if (screen != shown_on_ || screen->w != shown_width_ || screen->h != shown_height_ ||
      format.format != shown_format_ || shown_.size() != static_cast<std::size_t>(console.elements))
    whole_ = true;
  draw_changed(console, *screen, view_.w / natural_width_);
}

void SoftwareCanvas::draw_changed(const TCOD_Console& console, SDL_Surface& screen, int scale) {
  const bool whole = whole_;
  if (whole) {
    fill_margins(screen);
    shown_.assign(console.tiles, console.tiles + console.elements);
  }
  const int pitch_pixels = screen.pitch / 4;
  auto* const first = static_cast<std::uint32_t*>(screen.pixels) + view_.y * pitch_pixels + view_.x;
  const int cell_w = pixels_.tile_width() * scale;
  const int cell_h = pixels_.tile_height() * scale;
  std::vector<SDL_Rect> changed;
  static_assert(sizeof(TCOD_ConsoleTile) == sizeof(int) + 2 * sizeof(TCOD_ColorRGBA),
                "a row compared whole is its cells compared one by one");
  const std::size_t row_bytes = static_cast<std::size_t>(console.w) * sizeof(TCOD_ConsoleTile);
  for (int y = 0; y < console.h; ++y) {
    // Most rows of most frames are as they were: one comparison of the whole row passes them.
    const std::size_t row_first = static_cast<std::size_t>(y) * console.w;
    if (!whole && std::memcmp(&shown_[row_first], &console.tiles[row_first], row_bytes) == 0) continue;
    int run_start = -1;
    for (int x = 0; x <= console.w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * console.w + x;
      const bool differs = x < console.w && (whole || !same_cell(shown_[i], console.tiles[i]));
      if (differs) {
        shown_[i] = console.tiles[i];
        if (run_start < 0) run_start = x;
      } else if (run_start >= 0) {
        pixels_.draw_scaled(&shown_[i - (x - run_start)], x - run_start,
                            first + y * cell_h * pitch_pixels + run_start * cell_w, pitch_pixels, scale,
                            *screen.format);
        changed.push_back({view_.x + run_start * cell_w, view_.y + y * cell_h, (x - run_start) * cell_w, cell_h});
        run_start = -1;
      }
    }
  }
  shown_on_ = &screen;
  shown_width_ = screen.w;
  shown_height_ = screen.h;
  shown_format_ = screen.format->format;
  whole_ = false;
  if (whole) changed.assign(1, SDL_Rect{0, 0, screen.w, screen.h});
  send(changed);
}

void SoftwareCanvas::join_rows(const std::vector<SDL_Rect>& runs) {
  for (const SDL_Rect& run : runs) {
    const auto above = std::find_if(sent_.rbegin(), sent_.rend(), [&](const SDL_Rect& r) {
      return r.x == run.x && r.w == run.w && r.y + r.h == run.y;
    });
    if (above != sent_.rend()) {
      above->h += run.h;
    } else {
      sent_.push_back(run);
    }
  }
}

// Runs of the same columns in the rows below one another go as one rectangle; so many
// rectangles that sending them costs more than the console's whole area go as that.
void SoftwareCanvas::send(const std::vector<SDL_Rect>& runs) {
  constexpr std::size_t most_rectangles = 256;
  sent_.clear();
  if (runs.size() > most_rectangles) {
    sent_.push_back(view_);
  } else {
    join_rows(runs);
  }
  if (sent_.empty()) return;
  if (SDL_UpdateWindowSurfaceRects(window_, sent_.data(), static_cast<int>(sent_.size())) != 0) {
    whole_ = true;
    skip_frame();
  }
}

// A window smaller than the console, or of a pixel format the cells cannot be drawn in: the
// console is drawn at scale 1 and SDL converts and scales it as it copies, the whole window each
// frame.
void SoftwareCanvas::present_converted(const TCOD_Console& console, SDL_Surface& screen) {
  whole_ = true;
  shown_.clear();
  if (!picture_in(*screen.format)) return skip_frame();
  pixels_.draw(console, picture_->pixels, picture_->pitch, *picture_->format);
  fill_margins(screen);
  SDL_Rect target = view_;
  if (SDL_BlitScaled(picture_, nullptr, &screen, &target) != 0) return skip_frame();
  send({SDL_Rect{0, 0, screen.w, screen.h}});
}

void SoftwareCanvas::skip_frame() {
  if (told_) return;
  told_ = true;
  std::cerr << "velkaran: cannot draw the window: " << sdl_error() << std::endl;
}

// The picture is drawn in the window's own pixel format where that is 32-bit RGB, so that the
// copy is a plain one; otherwise SDL converts from 32-bit RGB as it copies.
bool SoftwareCanvas::picture_in(const SDL_PixelFormat& screen_format) {
  const bool usable = screen_format.BytesPerPixel == 4 && !SDL_ISPIXELFORMAT_INDEXED(screen_format.format) &&
                      !SDL_ISPIXELFORMAT_FOURCC(screen_format.format);
  const Uint32 wanted = usable ? screen_format.format : static_cast<Uint32>(SDL_PIXELFORMAT_RGB888);
  if (picture_ && picture_->format->format == wanted) return true;
  if (picture_) SDL_FreeSurface(picture_);
  picture_ = SDL_CreateRGBSurfaceWithFormat(0, natural_width_, natural_height_, 32, wanted);
  return picture_ != nullptr;
}

// Only the margins are cleared: the console covers the rest.
void SoftwareCanvas::fill_margins(SDL_Surface& screen) const {
  const Uint32 black = SDL_MapRGB(screen.format, 0, 0, 0);
  const int right = view_.x + view_.w;
  const int bottom = view_.y + view_.h;
  const SDL_Rect margins[] = {{0, 0, screen.w, view_.y},
                              {0, bottom, screen.w, screen.h - bottom},
                              {0, view_.y, view_.x, view_.h},
                              {right, view_.y, screen.w - right, view_.h}};
  for (const SDL_Rect& margin : margins)
    if (margin.w > 0 && margin.h > 0) SDL_FillRect(&screen, &margin, black);
}

std::array<double, 2> SoftwareCanvas::pixel_to_tile(double x, double y, int columns, int rows) const {
  if (view_.w <= 0 || view_.h <= 0) return {-1, -1};
  return {(x - view_.x) * columns / view_.w, (y - view_.y) * rows / view_.h};
}

// The gpu path: libtcod's SDL2 renderer over SDL's accelerated renderer, as libtcod draws it.
tcod::ContextPtr SdlWindow::open_gpu(TCOD_ContextParams params) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
  params.renderer_type = TCOD_RENDERER_SDL2;
  params.vsync = true;
  // SDL's renderer draws through OpenGL where it can, and replaces a window made without it by a
  // new one: a window that flickers and, for a moment, two windows of the game. So the window is
  // made for OpenGL at once, unless the video driver has none (SDL's dummy and offscreen ones).
  params.sdl_window_flags |= SDL_WINDOW_OPENGL;
  try {
    return tcod::new_context(params);
  } catch (const std::exception&) {
    params.sdl_window_flags &= ~SDL_WINDOW_OPENGL;
    return tcod::new_context(params);
  }
}

SdlWindow::SdlWindow(TCOD_Tileset& tileset, int columns, int rows, const std::string& title,
                     const OpeningChoice& choose, Renderer renderer) {
  columns_ = columns;
  rows_ = rows;
  tileset_ = &tileset;
  title_ = title;
  natural_width_ = columns * TCOD_tileset_get_tile_width_(&tileset);
  natural_height_ = rows * TCOD_tileset_get_tile_height_(&tileset);
  const int fitting = fitting_scale_on_display(natural_width_, natural_height_);
  fitting_ = fitting;
  const WindowSettings opening = choose(fitting);
  windowed_scale_ = opening.scale;

  TCOD_ContextParams params{};  // zero is libtcod's default for every setting not named here
  params.tcod_version = TCOD_COMPILEDVERSION;
  params.columns = columns;
  params.rows = rows;
  params.pixel_width = natural_width_ * opening.scale;
  params.pixel_height = natural_height_ * opening.scale;
  params.tileset = &tileset;
  params.sdl_window_flags = SDL_WINDOW_RESIZABLE | (opening.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  open(params, renderer);
  if (opening.fullscreen && !window_manager_runs()) set_fullscreen(true);
}

void SdlWindow::open(TCOD_ContextParams params, Renderer renderer) {
  params.window_title = title_.c_str();
  if (renderer == Renderer::software) {
    canvas_.emplace(*tileset_, columns_, rows_, title_, params.pixel_width, params.pixel_height,
                    params.sdl_window_flags);
    window_ = canvas_->window();
  } else {
    context_ = open_gpu(params);
    window_ = context_->get_sdl_window();
  }
  refuse_invisible_window();
  set_icon(fitting_);
  x_connection_ = x_connection_of(window_);
}

void SdlWindow::use_renderer(Renderer renderer) {
  if (renderer == this->renderer()) return;
  int width = 0;
  int height = 0;
  SDL_Point place{};
  SDL_GetWindowSize(window_, &width, &height);
  SDL_GetWindowPosition(window_, &place.x, &place.y);
  TCOD_ContextParams params{};  // zero is libtcod's default for every setting not named here
  params.tcod_version = TCOD_COMPILEDVERSION;
  params.columns = columns_;
  params.rows = rows_;
  params.pixel_width = width;
  params.pixel_height = height;
  params.tileset = tileset_;
  // A window that covers the screen by hand is an ordinary window of the screen's size.
  const bool granted_fullscreen = fullscreen() && !covering_by_hand_;
  params.sdl_window_flags = SDL_WINDOW_RESIZABLE | (granted_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  // The old window goes first, so that there is never a second window of the game.
  x11_errors::window_closing();
  const Renderer before = this->renderer();
  canvas_.reset();
  context_.reset();
  try {
    open(params, renderer);
  } catch (const std::exception& failure) {
    std::cerr << "velkaran: cannot draw the window with " << renderer_name(renderer) << ": " << failure.what()
              << "; drawing it with " << renderer_name(before) << " as before" << std::endl;
    canvas_.reset();
    context_.reset();
    open(params, before);
  }
  SDL_SetWindowPosition(window_, place.x, place.y);
  // The player was typing into the old window: the new one takes the keys where it may.
  SDL_RaiseWindow(window_);
  if (last_frame_) present(*last_frame_);
}

void SdlWindow::set_windowed_scale(int scale) {
  windowed_scale_ = std::clamp(scale, 1, max_window_scale);
  if (fullscreen()) return;
  const int width = natural_width_ * windowed_scale_;
  const int height = natural_height_ * windowed_scale_;
  SDL_SetWindowSize(window_, width, height);
  // A window grown past the screen's edge would show only part of the game: it moves back in.
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &usable) == 0) {
    SDL_Point place{};
    SDL_GetWindowPosition(window_, &place.x, &place.y);
    const int x = std::max(usable.x, std::min(place.x, usable.x + usable.w - width));
    const int y = std::max(usable.y, std::min(place.y, usable.y + usable.h - height));
    if (x != place.x || y != place.y) SDL_SetWindowPosition(window_, x, y);
  }
  on_size_changed();
}

SdlWindow::~SdlWindow() {
  // The context (and with it the window) goes right after this.
  x11_errors::window_closing();
}

// Without a display SDL quietly falls back to a driver that draws nowhere, and the game would
// wait for input that can never come. That is only wanted when asked for by name.
void SdlWindow::refuse_invisible_window() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* requested = std::getenv("SDL_VIDEODRIVER");
  if (!driver || (requested && *requested)) return;
  if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    context_.reset();
    canvas_.reset();
    throw std::runtime_error(std::string{"no display to open the window on (SDL fell back to its "} + driver +
                             " video driver; is DISPLAY set?)");
  }
}

// The game's icon from the packaged PNG files built into the program: the 32 px one, or the
// 64 px one on a display that fits the console at twice its size or more.
void SdlWindow::set_icon(int fitting) {
  const bool large = fitting >= 2;
  const unsigned char* png = large ? WINDOW_ICON_64_PNG : WINDOW_ICON_32_PNG;
  const std::size_t size = large ? sizeof WINDOW_ICON_64_PNG : sizeof WINDOW_ICON_32_PNG;
  // libtcod reads PNG files with their alpha channel: the icon is a sheet of one tile.
  static constexpr int first_tile[] = {0};
  const tcod::TilesetPtr image{TCOD_tileset_load_mem(size, png, 1, 1, 1, first_tile)};
  if (!image) {
    std::cerr << "velkaran: the window has no icon: " << TCOD_get_error() << std::endl;
    return;
  }
  const int width = TCOD_tileset_get_tile_width_(image.get());
  const int height = TCOD_tileset_get_tile_height_(image.get());
  std::vector<TCOD_ColorRGBA> pixels(static_cast<std::size_t>(width) * height);
  if (TCOD_tileset_get_tile_(image.get(), 0, pixels.data()) < 0) return;
  const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface{
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32),
      &SDL_FreeSurface};
  if (surface) SDL_SetWindowIcon(window_, surface.get());
}

void SdlWindow::present(const TCOD_Console& console) {
  last_frame_ = &console;
  if (canvas_) return canvas_->present(console);
  TCOD_ViewportOptions viewport{};  // every field is set below
  viewport.tcod_version = TCOD_COMPILEDVERSION;
  viewport.keep_aspect = true;
  viewport.integer_scaling = true;
  viewport.clear_color = {0, 0, 0, 255};
  viewport.align_x = 0.5f;
  viewport.align_y = 0.5f;
  context_->present(console, viewport);
}

std::deque<Event> SdlWindow::wait_events() {
  std::deque<Event> events;
  SDL_Event sdl_event;
  // Sleeps until something happens: the game has nothing to do between inputs. Input the
  // window keeps for itself (its keys, or an Alt held back) leaves nothing to return: then it
  // sleeps again.
  while (events.empty()) {
    sleep_until_input();
    while (SDL_PollEvent(&sdl_event)) take(sdl_event, events);
  }
  return events;
}

// SDL's own wait, once something wakes it, sends its window an event over a second connection to
// the X server so that it would wake. When that input is the key that ends the game, the server
// can take the event only after the window is gone and answer with an error, which reaches the
// game while it closes (seen on a busy machine). So on X the game sleeps on the connection
// itself: SDL gathers whatever is waiting, and only when nothing is does the game sleep until the
// server sends something or a signal comes. The ending signals SDL turns into a close request are
// held back between the look and the sleep, so that one arriving in between still wakes it.
std::deque<Event> SdlWindow::wait_events_for(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  std::deque<Event> events;
  SDL_Event sdl_event;
  for (;;) {
    while (SDL_PollEvent(&sdl_event)) take(sdl_event, events);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (!events.empty() || left.count() <= 0) return events;
    sleep_until_input(left);
  }
}

void SdlWindow::sleep_until_input(std::optional<std::chrono::milliseconds> limit) {
  if (!x_connection_.queued) {
    // SDL's wait with a time-out returns 0 both on a failure and when the time is up.
    if (limit) {
      SDL_WaitEventTimeout(nullptr, static_cast<int>(limit->count()));
    } else if (!SDL_WaitEvent(nullptr)) {
      throw std::runtime_error("SDL_WaitEvent: " + sdl_error());
    }
    return;
  }
  sigset_t ending;
  sigset_t before;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  SDL_PumpEvents();  // also sends what the game drew, and turns a signal already taken into a close request
  // SDL may have read more from the server after its last look (a reply that brought events
  // along): those wait in Xlib's queue, where the descriptor cannot show them.
  if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) &&
      x_connection_.queued(x_connection_.display, QueuedAlready) == 0) {
    pollfd connection{ConnectionNumber(x_connection_.display), POLLIN, 0};
    // Woken by the server, by a signal (EINTR) or by a broken connection alike: SDL's next
    // look says which.
    timespec wait{};
    if (limit) {
      wait.tv_sec = static_cast<time_t>(limit->count() / 1000);
      wait.tv_nsec = static_cast<long>(limit->count() % 1000) * 1'000'000;
    }
    ::ppoll(&connection, 1, limit ? &wait : nullptr, &before);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Xlib is SDL's, loaded by SDL: the game asks the same library for its queue rather than linking
// its own. Without it the window falls back to SDL's wait.
SdlWindow::XConnection SdlWindow::x_connection_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
  if (!xlib) return {};
  const auto queued = reinterpret_cast<XConnection::EventsQueued>(::dlsym(xlib, "XEventsQueued"));
  if (!queued) return {};
  return {info.info.x11.display, queued, ::dlsym(xlib, "XDefaultRootWindow"), ::dlsym(xlib, "XGetWindowAttributes")};
}

// On X a window manager is, by definition, the one client that redirects the root window's
// requests to itself; a window manager's marks on the root window can outlive it.
bool SdlWindow::window_manager_runs() const {
  if (!x_connection_.default_root || !x_connection_.window_attributes) return true;
  const auto root = reinterpret_cast<Window (*)(Display*)>(x_connection_.default_root)(x_connection_.display);
  XWindowAttributes attributes{};
  const auto get = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(x_connection_.window_attributes);
  return get(x_connection_.display, root, &attributes) == 0 || (attributes.all_event_masks & SubstructureRedirectMask);
}

void SdlWindow::take(const SDL_Event& sdl_event, std::deque<Event>& events) {
  if (sdl_event.type == SDL_WINDOWEVENT && sdl_event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) on_size_changed();
  if (sdl_event.type == SDL_WINDOWEVENT && sdl_event.window.event == SDL_WINDOWEVENT_EXPOSED) on_exposed();
  if (sdl_event.type == SDL_TEXTINPUT) {
    for (const Event& typed :
         text_input_events({sdl_event.text.text, ::strnlen(sdl_event.text.text, sizeof sdl_event.text.text)}))
      keys_.take(typed, false, events);
    return;
  }
  const bool repeat = sdl_event.type == SDL_KEYDOWN && sdl_event.key.repeat != 0;
  if (keys_.take(translate(sdl_event), repeat, events)) toggle_fullscreen();
}

void SdlWindow::on_size_changed() {
  if (!fullscreen()) windowed_scale_ = scale_of_window();
  if (canvas_) canvas_->redraw_all();
  if (last_frame_) present(*last_frame_);
}

// What the display showed of the window is lost: the software path sends all of it again (the
// gpu path draws the whole window every frame).
void SdlWindow::on_exposed() {
  if (!canvas_) return;
  canvas_->redraw_all();
  if (last_frame_) present(*last_frame_);
}

bool SdlWindow::fullscreen() const {
  return covering_by_hand_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

int SdlWindow::scale_of_window() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  return std::min(fitting_scale(width, height, natural_width_, natural_height_), max_window_scale);
}

void SdlWindow::toggle_fullscreen() {
  const bool leaving = fullscreen();
  if (!leaving) windowed_scale_ = scale_of_window();
  set_fullscreen(!leaving);
}

// Desktop fullscreen keeps the display's mode; SDL puts the window back at its size after.
// Without a window manager nobody grants it: SDL would take the window to be the screen's size
// while it keeps its own, and show the top left of a screen-sized picture in it, even after
// leaving fullscreen. There nothing stops the window from covering the screen by itself.
void SdlWindow::set_fullscreen(bool on) {
  if (!window_manager_runs()) {
    if (fullscreen() && !covering_by_hand_) SDL_SetWindowFullscreen(window_, 0);
    return cover_screen_by_hand(on);
  }
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    std::cerr << "velkaran: cannot switch fullscreen " << (on ? "on" : "off") << ": " << sdl_error() << std::endl;
}

void SdlWindow::cover_screen_by_hand(bool on) {
  if (on) {
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) {
      std::cerr << "velkaran: cannot switch fullscreen on: " << sdl_error() << std::endl;
      return;
    }
    if (!covering_by_hand_) SDL_GetWindowPosition(window_, &windowed_place_.x, &windowed_place_.y);
    covering_by_hand_ = true;
    SDL_SetWindowPosition(window_, screen.x, screen.y);
    SDL_SetWindowSize(window_, screen.w, screen.h);
    return;
  }
  covering_by_hand_ = false;
  SDL_SetWindowSize(window_, natural_width_ * windowed_scale_, natural_height_ * windowed_scale_);
  SDL_SetWindowPosition(window_, windowed_place_.x, windowed_place_.y);
}

WindowSettings SdlWindow::settings() const {
  const bool covering = fullscreen();
  return {covering ? windowed_scale_ : scale_of_window(), covering};
}

// libtcod converts through the scaling of the last frame presented. A position in the black
// margin, or outside the window while a button is held, is on no cell: (-1, -1), which every
// screen turns down as it does any position off the map.
void SdlWindow::set_tile_position(Event& event, int pixel_x, int pixel_y) {
  const std::array<double, 2> pixel{static_cast<double>(pixel_x), static_cast<double>(pixel_y)};
  const auto tile = canvas_ ? canvas_->pixel_to_tile(pixel[0], pixel[1], columns_, rows_)
                            : context_->pixel_to_tile_coordinates(pixel);
  const double x = std::floor(tile[0]);
  const double y = std::floor(tile[1]);
  // Written so that NaN fails too.
  const bool on_console = x >= 0 && y >= 0 && x < columns_ && y < rows_;
  event.tile_x = on_console ? static_cast<int>(x) : -1;
  event.tile_y = on_console ? static_cast<int>(y) : -1;
}

Event SdlWindow::translate(const SDL_Event& sdl_event) {
  Event event{};
  switch (sdl_event.type) {
    case SDL_QUIT: event.type = EventType::quit; break;
    case SDL_KEYDOWN:  // key repeats included
      event = key_event(EventType::key_down, sdl_event.key.keysym.sym, sdl_event.key.keysym.mod);
      break;
    case SDL_KEYUP: event = key_event(EventType::key_up, sdl_event.key.keysym.sym, sdl_event.key.keysym.mod); break;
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
    case SDL_MOUSEWHEEL: event.type = EventType::mouse_wheel; break;
    case SDL_TEXTINPUT: event.type = EventType::text_input; break;
    case SDL_WINDOWEVENT: event.type = EventType::window; break;
    default: event.type = EventType::other; break;
  }
  return event;
}
