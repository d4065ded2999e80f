#include "terminal_events.hpp"

#include <poll.h>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

void take_resize(TerminalDrawing& drawing, std::deque<Event>& events) {
  drawing.on_resize();
  // Nothing for the screens to do, but the loop draws again when it comes back.
  Event redraw{};
  redraw.type = EventType::window;
  events.push_back(redraw);
}

void add_mouse_report_events(const MEVENT& report, std::pair<int, int> tile, std::pair<int, int>& pointer,
                             std::deque<Event>& events) {
  // Named variables, not a structured binding: clang before 16 cannot capture those.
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

void TerminalEvents::take_mouse(std::deque<Event>& events) {
  // One KEY_MOUSE can stand for several reports that came together; getmouse() hands them
  // out newest first, from a queue of a few.
  std::vector<MEVENT> reports;
  for (MEVENT report{}; reports.size() < 64 && getmouse(&report) == OK;) reports.push_back(report);
  const TerminalLayout& layout = drawing_.layout();
  if (layout.too_small()) return;
  for (auto report = reports.rbegin(); report != reports.rend(); ++report)
    add_mouse_report_events(*report, layout.tile_at(report->x, report->y), pointer_, events);
}

namespace {
bool quits_while_too_small(const Event& key) {
  const bool unmodified = (key.mods & (mod_ctrl | mod_alt)) == 0;
  return unmodified && (key.key == Key::escape || (key.key == Key::q && (key.mods & mod_shift) == 0));
}
}  // namespace

void TerminalEvents::take_key(const Event& key, std::deque<Event>& events) {
  // The window's own keys switch fullscreen and reach no screen; a terminal has no
  // fullscreen of ours to switch, and the screens stay as they are in the window.
  if (drawing_.layout().too_small()) {
    // The only keys of a terminal too small to show the game: the size message says so.
    // The close request saves a game in progress.
    if (quits_while_too_small(key)) events.push_back(Event::quit());
  } else if (drawing_.page(key)) {
    // Paged a menu taller than the terminal: the game's screens never see the key.
  } else if (!is_fullscreen_chord(key)) {
    drawing_.scroll_to_top();  // the screen may change: the next tall one starts at its top
    events.push_back(key);
  }
}

void TerminalEvents::take_input(std::deque<Event>& events, short revents) {
  // A share at a time: a flood of input (a paste) is taken over several passes, each drawn.
  constexpr int share = 256;
  int taken = 0;
  more_input_ = false;
  for (; taken < share; ++taken) {
    const std::optional<TerminalInput> input = keys_.read();
    if (!input) break;
    switch (input->kind) {
      case TerminalInput::Kind::key: take_key(input->event, events); break;
      case TerminalInput::Kind::mouse: take_mouse(events); break;
      case TerminalInput::Kind::resize:
        // ncurses reports the change of size our own resizeterm() made, too.
        if (session_.size_changed()) take_resize(drawing_, events);
        break;
      case TerminalInput::Kind::ignored: break;
    }
  }
  more_input_ = taken == share;
  // The terminal has gone (its window closed, the connection dropped): nothing more will come.
  if (taken == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) {
    input_open_ = false;
    events.push_back(Event::quit());
  }
}
