#pragma once
// The reader: the parsed document read into plain records, checking every kind, reference, size,
// position and range. No game object is built yet, so a rejected save leaves nothing half made.
#include <cstdint>
#include <span>

#include "save_format.hpp"
#include "save_records.hpp"

namespace save_format {

// The whole document read into records; `numbers` are the messages' numbers, which the parser
// keeps apart from the document.
EngineRecord read_document(const Json& root, std::span<const std::int32_t> numbers);

}  // namespace save_format
