#pragma once
// The writer: the engine's object graph as the payload's ordered JSON, records by id,
// references by id.
#include <string>

class Engine;

namespace save_format {

// The payload of `engine`, unchecked: the codec reads it back before it is written. Throws
// std::runtime_error for a game with no floor, a player off the floor, or anything of a kind the
// format cannot hold.
std::string write_payload(const Engine& engine);

}  // namespace save_format
