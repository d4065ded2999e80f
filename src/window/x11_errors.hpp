#pragma once
// Xlib's default error handler prints the error and ends the process. One error is harmless
// though: BadWindow for a window that is being destroyed. SDL 2.26 sends its wake-up event to
// the window over a second connection, and when the server handles that request only after
// the window is gone (a busy machine is enough), it answers with BadWindow, which Xlib reads
// while SDL closes that connection on the way out. Our handler notes that one error and ignores
// it, and only once the window is going away; every other error goes to the handler that was
// installed before ours, so it still ends the program as before.
#include <functional>
#include <iosfwd>

namespace x11_errors {

// Puts our handler in front of the current one. Called before SDL opens its display, so that
// SDL's own handler, installed on top, passes errors on to ours. Does nothing where libX11
// cannot be loaded (no X11 at all).
void install();

// From now on a BadWindow is expected: the window is being destroyed.
void window_closing();

// The decision, apart from Xlib: an excused error is noted on `notes` and answered with 0;
// any other error is answered by `previous`.
int handle(int error_code, int request_code, unsigned long resource, bool closing, std::ostream& notes,
           const std::function<int()>& previous);

}  // namespace x11_errors
