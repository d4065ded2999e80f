#pragma once
// How a bad save is reported: where in the document the fault sits, and excerpts of the file's
// own text that are safe to show.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace save_format {

// Where in the document a value sits, as a message names it ("engine.game_map.entities[3].x").
// Spelled out only when a message needs it: reading a good save builds no such text. A Where
// refers to its parent, so it lives no longer than the parent does.
class Where {
 public:
  explicit Where(const char* root) : text_{root} {}
  Where(const Where& parent, const char* field) : parent_{&parent}, text_{field} {}
  // The parent, then `field`, then "[index]".
  Where(const Where& parent, const char* field, std::size_t index)
      : parent_{&parent}, text_{field}, index_{index}, form_{Form::indexed} {}
  // The parent, then " (previous_ai link N)".
  static Where ai_link(const Where& parent, std::size_t link) {
    Where where{parent, ""};
    where.index_ = link;
    where.form_ = Form::ai_link;
    return where;
  }

  std::string str() const {
    std::string out = parent_ ? parent_->str() : std::string{};
    out += text_;
    if (form_ == Form::indexed) out += "[" + std::to_string(index_) + "]";
    if (form_ == Form::ai_link) out += " (previous_ai link " + std::to_string(index_) + ")";
    return out;
  }

 private:
  enum class Form : std::uint8_t { field, indexed, ai_link };
  const Where* parent_ = nullptr;
  const char* text_;
  std::size_t index_ = 0;
  Form form_ = Form::field;
};

inline Where operator+(const Where& parent, const char* field) { return Where{parent, field}; }

[[noreturn]] void fail(const std::string& where, const std::string& problem);
[[noreturn]] void fail(const Where& at, const std::string& problem);

// A text from the file as a message may show it: a short excerpt, with anything a terminal
// could act on escaped. Whatever the file holds, the message stays short and harmless.
inline constexpr std::size_t excerpt_chars = 40;
std::string excerpt(std::string_view text);
std::string quoted_excerpt(std::string_view text);

}  // namespace save_format
