#include "recover.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

#include "disk_store.hpp"
#include "engine.hpp"
#include "exceptions.hpp"
#include "game_lock.hpp"
#include "recording.hpp"
#include "replay.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"
#include "setup_game.hpp"

namespace {
namespace fs = std::filesystem;

// The save as it is: whether it loads, and the recording it names when it does.
struct SaveThere {
  bool loads = false;
  std::string recording_name;
};

SaveThere save_there() {
  try {
    const LoadedGame loaded = load_saved_game(save_filename, GameSeed{});
    return {true, loaded.engine->recording_name};
  } catch (const std::exception&) {
    return {};  // missing, or damaged: either way there is none to keep
  }
}

// The recording learns of the save made from it, so that the game continues it.
void note_saved(const std::string& path, const std::string& payload) {
  std::ostringstream ignored;  // the save is made; a recording that cannot take the line starts anew
  recording::Writer writer{ignored};
  if (!writer.append(path)) return;
  writer.write(recording::Saved{recording::payload_checksum(payload)});
  writer.sync();
}
}  // namespace

int recover_command(const std::string& recording, bool force, const std::string& game_version, std::ostream& out,
                    std::ostream& err) {
  const auto refuse = [&](const std::string& why) {
    err << "velkaran: --recover: " << why << std::endl;
    return 1;
  };
  // No game may save over the rebuilt one as it quits.
  std::optional<GameLock> one_game_here;
  try {
    one_game_here.emplace(save_filename);
  } catch (const std::exception& running) {
    return refuse(running.what());
  }
  const SaveThere save = save_there();
  if (save.loads && !force)
    return refuse(std::string{save_filename} + " loads, and is kept (--recover --force replaces it)");
  std::string path = recording;
  if (path.empty() && !save.recording_name.empty()) path = (fs::path{recording::folder} / save.recording_name).string();
  std::error_code error;
  if (recording.empty() && (path.empty() || !fs::exists(path, error))) path = recording::newest_in(recording::folder);
  if (path.empty()) return refuse(std::string{"no recording in "} + recording::folder + "/ to rebuild the save from");
  const std::string shown = recording::shown_file_name(path);
  std::string payload;
  std::int64_t turn = 0;
  bool run_ended = false;
  try {
    const Rebuilt rebuilt = replayed_to_end(path, game_version);
    payload = SaveCodec::encode(*rebuilt.engine);
    turn = rebuilt.engine->turn;
    run_ended = rebuilt.run_ended;
    write_save(save_filename, payload);
  } catch (const recording::RecordingError& refusal) {
    return refuse("cannot rebuild the save from " + shown + ": " + refusal.what());
  } catch (const std::exception& failure) {
    return refuse("cannot rebuild the save from " + shown + ": " + failure_report(failure));
  }
  // A run that ended holds its last game already; a killed one learns of the save made from it.
  if (!run_ended) note_saved(path, payload);
  out << "velkaran: " << save_filename << " rebuilt from " << shown << ": the game at turn " << turn
      << ", as it was at its last input" << std::endl;
  return 0;
}
