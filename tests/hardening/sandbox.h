#pragma once

// A scratch folder per test and process, and small helpers for calling the commands the way the
// page does.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "scratch_folder.h"

namespace pictaro::hardening {

// /tmp/<suite>.<test>-XXXXXX, removed when the test ends; a file that cannot be written fails
// the test.
class Sandbox : public test_support::ScratchFolder {
 public:
  Sandbox();

  // Writes a file inside the sandbox; returns its path.
  std::string write(const std::string& relative, std::span<const std::uint8_t> bytes) const;
  std::string write(const std::string& relative, const std::string& text) const;
};

// The options the page sends by default, with another format.
nlohmann::json page_options(const std::string& format);
nlohmann::json convert_args(const std::string& input, const std::string& output_dir,
                            const std::string& format);

// Resets the process's peak resident memory, so that peak_resident_mib() measures what follows.
void reset_peak_memory();
std::uint64_t peak_resident_mib();

}  // namespace pictaro::hardening
