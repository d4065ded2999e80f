#pragma once
// The save file's payload: the engine's object graph as JSON, records by id, references by id.
#include <memory>
#include <string>
#include <string_view>

#include "random.hpp"

class Engine;

class SaveCodec {
 public:
  static std::string encode(const Engine& engine);
  // Rebuilds only the game's own record kinds, after validating every reference, size and
  // position. Throws std::runtime_error with a clear message on anything malformed.
  // `fresh` is the seed of a game whose save holds none (one whose seed the player did not choose).
  static std::shared_ptr<Engine> decode(std::string_view payload, GameSeed fresh);
  static std::shared_ptr<Engine> decode(std::string_view payload, Random& source) {
    return decode(payload, GameSeed::drawn_from(source));
  }
};
