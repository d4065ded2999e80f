/*
 * Turns an exception into report text, putting its readable dynamic type before the message unless
 * it is a ReportedFailure.
 */
#include "exceptions.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {
std::string demangle(const char* mangled) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, so free has to release it, not delete.
  std::unique_ptr<char, decltype(&std::free)> name{abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free};
  return status == 0 && name ? std::string{name.get()} : std::string{mangled};
}
}  // namespace

std::string failure_report(const std::exception& failure) {
  if (dynamic_cast<const ReportedFailure*>(&failure)) return failure.what();
  return demangle(typeid(failure).name()) + ": " + failure.what();
}
