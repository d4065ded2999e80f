#include "x11_errors.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <iostream>
#include <mutex>

namespace x11_errors {
namespace {
// Xlib calls a plain function with no room for our own data, so the handler's state is global.
std::atomic<bool> closing{false};
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_error(Display* display, XErrorEvent* error) {
  return handle(error->error_code, error->request_code, error->resourceid, closing.load(), std::cerr, [&] {
    const XErrorHandler previous = previous_handler.load();
    return previous ? previous(display, error) : 0;
  });
}
}  // namespace

void install() {
  // Once per process: installed again, ours could end up as its own predecessor.
  static std::once_flag once;
  std::call_once(once, [] {
    // Loaded by name rather than linked: the game talks to X only through SDL, which loads the
    // same library, so both share Xlib's one handler. It stays loaded for the process's life.
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (!xlib) return;
    using SetHandler = XErrorHandler (*)(XErrorHandler);
    const auto set_handler = reinterpret_cast<SetHandler>(::dlsym(xlib, "XSetErrorHandler"));
    if (set_handler) previous_handler.store(set_handler(on_error));
  });
}

void window_closing() { closing.store(true); }

int handle(int error_code, int request_code, unsigned long resource, bool closing_now, std::ostream& notes,
           const std::function<int()>& previous) {
  if (closing_now && error_code == BadWindow) {
    notes << "velkaran: ignored an X error while closing the window: BadWindow (request " << request_code
          << ", window 0x" << std::hex << resource << std::dec << ")" << std::endl;
    return 0;
  }
  return previous();
}

}  // namespace x11_errors
