#pragma once
// The terminal's input as the game's events: keys, mouse reports read as the console cells they
// point at, and changes of size, a share at a time.
#include <deque>
#include <utility>

#include "event.hpp"
#include "terminal_drawing.hpp"
#include "terminal_keys.hpp"
#include "terminal_session.hpp"

// The events one mouse report stands for, on the console cell `tile` ((-1, -1) off the console):
// a movement where the pointer was elsewhere, then presses, releases and the wheel. `pointer` is
// the cell the pointer was last reported on, and becomes this one.
void add_mouse_report_events(const MEVENT& report, std::pair<int, int> tile, std::pair<int, int>& pointer,
                             std::deque<Event>& events);

class TerminalEvents {
 public:
  // On the current ncurses screen, which must be set up (the keys are learnt from it).
  TerminalEvents(TerminalSession& session, TerminalDrawing& drawing) : session_{session}, drawing_{drawing} {}

  // Takes the terminal's input waiting, up to a share, as events; `revents` is what the wait
  // saw on the terminal's input.
  void take_input(std::deque<Event>& events, short revents);
  // Input is left in ncurses' own queue: the next wait takes it without waiting.
  bool more_input() const { return more_input_; }
  // Whether the terminal is still there to give input.
  bool input_open() const { return input_open_; }

 private:
  void take_key(const Event& key, std::deque<Event>& events);
  void take_mouse(std::deque<Event>& events);

  TerminalSession& session_;
  TerminalDrawing& drawing_;
  TerminalKeys keys_;
  bool more_input_ = false;
  bool input_open_ = true;
  std::pair<int, int> pointer_{-1, -1};
};

// The terminal changed size: it is followed, and the loop given an event to draw again on.
void take_resize(TerminalDrawing& drawing, std::deque<Event>& events);
