/*
 * Checks single JSON values and converts them to plain C++ types, and reports a wrong type, size
 * or range together with its place. The larger readers build on the smaller ones: colors and
 * positions go through expect_array_of and read_int, and map positions add a test against the map.
 * Nothing is coerced, so a number in quotes or a fraction is refused where an integer is expected.
 */
#include "save_values.hpp"

#include <algorithm>

#include "save_limits.hpp"

namespace save_format {

std::string describe_type(const Json& j) {
  // Must come before the is_number test, which is also true for fractional numbers.
  if (j.is_number_float()) return "a fractional number";
  if (j.is_number()) return "an integer";
  if (j.is_boolean()) return "a boolean";
  if (j.is_null()) return "null";
  if (j.is_string()) return "a string";
  if (j.is_array()) return "an array";
  if (j.is_object()) return "an object";
  return j.type_name();
}

// Requires each of keys, allows optional_keys and refuses other fields. A missing field is
// reported before an unexpected one.
void expect_fields(const Json& j, const Where& at, std::initializer_list<const char*> keys,
                   std::initializer_list<const char*> optional_keys) {
  if (!j.is_object()) fail(at, "expected an object, found " + describe_type(j));
  for (const char* key : keys) {
    if (!j.contains(key)) fail(at, std::string("missing field \"") + key + "\"");
  }
  // With the required keys all present, an equal size leaves no room for another field, so the
  // scan is skipped. Six required fields plus "seed" make 7, so the names are then compared one by
  // one.
  if (j.size() != keys.size()) {
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const char* k : keys) known = known || key == k;
      for (const char* k : optional_keys) known = known || key == k;
      if (!known) fail(at, "unexpected field " + quoted_excerpt(key));
    }
  }
}

bool is_plain_file_name(std::string_view name) {
  // Refusing a leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name.front() == '.') return false;
  // Only ASCII letters, digits, '-', '_' and '.' pass, which leaves out path separators, spaces
  // and non-ASCII bytes: "run-01.rec" is accepted and "a/b" is not.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::int64_t read_int(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  // Tested first because is_number_integer is true for unsigned values too, and those may exceed
  // what int64 holds.
  if (j.is_number_unsigned()) {
    const std::uint64_t u = j.get<std::uint64_t>();
    // Compared while still unsigned: for a limit of 0 or more, a value too big for int64 is
    // refused here, before the cast could turn it negative.
    if (u > static_cast<std::uint64_t>(hi)) {
      fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                   std::to_string(u));
    }
    value = static_cast<std::int64_t>(u);
  } else if (j.is_number_integer()) {
    value = j.get<std::int64_t>();
  } else {
    fail(at, "expected an integer, found " + describe_type(j));
  }
  // Catches negative values, which skip the unsigned test, and non-negative ones below lo.
  if (value < lo || value > hi) {
    fail(at, "expected an integer in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], found " +
                 std::to_string(value));
  }
  return value;
}

// The range does the narrowing check, so lo and hi must themselves fit in an int.
int read_int32(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  return static_cast<int>(read_int(j, at, lo, hi));
}

bool read_bool(const Json& j, const Where& at) {
  if (!j.is_boolean()) fail(at, "expected true or false, found " + describe_type(j));
  return j.get<bool>();
}

std::string read_string(const Json& j, const Where& at, std::size_t max_bytes) {
  if (!j.is_string()) fail(at, "expected a string, found " + describe_type(j));
  const std::string_view s = j.get_ref<const std::string&>();
  // The limit counts bytes, not characters, so a UTF-8 letter with an accent uses two. It is
  // tested through a view, before the text is copied.
  if (s.size() > max_bytes) fail(at, "text longer than " + std::to_string(max_bytes) + " bytes");
  return std::string(s);
}

// Returns j itself, not a copy, so the result is valid only as long as the document. The elements
// are left for the caller to check.
const Json& read_array(const Json& j, const Where& at, std::size_t max_size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() > max_size) fail(at, "more than " + std::to_string(max_size) + " elements");
  return j;
}

// The fixed-size readers below index with j[0], j[1] and so on, which is valid only after this
// exact length check.
void expect_array_of(const Json& j, const Where& at, std::size_t size) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != size) fail(at, "expected " + std::to_string(size) + " elements, found " + std::to_string(j.size()));
}

color::Color read_rgb(const Json& j, const Where& at) {
  expect_array_of(j, at, 3);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255))};
}

// The fourth component is required; a three-element color is refused and not given a default.
TCOD_ColorRGBA read_rgba(const Json& j, const Where& at) {
  expect_array_of(j, at, 4);
  return {static_cast<std::uint8_t>(read_int(j[0], Where{at, "", 0}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[1], Where{at, "", 1}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[2], Where{at, "", 2}, 0, 255)),
          static_cast<std::uint8_t>(read_int(j[3], Where{at, "", 3}, 0, 255))};
}

std::pair<int, int> read_xy(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi) {
  expect_array_of(j, at, 2);
  return {read_int32(j[0], Where{at, "", 0}, lo, hi), read_int32(j[1], Where{at, "", 1}, lo, hi)};
}

std::pair<int, int> read_map_xy(const Json& j, const Where& at, const Bounds& bounds) {
  // A negative coordinate fails here as a range error; one that is in range but outside this map
  // gets the message with the map's size.
  const auto p = read_xy(j, at, 0, limits::max_coordinate);
  if (!bounds.contains(p)) {
    fail(at, "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ") is off the " +
                 std::to_string(bounds.width) + " x " + std::to_string(bounds.height) + " map");
  }
  return p;
}

}  // namespace save_format
