/*
 * Reads three older shapes into the same strings, cell numbers and log records that the rest of
 * loading works with. Each reader checks type and size before looking at the contents, and fail()
 * throws, so code after a check may rely on it.
 */
#include "old_saves.hpp"

#include <algorithm>
#include <string_view>

#include "save_limits.hpp"
#include "save_values.hpp"

namespace save_format {

std::string read_flag_characters(const Json& j, const Where& at, std::size_t cells) {
  if (!j.is_string()) fail(at, "expected a string of 0s and 1s, found " + describe_type(j));
  // Refers to the document's own string; a copy is made only once every check has passed.
  const std::string_view s = j.get_ref<const std::string&>();
  if (s.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(s.size()));
  }
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c == '0' || c == '1'; }))
    fail(at, "cells must be '0' or '1'");
  return std::string(s);
}

std::vector<std::uint32_t> read_numbered_cells(const Json& j, const Where& at, std::size_t cells, std::size_t palette) {
  if (!j.is_array()) fail(at, "expected an array, found " + describe_type(j));
  if (j.size() != cells) {
    fail(at, "expected " + std::to_string(cells) + " cells (width x height), found " + std::to_string(j.size()));
  }
  std::vector<std::uint32_t> out;
  out.reserve(cells);
  // The highest valid number: 2 for a palette of three. Signed, so that an empty palette gives -1
  // instead of wrapping round to a huge number.
  const auto last = static_cast<std::int64_t>(palette) - 1;
  for (std::size_t i = 0; i < cells; ++i) {
    out.push_back(static_cast<std::uint32_t>(read_int(j[i], Where{at, "", i}, 0, last)));
  }
  return out;
}

LogRecord read_whole_messages(const Json& j, const Where& at) {
  const Json& list = read_array(j, at, limits::max_messages);
  LogRecord log;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Named rather than temporary, because the field positions made from it below keep a pointer
    // to it.
    const Where mat{at, "", i};
    expect_fields(list[i], mat, {"plain_text", "fg", "count"});
    log.texts.push_back(read_string(list[i].at("plain_text"), mat + ".plain_text", limits::max_message_bytes));
    log.colors.push_back(read_rgb(list[i].at("fg"), mat + ".fg"));
    // Each pass adds one text and one color, so message i uses text i and color i: the third gets
    // the entry {2, 2}. Repeated texts are stored again, not shared.
    log.entries.push_back({i, i});
    log.messages.push_back(
        {static_cast<std::uint32_t>(i), read_int32(list[i].at("count"), mat + ".count", 1, limits::max_message_count)});
  }
  return log;
}

}  // namespace save_format
