#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pictaro::convert {

// What an export leaves for the conversion job to report. The path is where the file really
// went: the chosen name, or the next free one if another writer took the chosen name first.
struct ExportResult {
  std::string output_path;
  std::string preview_data_url;
  std::optional<std::uint64_t> vector_paths;
};

}  // namespace pictaro::convert
