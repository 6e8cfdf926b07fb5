#pragma once

// A scratch folder per test and process, and small helpers for calling the commands the way the
// page does.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"

namespace pictaro::hardening {

// /tmp/<suite>.<test>-<pid>, removed when the test ends.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  // Makes a folder (and its parents) inside the sandbox; returns its path.
  std::string folder(const std::string& relative) const;
  std::string write(const std::string& relative, std::span<const std::uint8_t> bytes) const;
  std::string write(const std::string& relative, const std::string& text) const;
  std::string read(const std::string& relative) const;
  // Every entry below the sandbox, as paths relative to it ("out", "out/cat-pictaro.png").
  std::set<std::string> tree() const;

 private:
  std::string path_;
};

// The options the page sends by default, with another format.
nlohmann::json page_options(const std::string& format);
nlohmann::json convert_args(const std::string& input, const std::string& output_dir,
                            const std::string& format);

// Resets the process's peak resident memory, so that peak_resident_mib() measures what follows.
void reset_peak_memory();
std::uint64_t peak_resident_mib();

}  // namespace pictaro::hardening
