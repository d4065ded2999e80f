#include "save_parser.hpp"

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "save_errors.hpp"
#include "save_limits.hpp"
#include "save_records.hpp"
#include "text.hpp"

namespace save_format {
namespace {

// The parser's message without its "[json.exception...] " tag, and with the token it quotes (up
// to a few hundred KiB of the file) cut to an escaped excerpt. The rest is the parser's own words,
// escaped only as a guard.
std::string parser_reason(std::string_view text, const std::string& last_token) {
  constexpr std::size_t max_words = 160;
  if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  if (!last_token.empty()) {
    const std::string token = "'" + last_token + "'";
    if (const auto at = text.find(token); at != std::string_view::npos) {
      return escaped_excerpt(text.substr(0, at), max_words) + "'" + escaped_excerpt(last_token, excerpt_chars) + "'" +
             escaped_excerpt(text.substr(at + token.size()), max_words);
    }
  }
  return escaped_excerpt(text, max_words);
}

// The payload as the parser reads it, one byte at a time, with the input ending early once more
// than limits::max_token_bytes pass without a parsing event. The parser gathers a whole token,
// and copies it into its error message several times, before it reports anything: a 30 MiB
// number would cost seconds and hundreds of MiB. Cut short, it is a parse error like any other.
class TokenGuard {
 public:
  explicit TokenGuard(std::string_view payload) : payload_{payload} {}

  // What the parser iterates with: a position in the payload, or the end of what it may read.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    Iterator(TokenGuard& guard, bool end) : guard_{&guard}, end_{end} {}
    reference operator*() const { return guard_->payload_[guard_->read_]; }
    Iterator& operator++() {
      ++guard_->read_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    // The reading position and the end meet where the payload ends, or where a token ran long.
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.end_ == b.end_ || a.guard_->exhausted(); }

   private:
    TokenGuard* guard_;
    bool end_;
  };

  Iterator begin() { return {*this, false}; }
  Iterator end() { return {*this, true}; }
  // Called at each parsing event: the next token starts about here.
  void event() { event_at_ = read_; }
  // Whether the input was ended early, and where.
  bool cut() const { return cut_; }
  std::size_t position() const { return read_; }

 private:
  friend bool operator==(const Iterator& a, const Iterator& b);
  bool exhausted() {
    if (read_ >= payload_.size()) return true;
    if (read_ - event_at_ <= limits::max_token_bytes) return false;
    cut_ = true;
    return true;
  }

  std::string_view payload_;
  std::size_t read_ = 0;
  std::size_t event_at_ = 0;
  bool cut_ = false;
};

// Builds the document from nlohmann's parsing events, checking the limits as each value
// arrives: the length of a token, nesting, the memory the document takes, a key given twice,
// and the numbers of the messages, which go into one compact array instead of the document.
class LimitedDocument : public nlohmann::json_sax<Json> {
 public:
  // The document once parse() has succeeded, with an empty array where the messages were.
  Json root;
  std::vector<std::int32_t> messages;

