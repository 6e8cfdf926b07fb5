/*
 * Gives each hardening test a scratch folder named after the running test, turns a failed file
 * write into a non-fatal test failure, and builds the JSON arguments the commands receive from the
 * page. It also reads the process's peak memory from /proc: call reset_peak_memory before the
 * measured work and peak_resident_mib after it.
 */
#include "sandbox.h"

#include <fstream>

#include <gtest/gtest.h>

namespace pictaro::hardening {

namespace {

// The running test's name, as a folder name: "Suite.Test", with a parameterised test's "/"s
// turned to "_".
std::string running_test_name() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the name is "hardening". A suite "Table/SwappedSource" with a test
  // "Case/x" becomes "Table_SwappedSource.Case_x".
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "hardening";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

}  // namespace

Sandbox::Sandbox() : ScratchFolder(running_test_name()) {}

std::string Sandbox::write(const std::string& relative, std::span<const std::uint8_t> bytes) const {
  // This is EXPECT rather than ASSERT, so the test goes on with the path and later checks show
  // what the missing file caused.
  EXPECT_TRUE(save(relative, bytes)) << "cannot write " << file(relative);
  return file(relative);
}

std::string Sandbox::write(const std::string& relative, const std::string& text) const {
  EXPECT_TRUE(save(relative, text)) << "cannot write " << file(relative);
  return file(relative);
}

nlohmann::json page_options(const std::string& format) {
  return {{"format", format},    {"preset", "poster"}, {"colorMode", "color"}, {"speckle", 4},
          {"colorPrecision", 6}, {"maxDimension", 0},  {"jpegQuality", 90}};
}

nlohmann::json convert_args(const std::string& input, const std::string& output_dir,
                            const std::string& format) {
  return {{"inputPath", input}, {"outputDir", output_dir}, {"options", page_options(format)}};
}

void reset_peak_memory() {
  // "5" resets the peak resident set size reported as VmHWM.
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::uint64_t peak_resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The prefix match reads "VmHWM:   204800 kB" as 204800 kB, and whole-number division turns
    // that into 200 MiB.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) / 1024;  // kB
  }
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

}  // namespace pictaro::hardening
