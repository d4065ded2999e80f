#include "settings.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <system_error>
#include <utility>

#include "exceptions.hpp"
#include "save_file.hpp"
#include "text.hpp"

namespace {
// What we write is a few dozen bytes; anything near this size is not ours.
constexpr std::uintmax_t max_file_bytes = 4096;

void note(std::ostream& notes, const std::string& path, const std::string& what) {
  notes << "velkaran: ignoring " << path << ": " << what << std::endl;
}

// A value from the file as a note quotes it: short, with control characters escaped, so that
// the file cannot write to the terminal through the note.
std::string shown(const nlohmann::json& value) {
  constexpr std::size_t max_chars = 40;
  if (value.is_string()) return "\"" + escaped_excerpt(value.get_ref<const std::string&>(), max_chars) + "\"";
  return escaped_excerpt(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), max_chars);
}

// The file as a JSON document, or nullopt with one note. Any number out of a double's range,
// wherever it is, makes the whole file unusable, like any other syntax error; and a NUL byte,
// which the parser would take for the end of its input, is junk like any other.
std::optional<nlohmann::json> parse_settings(const std::string& text, const std::string& path, std::ostream& notes) {
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
    note(notes, path, "not JSON (a NUL byte at byte " + std::to_string(nul + 1) + ")");
    return std::nullopt;
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& failure) {
    note(notes, path, "not JSON (syntax error at byte " + std::to_string(failure.byte) + ")");
  } catch (const nlohmann::json::out_of_range&) {
    note(notes, path, "it holds a number out of range");
  } catch (const nlohmann::json::exception&) {
    note(notes, path, "not JSON");
  }
  return std::nullopt;
}

// The file's bytes; nullopt, with a note unless there is simply no file, when there are none
// to use.
std::optional<std::string> read_text(const std::string& path, std::ostream& notes) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (error) {
    note(notes, path, error.message());
    return std::nullopt;
  }
  // Checked before opening: a FIFO under this name must not hold the game in open().
  if (!fs::is_regular_file(status)) {
    note(notes, path, "not a regular file");
    return std::nullopt;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > max_file_bytes) {
    note(notes, path, "larger than " + std::to_string(max_file_bytes) + " bytes");
    return std::nullopt;
  }
  std::ifstream in{path, std::ios::binary};
  if (error || !in) {
    note(notes, path, "cannot be read");
    return std::nullopt;
  }
  return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}
}  // namespace

std::optional<Renderer> renderer_named(std::string_view name) {
  if (name == "software") return Renderer::software;
  if (name == "gpu") return Renderer::gpu;
  return std::nullopt;
}

const char* renderer_name(Renderer renderer) { return renderer == Renderer::gpu ? "gpu" : "software"; }

int fitting_scale(int width, int height, int base_width, int base_height) {
  if (base_width <= 0 || base_height <= 0) return 1;
  return std::max(1, std::min(width / base_width, height / base_height));
}

std::optional<StoredSettings> read_settings(const std::string& path, std::ostream& notes) {
  const std::optional<std::string> text = read_text(path, notes);
  if (!text) return std::nullopt;
  const std::optional<nlohmann::json> parsed = parse_settings(*text, path, notes);
  if (!parsed) return std::nullopt;
  const nlohmann::json& root = *parsed;
  if (!root.is_object()) {
    note(notes, path, "not a JSON object");
    return std::nullopt;
  }
  StoredSettings stored;
  if (const auto scale = root.find("scale"); scale != root.end()) {
    if (scale->is_number_integer() && *scale >= 1 && *scale <= max_window_scale) {
      stored.scale = scale->get<int>();
    } else {
      notes << "velkaran: " << path << ": ignoring \"scale\": " << shown(*scale) << " is not a whole number from 1 to "
            << max_window_scale << std::endl;
    }
  }
  if (const auto fullscreen = root.find("fullscreen"); fullscreen != root.end()) {
    if (fullscreen->is_boolean()) {
      stored.fullscreen = fullscreen->get<bool>();
    } else {
      notes << "velkaran: " << path << ": ignoring \"fullscreen\": " << shown(*fullscreen)
            << " is neither true nor false" << std::endl;
    }
  }
  if (const auto renderer = root.find("renderer"); renderer != root.end()) {
    if (renderer->is_string() && renderer_named(renderer->get_ref<const std::string&>())) {
      stored.renderer = renderer_named(renderer->get_ref<const std::string&>());
    } else {
      notes << "velkaran: " << path << ": ignoring \"renderer\": " << shown(*renderer) << " is not " << renderer_names
            << std::endl;
    }
  }
  if (const auto name = root.find("palette"); name != root.end()) {
    if (name->is_string() && palette::named(name->get_ref<const std::string&>())) {
      stored.palette = name->get<std::string>();
    } else {
      notes << "velkaran: " << path << ": ignoring \"palette\": " << shown(*name) << " is not one of "
            << palette::names() << std::endl;
    }
  }
  if (const auto pace = root.find("walk pace"); pace != root.end()) {
    if (pace->is_number_integer() && *pace >= 0 && *pace <= max_walk_pace_ms) {
      stored.walk_pace_ms = pace->get<int>();
    } else {
      notes << "velkaran: " << path << ": ignoring \"walk pace\": " << shown(*pace)
            << " is not a whole number of milliseconds from 0 to " << max_walk_pace_ms << std::endl;
    }
  }
  if (const auto preset = root.find("key preset"); preset != root.end()) {
    if (preset->is_string() && KeyBindings::preset(preset->get_ref<const std::string&>())) {
      stored.key_preset = preset->get<std::string>();
    } else {
      notes << "velkaran: " << path << ": ignoring \"key preset\": " << shown(*preset) << " is not default or left-hand"
            << std::endl;
    }
  }
  return stored;
}

