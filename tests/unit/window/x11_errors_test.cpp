// The X error policy for a window that is going away.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <sstream>

#include "x11_errors.hpp"

namespace {

TEST(XErrors, OnlyABadWindowWhileTheWindowClosesIsIgnored) {
  struct Case {
    int error_code;
    bool closing;
    bool passed_on;
  };
  // Both conditions are needed: BadWindow with the window open is passed on, and so are BadMatch
  // and BadDrawable while it closes.
  for (const Case c : {Case{BadWindow, true, false},
                       {BadWindow, false, true},
                       {BadMatch, true, true},
                       {BadDrawable, true, true},
                       {BadAccess, false, true}}) {
    SCOPED_TRACE(testing::Message() << "error " << c.error_code << (c.closing ? " while closing" : " while open"));
    std::ostringstream notes;
    int previous_calls = 0;
    // The previous handler answers 7 so that its result can't be confused with the 0 of an ignored
    // error.
    const int answer = x11_errors::handle(c.error_code, X_SendEvent, 0x2a00007, c.closing, notes, [&] {
      ++previous_calls;
      return 7;
    });
    EXPECT_EQ(previous_calls, c.passed_on ? 1 : 0);
    EXPECT_EQ(answer, c.passed_on ? 7 : 0);
    if (c.passed_on) {
      EXPECT_EQ(notes.str(), "");
    } else {
      // The whole line is compared, so the request number (25 for X_SendEvent) and the hexadecimal
      // window id are part of the format.
      EXPECT_EQ(notes.str(),
                "velkaran: ignored an X error while closing the window: BadWindow (request 25, window 0x2a00007)\n");
    }
  }
}

}  // namespace
