// The real window on SDL's dummy video driver (no display needed): mouse positions turned into
// cells through libtcod at several window sizes, the console drawn at a whole scale, only the
// cells that changed drawn and sent (all of them after an expose or a resize), and the
// fullscreen keys on the window.
#include "sdl_window.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "closing_output.hpp"
#include "console_pixels.hpp"
#include "event.hpp"
#include "unread_terminal.hpp"
#include "x11_errors.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr int columns = 80;
constexpr int rows = 50;

// libtcod 1.18's SDL2 renderer never frees its glyph atlas, nor the tile sheet the atlas holds
// on to: the leak checker looks away while the two are made.
#if defined(__SANITIZE_ADDRESS__)
using LibtcodLeaks = __lsan::ScopedDisabler;
#else
struct LibtcodLeaks {};
#endif

// A window as the game opens it, 80 × 50 cells of 10 × 16 pixels (800 × 800 at scale 1), drawn
// nowhere.
class DummyWindow {
 public:
  explicit DummyWindow(WindowSettings opening = {}, Renderer renderer = default_renderer) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    [[maybe_unused]] const LibtcodLeaks look_away;
    tileset_.reset(TCOD_tileset_new(10, 16));
    window_.emplace(
        *tileset_, columns, rows, "Velkaran test", [=](int) { return opening; }, renderer);
    window_->present(*console_);
  }

  TCOD_Console& console() { return *console_; }

  // The colour of a pixel of the window as last presented (the dummy driver draws into memory).
  SDL_Color pixel(int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window());
    if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h) return {1, 2, 3, 4};
    Uint32 value = 0;
    std::memcpy(&value, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 4, sizeof value);
    SDL_Color color{};
    SDL_GetRGBA(value, surface->format, &color.r, &color.g, &color.b, &color.a);
    return color;
  }

  // Resizes the window as a player dragging its border would, and lets the window see it.
  void resize(int width, int height) {
    SDL_SetWindowSize(sdl_window(), width, height);
    wait_events();
  }

  std::deque<Event> wait_events() { return window_->wait_events(); }

  // The window's memory overwritten, as a display that lost what it showed would hold it.
  void scribble() {
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window());
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 1, 2, 3));
  }

  void push_window_event(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(sdl_window());
    event.window.event = what;
    SDL_PushEvent(&event);
  }

  // What the screens receive for a mouse motion at this pixel.
  Event motion_at(int x, int y) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = SDL_GetWindowID(sdl_window());
    motion.motion.x = x;
    motion.motion.y = y;
    SDL_PushEvent(&motion);
    return take_one(EventType::mouse_motion);
  }

  void push_key(SDL_EventType type, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event key{};
    key.type = type;
    key.key.windowID = SDL_GetWindowID(sdl_window());
    key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    key.key.repeat = repeat ? 1 : 0;
    key.key.keysym.sym = sym;
    key.key.keysym.mod = mod;
    SDL_PushEvent(&key);
  }

  // The events of one wait, window events (resizes and the like) left out.
  std::vector<Event> input() {
    std::vector<Event> events;
    for (const Event& event : wait_events())
      if (event.type != EventType::window) events.push_back(event);
    return events;
  }

  SdlWindow& window() { return *window_; }

 private:
  SDL_Window* sdl_window() {
    // The only window of the process is the newest one SDL knows.
    SDL_Window* newest = nullptr;
    for (Uint32 id = 1; id < 64; ++id)
      if (SDL_Window* window = SDL_GetWindowFromID(id)) newest = window;
    return newest;
  }

  Event take_one(EventType type) {
    for (;;) {
      for (const Event& event : wait_events())
        if (event.type == type) return event;
    }
  }

  tcod::TilesetPtr tileset_;
  tcod::ConsolePtr console_ = tcod::new_console(columns, rows);
  std::optional<SdlWindow> window_;
};

struct Pixel {
  int x, y;
  int tile_x, tile_y;
};

struct MappingCase {
  int width, height;
  std::vector<Pixel> pixels;
};

