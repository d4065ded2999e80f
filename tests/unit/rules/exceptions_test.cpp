// The failure reports the player reads (popups, the log, stderr): what failed, never the C++
// type that carried it.
#include "exceptions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <variant>
#include <vector>

namespace {
// Runs the call and keeps what it throws, so the table can hold exceptions raised by the library
// itself, with its own messages. The result is null when nothing is thrown, and rethrowing null is
// undefined, so each call in the table has to throw.
template <class Call>
std::exception_ptr thrown(Call call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// The popup of a failed save once read "std::runtime_error: cannot write savegame.sav ...".
TEST(FailureReport, NamesWhatFailedAndNoCppType) {
  // An exception_ptr keeps the concrete type, which lets unrelated exception classes share one
  // table.
  struct Case {
    const char* what;
    std::exception_ptr failure;
    const char* report;
  };
  // Some rows depend on the order of type checks: the out_of_range from at() is also a
  // logic_error, so it must be recognised first, or its report would carry the library's own text.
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
        {"an empty message", std::make_exception_ptr(std::runtime_error{""}), "an unexplained failure"},
        // The library's own failures, whose messages name its types and functions.
        {"a bad cast", std::make_exception_ptr(std::bad_cast{}),
         "an internal error: a value was read as something it is not"},
        {"the wrong alternative", thrown([] { return std::get<1>(std::variant<int, char>{}); }),
         "an internal error: a value was read as something it is not"},
        {"an empty optional", thrown([] { return std::optional<int>{}.value(); }),
         "an internal error: a value that is not there was read"},
        {"an empty function", thrown([] { return std::function<int()>{}(); }),
         "an internal error: something gone was used"},
        {"an expired pointer", thrown([] { return std::shared_ptr<int>{std::weak_ptr<int>{}} != nullptr; }),
         "an internal error: something gone was used"},
        {"past the end", thrown([] { return std::vector<int>{}.at(5); }),
         "an internal error: a place past the end of a list was read"},
        {"a bare exception", std::make_exception_ptr(std::exception{}), "an internal error: an unexplained failure"}}) {
    SCOPED_TRACE(c.what);
    try {
      // Rethrowing and catching by reference gives failure_report the concrete exception; catching
      // by value would slice it to a bare std::exception and lose both type and message.
      std::rethrow_exception(c.failure);
    } catch (const std::exception& failure) {
      EXPECT_EQ(failure_report(failure), c.report);
      // States the general rule apart from the exact texts: a report with a qualified C++ name
      // fails even if the table were changed to expect it.
      EXPECT_EQ(failure_report(failure).find("::"), std::string::npos);
    }
  }
}
}  // namespace
