#pragma once
// The seam between the game and a front end: the main loop shows each frame and takes input
// through this alone, so the window, the terminal and the tests' fake front end are
// interchangeable.
#include <libtcod/console.h>

#include <chrono>
#include <deque>

#include "event.hpp"

// The window as the loop sees it.
class Frontend {
 public:
  virtual ~Frontend() = default;
  virtual void present(const TCOD_Console& console) = 0;
  // Blocks until at least one event is queued, then returns every queued event in arrival
  // order, mouse positions already converted to tiles.
  virtual std::deque<Event> wait_events() = 0;
  // As wait_events, but returns after `limit` with whatever came, perhaps nothing (a replay
  // waits so between the inputs it plays). A front end that cannot time its wait waits for input.
  virtual std::deque<Event> wait_events_for(std::chrono::milliseconds) { return wait_events(); }
  // False for a front end that shows nothing (a replay checked without a display): the loop
  // then draws no frames for it.
  virtual bool shows_frames() const { return true; }
  // False for a front end that cannot show a frame's colours as they are (a terminal of 16
  // colours or fewer), which tells the game's tiles apart by their own colours instead: it is
  // given the game's own colours, whatever palette the player chose.
  virtual bool shows_exact_colours() const { return true; }
  // Whether this front end's view of a frame depends on the frames it was shown before (a
  // terminal too short for the console scrolls the map with the player, and keeps it where it was
  // until the player nears an edge). Such a front end is given the frames the player saw that it
  // does not draw (a watch catching up with a game), so that it shows the next one as the
  // player's did. `console_rows`: the height of the frames it would be given.
  virtual bool follows_unshown_frames(int /*console_rows*/) const { return false; }
  virtual void follow_unshown(const TCOD_Console&) {}
};
