#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pictaro::convert {

// What an export leaves for the conversion job to report. The path is where the file really
// went: the chosen name, or the next free one if another writer took the chosen name first.
// Whether a conversion describes what it wrote with a preview. The window shows it; the
// command-line tool never prints it, so it skips making it (the written file is still decoded
// to prove it).
enum class Preview { make, skip };

struct ExportResult {
  std::string output_path;
  std::string preview_data_url;
  std::optional<std::uint64_t> vector_paths;
  // What the file holds of the source's metadata, when the options asked to keep it.
  std::optional<std::string> metadata_note;
};

}  // namespace pictaro::convert
