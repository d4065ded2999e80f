// What the terminal front end costs: the bytes it sends the terminal for one move on a typical
// floor, against sending all 4,000 cells again (as after a change of size) in the same run; the
// processor time it takes while it waits for a key; and the processor time and bytes of a move's
// frame against a plain ncurses program that writes the same changed cells in the same colours.
//
// The terminal is a pseudo-terminal of 80 × 50 whose other side a thread reads and counts.
#include <benchmark/benchmark.h>
#include <libtcod/console.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#define NCURSES_NOMACROS
#include <curses.h>

#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "random.hpp"
#include "screen.hpp"
#include "setup_game.hpp"
#include "terminal_colors.hpp"
#include "terminal_frontend.hpp"
#include "walk_screen.hpp"

namespace {
constexpr std::uint64_t kSeed = 7;

// A pseudo-terminal of 80 × 50; a thread takes and counts whatever is written to it.
class CountingTerminal {
 public:
  CountingTerminal() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 50;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    reader_ = std::thread{[this] {
      char buffer[65536];
      while (!stop_) {
        pollfd watched{master_, POLLIN, 0};
        if (::poll(&watched, 1, 10) <= 0) continue;
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) bytes_ += static_cast<std::size_t>(count);
      }
    }};
  }
  ~CountingTerminal() {
    stop_ = true;
    reader_.join();
    ::close(master_);
    ::close(slave_);
  }
  CountingTerminal(const CountingTerminal&) = delete;
  CountingTerminal& operator=(const CountingTerminal&) = delete;

  int slave() const { return slave_; }
  void type(char key) const { [[maybe_unused]] const ssize_t n = ::write(master_, &key, 1); }

  // The bytes read so far, once the terminal has been quiet for a moment.
  std::size_t settled_bytes() const {
    std::size_t seen = bytes_;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds{30});
      if (bytes_ == seen) return seen;
      seen = bytes_;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> bytes_{0};
  std::thread reader_;
};

// A step from the player's tile onto a free neighbour, and the key back.
std::pair<Key, Key> step_and_back(const Engine& engine) {
  const GameMap& map = *engine.game_map;
  const Actor& player = *engine.player;
  const std::pair<std::pair<int, int>, std::pair<Key, Key>> directions[] = {
      {{1, 0}, {Key::l, Key::h}}, {{-1, 0}, {Key::h, Key::l}}, {{0, 1}, {Key::j, Key::k}}, {{0, -1}, {Key::k, Key::j}}};
  for (const auto& [delta, keys] : directions) {
    const int x = player.x + delta.first;
    const int y = player.y + delta.second;
    if (map.in_bounds(x, y) && map.tiles(x, y).walkable && !map.get_blocking_entity_at_location(x, y)) return keys;
  }
  throw std::runtime_error("the player has nowhere to step");
}

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_TerminalBytesPerMove(benchmark::State& state) {
  CountingTerminal pty;
  TerminalFrontend terminal{{pty.slave(), pty.slave(), "xterm-256color", ""}};
  Random rng{kSeed};
  const std::shared_ptr<Engine> engine = new_game(rng);
  // A floor well into its exploration: every tile seen once, drawn dark where not in view.
  GameMap& map = *engine->game_map;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) map.explored(x, y) = true;
  HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  const auto draw = [&] {
    for (TCOD_ConsoleTile& tile : *root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    handler->on_render(*root);
    terminal.present(*root);
  };
  draw();
  // A change of size makes the front end send every cell again: the full redraw.
  const std::size_t before_full = pty.settled_bytes();
  std::raise(SIGWINCH);
  terminal.wait_events();
  draw();
  const std::size_t after_full = pty.settled_bytes();

  const auto [there, back] = step_and_back(*engine);
  std::int64_t moves = 0;
  for (auto _ : state) {
    handler =
        handler->handle_events(handler->with_command(Event::key_down(moves % 2 == 0 ? there : back), key_bindings()));
    draw();
    // The monsters may fight back; the measure is of moves, not of a game that ends.
    engine->player->fighter.set_hp(engine->player->fighter.max_hp);
    ++moves;
  }
  const std::size_t after_moves = pty.settled_bytes();

  // Waiting for a key: a second later one comes.
  std::thread typist{[&] {
    std::this_thread::sleep_for(std::chrono::seconds{1});
    pty.type('.');
  }};
  const double cpu_before = thread_cpu_ms();
  terminal.wait_events();
  const double cpu_waiting = thread_cpu_ms() - cpu_before;
  typist.join();

  const double full = static_cast<double>(after_full - before_full);
  const double per_move = static_cast<double>(after_moves - after_full) / static_cast<double>(moves);
  state.counters["full_redraw_bytes"] = full;
  state.counters["bytes_per_move"] = per_move;
  state.counters["move_fraction_of_full"] = per_move / full;
  state.counters["cpu_ms_waiting_1s"] = cpu_waiting;
}
BENCHMARK(BM_TerminalBytesPerMove)->Iterations(200)->Unit(benchmark::kMillisecond);

