#pragma once
// The game's one source of randomness. The game seeds it from entropy; tests seed it.
// The range functions are our own so that a seed gives the same game on every standard library.
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_{seed} {}
  static Random from_entropy() {
    std::random_device device;
    return Random{(std::uint64_t{device()} << 32) ^ device()};
  }

  // A uniform integer in [low, high], both inclusive.
  int randint(int low, int high) {
    if (high < low) throw std::invalid_argument("randint: empty range");
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<std::int64_t>(below(span)));
  }

  // A uniform real in [0, 1).
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  // A uniform index into a sequence of `size` elements.
  std::size_t index(std::size_t size) {
    if (size == 0) throw std::invalid_argument("index: empty sequence");
    return static_cast<std::size_t>(below(size));
  }

  // An index drawn with probability weight[i] / sum of weights.
  std::size_t weighted_index(const std::vector<int>& weights) {
    std::uint64_t total = 0;
    for (int w : weights) total += static_cast<std::uint64_t>(w > 0 ? w : 0);
    if (total == 0) throw std::invalid_argument("weighted_index: no positive weight");
    std::uint64_t pick = below(total);
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const std::uint64_t w = static_cast<std::uint64_t>(weights[i] > 0 ? weights[i] : 0);
      if (pick < w) return i;
      pick -= w;
    }
    return weights.size() - 1;  // unreachable
  }

 private:
  // Unbiased integer in [0, n) by rejection.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t value;
    do value = engine_();
    while (value >= limit);
    return value % n;
  }

  std::mt19937_64 engine_;
};
