#pragma once
// The window's size and fullscreen state, kept between runs in a small JSON file beside the
// save. The file is written only when the player has made the window differ from what the next
// start would choose anyway, so a player who never resizes never gets one. A damaged file is
// ignored with a note: the window then opens as if there were none.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "key_bindings.hpp"
#include "palette.hpp"

inline constexpr const char* settings_filename = "settings.json";

// The window as the player left it: the whole-number scale of the console when windowed, and
// whether it covers the screen.
struct WindowSettings {
  int scale = 1;
  bool fullscreen = false;

  bool operator==(const WindowSettings&) const = default;
};

// How the window draws the console. `software` draws on the processor into the window's own
// memory (libtcod's software renderer with SDL's framebuffer unaccelerated): about the same
// few milliseconds a frame on every machine, whatever changed. `gpu` is libtcod's SDL2 renderer
// over SDL's accelerated renderer (OpenGL where it can): cheap on a real graphics driver, but on
// a software OpenGL (a virtual machine, a remote X session, a missing driver) every changed
// glyph costs a draw call, hundreds of milliseconds for a full screen.
enum class Renderer { software, gpu };

// The names players give on the command line and in the settings file.
std::optional<Renderer> renderer_named(std::string_view name);
const char* renderer_name(Renderer renderer);
// "software or gpu", for messages.
inline constexpr const char* renderer_names = "software or gpu";

// The drawing path when neither the command line nor the settings file names one. Nothing
// cheap tells a real graphics driver from a software one (asking means loading the OpenGL
// driver, which costs what the choice is meant to save), and the software path stays within a
// frame's time on every machine measured, so it is the one picked.
inline constexpr Renderer default_renderer = Renderer::software;

// The largest scale the file may hold; a window 16 times 800 pixels fits any display made.
inline constexpr int max_window_scale = 16;

// The largest whole-number scale of a `base_width` × `base_height` window that fits in
// `width` × `height` pixels; 1 when not even that fits.
int fitting_scale(int width, int height, int base_width, int base_height);

// What a settings file holds; a field it lacks or holds a bad value in is left empty.
struct StoredSettings {
  std::optional<int> scale;
  std::optional<bool> fullscreen;
  std::optional<Renderer> renderer;
  // The name of a palette (palette.hpp).
  std::optional<std::string> palette;
  // "walk pace": the pause between two steps of a walk (explore, travel), in milliseconds.
  std::optional<int> walk_pace_ms;
  // "key preset": the ready-made set of keys (key_bindings.hpp) keys.txt changes.
  std::optional<std::string> key_preset;

  bool operator==(const StoredSettings&) const = default;
};

// Replaces the file at `path` in one step with the fields `stored` holds. Returns false, with a
// note, when it cannot.
bool write_stored_settings(const std::string& path, const StoredSettings& stored, std::ostream& notes);

// The walk's pace when the file names none: short, but long enough to see each step drawn.
inline constexpr int default_walk_pace_ms = 50;
// The slowest pace the file may hold: a second a step is slower than walking by hand.
inline constexpr int max_walk_pace_ms = 1000;
// The pace the settings give: the file's if it holds a good one, else the default.
int walk_pace_ms(const std::optional<StoredSettings>& stored);

// Reads the file at `path`. Nothing there gives nullopt without a word; a file that cannot be
// read or is not a JSON object gives nullopt with a note on `notes`. A known field with a bad
// value is noted and left out; the others are still used. Unknown fields are ignored.
std::optional<StoredSettings> read_settings(const std::string& path, std::ostream& notes);

// Replaces the file at `path` in one step (a temporary file renamed over it). Returns false,
// with a note, when it cannot.
// A renderer the file named is written back, so keeping the window's size does not forget it.
// So are a palette and a walk's pace.
bool write_settings(const std::string& path, const WindowSettings& settings, std::ostream& notes,
                    std::optional<Renderer> renderer = std::nullopt,
                    const std::optional<std::string>& palette = std::nullopt,
                    std::optional<int> walk_pace = std::nullopt);

// The palette to show the game in: `chosen` (--palette, already checked) if given, which is then
// kept in the file at `path` (its other fields as they were) for the next start; else the
// file's; else the default. A bad value in the file is ignored with a note on `notes`; a palette
// that cannot be kept is noted on `write_notes`.
const palette::Palette& palette_to_show(const std::string& path, const std::optional<std::string>& chosen,
                                        std::ostream& notes, std::ostream& write_notes);
inline const palette::Palette& palette_to_show(const std::string& path, const std::optional<std::string>& chosen,
                                               std::ostream& notes) {
  return palette_to_show(path, chosen, notes, notes);
}

// What the window opens with and what, at the end of the run, is worth keeping.
class WindowSettingsFile {
 public:
  // Reads the file now; `fullscreen_override` is --fullscreen or --windowed, for this run only.
  WindowSettingsFile(std::string path, std::optional<bool> fullscreen_override, std::ostream& notes);

  // The state to open the window in, on a display where `fitting` is the largest scale that fits.
  WindowSettings opening(int fitting);

  // The drawing path: `chosen` (from the command line) if given, else the file's, else the default.
  Renderer renderer(std::optional<Renderer> chosen) const;

  // Writes `final_state` when the player changed the window during this run and the next start
  // would not open it that way by itself. Returns whether the file was written.
  bool keep(const WindowSettings& final_state, std::ostream& notes);

 private:
  // What a start without a new file would choose, on this display.
  WindowSettings remembered_or_default() const;

  std::string path_;
  std::optional<bool> fullscreen_override_;
  std::optional<StoredSettings> stored_;
  int fitting_ = 1;
  WindowSettings opening_;
};