  // Parses `payload` whole; throws with the first thing wrong with it.
  void parse(std::string_view payload) {
    // The parser takes a NUL byte for the end of its input and would ignore what follows. JSON
    // has no place for one (inside a string it must be escaped), so it is junk wherever it is.
    if (const std::size_t nul = payload.find('\0'); nul != std::string_view::npos) {
      throw std::runtime_error("the save is not valid JSON: a NUL byte at byte " + std::to_string(nul + 1));
    }
    TokenGuard guard{payload};
    guard_ = &guard;
    const bool parsed = Json::sax_parse(guard.begin(), guard.end(), this);
    guard_ = nullptr;
    if (!parsed) throw std::runtime_error(failure_);
  }

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override {
    return in_messages_ ? add_message_number(value) : add(Json(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (!in_messages_) return add(Json(value));
    return add_message_number(value > limits::max_message_count ? limits::max_message_count + 1
                                                                : static_cast<std::int64_t>(value));
  }
  bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
  bool string(string_t& value) override {
    if (!spend(value.size() + sizeof(string_t))) return false;
    return add(Json(std::move(value)));
  }
  bool binary(binary_t&) override { return refuse("binary data"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override {
    const bool messages_here = path_ == "engine.message_log" && open_.back()->is_object() && pending_key_ == "messages";
    if (!open(Json::array())) return false;
    in_messages_ = messages_here;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override {
    in_messages_ = false;
    return close();
  }
  bool key(string_t& name) override {
    guard_->event();
    if (!spend(name.size() + member_cost)) return false;
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token, const nlohmann::json::exception& e) override {
    if (guard_ != nullptr && guard_->cut()) {
      return refuse("a value or name is longer than any a game holds (over " +
                    std::to_string(limits::max_token_bytes >> 10) + " KiB by byte " +
                    std::to_string(guard_->position()) + "): " + escaped_excerpt(last_token, excerpt_chars));
    }
    failure_ = "the save is not valid JSON: " + parser_reason(e.what(), last_token);
    return false;
  }

 private:
  // What one value costs beyond its own size, and one member of an object beyond its key:
  // the value itself, and room for the container it sits in to grow.
  static constexpr std::size_t value_cost = 2 * sizeof(Json);
  static constexpr std::size_t member_cost = sizeof(string_t) + sizeof(Json);

  // The path is made of the file's own keys, so it is quoted only as an escaped excerpt.
  bool refuse(const std::string& problem) {
    failure_ = "malformed save: " + (path_.empty() ? std::string{"save"} : excerpt(path_)) + ": " + problem;
    return false;
  }

  bool spend(std::size_t bytes) {
    spent_ += bytes;
    if (spent_ > limits::max_document_bytes) {
      return refuse("holds more than any game (over " + std::to_string(limits::max_document_bytes >> 20) +
                    " MiB of data)");
    }
    return within_load_budget();
  }

  // What the game read so far will cost once loaded: the document (each distinct message text
  // in it once), and each message at its fixed cost, however large the text it names.
  bool within_load_budget() {
    if (spent_ + message_cost_ <= limits::max_loaded_bytes) return true;
    return refuse("would take more memory than any game (over " + std::to_string(limits::max_loaded_bytes >> 20) +
                  " MiB once loaded)");
  }

  // Puts `value` where the parser is: the root, the next element of an array, or the member of
  // an object under the key just read. Returns where it went, or null for a key given twice.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    const auto [member, added] = container.get_ref<Json::object_t&>().emplace(pending_key_, std::move(value));
    if (!added) {
      refuse("the field " + quoted_excerpt(pending_key_) + " is given twice");
      return nullptr;
    }
    return &member->second;
  }

  // Each message is an entry number, and perhaps minus its count after it.
  bool add_message_number(std::int64_t value) {
    guard_->event();
    if (messages.size() == 2 * limits::max_messages) {
      return refuse("more than " + std::to_string(limits::max_messages) + " messages");
    }
    if (value > limits::max_message_count || value < -limits::max_message_count) {
      return refuse("expected entry numbers and counts, found " + std::to_string(value));
    }
    messages.push_back(static_cast<std::int32_t>(value));
    // A count belongs to the message before it and costs only its number.
    message_cost_ += value < 0 ? sizeof(std::int32_t) : loaded_message_cost;
    return within_load_budget();
  }

  bool add(Json&& value) {
    guard_->event();
    if (in_messages_) return refuse("expected whole numbers");
    if (!spend(value_cost)) return false;
    return place(std::move(value)) != nullptr;
  }

  bool open(Json&& container) {
    guard_->event();
    if (in_messages_) return refuse("expected whole numbers");
    if (open_.size() == limits::max_nesting) {
      return refuse("nested deeper than " + std::to_string(limits::max_nesting) + " levels");
    }
    if (!spend(value_cost)) return false;
    const bool member = !open_.empty() && open_.back()->is_object();
    Json* placed = place(std::move(container));
    if (placed == nullptr) return false;
    open_.push_back(placed);
    path_lengths_.push_back(path_.size());
    if (member) {
      if (!path_.empty()) path_ += '.';
      path_ += pending_key_;
    }
    return true;
  }

  bool close() {
    guard_->event();
    open_.pop_back();
    path_.resize(path_lengths_.back());
    path_lengths_.pop_back();
    return true;
  }

  TokenGuard* guard_ = nullptr;  // while parse() runs
  std::vector<Json*> open_;      // the containers being filled, innermost last
  std::string pending_key_;      // the key of the object member about to be read
  std::string path_;             // the keys leading to the innermost container, as "engine.game_map"
  std::vector<std::size_t> path_lengths_;
  bool in_messages_ = false;
  std::size_t spent_ = 0;         // the document
  std::size_t message_cost_ = 0;  // the messages, at loaded_message_cost each
  std::string failure_ = "the save is not valid JSON";
};

}  // namespace

ParsedDocument parse_document(std::string_view payload) {
  LimitedDocument document;
  document.parse(payload);
  return {std::move(document.root), std::move(document.messages)};
}

}  // namespace save_format
