// A save interrupted at any moment leaves a save that loads.
//
// A child process saves two different games, A and B, one after the other and over and over, to
// savegame.sav in a temporary directory, through Engine::save_as as the game does. The parent
// kills it with SIGKILL at a random moment, many times, and after every kill requires that
// savegame.sav loads and is game A or game B, whole. The temporary files that killed writers
// leave behind stay where they are, so every following save runs with them present; some
// children also start with a stale temporary file under their own name, as a writer killed
// earlier under the same process id would have left it.
//
//   velkaran_crash_save [--kills N] [--seed N]
//
// Exit status 0 with a summary line, 1 with a report on the first failure, 2 on bad arguments.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine.hpp"
#include "exceptions.hpp"
#include "random.hpp"
#include "save_compare.hpp"
#include "setup_game.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Counters the children write and the parent reads: shared memory survives the kill.
struct Shared {
  std::atomic<long long> saves_done{0};
};

// Game B: a different dungeon with a long message log, so that its saves are larger and slower
// than A's and a kill lands in the middle of one often.
std::shared_ptr<Engine> make_long_game(Random& rng) {
  auto engine = new_game(rng);
  for (int i = 0; i < 1500; ++i)
    engine->message_log.add_message("Entry " + std::to_string(i) + " of a long adventure, told at length.");
  return engine;
}

double seconds_per_save(const Engine& engine, const std::string& path) {
  const auto start = Clock::now();
  constexpr int rounds = 5;
  for (int i = 0; i < rounds; ++i) engine.save_as(path);
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

[[noreturn]] void child_saves_forever(const Engine& a, const Engine& b, const std::string& path, bool stale_temp,
                                      Shared& shared) {
  try {
    if (stale_temp) {
      // What a writer with this process id that was killed mid-write would have left.
      std::ofstream{path + ".tmp." + std::to_string(::getpid()), std::ios::binary} << "half a save";
    }
    for (;;) {
      a.save_as(path);
      shared.saves_done.fetch_add(1);
      b.save_as(path);
      shared.saves_done.fetch_add(1);
    }
  } catch (const std::exception& failure) {
    std::cerr << "the saving child failed: " << failure_report(failure) << std::endl;
  } catch (...) {
    std::cerr << "the saving child failed with an unknown exception" << std::endl;
  }
  ::_exit(3);
}

int count_strays(const fs::path& dir) {
  int strays = 0;
  for (const auto& entry : fs::directory_iterator{dir})
    if (entry.path().filename() != "savegame.sav") ++strays;
  return strays;
}

int run(int kills, std::uint64_t seed) {
  const fs::path dir = fs::temp_directory_path() / ("velkaran-crash-save-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "savegame.sav").string();

  Random rng_a{seed};
  Random rng_b{seed + 1};
  const std::shared_ptr<Engine> game_a = new_game(rng_a);
  const std::shared_ptr<Engine> game_b = make_long_game(rng_b);
  const std::string payload_a = save_compare::canonical_payload(*game_a);
  const std::string payload_b = save_compare::canonical_payload(*game_b);
  if (payload_a == payload_b) throw Failure{"games A and B are the same game"};

  // How long a save takes here: the kills are spread over that much, so that they land in every
  // step of a save (encoding, compressing, writing, flushing, renaming) wherever saving is slow,
  // as under the sanitizers or on a busy disk, and over 0-20 ms at least.
  const double cycle = seconds_per_save(*game_a, path) + seconds_per_save(*game_b, path);
  const auto max_delay = std::max<long long>(20'000, static_cast<long long>(cycle * 1e6));
  game_a->save_as(path);

  void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw Failure{"mmap failed"};
  Shared& shared = *new (memory) Shared{};

  std::mt19937_64 gen{seed};
  std::uniform_int_distribution<long long> delay_us{0, max_delay};
  std::uniform_int_distribution<long long> base_saves{0, 3};
  Random load_rng{seed + 2};
  int found_a = 0;
  int found_b = 0;
  for (int kill = 1; kill <= kills; ++kill) {
    const bool stale_temp = kill % 5 == 0;
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child < 0) throw Failure{"fork failed"};
    if (child == 0) child_saves_forever(*game_a, *game_b, path, stale_temp, shared);

    // Let the child finish 0 to 3 saves first (so the file was last written with A or with B),
    // then kill it at a random moment of the saves that follow.
    const long long wanted = base_saves(gen) + shared.saves_done.load();
    const auto give_up = Clock::now() + std::chrono::seconds{60};
    while (shared.saves_done.load() < wanted) {
      if (Clock::now() > give_up) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        throw Failure{"kill " + std::to_string(kill) + ": the saving child made no progress for a minute"};
      }
      std::this_thread::sleep_for(std::chrono::microseconds{200});
    }
    std::this_thread::sleep_for(std::chrono::microseconds{delay_us(gen)});
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child) throw Failure{"waitpid failed"};
    const std::string at = "kill " + std::to_string(kill) + ": ";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
      throw Failure{at + "the saving child ended by itself (status " + std::to_string(status) + "): a save failed"};

    std::shared_ptr<Engine> loaded;
    try {
      loaded = load_game(path, load_rng);
    } catch (const std::exception& failure) {
      throw Failure{at + "savegame.sav does not load: " + failure_report(failure)};
    }
    const std::string payload = save_compare::canonical_payload(*loaded);
    if (payload == payload_a)
      ++found_a;
    else if (payload == payload_b)
      ++found_b;
    else
      throw Failure{at + "savegame.sav loads as neither game:\n" + save_compare::first_difference(payload_a, payload)};
  }

  // The strays left so far must not stop the game from saving and loading.
  const int strays = count_strays(dir);
  game_b->save_as(path);
  if (save_compare::canonical_payload(*load_game(path, load_rng)) != payload_b)
    throw Failure{"a save made beside " + std::to_string(strays) + " stray files does not load back equal"};

  const long long saves = shared.saves_done.load();
  std::cout << "velkaran_crash_save: " << kills << " kills, savegame.sav was game A " << found_a << " times and game B "
            << found_b << " times, " << saves << " saves completed, " << strays << " stray temporary files, "
            << "delays 0-" << max_delay / 1000.0 << " ms" << std::endl;
  ::munmap(memory, sizeof(Shared));
  fs::remove_all(dir);

  // A test that never caught a save half-way, or never saw one finish, proved nothing.
  if (kills >= 20 && (found_a == 0 || found_b == 0))
    throw Failure{"the kills never found one of the two games: the timing needs adjusting"};
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 200;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 < argc && (flag == "--kills" || flag == "--seed")) {
      const long long value = std::atoll(argv[++i]);
      if (value <= 0) {
        std::cerr << "velkaran_crash_save: " << flag << " needs a positive number" << std::endl;
        return 2;
      }
      if (flag == "--kills")
        kills = static_cast<int>(value);
      else
        seed = static_cast<std::uint64_t>(value);
      continue;
    }
    std::cerr << "usage: velkaran_crash_save [--kills N] [--seed N]" << std::endl;
    return 2;
  }
  try {
    return run(kills, seed);
  } catch (const Failure& failure) {
    std::cerr << "velkaran_crash_save: FAILED: " << failure.what() << "\n(the files are left in "
              << (fs::temp_directory_path() / ("velkaran-crash-save-" + std::to_string(::getpid()))).string() << ")"
              << std::endl;
    return 1;
  } catch (const std::exception& failure) {
    std::cerr << "velkaran_crash_save: FAILED: " << failure.what() << std::endl;
    return 1;
  }
}
