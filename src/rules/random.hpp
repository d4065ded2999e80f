#pragma once
// The game's one source of randomness. The game seeds it from entropy; tests seed it.
// The range functions are our own so that a seed gives the same game on every standard library.
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The independent streams a game draws from. Their numbers are part of what a seed means:
// changing one changes every game of that seed.
enum class RandomStream : std::uint64_t { floor = 1, stumbles = 2 };

// SplitMix64's finaliser: every bit of the input reaches every bit of the output, so seeds that
// differ in one bit give unrelated streams.
constexpr std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The seed of stream `stream`, number `index` (a floor, a turn), of the game seeded `seed`.
// Integer arithmetic only, so the same on every compiler and machine.
constexpr std::uint64_t stream_seed(std::uint64_t seed, RandomStream stream, std::uint64_t index) {
  return mix64(mix64(seed ^ (static_cast<std::uint64_t>(stream) * 0x9e3779b97f4a7c15ULL)) + index);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_{seed} {}
  static Random from_entropy() {
    std::random_device device;
    return Random{(std::uint64_t{device()} << 32) ^ device()};
  }
  static Random for_stream(std::uint64_t seed, RandomStream stream, std::uint64_t index) {
    return Random{stream_seed(seed, stream, index)};
  }

  // A whole 64-bit number: a seed for a game.
  std::uint64_t next_seed() { return engine_(); }

  // A uniform integer in [low, high], both inclusive.
  int randint(int low, int high) {
    if (high < low) throw std::invalid_argument("randint: empty range");
    const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    return static_cast<int>(low + static_cast<std::int64_t>(below(span)));
  }

  // Heads or tails, from one draw: exactly uniform() < 0.5 (the draw's top bit is clear), in
  // integers, so no floating point reaches a game's choices.
  bool coin() { return (engine_() >> 63) == 0; }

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

// What a game's randomness derives from. A seed the player chose is `fixed`: the save keeps it,
// so it still decides the floors after a continue; any other game draws a fresh one on load.
struct GameSeed {
  std::uint64_t value = 0;
  bool fixed = false;

  static GameSeed drawn_from(Random& source) { return GameSeed{source.next_seed(), false}; }

  // The stream floor number `floor` is generated from: a floor depends on the seed alone,
  // whatever happened on the floors before it.
  Random floor_random(int floor) const {
    return Random::for_stream(value, RandomStream::floor, static_cast<std::uint64_t>(floor));
  }
};

// A seed as the game writes it (in saves and recordings): 0x and 16 hexadecimal digits.
inline std::string seed_text(std::uint64_t seed) {
  std::string text(18, '0');
  text[1] = 'x';
  for (int i = 17; i >= 2; --i, seed >>= 4) text[static_cast<std::size_t>(i)] = "0123456789abcdef"[seed & 0xf];
  return text;
}

// A seed as a player or a file gives it: decimal digits, or 0x and hexadecimal digits, up to
// 2^64 - 1. Nothing else (no sign, space or suffix) is a seed.
inline std::optional<std::uint64_t> parse_seed(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}
