#include "terminal_frontend.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <system_error>

#include "closing_output.hpp"
#include "terminal_drawing.hpp"
#include "terminal_events.hpp"
#include "terminal_restore.hpp"
#include "terminal_session.hpp"

using terminal_detail::HeldOutput;
using terminal_detail::Redirect;

bool no_display_but_a_terminal(const char* display, const char* wayland_display, bool stdin_is_terminal,
                               bool stdout_is_terminal) {
  const bool has_display = (display && *display) || (wayland_display && *wayland_display);
  return !has_display && stdin_is_terminal && stdout_is_terminal;
}

// The front end's parts: the curses screen, what is drawn on it, the signals taken over, and the
// input read from it, made in that order and given back in the other.
struct TerminalFrontend::State {
  explicit State(const Options& options)
      : options{options}, session{options.in_fd, options.out_fd, {max_screen_columns, max_screen_rows}} {}

  void start();
  void restore();
  void take_signals(std::deque<Event>& events);

  Options options;
  TerminalSession session;
  TerminalDrawing drawing{session};
  TerminalSignals signals;
  std::optional<TerminalEvents> input;  // once the screen is set up
  bool restored = false;
};

TerminalFrontend::TerminalFrontend() : TerminalFrontend(Options{}) {}

TerminalFrontend::TerminalFrontend(const Options& options) : state_{std::make_unique<State>(options)} {
  try {
    state_->start();
  } catch (...) {
    state_->restore();
    throw;
  }
}

TerminalFrontend::~TerminalFrontend() { restore(); }

void TerminalFrontend::restore() { state_->restore(); }

ColorDepth TerminalFrontend::color_depth() const { return state_->session.depth(); }

const std::string& TerminalFrontend::terminal_type() const { return state_->session.terminal_type(); }

bool TerminalFrontend::reports_mouse() const { return state_->session.mouse() && state_->session.mouse_motion(); }

void TerminalFrontend::State::start() {
  if (terminal_detail::signals_taken()) throw std::logic_error("the terminal is already in use by the game");
  if (!::isatty(options.in_fd) || !::isatty(options.out_fd))
    throw std::runtime_error("standard input and output must be a terminal to play in it");
  session.choose_terminal(options.term, options.colorterm);
  signals.keep_what_is_given_back(options.in_fd);
  session.open();
  input.emplace(session, drawing);
  signals.prepare_crash_restore(session.give_back_bytes(), options.out_fd);
  signals.install();
}

void TerminalFrontend::State::restore() {
  if (restored) return;
  restored = true;
  if (session.close_screen() && terminal_detail::output_was_cut()) signals.give_back_after_cut();
  signals.give_back();
  session.close();
}

bool TerminalFrontend::shows_exact_colours() const {
  const ColorDepth depth = color_depth();
  return depth == ColorDepth::direct || depth == ColorDepth::direct_low_indexed || depth == ColorDepth::palette256;
}

void TerminalFrontend::present(const TCOD_Console& console) {
  State& s = *state_;
  if (s.restored) return;
  s.drawing.draw_frame(console);
}

// Only a terminal too short for the console scrolls the map: a taller one needs no frame it is
// not shown, and a watch then draws none of them.
bool TerminalFrontend::follows_unshown_frames(int console_rows) const {
  return !state_->restored && state_->drawing.scrolls_the_map(console_rows);
}

void TerminalFrontend::follow_unshown(const TCOD_Console& console) {
  if (!state_->restored) state_->drawing.follow_frame(console);
}

void TerminalFrontend::State::take_signals(std::deque<Event>& events) {
  const TerminalSignals::Heard heard = signals.take_heard();
  if (heard.continued) session.forget_motion_request();  // asked for again after the next update
  // The stop gave the terminal back behind ncurses' back: ncurses gives it back too (its
  // notion of the terminal's colours and modes then matches the terminal's), and its next
  // update takes the terminal again, whole.
  if (heard.back_from_stop) session.after_stop();
  if (heard.resized) take_resize(drawing, events);
  if (heard.quit) events.push_back(Event::quit());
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
    TerminalEvents& input = *s.input;
    std::array<pollfd, 2> watched{{{s.signals.read_fd(), POLLIN, 0}, {s.options.in_fd, POLLIN, 0}}};
    const nfds_t count = input.input_open() ? 2 : 1;
    // Without a limit, blocks: the game has nothing to do until something happens.
    int timeout = -1;
    if (limit)
      timeout = static_cast<int>(
          std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    if (input.more_input()) timeout = 0;
    const int ready = ::poll(watched.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
    }
    // Input first: what was typed before a change of size was typed at the screen it replaces.
    if (input.input_open() && (input.more_input() || watched[1].revents != 0))
      input.take_input(events, watched[1].revents);
    if (watched[0].revents & POLLIN) s.take_signals(events);
    if (limit && ready == 0 && !input.more_input()) break;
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