// The frames of `moves` moves back and forth on an explored floor, as the game draws them.
std::vector<tcod::ConsolePtr> frames_of_moves(int moves) {
  Random rng{kSeed};
  const std::shared_ptr<Engine> engine = new_game(rng);
  GameMap& map = *engine->game_map;
  for (int y = 0; y < map.height; ++y)
    for (int x = 0; x < map.width; ++x) map.explored(x, y) = true;
  HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  std::vector<tcod::ConsolePtr> frames;
  const auto draw = [&] {
    tcod::ConsolePtr root = tcod::new_console(80, 50);
    for (TCOD_ConsoleTile& tile : *root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    handler->on_render(*root);
    frames.push_back(std::move(root));
  };
  draw();
  const auto [there, back] = step_and_back(*engine);
  for (int move = 0; move < moves; ++move) {
    handler =
        handler->handle_events(handler->with_command(Event::key_down(move % 2 == 0 ? there : back), key_bindings()));
    engine->player->fighter.set_hp(engine->player->fighter.max_hp);
    draw();
  }
  return frames;
}

bool same_tile(const TCOD_ConsoleTile& a, const TCOD_ConsoleTile& b) {
  return a.ch == b.ch && a.fg.r == b.fg.r && a.fg.g == b.fg.g && a.fg.b == b.fg.b && a.bg.r == b.bg.r &&
         a.bg.g == b.bg.g && a.bg.b == b.bg.b;
}

// The least an ncurses program does for the same frames: colour pairs made before it starts, and
// for each frame the cells that changed written in them, then one update.
struct PlainCost {
  double cpu_ms_per_frame = 0;
  double bytes_per_frame = 0;
};
PlainCost plain_curses(const std::vector<tcod::ConsolePtr>& frames) {
  CountingTerminal pty;
  FILE* out = ::fdopen(::dup(pty.slave()), "w");
  FILE* in = ::fdopen(::dup(pty.slave()), "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  if (!screen) throw std::runtime_error("newterm failed");
  start_color();
  std::map<std::pair<int, int>, short> pairs;
  struct Change {
    int x, y;
    cchar_t cell;
  };
  std::vector<std::vector<Change>> changes;  // each frame's changed cells, ready to write
  for (std::size_t f = 0; f < frames.size(); ++f) {
    changes.emplace_back();
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 80; ++x) {
        const TCOD_ConsoleTile& tile = frames[f]->at(x, y);
        if (f > 0 && same_tile(tile, frames[f - 1]->at(x, y))) continue;
        const int fg = terminal_color({tile.fg.r, tile.fg.g, tile.fg.b}, ColorDepth::palette256);
        const int bg = terminal_color({tile.bg.r, tile.bg.g, tile.bg.b}, ColorDepth::palette256);
        auto [at, added] = pairs.try_emplace({fg, bg}, static_cast<short>(pairs.size() + 1));
        if (added) init_pair(at->second, static_cast<short>(fg), static_cast<short>(bg));
        const wchar_t text[] = {tile.ch > ' ' && tile.ch < 0x10000 ? static_cast<wchar_t>(tile.ch) : L' ', L'\0'};
        Change change{x, y, {}};
        setcchar(&change.cell, text, A_NORMAL, at->second, nullptr);
        changes.back().push_back(change);
      }
  }
  std::size_t before = 0;
  double cpu = 0;
  for (std::size_t f = 0; f < changes.size(); ++f) {
    if (f == 1) before = pty.settled_bytes();
    const double start = thread_cpu_ms();
    for (const Change& change : changes[f]) mvwadd_wch(stdscr, change.y, change.x, &change.cell);
    wnoutrefresh(stdscr);
    doupdate();
    if (f > 0) cpu += thread_cpu_ms() - start;
  }
  const std::size_t after = pty.settled_bytes();
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  const auto moves = static_cast<double>(frames.size() - 1);
  return {cpu / moves, static_cast<double>(after - before) / moves};
}

// A move's frame in the game's terminal front end, against the plain program above.
void BM_TerminalFrameAgainstPlainCurses(benchmark::State& state) {
  const std::vector<tcod::ConsolePtr> frames = frames_of_moves(200);
  double cpu = 0;
  double bytes = 0;
  for (auto _ : state) {
    CountingTerminal pty;
    TerminalFrontend terminal{{pty.slave(), pty.slave(), "xterm-256color", ""}};
    terminal.present(*frames[0]);
    const std::size_t before = pty.settled_bytes();
    for (std::size_t f = 1; f < frames.size(); ++f) {
      const double start = thread_cpu_ms();
      terminal.present(*frames[f]);
      cpu += thread_cpu_ms() - start;
    }
    bytes = static_cast<double>(pty.settled_bytes() - before);
  }
  const PlainCost plain = plain_curses(frames);
  const auto moves = static_cast<double>(frames.size() - 1);
  state.counters["cpu_ms_per_move"] = cpu / moves;
  state.counters["plain_cpu_ms_per_move"] = plain.cpu_ms_per_frame;
  state.counters["bytes_per_move"] = bytes / moves;
  state.counters["plain_bytes_per_move"] = plain.bytes_per_frame;
}
BENCHMARK(BM_TerminalFrameAgainstPlainCurses)->Iterations(1)->Unit(benchmark::kMillisecond);

// A walk in the terminal: the processor time of its pauses (the front end's wait for input for
// the walk's pace, which runs out) against that of its steps (the tick handled and the frame
// drawn and sent), over an explore of the floor with its monsters gone.
void BM_TerminalWalkPauses(benchmark::State& state) {
  CountingTerminal pty;
  TerminalFrontend terminal{{pty.slave(), pty.slave(), "xterm-256color", ""}};
  Random rng{kSeed};
  const std::shared_ptr<Engine> engine = new_game(rng);
  GameMap& map = *engine->game_map;
  for (Actor* actor : map.actors())
    if (actor != engine->player) map.entities.take(*actor);
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  const auto draw = [&] {
    for (TCOD_ConsoleTile& tile : *root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    handler->on_render(*root);
    terminal.present(*root);
  };
  handler = handler->handle_events(handler->with_command(Event::key_down(Key::x), key_bindings()));
  draw();
  double pauses_ms = 0, steps_ms = 0;
  int pauses = 0;
  for (auto _ : state) {
    if (!dynamic_cast<WalkHandler*>(handler.get()))
      handler = handler->handle_events(handler->with_command(Event::key_down(Key::x), key_bindings()));
    const double waited = thread_cpu_ms();
    if (!terminal.wait_events_for(WalkHandler::pace).empty()) throw std::logic_error("input during the walk");
    pauses_ms += thread_cpu_ms() - waited;
    ++pauses;
    const double stepped = thread_cpu_ms();
    handler = handler->handle_events(Event::tick());
    draw();
    steps_ms += thread_cpu_ms() - stepped;
  }
  state.counters["pauses"] = pauses;
  state.counters["cpu_us_per_pause"] = pauses_ms * 1e3 / pauses;
  state.counters["cpu_us_per_step"] = steps_ms * 1e3 / pauses;
  state.counters["pace_ms"] = static_cast<double>(WalkHandler::pace.count());
}
BENCHMARK(BM_TerminalWalkPauses)->Iterations(40)->Unit(benchmark::kMillisecond);
}  // namespace