namespace {
// The file's fields as JSON; the players' own names for the values.
std::string settings_text(const StoredSettings& stored) {
  nlohmann::json root = nlohmann::json::object();
  if (stored.scale) root["scale"] = *stored.scale;
  if (stored.fullscreen) root["fullscreen"] = *stored.fullscreen;
  if (stored.renderer) root["renderer"] = renderer_name(*stored.renderer);
  if (stored.palette) root["palette"] = *stored.palette;
  if (stored.walk_pace_ms) root["walk pace"] = *stored.walk_pace_ms;
  if (stored.key_preset) root["key preset"] = *stored.key_preset;
  return root.dump(2) + "\n";
}

// `what` is what the player loses when the file cannot be written.
bool write_text(const std::string& path, const StoredSettings& stored, std::ostream& notes, const char* what) {
  try {
    save_file::write_atomically(path, settings_text(stored), notes);
    return true;
  } catch (const std::exception& failure) {
    notes << "velkaran: " << what << " not kept: " << failure_report(failure) << std::endl;
    return false;
  }
}

// The file as it is now, which the options screen may have changed since the start; nothing
// that is wrong with it is noted again.
StoredSettings settings_now(const std::string& path) {
  std::ostringstream noted_at_start;
  return read_settings(path, noted_at_start).value_or(StoredSettings{});
}
}  // namespace

bool write_stored_settings(const std::string& path, const StoredSettings& stored, std::ostream& notes) {
  return write_text(path, stored, notes, "the settings are");
}

int walk_pace_ms(const std::optional<StoredSettings>& stored) {
  return stored && stored->walk_pace_ms ? *stored->walk_pace_ms : default_walk_pace_ms;
}

bool write_settings(const std::string& path, const WindowSettings& settings, std::ostream& notes,
                    std::optional<Renderer> renderer, const std::optional<std::string>& palette,
                    std::optional<int> walk_pace) {
  const StoredSettings stored{.scale = settings.scale,
                              .fullscreen = settings.fullscreen,
                              .renderer = renderer,
                              .palette = palette,
                              .walk_pace_ms = walk_pace,
                              .key_preset = std::nullopt};
  return write_text(path, stored, notes, "the window's size is");
}

WindowSettingsFile::WindowSettingsFile(std::string path, std::optional<bool> fullscreen_override, std::ostream& notes)
    : path_{std::move(path)}, fullscreen_override_{fullscreen_override}, stored_{read_settings(path_, notes)} {}

WindowSettings WindowSettingsFile::remembered_or_default() const {
  WindowSettings settings{fitting_, false};
  if (stored_) {
    settings.scale = stored_->scale.value_or(fitting_);
    settings.fullscreen = stored_->fullscreen.value_or(false);
  }
  return settings;
}

WindowSettings WindowSettingsFile::opening(int fitting) {
  fitting_ = std::max(1, fitting);
  opening_ = remembered_or_default();
  // A scale remembered from a larger display would not fit on this one.
  opening_.scale = std::min(opening_.scale, fitting_);
  if (fullscreen_override_) opening_.fullscreen = *fullscreen_override_;
  return opening_;
}

bool WindowSettingsFile::keep(const WindowSettings& final_state, std::ostream& notes) {
  // What the options screen wrote during the run is kept, and is what the next start follows.
  const StoredSettings now = settings_now(path_);
  const bool changed_since_start = stored_.value_or(StoredSettings{}) != now;
  if (changed_since_start) stored_ = now;
  if ((final_state == opening_ && !changed_since_start) || final_state == remembered_or_default()) return false;
  StoredSettings kept = stored_.value_or(StoredSettings{});
  kept.scale = std::clamp(final_state.scale, 1, max_window_scale);
  kept.fullscreen = final_state.fullscreen;
  return write_text(path_, kept, notes, "the window's size is");
}

Renderer WindowSettingsFile::renderer(std::optional<Renderer> chosen) const {
  if (chosen) return *chosen;
  if (stored_ && stored_->renderer) return *stored_->renderer;
  return default_renderer;
}

const palette::Palette& palette_to_show(const std::string& path, const std::optional<std::string>& chosen,
                                        std::ostream& notes, std::ostream& write_notes) {
  const std::optional<StoredSettings> stored = read_settings(path, notes);
  if (!chosen) {
    const palette::Palette* kept = stored && stored->palette ? palette::named(*stored->palette) : nullptr;
    return kept ? *kept : palette::default_palette();
  }
  const palette::Palette* palette = palette::named(*chosen);
  if (!palette) return palette::default_palette();  // the command line checked it already
  if (!stored || stored->palette != chosen) {
    // The file's other fields are kept as they are; a file that could not be read is replaced.
    StoredSettings kept = stored.value_or(StoredSettings{});
    kept.palette = *chosen;
    write_text(path, kept, write_notes, "the palette is");
  }
  return *palette;
}
