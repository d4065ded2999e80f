/*
 * Builds the exception that rejects a malformed save, and the short escaped excerpts its messages
 * quote.
 */
#include "save_errors.hpp"

#include <stdexcept>

#include "text.hpp"

namespace save_format {

[[noreturn]] void fail(const std::string& where, const std::string& problem) {
  throw std::runtime_error("malformed save: " + where + ": " + problem);
}

[[noreturn]] void fail(const Where& at, const std::string& problem) { fail(at.str(), problem); }

// Allows 80 characters, twice the quoted form's 40, counted before escaping, so the result can be
// longer.
std::string excerpt(std::string_view text) { return escaped_excerpt(text, 2 * excerpt_chars); }
std::string quoted_excerpt(std::string_view text) { return "\"" + escaped_excerpt(text, excerpt_chars) + "\""; }

}  // namespace save_format
