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
  std::uint32_t preview_width = 0;  // 0 when there is no preview
  std::uint32_t preview_height = 0;
  std::string preview_error;  // why a made preview is missing ("Too large to preview: …")
  std::optional<std::uint64_t> vector_paths;
  std::uint64_t output_width = 0;  // the result's own size (an SVG document's width and height)
  std::uint64_t output_height = 0;
};

}  // namespace pictaro::convert
