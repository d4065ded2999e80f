/*
 * Saves a game and deletes its save. The store only encodes the engine; the two free functions do
 * the work on the disk, and a deletion that fails is thrown as an error.
 */
#include "disk_store.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "save_codec.hpp"
#include "save_file.hpp"

namespace {
class DiskStore final : public GameStore {
 public:
  void save(const Engine& engine, const std::string& filename) override {
    write_save(filename, SaveCodec::encode(engine));
  }
  void remove_save(const std::string& filename) override { delete_save(filename); }
};
}  // namespace

void write_save(const std::string& filename, std::string_view payload) {
  // Encoded and compressed before the file is touched, so a failure there leaves the old save.
  save_file::write_atomically(filename, save_file::compress(payload));
}

void delete_save(const std::string& filename) {
  std::error_code error;
  // A file that isn't there gives false with no error set, so deleting a missing save does
  // nothing. The second throw is for a check that itself failed.
  if (std::filesystem::exists(filename, error)) {
    std::filesystem::remove(filename, error);
    if (error) throw std::runtime_error("could not delete " + filename + ": " + error.message());
  } else if (error) {
    throw std::runtime_error("could not check " + filename + ": " + error.message());
  }
}

GameStore& disk_store() {
  static DiskStore store;
  return store;
}