TEST(WindowMouse, PixelsMapToTheCellDrawnThereAtEveryScale) {
  const std::vector<MappingCase> cases{
      // Scale 1, no margin: the corners and a cell's first and last pixel.
      {800, 800, {{0, 0, 0, 0}, {799, 799, 79, 49}, {10, 16, 1, 1}, {9, 15, 0, 0}, {405, 400, 40, 25}}},
      // Scale 2, no margin: each cell is 20 × 32 pixels.
      {1600, 1600, {{0, 0, 0, 0}, {1599, 1599, 79, 49}, {20, 32, 1, 1}, {19, 31, 0, 0}, {810, 800, 40, 25}}},
      // Scale 1 centred in 1000 × 900: margins of 100 left and right, 50 above and below.
      {1000,
       900,
       {{100, 50, 0, 0},
        {899, 849, 79, 49},
        {99, 50, -1, -1},
        {100, 49, -1, -1},
        {900, 500, -1, -1},
        {500, 850, -1, -1},
        {0, 0, -1, -1},
        {999, 899, -1, -1}}},
      // Scale 2 in 1700 × 2000: a margin of 50 at the sides, 200 above and below.
      {1700,
       2000,
       {{50, 200, 0, 0},
        {1649, 1799, 79, 49},
        {49, 200, -1, -1},
        {50, 199, -1, -1},
        {1650, 1000, -1, -1},
        {850, 1800, -1, -1},
        {70, 232, 1, 1}}},
      // Dragged outside the window while a button is held.
      {800, 800, {{-5, 10, -1, -1}, {10, -5, -1, -1}, {800, 10, -1, -1}, {10, 800, -1, -1}, {-30000, 30000, -1, -1}}},
  };
  for (const Renderer renderer : {Renderer::software, Renderer::gpu}) {
    DummyWindow window{{}, renderer};
    for (const MappingCase& c : cases) {
      window.resize(c.width, c.height);
      for (const Pixel& p : c.pixels) {
        SCOPED_TRACE(testing::Message() << renderer_name(renderer) << ", " << c.width << " x " << c.height << " at ("
                                        << p.x << ", " << p.y << ")");
        const Event event = window.motion_at(p.x, p.y);
        EXPECT_EQ(event.tile_x, p.tile_x);
        EXPECT_EQ(event.tile_y, p.tile_y);
      }
    }
  }
}

// The console fills a whole multiple of its size, centred, and the margins are black; a
// changed cell is drawn at once, whatever else stayed the same.
TEST(WindowDrawing, TheConsoleIsDrawnAtAWholeScaleCentredOnBlack) {
  struct Case {
    int width, height;
    int left, top, scale;
  };
  const SDL_Color blue{0, 0, 200, 255};
  const SDL_Color black{0, 0, 0, 255};
  const SDL_Color red{200, 0, 0, 255};
  const auto same = [](SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b; };
  for (const Renderer renderer : {Renderer::software, Renderer::gpu}) {
    DummyWindow window{{}, renderer};
    for (TCOD_ConsoleTile& tile : window.console()) tile = {' ', {255, 255, 255, 255}, {0, 0, 200, 255}};
    for (const Case c : {Case{800, 800, 0, 0, 1}, Case{1000, 900, 100, 50, 1}, Case{1700, 2000, 50, 200, 2}}) {
      SCOPED_TRACE(testing::Message() << renderer_name(renderer) << ", " << c.width << " x " << c.height);
      window.resize(c.width, c.height);
      window.window().present(window.console());
      const int right = c.left + 800 * c.scale;
      const int bottom = c.top + 800 * c.scale;
      EXPECT_TRUE(same(window.pixel(c.left, c.top), blue));
      EXPECT_TRUE(same(window.pixel(right - 1, bottom - 1), blue));
      if (c.left > 0) {
        EXPECT_TRUE(same(window.pixel(c.left - 1, c.top), black));
      }
      if (c.top > 0) {
        EXPECT_TRUE(same(window.pixel(c.left, c.top - 1), black));
      }
      if (right < c.width) {
        EXPECT_TRUE(same(window.pixel(right, bottom - 1), black));
      }
      if (bottom < c.height) {
        EXPECT_TRUE(same(window.pixel(right - 1, bottom), black));
      }

      // One cell (40, 25) changes: exactly its square of pixels changes with it.
      window.console().at(40, 25).bg = {200, 0, 0, 255};
      window.window().present(window.console());
      const int x = c.left + 40 * 10 * c.scale;
      const int y = c.top + 25 * 16 * c.scale;
      EXPECT_TRUE(same(window.pixel(x, y), red));
      EXPECT_TRUE(same(window.pixel(x + 10 * c.scale - 1, y + 16 * c.scale - 1), red));
      EXPECT_TRUE(same(window.pixel(x - 1, y), blue));
      EXPECT_TRUE(same(window.pixel(x + 10 * c.scale, y + 16 * c.scale), blue));
      window.console().at(40, 25).bg = {0, 0, 200, 255};
    }
  }
}

