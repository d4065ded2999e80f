/*
 * Exercises save compression, decompression and file replacement through the functions of
 * save_file. The compression tests build input with mixed_payload and two .lzma encoders, then
 * compare decompress() with the original or look for a fragment of the error text that
 * decompress_failure() hands back. The file tests run in SaveFileTest, which gives each test its
 * own temporary directory, and check names, contents and modes after a write. Two of them fork,
 * one to get a pid that is no longer running, the other to write with an ordinary user's rights.
 */
#include "save_file.hpp"

#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exceptions.hpp"
#include "lzma_streams.hpp"

namespace {

namespace fs = std::filesystem;

// Text, random bytes and long runs, so the compressor meets all of them.
std::string mixed_payload(std::size_t size, unsigned seed = 7) {
  // A fixed seed makes the payload repeatable, so a failure can be run again; tests that need two
  // distinguishable payloads pass different seeds.
  std::mt19937 rng{seed};
  std::string out;
  while (out.size() < size) {
    switch (rng() % 3) {
      case 0: out += "{\"name\": \"orc\", \"hp\": 10, \"x\": 4, \"y\": 17}\n"; break;
      case 1:
        // Raw random bytes hardly compress, and they bring in NULs and bytes above 0x7f that text
        // handling would mangle.
        for (int i = 0; i < 64; ++i) out += static_cast<char>(rng());
        break;
      // The run is 0 to 199 bytes long; a run of 0 adds nothing and the loop simply goes round
      // again.
      default: out.append(rng() % 200, static_cast<char>(rng()));
    }
  }
  // The last piece usually overshoots, so the string is cut to exactly `size` bytes, perhaps in
  // the middle of a piece.
  out.resize(size);
  return out;
}

using lzma_streams::run_coder;

// The older .lzma format as other tools write it: unknown size, with an end marker.
std::string lzma_alone(std::string_view payload) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&strm, &options) != LZMA_OK) throw std::runtime_error("test encoder failed");
  return run_coder(strm, payload);
}

// The .lzma variant that records the size in its header and has no end marker.
std::string lzma_alone_known_size(std::string_view payload) {
  // Preset 6 fills in the same parameters that the header below must describe. The raw encoder
  // emits compressed data alone, so this function writes the 13 header bytes itself: one for the
  // properties, four for the dictionary size, eight for the payload size.
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  options.ext_flags = 0;  // no end marker
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("test encoder failed");
  // The three parameters are packed into one byte. With preset 6, pb is 2, lp is 0 and lc is 3,
  // which gives (2 * 5 + 0) * 9 + 3 = 93, or 0x5d.
  std::string header(1, static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc));
  // Both numbers are stored lowest byte first; the cast to char keeps the low 8 bits of each
  // shifted value. The 8 MiB dictionary becomes 00 00 80 00.
  for (int i = 0; i < 4; ++i) header += static_cast<char>(options.dict_size >> (8 * i));
  for (int i = 0; i < 8; ++i) header += static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> (8 * i));
  return header + run_coder(strm, payload);
}

// Runs `command` through the shell; returns its standard output and sets `status`.
std::string shell(const std::string& command, int& status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose() waits for the command and returns a wait status, not an exit code. A command ended by
  // a signal has no exit code and is reported as -1, so it can't be mistaken for success.
  const int raw = ::pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// The tab-separated fields of the first line of `robot` that starts with `kind`.
std::vector<std::string> robot_line(const std::string& robot, const std::string& kind) {
  std::istringstream lines{robot};
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells{line};
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    // An empty line yields no fields, so the size is checked before fields[0] is read. If no line
    // matches, the caller gets an empty vector and has to check its size before indexing.
    if (!fields.empty() && fields[0] == kind) return fields;
  }
  return {};
}

