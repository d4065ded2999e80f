#pragma once
// The real window: a libtcod context that shows the root console, and SDL's event queue
// translated into our own events. Nothing else in the program sees SDL's event structures.
//
// The window can be resized and switched to fullscreen (Alt+Enter, F11). The console keeps its
// 80 × 50 cells and is drawn at the largest whole-number scale that fits, centred on black, so
// the cells stay crisp; libtcod converts mouse positions through the same scaling.
#include <libtcod/context.h>
#include <libtcod/context_init.h>
#include <libtcod/tileset.h>

#include <SDL2/SDL_rect.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console_pixels.hpp"

#include "frontend.hpp"
#include "settings.hpp"
#include "window_keys.hpp"

union SDL_Event;
struct SDL_Window;
struct _XDisplay;  // Xlib's Display
struct SDL_Surface;
struct SDL_PixelFormat;

// Loads a PNG tile sheet laid out in `columns` × `rows` tiles in libtcod's own character
// order. Throws std::runtime_error naming the file when it is missing or unreadable.
tcod::TilesetPtr load_tile_sheet(const std::string& path, int columns, int rows);

// The software drawing path: a window of SDL's own, the console drawn into it by the processor.
// Only the cells that differ from the frame before are drawn, straight into the window's memory
// at the scale, and only their rectangles are sent to the display.
class SoftwareCanvas {
 public:
  SoftwareCanvas(const TCOD_Tileset& tileset, int columns, int rows, const std::string& title, int width, int height,
                 std::uint32_t flags);
  ~SoftwareCanvas();
  SoftwareCanvas(const SoftwareCanvas&) = delete;
  SoftwareCanvas& operator=(const SoftwareCanvas&) = delete;

  SDL_Window* window() const { return window_; }
  void present(const TCOD_Console& console);
  // The next frame draws and sends the whole window: what the display showed of it was lost
  // (an expose), or the window's memory is new (a change of size).
  void redraw_all() { whole_ = true; }
  // The rectangles of the window the last frame sent to the display.
  const std::vector<SDL_Rect>& sent() const { return sent_; }
  // Where a window pixel falls on the console as last presented, in (fractional) cells.
  std::array<double, 2> pixel_to_tile(double x, double y, int columns, int rows) const;

 private:
  SDL_Rect view_in(int width, int height) const;
  bool picture_in(const SDL_PixelFormat& screen_format);
  void present_converted(const TCOD_Console& console, SDL_Surface& screen);
  void draw_changed(const TCOD_Console& console, SDL_Surface& screen, int scale);
  void send(const std::vector<SDL_Rect>& runs);
  void join_rows(const std::vector<SDL_Rect>& runs);
  void skip_frame();
  void fill_margins(SDL_Surface& screen) const;

  ConsolePixels pixels_;
  int natural_width_;
  int natural_height_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* picture_ = nullptr;  // the console at scale 1, where the window cannot be drawn into directly
  SDL_Rect view_{};                 // where the console was last drawn in the window
  bool told_ = false;               // whether a frame that could not be drawn was reported
  // The cells the window shows now, and what they were drawn into.
  std::vector<TCOD_ConsoleTile> shown_;
  bool whole_ = true;
  SDL_Surface* shown_on_ = nullptr;
  int shown_width_ = 0;
  int shown_height_ = 0;
  std::uint32_t shown_format_ = 0;
  std::vector<SDL_Rect> sent_;
};

class SdlWindow : public Frontend {
 public:
  // Given the largest scale of the console's natural size that fits the display, says how the
  // window opens.
  using OpeningChoice = std::function<WindowSettings(int fitting_scale)>;

  // Opens the window at once, drawn through `renderer`; it closes when the object is destroyed.
  SdlWindow(TCOD_Tileset& tileset, int columns, int rows, const std::string& title, const OpeningChoice& choose,
            Renderer renderer = default_renderer);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  void present(const TCOD_Console& console) override;
  std::deque<Event> wait_events() override;
  std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override;

  // The window as the player has it now: the scale it has (or will have again) as a window,
  // and whether it covers the screen.
  WindowSettings settings() const;

  // The largest scale of the window that fits the display it opened on.
  int largest_scale() const { return fitting_; }
  // Makes the window `scale` times the console's size, or, while it covers the screen, the size
  // it goes back to.
  void set_windowed_scale(int scale);
  Renderer renderer() const { return canvas_ ? Renderer::software : Renderer::gpu; }
  // Draws through `renderer` from now on: the window is made again for it, at the same size and
  // place, and shows the last frame at once. Where it cannot be, the window is drawn as before,
  // with a note on stderr.
  void use_renderer(Renderer renderer);

 private:
  // Opens the window through `renderer` with `params`, its icon and its connection to X.
  void open(TCOD_ContextParams params, Renderer renderer);
  static tcod::ContextPtr open_gpu(TCOD_ContextParams params);
  void refuse_invisible_window();
  void set_icon(int fitting);
  // The window's connection to the X server, where it is on X; empty elsewhere.
  struct XConnection {
    using EventsQueued = int (*)(_XDisplay*, int);
    _XDisplay* display = nullptr;
    EventsQueued queued = nullptr;      // Xlib's XEventsQueued
    void* default_root = nullptr;       // XDefaultRootWindow
    void* window_attributes = nullptr;  // XGetWindowAttributes
  };
  static XConnection x_connection_of(SDL_Window* window);
  // Whether a window manager runs: only one can grant fullscreen. Off X, SDL's own answer holds.
  bool window_manager_runs() const;
  // Without a limit, sleeps until input comes; with one, at most that long.
  void sleep_until_input(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  void take(const SDL_Event& sdl_event, std::deque<Event>& events);
  void on_size_changed();
  void on_exposed();
  void toggle_fullscreen();
  void set_fullscreen(bool on);
  void cover_screen_by_hand(bool on);
  bool fullscreen() const;
  int scale_of_window() const;
  Event translate(const SDL_Event& sdl_event);
  void set_tile_position(Event& event, int pixel_x, int pixel_y);

  // Holds SDL's video subsystem for as long as the window lives.
  struct VideoSubsystem {
    VideoSubsystem();
    ~VideoSubsystem();
    VideoSubsystem(const VideoSubsystem&) = delete;
    VideoSubsystem& operator=(const VideoSubsystem&) = delete;
  };

  VideoSubsystem video_;
  // One of the two drawing paths: the software canvas, or libtcod's context for the gpu path.
  std::optional<SoftwareCanvas> canvas_;
  tcod::ContextPtr context_;
  SDL_Window* window_ = nullptr;
  XConnection x_connection_;
  int columns_ = 0;  // the console's size in cells
  int rows_ = 0;
  int natural_width_ = 0;  // the console at scale 1, in pixels
  int natural_height_ = 0;
  int windowed_scale_ = 1;
  int fitting_ = 1;
  TCOD_Tileset* tileset_ = nullptr;
  std::string title_;
  // Without a window manager the window covers the screen by its own size and place, and
  // where it stood before is where it goes back to.
  bool covering_by_hand_ = false;
  SDL_Point windowed_place_{};
  WindowKeys keys_;
  // The console last presented, drawn again when the window changes size so that the mouse
  // positions that follow are converted for the new size.
  const TCOD_Console* last_frame_ = nullptr;
};
