#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pictaro::convert {

// Whether a conversion describes what it wrote with a preview. The window shows it; the
// command-line tool never prints it, so it skips making it (the written file is still decoded
// to prove it).
enum class Preview { make, skip };

// The working size of a trace that auto made smaller than the picture to keep the document
// within the bounds a person can open (its path count and its bytes against the source's).
struct BoundedTrace {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// What an export leaves for the conversion job to report.
struct ExportResult {
  // Where the file really went: the chosen name, or the next free one if another writer took
  // the chosen name first.
  std::string output_path;
  // A preview of the written file as a data: URL for the window; empty with Preview::skip.
  std::string preview_data_url;
  std::uint32_t preview_width = 0;  // 0 when there is no preview
  std::uint32_t preview_height = 0;
  std::string preview_error;  // why a made preview is missing ("Too large to preview: …")
  // The number of paths in a written SVG; nothing for a raster export.
  std::optional<std::uint64_t> vector_paths;
  std::optional<BoundedTrace> bounded_trace;
  std::uint64_t output_width = 0;  // the result's own size (an SVG document's width and height)
  std::uint64_t output_height = 0;
  // What the file holds of the source's metadata, when the options asked to keep it.
  std::optional<std::string> metadata_note;
};

}  // namespace pictaro::convert
