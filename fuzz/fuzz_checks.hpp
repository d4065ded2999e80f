#pragma once
// What the fuzz targets check on each input, shared with the test that replays the inputs they
// once failed on (tests/fuzz_regressions/fuzz_regression_test.cpp). Header-only so that the
// ordinary test build can use it without a library of its own.
//
// Every check returns an empty string when the input passed, else a description of the fault.
#include <libtcod/console.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "disk_store.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "event.hpp"
#include "exceptions.hpp"
#include "game_over_screen.hpp"
#include "main_game_screen.hpp"
#include "message_log.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "screen.hpp"

namespace fuzz_checks {

// ---- wrapping -------------------------------------------------------------------------------

// One character as the wrapper counts it: a well-formed UTF-8 sequence, or any other single byte.
struct Char {
  char32_t code;  // U+FFFD for a byte that starts no well-formed sequence
  std::string_view bytes;
};

// A decoder of our own, straight from the table of well-formed UTF-8 byte sequences, so that the
// check does not share the decoder of the wrapper it checks (ICU's).
inline std::vector<Char> utf8_chars(std::string_view text) {
  std::vector<Char> out;
  std::size_t at = 0;
  const auto byte = [&](std::size_t i) -> unsigned { return static_cast<unsigned char>(text[i]); };
  const auto in = [&](std::size_t i, unsigned low, unsigned high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  while (at < text.size()) {
    const unsigned b0 = byte(at);
    std::size_t length = 0;
    if (b0 < 0x80) {
      length = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = in(at + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = b0 == 0xED ? 0x9F : 0xBF;
      length = in(at + 1, low, high) && in(at + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      const unsigned low = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned high = b0 == 0xF4 ? 0x8F : 0xBF;
      length = in(at + 1, low, high) && in(at + 2, 0x80, 0xBF) && in(at + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (length == 0) {
      out.push_back({0xFFFD, text.substr(at, 1)});
      at += 1;
      continue;
    }
    char32_t code = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(at + i) & 0x3F);
    out.push_back({code, text.substr(at, length)});
    at += length;
  }
  return out;
}

// The characters that end a line of the text.
inline bool ends_line(char32_t c) {
  switch (c) {
    case U'\n':
    case U'\r':
    case U'\v':
    case U'\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
  }
}

// The words of `text`: the runs of characters other than spaces, tabs and line ends.
inline std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const Char& c : utf8_chars(text)) {
    if (c.code == U' ' || c.code == U'\t' || ends_line(c.code)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(c.bytes);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Whether `lines` is a faithful wrapping of `text` at `width`: every display line fits the width
// and holds no tab or line end, and the words of the text come back whole and in order. A word
// may only be split where a display line ends, and no two words may run together.
inline std::string check_wrapped_lines(std::string_view text, int width, const std::vector<std::string>& lines) {
  const std::vector<std::string> words = words_of(text);

  struct Piece {
    std::string text;
    bool starts_line;  // nothing before it on its display line
    bool ends_line;    // nothing after it on its display line
    std::size_t line;
  };
  std::vector<Piece> pieces;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::vector<Char> chars = utf8_chars(line);
    if (chars.size() > static_cast<std::size_t>(width)) {
      return "line " + std::to_string(n) + " has " + std::to_string(chars.size()) + " characters at width " +
             std::to_string(width);
    }
    for (const Char& c : chars) {
      if (c.code == U'\t' || ends_line(c.code)) return "line " + std::to_string(n) + " holds a tab or a line end";
    }
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t space = line.find(' ', at);
      const std::size_t stop = space == std::string::npos ? line.size() : space;
      if (stop > at) pieces.push_back({line.substr(at, stop - at), at == 0, stop == line.size(), n});
      at = stop + 1;
    }
  }

  std::size_t next = 0;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    std::string joined;
    bool first = true;
    while (joined.size() < word.size()) {
      if (next == pieces.size()) return "word " + std::to_string(w) + " is missing from the output";
      const Piece& piece = pieces[next];
      if (!first && !(pieces[next - 1].ends_line && piece.starts_line)) {
        return "word " + std::to_string(w) + " is split inside display line " + std::to_string(piece.line);
      }
      joined += piece.text;
      if (word.compare(0, joined.size(), joined) != 0) {
        return "word " + std::to_string(w) + " comes back as something else on display line " +
               std::to_string(piece.line);
      }
      first = false;
      ++next;
    }
  }
  if (next != pieces.size())
    return "display line " + std::to_string(pieces[next].line) + " holds text not in the input";
  return {};
}

// The fuzz input: the first byte gives the width (1 to 80), the rest is the text.
inline std::string check_wrap(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const int width = data[0] % 80 + 1;
  const std::string_view text{reinterpret_cast<const char*>(data + 1), size - 1};
  std::vector<std::string> lines;
  try {
    lines = MessageLog::wrap(text, width);
  } catch (const std::exception& e) {
    return std::string{"wrap threw: "} + e.what();
  }
  // Drawing steps over the texts it takes to wrap to nothing without wrapping them.
  if (MessageLog::wraps_to_nothing(text) != lines.empty()) {
    return lines.empty() ? "wraps to nothing but is not taken to" : "taken to wrap to nothing but gives lines";
  }
  return check_wrapped_lines(text, width, lines);
}

// ---- saves ----------------------------------------------------------------------------------

// The seed of the generator a loaded game draws from: fixed, so that a replay behaves the same.
inline constexpr std::uint64_t kSeed = 20261215;

inline std::string exception_text(const std::exception& e) { return std::string{typeid(e).name()} + ": " + e.what(); }

// encode(decode(x)) must be accepted by decode, and give an engine that encodes to the same bytes.
inline std::string check_round_trip(const Engine& engine, const char* when) {
  std::string first;
  try {
    first = SaveCodec::encode(engine);
  } catch (const std::exception& e) {
    return std::string{"encoding "} + when + " threw " + exception_text(e);
  }
  Random rng{kSeed};
  std::shared_ptr<Engine> again;
  try {
    again = SaveCodec::decode(first, rng);
  } catch (const std::exception& e) {
    return std::string{"the save encoded "} + when + " was rejected: " + exception_text(e);
  }
  if (!again) return std::string{"the save encoded "} + when + " decoded to no engine";
  std::string second;
  try {
    second = SaveCodec::encode(*again);
  } catch (const std::exception& e) {
    return std::string{"encoding the reloaded game "} + when + " threw " + exception_text(e);
  }
  if (second != first) {
    std::size_t at = 0;
    while (at < first.size() && at < second.size() && first[at] == second[at]) ++at;
    return std::string{"the save encoded "} + when + " encodes differently once reloaded, from byte " +
           std::to_string(at) + ": ..." + first.substr(at, 60) + "... against ..." + second.substr(at, 60) + "...";
  }
  return {};
}

// Plays a loaded game for a moment as the player would: draws each screen into an 80×50 console
// and sends it the events of a short session. A loaded game must take all of this without a
// failure; refusals (Impossible) are handled by the screens themselves.
inline std::string check_playable(const std::shared_ptr<Engine>& engine) {
  tcod::ConsolePtr console = tcod::new_console(80, 50);
  HandlerPtr handler = std::make_shared<MainGameEventHandler>(engine);
  const Actor& player = *engine->player;
  const std::vector<Event> session{
      Event::mouse_motion(player.x + 1, player.y),
      Event::key_down(Key::period),             // wait
      Event::key_down(Key::period, mod_shift),  // take the stairs, if standing on them
      Event::key_down(Key::up),
      Event::key_down(Key::right),
      Event::key_down(Key::g),  // pick up
      Event::key_down(Key::c),  // character screen
      Event::key_down(Key::escape),
      Event::key_down(Key::i),  // inventory
      Event::key_down(Key::escape),
      Event::key_down(Key::v),  // message history
      Event::key_down(Key::up),
      Event::key_down(Key::x),
      Event::key_down(Key::slash),  // look
      Event::key_down(Key::left),
      Event::key_down(Key::return_key),
      Event::key_down(Key::down),
      Event::key_down(Key::left),
  };
  std::size_t step = 0;
  try {
    for (TCOD_ConsoleTile& tile : *console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    handler->on_render(*console);
    for (; step < session.size(); ++step) {
      // The game-over screen deletes the save file on a key: the session ends with the player.
      if (dynamic_cast<GameOverEventHandler*>(handler.get())) break;
      HandlerPtr next = handler->handle_events(handler->with_command(session[step], key_bindings()));
      if (!next) return "event " + std::to_string(step) + " left no screen";
      handler = std::move(next);
      for (TCOD_ConsoleTile& tile : *console) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
      handler->on_render(*console);
    }
  } catch (const std::exception& e) {
    return "playing the loaded game failed at event " + std::to_string(step) + ": " + exception_text(e);
  } catch (const ExitRequest&) {
    return "playing the loaded game asked to exit at event " + std::to_string(step);
  }
  return {};
}

// A payload that decodes must give a game that round-trips, can be played, and still
// round-trips afterwards. Rejection (any std::exception from decode) is a fine outcome.
inline std::string check_payload(std::string_view payload) {
  Random rng{kSeed};
  std::shared_ptr<Engine> engine;
  try {
    engine = SaveCodec::decode(payload, rng);
  } catch (const std::exception&) {
    return {};
  }
  if (!engine) return "decode returned no engine";
  engine->store = &disk_store();
  if (std::string fault = check_round_trip(*engine, "after loading"); !fault.empty()) return fault;
  if (std::string fault = check_playable(engine); !fault.empty()) return fault;
  return check_round_trip(*engine, "after playing");
}

// The bytes of a whole save file: the container first, then the payload it holds.
inline std::string check_save_file(std::string_view bytes) {
  std::string payload;
  try {
    payload = save_file::decompress(bytes);
  } catch (const std::exception&) {
    return {};
  }
  if (payload.size() > save_file::max_payload_size) {
    return "decompress returned " + std::to_string(payload.size()) + " bytes, over its limit";
  }
  return check_payload(payload);
}

// ---- recordings -----------------------------------------------------------------------------

// The game version the seed recordings carry, and the one the check replays them as: fixed, so
// that the seeds stay replayable (and the fuzzer goes deep) whatever the game's own version is.
inline constexpr const char* kRecordingVersion = "fuzz-corpus";

// The file the bytes are written to: one per process, so that fuzzers and tests running side by
// side do not share it.
inline std::string recording_scratch_file() {
  return (std::filesystem::temp_directory_path() /
          ("velkaran-fuzz-replay-" + std::to_string(static_cast<long>(::getpid())) + ".rec"))
      .string();
}

// The bytes of a recording file, written to the scratch file and replayed as --verify does.
// Throws what verify_recording throws.
inline ReplayOutcome verify_bytes(std::string_view bytes) {
  const std::string file = recording_scratch_file();
  struct Removed {
    const std::string& file;
    ~Removed() { std::remove(file.c_str()); }
  } removed{file};
  std::ofstream out{file, std::ios::binary | std::ios::trunc};
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file);
  return verify_recording(file, kRecordingVersion);
}

// The replay must end with an outcome (matching or not) or a refusal (RecordingError). Any other
// exception is a fault; so is anything the sanitizers or the fuzzer's limits catch.
inline std::string check_recording(std::string_view bytes) {
  try {
    verify_bytes(bytes);
  } catch (const recording::RecordingError&) {
  } catch (const std::exception& e) {
    return "the replay failed with " + exception_text(e);
  } catch (...) {
    return "the replay threw something that is not a std::exception";
  }
  return {};
}

}  // namespace fuzz_checks