// An expose (the display lost what it showed) draws the whole console again.
TEST(WindowDrawing, AnExposeDrawsEverythingAgain) {
  DummyWindow window{{1, false}};
  for (TCOD_ConsoleTile& tile : window.console()) tile = {' ', {255, 255, 255, 255}, {0, 0, 200, 255}};
  window.window().present(window.console());
  window.scribble();
  window.window().present(window.console());
  EXPECT_EQ(window.pixel(0, 0).g, 2) << "nothing changed: nothing is drawn";
  window.push_window_event(SDL_WINDOWEVENT_EXPOSED);
  window.wait_events();
  for (const auto& [x, y] : {std::pair{0, 0}, {799, 799}, {400, 400}}) {
    const SDL_Color color = window.pixel(x, y);
    EXPECT_EQ((std::array{color.r, color.g, color.b}), (std::array<Uint8, 3>{0, 0, 200})) << x << ", " << y;
  }
}

// The software canvas on its own: what each frame draws and sends.
class CanvasDrawing : public testing::Test {
 protected:
  CanvasDrawing() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    sheet_ = load_tile_sheet(VELKARAN_TILE_SHEET, 32, 8);
    canvas_.emplace(*sheet_, columns, rows, "Velkaran test", 800, 800, SDL_WINDOW_RESIZABLE);
    // A map of walls, floors and a few creatures in many colours, over every cell.
    std::mt19937 random{5};
    const int glyphs[] = {'#', '.', ' ', 'k', 'g', '!', 0x2500};
    for (TCOD_ConsoleTile& tile : *console_) {
      const auto byte = [&] { return static_cast<uint8_t>(random() % 4 * 60); };
      tile = {glyphs[random() % 7], {byte(), byte(), byte(), 255}, {byte(), byte(), byte(), 255}};
    }
  }
  ~CanvasDrawing() override {
    canvas_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  SDL_Surface& screen() { return *SDL_GetWindowSurface(canvas_->window()); }
  std::vector<Uint32> pixels() {
    SDL_Surface& s = screen();
    std::vector<Uint32> all(static_cast<std::size_t>(s.w) * s.h);
    for (int y = 0; y < s.h; ++y)
      std::memcpy(&all[static_cast<std::size_t>(y) * s.w], static_cast<const Uint8*>(s.pixels) + y * s.pitch, s.w * 4);
    return all;
  }
  // Every pixel the rectangles cover, once each.
  std::vector<bool> covered(const std::vector<SDL_Rect>& rectangles, int* overlaps) {
    SDL_Surface& s = screen();
    std::vector<bool> mask(static_cast<std::size_t>(s.w) * s.h);
    for (const SDL_Rect& r : rectangles)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * s.w + x;
          if (mask[i]) ++*overlaps;
          mask[i] = true;
        }
    return mask;
  }
  // What a frame drawn whole from nothing shows.
  std::vector<Uint32> drawn_whole() {
    const std::vector<Uint32> before = pixels();
    SDL_FillRect(&screen(), nullptr, SDL_MapRGB(screen().format, 1, 2, 3));
    canvas_->redraw_all();
    canvas_->present(*console_);
    const SDL_Surface& s = screen();
    EXPECT_EQ(canvas_->sent().size(), 1u);
    if (!canvas_->sent().empty()) {
      const SDL_Rect all = canvas_->sent()[0];
      EXPECT_EQ((std::array{all.x, all.y, all.w, all.h}), (std::array{0, 0, s.w, s.h})) << "the whole window is sent";
    }
    std::vector<Uint32> whole = pixels();
    // Put back as it was, for the frames that follow to change.
    for (int y = 0; y < s.h; ++y)
      std::memcpy(static_cast<Uint8*>(s.pixels) + y * s.pitch, &before[static_cast<std::size_t>(y) * s.w], s.w * 4);
    return whole;
  }

  // Pixels of the console area that differ from the console drawn at scale 1 (as the pixel
  // tests check it), each pixel repeated to the scale.
  int unlike_console_pixels(int left, int top, int scale) {
    SDL_Surface& s = screen();
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 800, 800, 32, s.format->format);
    ConsolePixels{*sheet_}.draw(*console_, picture->pixels, picture->pitch, *picture->format);
    int unlike = 0;
    for (int y = 0; y < 800 * scale; ++y)
      for (int x = 0; x < 800 * scale; ++x) {
        Uint32 want = 0;
        Uint32 got = 0;
        std::memcpy(&want, static_cast<const Uint8*>(picture->pixels) + y / scale * picture->pitch + x / scale * 4, 4);
        std::memcpy(&got, static_cast<const Uint8*>(s.pixels) + (top + y) * s.pitch + (left + x) * 4, 4);
        if (want != got) ++unlike;
      }
    SDL_FreeSurface(picture);
    return unlike;
  }

  tcod::TilesetPtr sheet_;
  std::optional<SoftwareCanvas> canvas_;
  tcod::ConsolePtr console_ = tcod::new_console(columns, rows);
};

