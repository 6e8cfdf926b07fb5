#pragma once

// How large a traced document may grow when the working size is the program's choice. A trace
// of a detailed photograph at its own size can reach hundreds of thousands of paths and hundreds
// of megabytes, which viewers and vector editors cannot open in reasonable time; auto keeps
// the document within bounds a person can still open.

#include <cstdint>
#include <limits>
#include <string>

#include "trace/svg_document.h"

namespace pictaro::convert {

// At most this many paths.
constexpr std::uint64_t MAX_AUTO_PATHS = 50'000;
// At most this many times the source file's bytes, and never less than MIN_AUTO_BYTES.
constexpr std::uint64_t AUTO_BYTES_PER_SOURCE_BYTE = 4;
constexpr std::uint64_t MIN_AUTO_BYTES = 1'048'576;

// The length of the document's text in the style it will be written in. Counting may stop once
// the text is longer than `limit`: any result above the limit means "too long".
using TextSizeFn = std::uint64_t (*)(const pictaro::trace::SvgDocument& document,
                                     std::uint64_t limit);

struct DocumentBounds {
  std::uint64_t max_paths = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
  TextSizeFn text_size = nullptr;  // null: bytes are not looked at
};

// The bounds auto keeps to for a source file of this many bytes, its text measured by text_size.
DocumentBounds bounds_for_source(std::uint64_t source_bytes, TextSizeFn text_size);

// Whether the document keeps within the bounds. Counts its paths first, so a document over the
// path bound is never formatted.
bool fits_bounds(const pictaro::trace::SvgDocument& document, const DocumentBounds& bounds);

// What the outcome line says when auto traced at width x height to keep within the bounds:
// "traced at 1024 × 576 to stay within 50,000 paths and 4× the source's size".
std::string bounded_trace_note(std::uint64_t width, std::uint64_t height);

// The text size of the exact and the compact writer, stopping soon after the limit.
std::uint64_t exact_text_size(const pictaro::trace::SvgDocument& document, std::uint64_t limit);
std::uint64_t compact_text_size(const pictaro::trace::SvgDocument& document, std::uint64_t limit);

}  // namespace pictaro::convert
