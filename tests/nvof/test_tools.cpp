// The generator and the one-pair runner as programs: what morvalen-synth writes, and that
// morvalen-flow gives the same bits whatever the number of workers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Command-line programs are run through the shell and judged by their exit status and the files
// they leave behind. The fixture gives each test an empty directory, and files are read back here
// as raw bytes so that images and flow fields can be compared bit for bit. A file that cannot be
// opened yields an empty vector, not an error, so the tests also check existence or size.
std::vector<char> read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Tools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's directory.
    // Leftovers under a reused id are removed before the directory is made.
    dir_ = fs::temp_directory_path() / ("morvalen-tools-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Output is discarded, so callers learn of a failure from the status alone; zero means the
  // command succeeded.
  static int run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }
  static std::string tool(const char* name) { return std::string(MORVALEN_BINARY_DIR) + "/" + name; }

  fs::path dir_;
};

TEST_F(Tools, SynthWritesNumberedImagesAndTheirTruth) {
  const fs::path out = dir_ / "seq";
  ASSERT_EQ(0, run(tool("morvalen-synth") +
                   " --flow uniform --dx 2.5 --dy -1 --width 130 --height 70 --frames 3 "
                   "--first-number 8 --out " +
                   out.string()));
  for (const char* name :
       {"frame_0008.png", "frame_0009.png", "frame_0010.png", "ground_truth.json", "truth_grid4.f32"})
    EXPECT_TRUE(fs::exists(out / name)) << name;
  const auto j = nlohmann::json::parse(read_file(out / "ground_truth.json"));
  EXPECT_EQ(j["flow"]["type"], "uniform");
  EXPECT_EQ(j["flow"]["parameters"]["dx"], 2.5);
  EXPECT_EQ(j["files"].size(), 3u);
  // The frame is deliberately no multiple of the grid: 130 / 4 = 32.5 and 70 / 4 = 17.5 round up
  // to 33 columns and 18 rows.
  EXPECT_EQ(j["truth"]["columns"], 33);
  EXPECT_EQ(j["truth"]["rows"], 18);
  const auto truth = read_file(out / "truth_grid4.f32");
  // Two floats per cell make 33 * 18 * 2 * 4 = 4752 bytes. This must be an assertion that stops
  // the test, because the loop below reads that many values.
  ASSERT_EQ(truth.size(), 33u * 18u * 2u * sizeof(float));
  const auto* v = reinterpret_cast<const float*>(truth.data());
  for (std::size_t i = 0; i < 33u * 18u; ++i) {
    // The components are interleaved, dx then dy, cell after cell.
    ASSERT_FLOAT_EQ(v[2 * i], 2.5f);
    ASSERT_FLOAT_EQ(v[2 * i + 1], -1.0f);
  }
  // The same options write the same images; another seed does not.
  const fs::path again = dir_ / "again", other = dir_ / "other";
  // One frame is enough: it carries the number 8 again, and its image must not depend on how many
  // frames follow.
  ASSERT_EQ(0, run(tool("morvalen-synth") +
                   " --flow uniform --dx 2.5 --dy -1 --width 130 --height 70 --frames 1 "
                   "--first-number 8 --out " +
                   again.string()));
  ASSERT_EQ(0, run(tool("morvalen-synth") +
                   " --flow uniform --dx 2.5 --dy -1 --width 130 --height 70 --frames 1 "
                   "--first-number 8 --seed 9 --out " +
                   other.string()));
  EXPECT_EQ(read_file(out / "frame_0008.png"), read_file(again / "frame_0008.png"));
  EXPECT_NE(read_file(out / "frame_0008.png"), read_file(other / "frame_0008.png"));
  // An unknown flow name has to end in a nonzero status.
  EXPECT_NE(0, run(tool("morvalen-synth") + " --flow spiral --out " + (dir_ / "bad").string()));
}

TEST_F(Tools, FlowIsTheSameForAnyNumberOfWorkers) {
  const fs::path out = dir_ / "pair";
  ASSERT_EQ(0, run(tool("morvalen-synth") + " --flow vortex --width 200 --height 160 --frames 2 --out " +
                   out.string()));
  std::vector<std::vector<char>> fields;
  for (int workers : {1, 3, 6}) {
    const fs::path field = dir_ / ("field" + std::to_string(workers));
    // The variable is set as a prefix of the command, so it applies to this one run and not to the
    // test process.
    ASSERT_EQ(0, run("MORVALEN_WORKERS=" + std::to_string(workers) + " " + tool("morvalen-flow") +
                     " --grid 2 --input " + (out / "frame_0000.png").string() + " --reference " +
                     (out / "frame_0001.png").string() + " --out " + field.string()));
    fields.push_back(read_file(field));
  }
  // At grid 2 the 200 by 160 frame gives 100 by 80 vectors of 4 bytes, 32000 bytes in all.
  // Checking the size first keeps the comparisons below from passing on empty files.
  ASSERT_EQ(fields[0].size(), 100u * 80u * 4u);
  EXPECT_EQ(fields[0], fields[1]);
  EXPECT_EQ(fields[0], fields[2]);
}

}  // namespace