TEST_F(CanvasDrawing, AMoveDrawsAndSendsExactlyTheCellsThatChanged) {
  struct Case {
    int width, height, left, top, scale;
  };
  for (const Case c : {Case{800, 800, 0, 0, 1}, Case{1700, 1900, 50, 150, 2}, Case{2600, 2500, 100, 50, 3}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    SDL_SetWindowSize(canvas_->window(), c.width, c.height);
    canvas_->present(*console_);
    ASSERT_EQ(canvas_->sent().size(), 1u);
    EXPECT_EQ(canvas_->sent()[0].w * canvas_->sent()[0].h, c.width * c.height) << "a change of size sends everything";
    EXPECT_EQ(unlike_console_pixels(c.left, c.top, c.scale), 0) << "and draws every cell, each pixel scaled";
    const std::vector<Uint32> before = pixels();

    // The player steps from (30, 20) to (31, 20), a kobold follows, the log and the bar change.
    const std::vector<std::pair<int, int>> cells{{30, 20}, {31, 20}, {33, 21}, {34, 21}, {2, 45},  {3, 45},
                                                 {4, 45},  {2, 46},  {3, 46},  {4, 46},  {79, 49}, {0, 0}};
    for (const auto& [x, y] : cells) {
      TCOD_ConsoleTile& tile = console_->at(x, y);
      tile = {tile.ch == '@' ? '.' : '@', {255, 255, 255, 255}, {tile.bg.r, 255, tile.bg.b, 255}};
    }
    canvas_->present(*console_);
    const std::vector<Uint32> after = pixels();
    int overlaps = 0;
    const std::vector<bool> sent = covered(canvas_->sent(), &overlaps);
    EXPECT_EQ(overlaps, 0);
    std::vector<SDL_Rect> changed_cells;
    for (const auto& [x, y] : cells)
      changed_cells.push_back({c.left + x * 10 * c.scale, c.top + y * 16 * c.scale, 10 * c.scale, 16 * c.scale});
    int unused = 0;
    EXPECT_EQ(sent, covered(changed_cells, &unused)) << "exactly the changed cells' pixels are sent";
    int outside_changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
      if (!sent[i] && after[i] != before[i]) ++outside_changed;
    EXPECT_EQ(outside_changed, 0) << "no other pixel is drawn";
    EXPECT_EQ(unlike_console_pixels(c.left, c.top, c.scale), 0) << "the picture is the new console's";
    EXPECT_EQ(after, drawn_whole()) << "and the one a whole frame draws after an expose";

    canvas_->present(*console_);
    EXPECT_TRUE(canvas_->sent().empty()) << "a frame where nothing changed sends nothing";
    EXPECT_EQ(pixels(), after);
  }
}

TEST(WindowMouse, FirstSizeIsTheLargestWholeScaleThatFits) {
  struct Case {
    int width, height, scale;
  };
  for (const Case c : {Case{1920, 1040, 1},
                       {1920, 2100, 2},
                       {3840, 2100, 2},
                       {3840, 2160, 2},
                       {5120, 2880, 3},
                       {1366, 728, 1},
                       {0, 0, 1},
                       {2400, 1600, 2},
                       {1599, 2160, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(fitting_scale(c.width, c.height, 800, 800), c.scale);
  }
}

TEST(WindowKeysOnTheWindow, AltEnterAndF11SwitchFullscreenAndNoScreenSeesThem) {
  DummyWindow window{{1, false}};
  window.push_key(SDL_KEYDOWN, SDLK_LALT, KMOD_LALT);
  window.push_key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT);
  window.push_key(SDL_KEYUP, SDLK_RETURN, KMOD_LALT);
  window.push_key(SDL_KEYUP, SDLK_LALT);
  window.push_key(SDL_KEYDOWN, SDLK_a);
  std::vector<Event> seen = window.input();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, Key::a);
  EXPECT_EQ(window.window().settings(), (WindowSettings{1, true}));

  window.push_key(SDL_KEYDOWN, SDLK_F11);
  window.push_key(SDL_KEYUP, SDLK_F11);
  window.push_key(SDL_KEYDOWN, SDLK_b);
  seen = window.input();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, Key::b);
  EXPECT_EQ(window.window().settings(), (WindowSettings{1, false}));
}

