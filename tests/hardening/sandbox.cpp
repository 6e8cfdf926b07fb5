#include "sandbox.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace pictaro::hardening {
namespace fs = std::filesystem;

Sandbox::Sandbox() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "hardening";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  path_ = (fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  fs::create_directories(path_);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // A test may have left folders without write permission.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string Sandbox::folder(const std::string& relative) const {
  fs::create_directories(file(relative));
  return file(relative);
}

std::string Sandbox::write(const std::string& relative, std::span<const std::uint8_t> bytes) const {
  const std::string target = file(relative);
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << target;
  return target;
}

std::string Sandbox::write(const std::string& relative, const std::string& text) const {
  return write(relative,
               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string Sandbox::read(const std::string& relative) const {
  std::ifstream in(file(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::set<std::string> Sandbox::tree() const {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    entries.insert(fs::relative(entry.path(), path_).string());
  }
  return entries;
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
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) / 1024;  // kB
  }
  ADD_FAILURE() << "no VmHWM in /proc/self/status";
  return 0;
}

}  // namespace pictaro::hardening
