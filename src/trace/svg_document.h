#pragma once

// The tracer's result and its exact text form.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "trace/paths/paths.h"
#include "trace/pixels/color.h"

namespace pictaro::trace {

struct SvgShape {
  pictaro::trace::CompoundOutline outline;
  pictaro::trace::PixelColor fill;  // alpha is not written
};

struct SvgDocument {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  // The coordinate system of the shapes when it differs from width x height (a trace made at a
  // reduced working size and shown at the picture's size); 0 writes no viewBox.
  std::uint64_t view_width = 0;
  std::uint64_t view_height = 0;
  std::vector<SvgShape> shapes;  // drawing order
};

// Where the document text goes. write returns false when the text could not be taken.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool write(std::string_view text) = 0;
};

constexpr int PATH_DECIMALS = 3;

// How the document is spelled. Both draw the same picture: exact is the long-standing text, byte
// for byte; compact says the same in fewer bytes (see svg_compact.h).
enum class SvgStyle { compact, exact };

// Streams the document shape by shape; stops at the first refused write with `sink_error`.
pictaro::Status write_svg_text(const SvgDocument& document, TextSink& sink,
                               const std::string& sink_error, SvgStyle style = SvgStyle::exact);

std::string to_svg_text(const SvgDocument& document, SvgStyle style = SvgStyle::exact);

// The XML declaration, a comment naming `generator`, and the opening <svg> tag with the
// document's width and height (and its viewBox when it has one).
std::string document_head(const SvgDocument& document, std::string_view generator);

// The d attribute of one shape, every point shifted by offset.
std::string path_data(const pictaro::trace::CompoundOutline& outline,
                      pictaro::trace::PlanePoint offset);

// Fixed point with PATH_DECIMALS digits, correctly rounded, trailing zeros and dot removed.
std::string format_number(double value);

// Shortest text that reads back as the same double, never with an exponent; -0 is written 0.
std::string format_translate(double value);

}  // namespace pictaro::trace
