#include "folded_texts.hpp"

#include <string.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Below this many bytes of dropped texts the buffer is not worth compacting.
constexpr std::size_t least_compacted_bytes = 64u << 10;
}  // namespace

std::string fold_case(std::string_view text) {
  // Folding changes no ASCII character but the capitals, and the game's texts are mostly ASCII.
  if (is_ascii(text)) {
    std::string folded{text};
    std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
    return folded;
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("fold_case: text too long");
  std::string folded;
  icu::StringByteSink<std::string> sink{&folded, static_cast<std::int32_t>(text.size())};
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece{text.data(), static_cast<std::int32_t>(text.size())},
                         sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string{"case folding failed: "} + u_errorName(status));
  return folded;
}

void FoldedTexts::add(TextId id, std::string_view text) {
  if (id == no_text) throw std::out_of_range("FoldedTexts: no such text number");
  if (id < span_of_.size() && span_of_[id] != no_text) throw std::logic_error("FoldedTexts: the number is in use");
  if (spans_.size() >= no_text) throw std::length_error("FoldedTexts: too many texts");
  const std::string folded = fold_case(text);
  if (folded.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("FoldedTexts: text too long");
  if (id >= span_of_.size()) span_of_.resize(static_cast<std::size_t>(id) + 1, no_text);
  spans_.push_back({folded_.size(), static_cast<std::uint32_t>(folded.size()), id});
  folded_ += folded;
  span_of_[id] = static_cast<std::uint32_t>(spans_.size() - 1);
}

void FoldedTexts::drop(TextId id) {
  if (id >= span_of_.size() || span_of_[id] == no_text) return;
  Span& span = spans_[span_of_[id]];
  span.id = no_text;
  span_of_[id] = no_text;
  dropped_bytes_ += span.size;
  ++generation_;
  // Compacting once the dropped bytes pass the live ones keeps the buffer within twice what it
  // holds, and each byte is moved at most once for each byte dropped.
  if (dropped_bytes_ >= least_compacted_bytes && dropped_bytes_ > folded_.size() - dropped_bytes_) compact();
}

void FoldedTexts::compact() {
  std::string kept;
  kept.reserve(folded_.size() - dropped_bytes_);
  std::vector<Span> spans;
  for (const Span& span : spans_) {
    if (span.id == no_text) continue;
    span_of_[span.id] = static_cast<std::uint32_t>(spans.size());
    spans.push_back({kept.size(), span.size, span.id});
    kept.append(folded_, span.offset, span.size);
  }
  folded_.swap(kept);
  spans_.swap(spans);
  dropped_bytes_ = 0;
}

void FoldedTexts::find(std::string_view folded_query, std::size_t from, std::vector<std::uint8_t>& holds) const {
  if (holds.size() < span_of_.size()) holds.resize(span_of_.size(), 0);
  if (folded_query.empty() || from >= spans_.size()) return;
  std::size_t span = from;
  std::size_t at = spans_[span].offset;
  while (at < folded_.size()) {
    const void* hit = ::memmem(folded_.data() + at, folded_.size() - at, folded_query.data(), folded_query.size());
    if (hit == nullptr) return;
    const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - folded_.data());
    // The text the match begins in: the last whose span starts at or before it (an empty text
    // starts where the next one does).
    while (span + 1 < spans_.size() && spans_[span + 1].offset <= found) ++span;
    const Span& text = spans_[span];
    if (found + folded_query.size() > text.offset + text.size) {
      at = found + 1;  // a match across two texts is none; one may still start later in this text
      continue;
    }
    if (text.id != no_text) holds[text.id] = 1;
    if (++span == spans_.size()) return;
    at = spans_[span].offset;
  }
}

std::size_t FoldedTexts::memory_bytes() const {
  return folded_.capacity() + spans_.capacity() * sizeof(Span) + span_of_.capacity() * sizeof(std::uint32_t);
}
