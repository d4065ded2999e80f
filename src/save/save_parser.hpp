#pragma once
// The limited parser: the payload parsed into a document with every limit of save_limits.hpp
// checked as each value arrives, so that a hostile payload is refused before it costs much.
#include <cstdint>
#include <string_view>
#include <vector>

#include "save_format.hpp"

namespace save_format {

// The document once parsed, with an empty array where the messages were; the numbers of the
// messages go straight into one compact array instead.
struct ParsedDocument {
  Json root;
  std::vector<std::int32_t> messages;
};

// Parses `payload` whole; throws with the first thing wrong with it.
ParsedDocument parse_document(std::string_view payload);

}  // namespace save_format
