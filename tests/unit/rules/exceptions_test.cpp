// The failure reports the player reads (popups, the log, stderr): what failed, never the C++
// type that carried it.
#include "exceptions.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace {
// The popup of a failed save once read "std::runtime_error: cannot write savegame.sav ...".
TEST(FailureReport, NamesWhatFailedAndNoCppType) {
  struct Case {
    const char* what;
    std::exception_ptr failure;
    const char* report;
  };
  for (const Case& c :
       {Case{"a runtime error", std::make_exception_ptr(std::runtime_error{"cannot write savegame.sav"}),
             "cannot write savegame.sav"},
        {"a system error",
         std::make_exception_ptr(std::system_error{std::error_code{28, std::generic_category()}, "saving"}),
         "saving: No space left on device"},
        {"a fault of the game's own", std::make_exception_ptr(std::logic_error{"no handler"}),
         "an internal error: no handler"},
        {"no memory", std::make_exception_ptr(std::bad_alloc{}), "out of memory"},
        {"a report made elsewhere", std::make_exception_ptr(ReportedFailure{"as recorded"}), "as recorded"},
        {"an empty message", std::make_exception_ptr(std::runtime_error{""}), "an unexplained failure"}}) {
    SCOPED_TRACE(c.what);
    try {
      std::rethrow_exception(c.failure);
    } catch (const std::exception& failure) {
      EXPECT_EQ(failure_report(failure), c.report);
    }
  }
}
}  // namespace
