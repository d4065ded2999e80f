#pragma once
// The options screen's choices as this program makes them: each put in force at once (the
// frame's palette, the walk's pace, the window, the keys in force) and kept in the settings
// file for the next start.
#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "options_screen.hpp"
#include "paletted_frontend.hpp"
#include "settings.hpp"

class SdlWindow;

class GameOptions : public OptionChoices {
 public:
  struct Files {
    std::string settings;  // settings.json
    std::string keys;      // keys.txt
  };
  // `window` is the window the game plays in, or nothing in a terminal, which has no window
  // options. `walk_pace` is the main loop's. What cannot be kept is told on `err` as well.
  GameOptions(Files files, PalettedFrontend& shown, std::chrono::milliseconds& walk_pace, SdlWindow* window,
              std::ostream& err);

  std::vector<Option> options() const override;
  std::optional<std::string> choose(std::size_t option, std::size_t choice) override;

 private:
  enum class Kind { palette, walk_pace, window_scale, renderer, key_preset };
  std::vector<Kind> kinds() const;
  std::vector<int> paces() const;
  // Writes the settings file with `change` made to it; what to tell the player when it cannot.
  std::optional<std::string> keep(const std::function<void(StoredSettings&)>& change);

  Files files_;
  PalettedFrontend& shown_;
  std::chrono::milliseconds& walk_pace_;
  SdlWindow* window_;
  std::ostream& err_;
  bool told_unkept_ = false;
};