// The message of the std::runtime_error that decompress() throws, or "" if it returned.
std::string decompress_failure(std::string_view data, std::size_t max_size = save_file::max_payload_size) {
  try {
    const std::string out = save_file::decompress(data, max_size);
    // This marks the test as failed without leaving the function, and the "" returned afterwards
    // makes the caller's search for a message fail too. An exception that is not a
    // std::runtime_error passes through and fails the test by itself.
    ADD_FAILURE() << "decompressed to " << out.size() << " bytes instead of failing";
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return "";
}

// Owns one temporary directory per test. path() only builds a name inside it; put() and contents()
// do the plain file access, so the checks don't depend on the functions under test.
class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the XXXXXX in place and creates the directory, so it needs a writable
    // buffer; dir_ is taken from that buffer only after the call has succeeded.
    std::string pattern = (fs::temp_directory_path() / "velkaran-save-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Lists names directly inside dir_, directories included but not what they hold. Comparing the
  // whole set catches a leftover temporary whatever it is called.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir_}) names.insert(entry.path().filename().string());
    return names;
  }

  // A file that can't be opened also gives "", so a test that expects an empty file needs
  // entries() as well to show that the file exists.
  static std::string contents(const std::string& filename) {
    std::ifstream in{filename, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
  }

  static void put(const std::string& filename, const std::string& bytes) {
    // The stream is a temporary object, closed at the end of this statement, so the bytes are in
    // the file before put() returns. An existing file is truncated first.
    std::ofstream{filename, std::ios::binary} << bytes;
  }

  fs::path dir_;
};

// ---- compress / decompress ---------------------------------------------------------------

TEST(SaveFileCompression, RoundTrips) {
  // The edge cases are no data at all, a single byte, and a string that starts with NUL; that one
  // is built by count because a literal would end at the NUL. The last payload is 1 MiB.
  for (const std::string& payload :
       {std::string{}, std::string{"x"}, std::string(1, '\0') + "\xff\x01", mixed_payload(1u << 20)}) {
    SCOPED_TRACE(payload.size());
    EXPECT_EQ(save_file::decompress(save_file::compress(payload)), payload);
  }
}

TEST_F(SaveFileTest, XzToolAcceptsOneCrc64Lzma2StreamAndNothingElse) {
  int status = 0;
  // Without the tool the test is skipped rather than failed, since it checks the output against an
  // independent decoder.
  shell("command -v xz", status);
  if (status != 0) GTEST_SKIP() << "the xz tool is not installed";

  const std::string payload = mixed_payload(300000);
  const std::string compressed = save_file::compress(payload);
  const std::string file = path("save.xz");
  put(file, compressed);

  shell("xz -t '" + file + "' 2>&1", status);
  EXPECT_EQ(status, 0) << "xz -t rejects the file";
  EXPECT_EQ(shell("xz -dc '" + file + "'", status), payload);

  // The doubled -v adds the per-block lines, and --robot prints tab-separated fields that
  // robot_line() can split.
  const std::string robot = shell("xz -lvv --robot '" + file + "'", status);
  ASSERT_EQ(status, 0) << robot;
  const auto totals = robot_line(robot, "totals");
  const auto whole = robot_line(robot, "file");
  const auto block = robot_line(robot, "block");
  // These are ASSERTs because the lines below index into the vectors, and reading past the end
  // would be undefined behaviour.
  ASSERT_GE(totals.size(), 3u) << robot;
  ASSERT_GE(whole.size(), 8u) << robot;
  ASSERT_FALSE(block.empty()) << robot;
  EXPECT_EQ(totals[1], "1") << "streams";
  EXPECT_EQ(totals[2], "1") << "blocks";
  // The listed compressed size equals the length of the file, so no byte lies outside the one
  // stream.
  EXPECT_EQ(whole[3], std::to_string(compressed.size())) << "bytes outside the stream";
  EXPECT_EQ(whole[6], "CRC64");
  EXPECT_EQ(whole[7], "0") << "stream padding";
  EXPECT_EQ(block.back(), "--lzma2=dict=8MiB");
}

TEST(SaveFileDecompression, AcceptsLzmaAlone) {
  // The two forms end differently: the first decoder run has to find the end marker, the second
  // has to stop once it has produced the number of bytes given in the header.
  const std::string payload = mixed_payload(100000);
  EXPECT_EQ(save_file::decompress(lzma_alone(payload)), payload) << "with an end marker";
  EXPECT_EQ(save_file::decompress(lzma_alone_known_size(payload)), payload) << "size in the header";
}

TEST(SaveFileDecompression, DecodesFurtherStreamsAndIgnoresTrailingJunk) {
  const std::string a = mixed_payload(5000, 1);
  const std::string b = mixed_payload(3000, 2);
  const std::string xz_a = save_file::compress(a);
  const std::string xz_b = save_file::compress(b);
  struct Case {
    const char* name;
    std::string data;
    std::string expected;
  };
  // Output of complete streams is joined in order, and whatever follows the last good stream adds
  // nothing, not even the part of a broken stream that could be decoded. Eight zero bytes are
  // valid padding because xz pads in multiples of four; a single zero is junk. Byte 40 lies past
  // the 12-byte xz stream header, so the corrupt case still starts like a real stream.
  const Case cases[] = {
      {"two xz streams", xz_a + xz_b, a + b},
      {"xz then lzma-alone", xz_a + lzma_alone(b), a + b},
      {"lzma-alone then xz", lzma_alone(a) + xz_b, a + b},
      {"xz stream padding between", xz_a + std::string(8, '\0') + xz_b, a + b},
      {"text after", xz_a + "garbage after the save", a},
      {"a lone zero byte after", xz_a + std::string(1, '\0'), a},
      {"a truncated stream after", xz_a + xz_b.substr(0, xz_b.size() / 2), a},
      {"a corrupt stream after", xz_a + xz_b.substr(0, 40) + "#" + xz_b.substr(41), a},
      {"lzip after", xz_a + "LZIP\x01\x0c" + std::string(30, '\x55'), a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_file::decompress(c.data), c.expected);
  }
}

// Each stream costs a decoder, so a file holds a few at most; and a stream whose header asks for
// more memory than the game's own preset needs is refused, even after a complete stream.
TEST(SaveFileDecompression, CapsTheStreamsAndWhatTheirDecodersMayAsk) {
  // Payloads are 500 bytes, so 16 of them make only 8000 bytes and the stream count is what gets
  // tested, not the output cap.
  const std::string a = mixed_payload(500, 1);
  const std::string xz_a = save_file::compress(a);
  std::string most, expected;
  for (std::size_t i = 0; i < save_limits::max_streams; ++i) {
    // Even positions hold xz and odd ones .lzma, so both formats count towards the same limit.
    most += i % 2 ? lzma_alone(a) : xz_a;
    expected += a;
  }
  EXPECT_EQ(save_file::decompress(most), expected);
  EXPECT_NE(decompress_failure(most + xz_a).find("more than 16 compressed streams"), std::string::npos);
  // The extra stream decodes to nothing, which shows that streams are counted rather than their
  // output.
  EXPECT_NE(decompress_failure(most + save_file::compress("")).find("more than 16"), std::string::npos);

  // An .lzma header declaring 32 MiB, past the limit, and 16 MiB (preset 7), within it.
  const auto declaring = [&a](std::uint32_t dictionary) {
    // Bytes 1 to 4 of the .lzma header hold the dictionary size, lowest byte first, so 16 MiB is
    // written as 00 00 00 01. Changing the declaration leaves the data decodable, as 500 bytes
    // never refer back further than a smaller dictionary reaches.
    std::string stream = lzma_alone(a);
    for (int i = 0; i < 4; ++i) stream[1 + i] = static_cast<char>(dictionary >> (8 * i));
    return stream;
  };
  EXPECT_EQ(save_file::decompress(declaring(16u << 20)), a);
  EXPECT_NE(decompress_failure(declaring(32u << 20)).find("too much memory"), std::string::npos);
  EXPECT_NE(decompress_failure(xz_a + declaring(32u << 20)).find("too much memory"), std::string::npos);
}

TEST(SaveFileDecompression, RefusesWhatIsNoStream) {
  std::mt19937 rng{42};
  std::string noise(4096, '\0');
  for (char& byte : noise) byte = static_cast<char>(rng());
  // A valid .lzma header whose dictionary (1 GiB) is far past the decoder's memory limit.
  const std::string huge_dictionary =
      std::string{"\x5d\x00\x00\x00\x40", 5} + std::string(8, '\xff') + std::string(64, '\0');
  // `says` is the fragment the error must contain. Random bytes and bare padding may be turned
  // down for more than one reason, so those cases only ask for the wording common to the messages.
  struct Case {
    const char* name;
    std::string data;
    const char* says;
  };
  const Case cases[] = {
      {"empty", "", "empty"},
      {"plain text", "hello, this is not a save", "unknown format"},
      {"lzip", "LZIP\x01\x0c" + std::string(60, '\x55'), "unknown format"},
      {"huge dictionary", huge_dictionary, "too much memory"},
      {"random bytes", noise, "the save file"},
      {"padding only", std::string(16, '\0'), "the save file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(decompress_failure(c.data).find(c.says), std::string::npos) << decompress_failure(c.data);
  }
}

TEST(SaveFileDecompression, EveryTruncationFails) {
  const std::string payload = mixed_payload(2000);
  for (const std::string& whole : {save_file::compress(payload), lzma_alone(payload)}) {
    // Cutting starts at 1 because empty input has its own message, and stops one short of the full
    // length, which would decode. Even a single leading byte has to be reported as truncated, not
    // as an unknown format.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_NE(decompress_failure(whole.substr(0, cut)).find("truncated"), std::string::npos);
    }
  }
}

TEST(SaveFileDecompression, EveryCorruptByteFails) {
  const std::string compressed = save_file::compress(mixed_payload(2000));
  for (std::size_t at = 0; at < compressed.size(); ++at) {
    SCOPED_TRACE(at);
    std::string damaged = compressed;
    // Flipping one bit with XOR changes the byte whatever its value was. Damage to the magic bytes
    // and damage to the data may be worded differently, so the loop accepts any message that names
    // the save file.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_NE(decompress_failure(damaged).find("the save file"), std::string::npos);
  }
  // The middle of the file is compressed data rather than header or footer, so here the precise
  // word is required.
  std::string middle = compressed;
  middle[middle.size() / 2] = static_cast<char>(middle[middle.size() / 2] ^ 0x10);
  EXPECT_NE(decompress_failure(middle).find("corrupt"), std::string::npos) << decompress_failure(middle);
}

TEST(SaveFileDecompression, CapsTheOutput) {
  const std::string payload = mixed_payload(1000);
  const std::string compressed = save_file::compress(payload);
  EXPECT_EQ(save_file::decompress(compressed, 1000), payload) << "exactly at the cap";
  // One byte under the payload's size has to fail, which together with the line above fixes the
  // cap as inclusive. In the two checks that follow, each stream of 1000 bytes fits under 1500
  // alone, but the pair makes 2000.
  EXPECT_NE(decompress_failure(compressed, 999).find("too large"), std::string::npos);
  // The cap covers the whole output, and a stream breaking it is no ignorable trailing junk.
  EXPECT_NE(decompress_failure(compressed + compressed, 1500).find("too large"), std::string::npos);
  EXPECT_NE(decompress_failure(compressed + lzma_alone(payload), 1500).find("too large"), std::string::npos);
}

TEST(SaveFileDecompression, StopsAZeroBomb) {
  const std::string bomb = save_file::compress(std::string(80u << 20, '\0'));
  // Confirms the premise: less than 100 kB of input stands for 80 MiB of output, 80 times the 1
  // MiB cap used below.
  ASSERT_LT(bomb.size(), 100000u);
  EXPECT_NE(decompress_failure(bomb, 1u << 20).find("too large"), std::string::npos);
}

// ---- files -------------------------------------------------------------------------------

TEST_F(SaveFileTest, WriteAtomicallyWritesAndReplaces) {
  const std::string file = path("savegame.sav");
  // The first write creates the file. The second is shorter than what it replaces, so a write that
  // failed to drop the old tail would show, and the third must leave an existing but empty file.
  for (const std::string& bytes : {mixed_payload(200000), std::string{"shorter"}, std::string{}}) {
    save_file::write_atomically(file, bytes);
    EXPECT_EQ(contents(file), bytes);
    EXPECT_EQ(entries(), std::set<std::string>{"savegame.sav"}) << "no temporary file left";
  }
}

TEST_F(SaveFileTest, WriteAtomicallyReplacesAStaleTemporaryFromTheSamePid) {
  const std::string file = path("savegame.sav");
  // The temporary's name is the target plus ".tmp." and the writer's pid. Using this process's own
  // pid makes the leftover collide with the name the next write wants.
  put(file + ".tmp." + std::to_string(::getpid()), "left by a killed writer");
  save_file::write_atomically(file, "new");
  EXPECT_EQ(contents(file), "new");
  EXPECT_EQ(entries(), std::set<std::string>{"savegame.sav"});
}

TEST_F(SaveFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  // Into a directory that does not exist.
  EXPECT_THROW(save_file::write_atomically(path("missing/savegame.sav"), "new"), std::runtime_error);
  // The missing parent directory must not be created as a side effect.
  EXPECT_TRUE(entries().empty());

  // Over a non-empty directory, which rename() cannot replace.
  const std::string target = path("save-dir");
  fs::create_directory(target);
  put(target + "/inside", "old");
  try {
    save_file::write_atomically(target, "new");
    ADD_FAILURE() << "writing over a directory succeeded";
  } catch (const std::runtime_error& failure) {
    // The message has to name the target, so the player can tell which path failed.
    EXPECT_NE(std::string{failure.what()}.find(target), std::string::npos) << failure.what();
  }
  EXPECT_EQ(contents(target + "/inside"), "old");
  EXPECT_EQ(entries(), std::set<std::string>{"save-dir"});

  // With an old save in place, when the temporary file cannot be made.
  const std::string file = path("savegame.sav");
  const std::string blocker = file + ".tmp." + std::to_string(::getpid());
  put(file, "old save");
  fs::create_directory(blocker);
  // A directory with something in it can be neither opened for writing nor removed like a stale
  // file, so the temporary's name stays blocked. This must be an error, unlike the refusal by
  // directory permissions tested at the end, where the save is written in place.
  put(blocker + "/x", "");
  EXPECT_THROW(save_file::write_atomically(file, "new save"), std::runtime_error);
  EXPECT_EQ(contents(file), "old save");
}

TEST_F(SaveFileTest, ReadAllReadsEveryByte) {
  const std::string file = path("savegame.sav");
  const std::string bytes = mixed_payload(300000);  // several read() calls, NULs included
  put(file, bytes);
  EXPECT_EQ(save_file::read_all(file), bytes);
  put(file, "");
  EXPECT_EQ(save_file::read_all(file), "");
}

TEST_F(SaveFileTest, ReadAllTellsAMissingFileFromOtherFailures) {
  const std::string missing = path("savegame.sav");
  try {
    save_file::read_all(missing);
    ADD_FAILURE() << "read a missing file";
  } catch (const FileNotFound& failure) {
    EXPECT_EQ(std::string{failure.what()}, "No such file: " + missing);
  }

  // A directory exists, and POSIX lets it be opened for reading while read() on it fails, so the
  // error arises later than for a missing file. Handlers are tried in order; the FileNotFound one
  // stands first so that the wrong type can't be taken for the general failure.
  try {
    save_file::read_all(dir_.string());
    ADD_FAILURE() << "read a directory";
  } catch (const FileNotFound&) {
    ADD_FAILURE() << "a directory reported as a missing file";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string{failure.what()}.find(dir_.string()), std::string::npos) << failure.what();
  }
}

