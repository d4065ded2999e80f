#pragma once
// Reading single values of the document: each checked for its type and range, and reported
// with where it sits when it is wrong.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "color.hpp"
#include "save_errors.hpp"
#include "save_format.hpp"
#include "tile_types.hpp"

namespace save_format {

std::string describe_type(const Json& j);

// `j` must be an object with exactly the fields `keys`.
// `j` is an object with every one of `keys`, and no field but those and `optional_keys`.
void expect_fields(const Json& j, const Where& at, std::initializer_list<const char*> keys,
                   std::initializer_list<const char*> optional_keys = {});
// Letters, digits, '-', '_' and '.', not starting with '.': a name that cannot leave a folder.
bool is_plain_file_name(std::string_view name);

std::int64_t read_int(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi);
int read_int32(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi);
bool read_bool(const Json& j, const Where& at);
std::string read_string(const Json& j, const Where& at, std::size_t max_bytes);
const Json& read_array(const Json& j, const Where& at, std::size_t max_size);
void expect_array_of(const Json& j, const Where& at, std::size_t size);
color::Color read_rgb(const Json& j, const Where& at);
TCOD_ColorRGBA read_rgba(const Json& j, const Where& at);
std::pair<int, int> read_xy(const Json& j, const Where& at, std::int64_t lo, std::int64_t hi);

// The width and height of the floor being read, for every "is this on the map" check.
struct Bounds {
  int width;
  int height;
  bool contains(std::pair<int, int> p) const {
    return 0 <= p.first && p.first < width && 0 <= p.second && p.second < height;
  }
};

std::pair<int, int> read_map_xy(const Json& j, const Where& at, const Bounds& bounds);

}  // namespace save_format
