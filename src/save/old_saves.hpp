#pragma once
// Readers of the shapes only older versions of the format wrote: version 2's numbered cells and
// flag characters, version 1's whole messages. Today's reader hands these parts to them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "save_errors.hpp"
#include "save_format.hpp"
#include "save_records.hpp"

namespace save_format {

// Version 2's flags: one '0' or '1' a cell.
std::string read_flag_characters(const Json& j, const Where& at, std::size_t cells);

// Version 2's cells: an array of palette numbers.
std::vector<std::uint32_t> read_numbered_cells(const Json& j, const Where& at, std::size_t cells, std::size_t palette);

// Version 1: each message whole.
LogRecord read_whole_messages(const Json& j, const Where& at);

}  // namespace save_format
