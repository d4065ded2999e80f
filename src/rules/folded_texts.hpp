#pragma once
// The message log's texts case-folded once, as each is added, and kept end to end in one buffer:
// a search folds only its query and then scans the buffer as plain bytes, however many texts the
// log holds. The log hands each text over as it takes it and takes it back as it drops it.
//
// Memory: each text's folded bytes (its own length for ASCII, at most three times that in any
// script), 20 bytes of records for each text, and the bytes of texts dropped since the buffer was
// last compacted, which never exceed the live ones for long.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// `text` case-folded (Unicode's default full folding); each ill-formed UTF-8 byte kept as it is.
std::string fold_case(std::string_view text);

class FoldedTexts {
 public:
  // A text's number, as the message log numbers its texts.
  using TextId = std::uint32_t;

  // Keeps `text`'s folding as the text numbered `id`, which holds none now.
  void add(TextId id, std::string_view text);
  // Forgets the text numbered `id`; the number may come back with another text.
  void drop(TextId id);

  // Sets `holds[id]` (grown to cover every number) for each text that holds `folded_query`,
  // among the texts added since `texts()` was `from` in this generation; an empty query is held
  // by none.
  void find(std::string_view folded_query, std::size_t from, std::vector<std::uint8_t>& holds) const;
  // How many texts were added in this generation, and the generation: it changes whenever a text
  // is dropped, after which what `find` told of a number may no longer be true.
  std::size_t texts() const { return spans_.size(); }
  std::uint64_t generation() const { return generation_; }

  // What the cache takes in memory, in bytes.
  std::size_t memory_bytes() const;

 private:
  static constexpr TextId no_text = 0xFFFF'FFFF;
  // A text's place in the buffer, in the order the texts were added.
  struct Span {
    std::uint64_t offset;
    std::uint32_t size;
    TextId id;  // no_text once dropped
  };

  void compact();

  std::string folded_;
  std::vector<Span> spans_;
  // The span of each text number, no_text for a number not in use.
  std::vector<std::uint32_t> span_of_;
  std::size_t dropped_bytes_ = 0;
  std::uint64_t generation_ = 0;
};
