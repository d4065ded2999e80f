#include "exceptions.hpp"

#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <variant>

namespace {
template <class Type>
bool is(const std::exception& failure) {
  return dynamic_cast<const Type*>(&failure) != nullptr;
}

// The C++ library's own failures name its types and functions ("std::bad_cast", "std::get:
// wrong index for variant", "vector::_M_range_check: __n (which is 5) >= this->size() ..."):
// each is a fault of the game's own, said in words. The game's own messages hold no "::",
// and none of its faults begins with "std".
const char* library_fault(const std::exception& failure) {
  if (is<std::bad_optional_access>(failure)) return "a value that is not there was read";
  if (is<std::bad_cast>(failure) || is<std::bad_typeid>(failure) || is<std::bad_variant_access>(failure))
    return "a value was read as something it is not";
  if (is<std::bad_function_call>(failure) || is<std::bad_weak_ptr>(failure)) return "something gone was used";
  const std::string_view what = failure.what();
  if (is<std::logic_error>(failure) && (what.find("::") != std::string_view::npos || what.starts_with("std"))) {
    if (is<std::out_of_range>(failure)) return "a place past the end of a list was read";
    if (is<std::length_error>(failure)) return "a list grew past what can be held";
    return "an operation was given what it cannot take";
  }
  if (what.starts_with("std::")) return "an unexplained failure";
  return nullptr;
}
}  // namespace

std::string failure_report(const std::exception& failure) {
  // The player reads these: what failed, in words, never the C++ type that carried it.
  if (is<std::bad_alloc>(failure)) return "out of memory";
  if (const char* words = library_fault(failure)) return std::string{"an internal error: "} + words;
  const std::string what = failure.what();
  if (is<std::logic_error>(failure)) return "an internal error: " + what;
  return what.empty() ? std::string{"an unexplained failure"} : what;
}