TEST(WindowKeysOnTheWindow, FullscreenRemembersTheScaleOfTheWindow) {
  DummyWindow window{{1, false}};
  window.resize(1650, 1700);  // scale 2, with margins
  window.push_key(SDL_KEYDOWN, SDLK_F11);
  window.push_key(SDL_KEYDOWN, SDLK_a);
  window.input();
  EXPECT_EQ(window.window().settings(), (WindowSettings{2, true}));

  window.push_key(SDL_KEYDOWN, SDLK_F11);
  window.push_key(SDL_KEYDOWN, SDLK_b);
  window.input();
  // (The dummy driver leaves the window at the display's size; X11 puts it back: end-to-end.)
  EXPECT_FALSE(window.window().settings().fullscreen);
}

// The options' scale and drawing path take effect at once: the window takes the scale, and the
// window made again for the other path keeps its size and shows the last frame.
TEST(WindowOptions, TheScaleAndTheDrawingPathChangeAtOnce) {
  DummyWindow window{{1, false}};
  window.console().at(0, 0).bg = {200, 0, 0, 255};
  window.window().present(window.console());
  window.window().set_windowed_scale(2);
  EXPECT_EQ(window.window().settings(), (WindowSettings{2, false}));
  {
    [[maybe_unused]] const LibtcodLeaks look_away;
    window.window().use_renderer(Renderer::gpu);
  }
  EXPECT_EQ(window.window().renderer(), Renderer::gpu);
  EXPECT_EQ(window.window().settings(), (WindowSettings{2, false}));
  window.window().use_renderer(Renderer::software);
  EXPECT_EQ(window.window().renderer(), Renderer::software);
  // The last frame, drawn at scale 2 in the new window: the first cell covers 20 x 32 pixels.
  for (const auto& [x, y] : {std::pair{0, 0}, {19, 31}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    EXPECT_EQ(window.pixel(x, y).r, 200);
  }
  EXPECT_EQ(window.pixel(20, 0).r, 0);
}

// A window game whose standard streams go to a terminal that takes nothing more (a pty nobody
// reads, output stopped with Ctrl+S), then SIGTERM or a hang-up: the close request came, but
// the process stayed blocked writing its notes and "Game saved." there.
TEST(WindowCloseSignal, EndsTheProgramWithinAMomentWhateverTheTerminalTakes) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    const UnreadTerminal terminal;
    ASSERT_TRUE(terminal.opened);
    std::array<int, 2> ready{-1, -1};
    ASSERT_EQ(::pipe(ready.data()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::signal(signal_number, SIG_DFL);  // as a game started from a shell has it
      ::dup2(terminal.slave, STDOUT_FILENO);
      ::dup2(terminal.slave, STDERR_FILENO);
      const closing_output::BoundedStandardStreams bounded;
      DummyWindow window;
      [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
      // A note the terminal cannot take, being written when the signal comes.
      std::cerr << std::string(200'000, 'n') << std::endl;
      for (bool quit = false; !quit;)
        for (const Event& event : window.wait_events()) quit = quit || event.type == EventType::quit;
      // What the exit policy writes once the game is saved, and a report after it.
      std::cout << "Game saved." << std::endl;
      std::cerr << std::string(200'000, 'r') << std::endl;
      ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds{100});
    ::kill(child, signal_number);
    const ChildEnd end = wait_for_end(child, std::chrono::seconds{3});
    ASSERT_TRUE(end.ended) << "still running 3 s after the signal";
    EXPECT_LT(end.took.count(), 1000);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
  }
}
}  // namespace
