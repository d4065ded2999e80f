#include "terminal_frontend.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "closing_output.hpp"
#include "terminal_entry.hpp"
#include "terminal_frontend_state.hpp"
#include "terminal_keys.hpp"
#include "terminal_restore.hpp"
#include "terminal_view.hpp"
#include "text.hpp"

using terminal_detail::CursesWriting;
using terminal_detail::HeldOutput;
using terminal_detail::is_event_signal;
using terminal_detail::Redirect;

TerminalFrontend::TerminalFrontend() : TerminalFrontend(Options{}) {}

TerminalFrontend::TerminalFrontend(const Options& options) : state_{std::make_unique<State>()} {
  state_->options = options;
  try {
    state_->start();
  } catch (...) {
    state_->restore();
    throw;
  }
}

TerminalFrontend::~TerminalFrontend() { restore(); }

void TerminalFrontend::restore() { state_->restore(); }

ColorDepth TerminalFrontend::color_depth() const { return state_->depth; }

const std::string& TerminalFrontend::terminal_type() const { return state_->terminal_type; }

bool TerminalFrontend::reports_mouse() const { return state_->mouse && state_->mouse_motion; }

void TerminalFrontend::State::start() {
  if (terminal_detail::signals_taken()) throw std::logic_error("the terminal is already in use by the game");
  if (!::isatty(options.in_fd) || !::isatty(options.out_fd))
    throw std::runtime_error("standard input and output must be a terminal to play in it");
  choose_terminal();
  keep_what_is_given_back();
  set_up_screen();
  set_up_colors();
  set_up_mouse();
  keys.emplace();
  prepare_crash_restore();
  install_signals();
}

void TerminalFrontend::State::set_up_screen() {
  const int out = ::dup(options.out_fd);
  const int in = ::dup(options.in_fd);
  out_file = out >= 0 ? ::fdopen(out, "w") : nullptr;
  in_file = in >= 0 ? ::fdopen(in, "r") : nullptr;
  if (!out_file || !in_file) {
    if (!out_file && out >= 0) ::close(out);
    if (!in_file && in >= 0) ::close(in);
    throw std::system_error(errno, std::generic_category(), "cannot open the terminal");
  }
  {
    // The entry rewritten is read by newterm() alone: the directory goes right after.
    const std::optional<GameTerminfo> entry = GameTerminfo::make(terminal_type);
    own_entry = entry.has_value();
    std::optional<EnvironmentSetting> reading;
    if (entry) reading.emplace("TERMINFO", entry->directory().string());
    // The size is asked of the terminal by follow_terminal_size(), which bounds it; ncurses
    // starts at 80 × 24, never at LINES and COLUMNS left in the environment by a shell that
    // has since been resized, nor at the entry's size, which some entries (the Linux
    // console's) leave out, nor at a size too large to keep.
    const EnvironmentSetting start_rows{"LINES", "24"};
    const EnvironmentSetting start_columns{"COLUMNS", "80"};
    screen = newterm(terminal_type.c_str(), out_file, in_file);
  }
  if (!screen)
    throw std::runtime_error("ncurses cannot use the terminal type '" + escaped_excerpt(terminal_type, 64) + "'");
  set_term(screen);
  cbreak();  // Ctrl+C still interrupts: SIGINT saves the game like a close request
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  leaveok(stdscr, TRUE);
  curs_set(0);
  // ncurses waits a whole second after an Escape for the rest of a sequence; a sequence comes
  // in one piece, so a short wait tells a lone Escape apart without a noticeable delay. A
  // player's own ESCDELAY is kept.
  if (!std::getenv("ESCDELAY")) set_escdelay(25);
  stop_flow_control();
  follow_terminal_size();
}

