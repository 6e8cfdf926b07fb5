#include "convert/document_bounds.h"

#include <algorithm>
#include <string_view>

namespace pictaro::convert {
namespace {

// Counts what the writer produces and refuses more once the limit is passed, which ends the
// writing: a huge document is never formatted to the end just to learn that it is too long.
class CountingSink final : public pictaro::trace::TextSink {
 public:
  explicit CountingSink(std::uint64_t limit) : limit_(limit) {}
  bool write(std::string_view text) override {
    count_ += text.size();
    return count_ <= limit_;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t limit_;
  std::uint64_t count_ = 0;
};

// 50000 written 50,000, as the page writes counts.
std::string with_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

DocumentBounds bounds_for_source(std::uint64_t source_bytes, TextSizeFn text_size) {
  DocumentBounds bounds;
  bounds.max_paths = MAX_AUTO_PATHS;
  const std::uint64_t scaled =
      source_bytes > std::numeric_limits<std::uint64_t>::max() / AUTO_BYTES_PER_SOURCE_BYTE
          ? std::numeric_limits<std::uint64_t>::max()
          : source_bytes * AUTO_BYTES_PER_SOURCE_BYTE;
  bounds.max_bytes = std::max(scaled, MIN_AUTO_BYTES);
  bounds.text_size = text_size;
  return bounds;
}

bool fits_bounds(const pictaro::trace::SvgDocument& document, const DocumentBounds& bounds) {
  if (document.shapes.size() > bounds.max_paths) return false;
  if (bounds.text_size == nullptr) return true;
  return bounds.text_size(document, bounds.max_bytes) <= bounds.max_bytes;
}

std::string bounded_trace_note(std::uint64_t width, std::uint64_t height) {
  return "traced at " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
         " to stay within " + with_thousands(MAX_AUTO_PATHS) + " paths and " +
         std::to_string(AUTO_BYTES_PER_SOURCE_BYTE) + "\u00d7 the source's size";
}

namespace {

std::uint64_t text_size_in(const pictaro::trace::SvgDocument& document, std::uint64_t limit,
                           pictaro::trace::SvgStyle style) {
  CountingSink sink(limit);
  // A refused write is the sink's own signal that the limit is passed; the count says so too.
  (void)pictaro::trace::write_svg_text(document, sink, "", style);
  return sink.count();
}

}  // namespace

std::uint64_t exact_text_size(const pictaro::trace::SvgDocument& document, std::uint64_t limit) {
  return text_size_in(document, limit, pictaro::trace::SvgStyle::exact);
}

std::uint64_t compact_text_size(const pictaro::trace::SvgDocument& document, std::uint64_t limit) {
  return text_size_in(document, limit, pictaro::trace::SvgStyle::compact);
}

}  // namespace pictaro::convert
