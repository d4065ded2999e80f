#pragma once
// A fresh empty directory that is the working directory for as long as the object lives, for
// tests of code that reads and writes savegame.sav where the game runs.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class ScratchDirectory {
 public:
  ScratchDirectory() : previous_{std::filesystem::current_path()} {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkaran-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};
