#include "exceptions.hpp"

#include <new>

std::string failure_report(const std::exception& failure) {
  // The player reads these: what failed, in words, never the C++ type that carried it.
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "out of memory";
  const std::string what = failure.what();
  if (dynamic_cast<const std::logic_error*>(&failure)) return "an internal error: " + what;
  return what.empty() ? std::string{"an unexplained failure"} : what;
}
