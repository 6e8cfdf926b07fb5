#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pictaro::convert {

// Whether a conversion describes what it wrote with a preview. The window shows it; the
// command-line tool never prints it, so it skips making it (the written file is still decoded
// to prove it).
enum class Preview { make, skip };

// What an export leaves for the conversion job to report.
struct ExportResult {
  // Where the file really went: the chosen name, or the next free one if another writer took
  // the chosen name first.
  std::string output_path;
  // A preview of the written file as a data: URL for the window; empty with Preview::skip.
  std::string preview_data_url;
  // The number of paths in a written SVG; nothing for a raster export.
  std::optional<std::uint64_t> vector_paths;
};

}  // namespace pictaro::convert