mode_t mode_of(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throw std::runtime_error("stat " + file);
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type
  // bits that st_mode also carries.
  return info.st_mode & 07777;
}

// A save the player keeps private stays private; a first save is private.
TEST_F(SaveFileTest, TheNewSaveKeepsTheOldOnesPermissions) {
  const std::string file = path("savegame.sav");
  save_file::write_atomically(file, "first");
  EXPECT_EQ(mode_of(file), 0600u);
  // 0400 is the telling case: the owner may not open such a file for writing, yet replacing it
  // works because rename() needs rights on the directory, not on the file.
  for (const mode_t mode : {0640u, 0400u, 0644u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    save_file::write_atomically(file, "again");
    EXPECT_EQ(mode_of(file), mode);
    EXPECT_EQ(contents(file), "again");
  }
}

// A writer killed mid-save leaves its temporary behind; the next save clears it, and only it.
TEST_F(SaveFileTest, StaleTemporariesOfDeadWritersAreCleared) {
  // The child ends at once through _exit(), which skips the test program's exit handlers and
  // buffered output copied by fork(). Until waitpid() collects it, the pid would still count as
  // existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a pid that no longer runs
  const std::string file = path("savegame.sav");
  const std::string dead = "savegame.sav.tmp." + std::to_string(child);
  // The parent of the test process is still running, so its pid stands for another live writer.
  const std::string alive = "savegame.sav.tmp." + std::to_string(::getppid());
  // The kept names differ from a stale temporary in one respect each: a live pid, a suffix that is
  // no number, another save's name, and no pid at all.
  const std::set<std::string> kept = {alive, "savegame.sav.tmp.notapid", "other.sav.tmp." + std::to_string(child),
                                      "savegame.sav.tmp."};
  put(path(dead), "partial");
  for (const std::string& name : kept) put(path(name), "not ours to remove");
  save_file::write_atomically(file, "new");
  std::set<std::string> expected = kept;
  expected.insert("savegame.sav");
  EXPECT_EQ(entries(), expected);
}

// Where the directory refuses a new file but the save itself may be written, the save is written
// in place (with a note) instead of being lost.
TEST_F(SaveFileTest, ASaveInADirectoryThatRefusesATemporaryIsWrittenInPlace) {
  const std::string file = path("savegame.sav");
  put(file, "old save");
  // The child may switch to another user, so the file is opened to everyone, while 0555 on the
  // directory still lets that user reach the file but not add a name beside it.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // The write happens in a child so that giving up root does not affect the rest of the test
  // program. There the group changes before the user, since the right to change groups goes with
  // root. The result comes back through the pipe because the child's memory is separate.
  const pid_t child = ::fork();
  if (child == 0) {
    // Root may write anywhere: take an ordinary user's rights to meet the refusal.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::ostringstream notes;
    std::string result;
    try {
      save_file::write_atomically(file, "new save", notes);
      result = "written\n" + notes.str();
    } catch (const std::exception& e) {
      result = std::string{"failed: "} + e.what();
    }
    [[maybe_unused]] const auto n = ::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buffer[1024];
  // The loop ends when read() returns 0, which needs the parent's own write end closed beforehand.
  // Reading comes before waitpid(), so a child with much to say can't block on a full pipe.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod(dir_.c_str(), 0700);
  // Exit code 3 would mean that the child could not give up root. The directory's mode is restored
  // before this check, because an ASSERT leaves the test and TearDown() still has to delete the
  // files.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(result.substr(0, 8), "written\n") << result;
  EXPECT_NE(result.find("writing it in place"), std::string::npos) << result;
  EXPECT_EQ(contents(file), "new save");
  EXPECT_EQ(entries(), std::set<std::string>{"savegame.sav"});
}

}  // namespace