void TerminalFrontend::State::follow_terminal_size() {
  winsize size{};
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (::ioctl(options.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    terminal_size = {size.ws_col, size.ws_row};
  else
    terminal_size = {cols, rows};
  const int wanted_cols = std::min(terminal_size.first, TerminalFrontend::max_screen_columns);
  const int wanted_rows = std::min(terminal_size.second, TerminalFrontend::max_screen_rows);
  if (is_term_resized(wanted_rows, wanted_cols)) resizeterm(wanted_rows, wanted_cols);
  getmaxyx(stdscr, rows, cols);
  known_size = {cols, rows};
}

bool TerminalFrontend::shows_exact_colours() const {
  const ColorDepth depth = color_depth();
  return depth == ColorDepth::direct || depth == ColorDepth::direct_low_indexed || depth == ColorDepth::palette256;
}

void TerminalFrontend::present(const TCOD_Console& console) {
  State& s = *state_;
  if (s.restored) return;
  s.draw_frame(console);
}

std::pair<int, int> TerminalFrontend::State::tile_at(int column, int row) const {
  const int x = column - origin_x;
  const int shown = row - origin_y;
  if (x < 0 || shown < 0 || x >= console_w || shown >= static_cast<int>(console_rows.size())) return {-1, -1};
  return {x, console_rows[static_cast<std::size_t>(shown)]};
}

void TerminalFrontend::State::on_resize(std::deque<Event>& events) {
  follow_terminal_size();
  repaint = true;
  const auto [cols, rows] = known_size;
  // The rows shown, and where, are known again once the next frame is drawn.
  too_small = cols < console_w || rows < std::min(console_h, fewest_terminal_rows);
  console_rows.clear();
  // Nothing for the screens to do, but the loop draws again when it comes back.
  Event redraw{};
  redraw.type = EventType::window;
  events.push_back(redraw);
}

void TerminalFrontend::State::take_signals(std::deque<Event>& events) {
  bool resized = false;
  bool quit = false;
  bool back_from_stop = false;
  unsigned char signals[64];
  for (;;) {
    const ssize_t count = ::read(signal_pipe[0], signals, sizeof signals);
    if (count <= 0) break;
    for (ssize_t i = 0; i < count; ++i) {
      if (signals[i] == SIGCONT) motion_requested = false;  // asked for again after the next update
      if (signals[i] == SIGTSTP) back_from_stop = true;
      (is_event_signal(signals[i]) || signals[i] == SIGTSTP ? resized : quit) = true;
    }
  }
  if (back_from_stop) {
    // The stop gave the terminal back behind ncurses' back: ncurses gives it back too (its
    // notion of the terminal's colours and modes then matches the terminal's), and its next
    // update takes the terminal again, whole.
    const CursesWriting writing{out_file};
    endwin();
    motion_requested = false;
  }
  if (resized) on_resize(events);
  if (quit) events.push_back(Event::quit());
}

void TerminalFrontend::State::take_mouse(std::deque<Event>& events) {
  // One KEY_MOUSE can stand for several reports that came together; getmouse() hands them
  // out newest first, from a queue of a few.
  std::vector<MEVENT> reports;
  for (MEVENT report{}; reports.size() < 64 && getmouse(&report) == OK;) reports.push_back(report);
  if (too_small) return;
  for (auto report = reports.rbegin(); report != reports.rend(); ++report) take_mouse_report(*report, events);
}

void TerminalFrontend::State::take_mouse_report(const MEVENT& report, std::deque<Event>& events) {
  // Named variables, not a structured binding: clang before 16 cannot capture those.
  const std::pair<int, int> tile = tile_at(report.x, report.y);
  const int x = tile.first;
  const int y = tile.second;
  const auto moved_to = [&] {
    if (std::pair{x, y} != pointer) events.push_back(Event::mouse_motion(x, y));
    pointer = {x, y};
  };
  if (report.bstate & REPORT_MOUSE_POSITION) {
    moved_to();
    return;
  }
  constexpr std::array<std::pair<mmask_t, mmask_t>, 3> button_masks{{
      {BUTTON1_PRESSED, BUTTON1_RELEASED},
      {BUTTON2_PRESSED, BUTTON2_RELEASED},
      {BUTTON3_PRESSED, BUTTON3_RELEASED},
  }};
  for (std::size_t i = 0; i < button_masks.size(); ++i) {
    const int button = static_cast<int>(i) + 1;  // the game's numbering: left, middle, right
    if (report.bstate & button_masks[i].first) {
      // A pointer only clicks where it stands: a terminal that reports no movements still
      // moves it there first, as a window would.
      moved_to();
      events.push_back(Event::mouse_button_down(x, y, button));
    }
    if (report.bstate & button_masks[i].second) {
      Event release = Event::mouse_button_down(x, y, button);
      release.type = EventType::mouse_button_up;
      events.push_back(release);
    }
  }
  if (report.bstate & (BUTTON4_PRESSED | BUTTON5_PRESSED)) {
    Event wheel{};
    wheel.type = EventType::mouse_wheel;
    events.push_back(wheel);
  }
}

namespace {
// A key that typed a character is followed by that character as text input, as in the window,
// where the screens that take text read it.
void push_typed_text(std::deque<Event>& events, const Event& key) {
  if (key.character == 0 || (key.mods & (mod_ctrl | mod_alt)) != 0) return;
  Event typed;
  typed.type = EventType::text_input;
  typed.character = key.character;
  events.push_back(typed);
}

bool quits_while_too_small(const Event& key) {
  const bool unmodified = (key.mods & (mod_ctrl | mod_alt)) == 0;
  return unmodified && (key.key == Key::escape || (key.key == Key::q && (key.mods & mod_shift) == 0));
}
}  // namespace

bool TerminalFrontend::State::page(const Event& key) {
  if (!paged_view || !last_frame || (key.mods & all_mods) != 0) return false;
  if (key.key != Key::page_up && key.key != Key::page_down) return false;
  // A page is the rows shown less two, so that each page shows the last lines of the one before.
  const int band = static_cast<int>(console_rows.size()) - std::max(0, console_h - map_area_rows);
  const int step = std::max(1, band - 2);
  view_scroll += key.key == Key::page_down ? step : -step;
  draw_frame(*last_frame);
  return true;
}

void TerminalFrontend::State::take_input(std::deque<Event>& events, short revents) {
  // A share at a time: a flood of input (a paste) is taken over several passes, each drawn.
  constexpr int share = 256;
  int taken = 0;
  more_input = false;
  for (; taken < share; ++taken) {
    const std::optional<TerminalInput> input = keys->read();
    if (!input) break;
    switch (input->kind) {
      case TerminalInput::Kind::key:
        // The window's own keys switch fullscreen and reach no screen; a terminal has no
        // fullscreen of ours to switch, and the screens stay as they are in the window.
        if (too_small) {
          // The only keys of a terminal too small to show the game: the size message says so.
          // The close request saves a game in progress.
          if (quits_while_too_small(input->event)) events.push_back(Event::quit());
        } else if (page(input->event)) {
          // Paged a menu taller than the terminal: the game's screens never see the key.
        } else if (!is_fullscreen_chord(input->event)) {
          view_scroll = 0;  // the screen may change: the next tall one starts at its top
          events.push_back(input->event);
          push_typed_text(events, input->event);
        }
        break;
      case TerminalInput::Kind::mouse: take_mouse(events); break;
      case TerminalInput::Kind::resize: {
        // ncurses reports the change of size our own resizeterm() made, too.
        int rows = 0;
        int cols = 0;
        getmaxyx(stdscr, rows, cols);
        if (std::pair{cols, rows} != known_size) on_resize(events);
        break;
      }
      case TerminalInput::Kind::ignored: break;
    }
  }
  more_input = taken == share;
  // The terminal has gone (its window closed, the connection dropped): nothing more will come.
  if (taken == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
    input_open = false;
    events.push_back(Event::quit());
  }
}

std::deque<Event> TerminalFrontend::wait_events() { return wait(std::nullopt); }

std::deque<Event> TerminalFrontend::wait_events_for(std::chrono::milliseconds limit) { return wait(limit); }

std::deque<Event> TerminalFrontend::wait(std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit.value_or(std::chrono::milliseconds{0});
  State& s = *state_;
  if (s.restored) throw std::logic_error("the terminal has been given back");
  std::deque<Event> events;
  while (events.empty()) {
    std::array<pollfd, 2> watched{{{s.signal_pipe[0], POLLIN, 0}, {s.options.in_fd, POLLIN, 0}}};
    const nfds_t count = s.input_open ? 2 : 1;
    // Without a limit, blocks: the game has nothing to do until something happens.
    int timeout = -1;
    if (limit)
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    if (s.more_input) timeout = 0;
    const int ready = ::poll(watched.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
    }
    // Input first: what was typed before a change of size was typed at the screen it replaces.
    if (s.input_open && (s.more_input || watched[1].revents != 0)) s.take_input(events, watched[1].revents);
    if (watched[0].revents & POLLIN) s.take_signals(events);
    if (limit && ready == 0 && !s.more_input) break;
  }
  return events;
}

namespace {
// What the game wrote while the terminal showed it, to `to`. After a close request the standard
// streams' terminal may take nothing more (a stalled SSH client): what it does not take at once
// is dropped, so that the process still ends.
void forward_held(const HeldOutput& held, std::ostream& to, std::chrono::steady_clock::time_point deadline) {
  const int fd = &to == &std::cout ? STDOUT_FILENO : &to == &std::cerr ? STDERR_FILENO : -1;
  if (fd < 0 || !terminal_detail::close_was_requested()) return held.forward(to);
  closing_output::write_within(fd, held.text(), deadline);
}

// Both streams' held output shares one moment.
void forward_both(const HeldOutput& out_held, std::ostream& out, const HeldOutput& err_held, std::ostream& err) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{300};
  forward_held(out_held, out, deadline);
  forward_held(err_held, err, deadline);
}
}  // namespace

int play_in_terminal(const TerminalPlay& play, std::ostream& out, std::ostream& err) {
  HeldOutput held_out{64 * 1024};
  HeldOutput held_err{256 * 1024};
  int status = 1;
  try {
    std::ostream loop_out{&held_out};
    std::ostream loop_err{&held_err};
    const Redirect standard_out{std::cout, &held_out};
    const Redirect standard_err{std::cerr, &held_err};
    TerminalFrontend terminal;
    status = play(terminal, loop_out, loop_err);
  } catch (...) {
    forward_both(held_out, out, held_err, err);
    throw;
  }
  forward_both(held_out, out, held_err, err);
  return status;
}
