#pragma once

// A folder of one's own for a test, a fuzz target or a benchmark run: made new and empty, and
// removed with everything in it when the object goes. Without GoogleTest, so that the fuzz
// targets, which have none, can use it too; the test programs wrap it to report failures.

#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace pictaro::test_support {

class ScratchFolder {
 public:
  // A new folder in `parent`, named `prefix` and a unique ending, so that tests running at once
  // (ctest -j, libFuzzer's -fork) never share one. Stops the program when no folder can be made:
  // nothing that follows could run.
  explicit ScratchFolder(std::string_view prefix, const std::filesystem::path& parent =
                                                      std::filesystem::temp_directory_path());
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Makes a folder (and its parents) inside this one; returns its path.
  std::string folder(const std::string& relative) const;
  // Writes a file inside this one; false when it could not be written whole.
  [[nodiscard]] bool save(const std::string& relative, std::span<const std::uint8_t> bytes) const;
  [[nodiscard]] bool save(const std::string& relative, std::string_view text) const;
  // The whole content of a file inside this one, empty when there is none.
  std::string read(const std::string& relative) const;
  // The names of the entries directly inside.
  std::set<std::string> names() const;
  // Every entry below, as paths relative to this folder ("out", "out/cat-pictaro.png").
  std::set<std::string> tree() const;

 private:
  std::string path_;
};

}  // namespace pictaro::test_support
