/*
 * Builds the rows of the options screen from the state in force and applies what the player picks.
 * A pick comes back as two indexes, a row and a choice in it, so choose() builds the same lists
 * that options() showed and finds the value by its position. The change is put in force first,
 * then keep() writes it to the settings file. A returned text is what to tell the player, and nopt
 * means there is nothing to tell.
 */
#include "game_options.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <utility>

#include "key_bindings.hpp"
#include "palette.hpp"
#include "sdl_window.hpp"

namespace {
// The paces offered, in milliseconds a step: from no pause to a second.
constexpr int offered_paces[] = {0, 25, 50, 100, 200, 500, max_walk_pace_ms};

template <class T>
std::size_t index_of(const std::vector<T>& values, const T& value) {
  // A value that isn't in the list gives the list's size, one past the last index.
  return static_cast<std::size_t>(std::find(values.begin(), values.end(), value) - values.begin());
}

std::vector<std::string> palette_names() {
  std::vector<std::string> names;
  for (const palette::Palette& palette : palette::all()) names.emplace_back(palette.name);
  return names;
}

// The order matters: options() marks index 1 for the gpu, and choose() takes the picked renderer
// from here by position.
constexpr Renderer renderers[] = {Renderer::software, Renderer::gpu};
}  // namespace

GameOptions::GameOptions(Files files, PalettedFrontend& shown, std::chrono::milliseconds& walk_pace, SdlWindow* window,
                         std::ostream& err)
    : files_{std::move(files)}, shown_{shown}, walk_pace_{walk_pace}, window_{window}, err_{err} {}

std::vector<GameOptions::Kind> GameOptions::kinds() const {
  // Without a window the two window rows are left out, which is what keeps options() and choose()
  // from reaching the cases that use the null window_.
  if (window_) return {Kind::palette, Kind::walk_pace, Kind::window_scale, Kind::renderer, Kind::key_preset};
  return {Kind::palette, Kind::walk_pace, Kind::key_preset};
}

// The offered paces, with the one in force among them where the settings file named another.
std::vector<int> GameOptions::paces() const {
  std::vector<int> paces(std::begin(offered_paces), std::end(offered_paces));
  const int now = static_cast<int>(walk_pace_.count());
  // Put in at its sorted place, so that index_of finds it: a pace of 75 gives 0, 25, 50, 75, 100
  // and so on. It is gone from the list once another pace is in force.
  if (std::find(paces.begin(), paces.end(), now) == paces.end())
    paces.insert(std::upper_bound(paces.begin(), paces.end(), now), now);
  return paces;
}

std::vector<Option> GameOptions::options() const {
  std::vector<Option> options;
  for (const Kind kind : kinds()) {
    Option option;
    switch (kind) {
      case Kind::palette:
        option.name = "Palette";
        option.choices = palette_names();
        option.chosen = index_of(option.choices, std::string{shown_.palette().name});
        break;
      case Kind::walk_pace: {
        option.name = "Walk pace";
        const std::vector<int> paces = this->paces();
        for (const int pace : paces) option.choices.push_back(std::to_string(pace) + " ms a step");
        option.chosen = index_of(paces, static_cast<int>(walk_pace_.count()));
        break;
      }
      case Kind::window_scale:
        option.name = "Window scale";
        for (int scale = 1; scale <= window_->largest_scale(); ++scale)
          option.choices.push_back(std::to_string(scale) + " x");
        // Scales count from 1 and indexes from 0. A setting above what is possible now is shown as
        // the largest: with a largest scale of 3, a setting of 5 marks index 2, "3 x".
        option.chosen =
            static_cast<std::size_t>(std::clamp(window_->settings().scale, 1, window_->largest_scale()) - 1);
        break;
      case Kind::renderer:
        option.name = "Drawing";
        for (const Renderer renderer : renderers) option.choices.emplace_back(renderer_name(renderer));
        option.chosen = window_->renderer() == Renderer::gpu ? 1 : 0;
        break;
      case Kind::key_preset:
        option.name = "Keys";
        for (const std::string_view name : preset_names) option.choices.emplace_back(name);
        option.chosen = index_of(option.choices, std::string{key_bindings().preset_name()});
        break;
    }
    options.push_back(std::move(option));
  }
  return options;
}

std::optional<std::string> GameOptions::choose(std::size_t option, std::size_t choice) {
  const std::vector<Kind> kinds = this->kinds();
  const std::vector<Option> options = this->options();
  // Both lists come from kinds() in the same order, so one index serves for both. An index out of
  // range changes nothing.
  if (option >= kinds.size() || choice >= options[option].choices.size()) return std::nullopt;
  switch (kinds[option]) {
    case Kind::palette: {
      const palette::Palette& chosen = palette::all()[choice];
      shown_.use_palette(chosen);
      return keep([&](StoredSettings& s) { s.palette = std::string{chosen.name}; });
    }
    case Kind::walk_pace: {
      // Looked up before walk_pace_ is set, because paces() depends on it: with an unlisted pace
      // of 75 in force, index 4 is 100, but once 100 is in force index 4 is 200.
      const int pace = paces()[choice];
      walk_pace_ = std::chrono::milliseconds{pace};
      return keep([&](StoredSettings& s) { s.walk_pace_ms = pace; });
    }
    case Kind::window_scale: {
      const int scale = static_cast<int>(choice) + 1;
      window_->set_windowed_scale(scale);
      return keep([&](StoredSettings& s) { s.scale = scale; });
    }
    case Kind::renderer: {
      window_->use_renderer(renderers[choice]);
      // A path that could not be opened is not kept (the window said why on stderr).
      const Renderer now = window_->renderer();
      return keep([&](StoredSettings& s) { s.renderer = now; });
    }
    case Kind::key_preset: {
      const std::string name{preset_names[choice]};
      std::ostringstream refused;
      // Complaints about the keys file are caught in a string, since they go both to err_ and back
      // to the player.
      use_key_bindings(read_keys_file(files_.keys, refused, name));
      const std::optional<std::string> unkept = keep([&](StoredSettings& s) { s.key_preset = name; });
      if (refused.str().empty()) return unkept;
      err_ << refused.str() << std::flush;
      std::string told = refused.str();
      // The player's text loses the program's prefix and the last newlines, which err_ still gets.
      // A failure to write the settings follows on a line of its own.
      if (told.starts_with("velkaran: ")) told.erase(0, std::string_view{"velkaran: "}.size());
      while (!told.empty() && told.back() == '\n') told.pop_back();
      return unkept ? told + "\n" + *unkept : told;
    }
  }
  return std::nullopt;
}

// A file that cannot be written is told once: the player's later choices are not kept either,
// for the same reason, and still take effect.
std::optional<std::string> GameOptions::keep(const std::function<void(StoredSettings&)>& change) {
  std::ostringstream ignored;  // what is wrong with the file was told at the start
  // Read afresh for each change, so that the other settings stay as the file has them. If nothing
  // can be read from it, the change is made to the defaults.
  StoredSettings stored = read_settings(files_.settings, ignored).value_or(StoredSettings{});
  change(stored);
  std::ostringstream notes;
  const bool kept = write_stored_settings(files_.settings, stored, notes);
  if (kept || told_unkept_) return std::nullopt;
  told_unkept_ = true;
  err_ << notes.str() << std::flush;
  return "Your choice holds for this game, but it is not kept for the next start: " + files_.settings +
         " cannot be written.";
}
