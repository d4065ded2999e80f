#pragma once
// The save file's payload: the engine's object graph as JSON, records by id, references by id.
#include <memory>
#include <string>
#include <string_view>

class Engine;
class Random;

class SaveCodec {
 public:
  static std::string encode(const Engine& engine);
  // Rebuilds only the game's own record kinds, after validating every reference, size and
  // position. Throws std::runtime_error with a clear message on anything malformed.
  static std::shared_ptr<Engine> decode(std::string_view payload, Random& rng);
};
