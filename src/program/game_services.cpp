/*
 * Draws the status panel, makes the targeting screens and writes or deletes the save file, behind
 * one stateless object that game_services() hands out by reference. A save runs from SaveCodec
 * through write_save, which GameRecorder also calls directly, with a payload it has encoded itself
 * so that it can checksum the very bytes it wrote. Failures to delete a save leave as exceptions.
 */
#include "game_services.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine.hpp"
#include "entity.hpp"
#include "input_handlers.hpp"
#include "render_functions.hpp"
#include "save_codec.hpp"
#include "save_file.hpp"

namespace {
class GameServices final : public EngineServices {
 public:
  void render_status_panel(TCOD_Console& console, const Engine& engine) const override {
    render_bar(console, engine.player->fighter.hp(), engine.player->fighter.max_hp, 20);
    render_dungeon_level(console, engine.game_world->current_floor, {0, 47});
    render_names_at_mouse_location(console, 21, 44, engine);
  }

  void save(const Engine& engine, const std::string& filename) const override {
    write_save(filename, SaveCodec::encode(engine));
  }

  void remove_save(const std::string& filename) const override {
    std::error_code error;
    // A save that is already gone counts as removed. exists() also answers false when the check
    // itself fails, so `error` tells the two apart.
    if (std::filesystem::exists(filename, error)) {
      std::filesystem::remove(filename, error);
      if (error) throw std::runtime_error("could not delete " + filename + ": " + error.message());
    } else if (error) {
      throw std::runtime_error("could not check " + filename + ": " + error.message());
    }
  }

  std::shared_ptr<BaseEventHandler> single_target_screen(std::shared_ptr<Engine> engine,
                                                         TargetCallback callback) const override {
    return std::make_shared<SingleRangedAttackHandler>(std::move(engine), std::move(callback));
  }

  std::shared_ptr<BaseEventHandler> area_target_screen(std::shared_ptr<Engine> engine, int radius,
                                                       TargetCallback callback) const override {
    return std::make_shared<AreaRangedAttackHandler>(std::move(engine), radius, std::move(callback));
  }
};
}  // namespace

void write_save(const std::string& filename, std::string_view payload) {
  // Encoded and compressed before the file is touched, so a failure there leaves the old save.
  save_file::write_atomically(filename, save_file::compress(payload));
}

// Built at the first call and kept until the program ends, so a caller may hold the reference, as
// GameRecorder does.
const EngineServices& game_services() {
  static const GameServices services;
  return services;
}
