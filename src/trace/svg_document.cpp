#include "trace/svg_document.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "trace/svg_compact.h"
#include "trace/thousandths_text.h"

namespace pictaro::trace {

namespace {

constexpr std::string_view XML_HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr std::string_view GENERATOR = "prismkit Linewise 0.6.5";
constexpr std::string_view SVG_NAMESPACE = "http://www.w3.org/2000/svg";

// Large enough for the fixed-point text of any finite double.
constexpr std::size_t NUMBER_BUFFER = 400;

// The exact way: to_chars rounds the exact binary value to the requested digits, ties to even.
void append_number_exactly(std::string& out, double value) {
  char buffer[NUMBER_BUFFER];
  const auto result =
      std::to_chars(buffer, buffer + NUMBER_BUFFER, value, std::chars_format::fixed, PATH_DECIMALS);
  char* end = result.ptr;
  const bool has_point =
      std::string_view(buffer, static_cast<std::size_t>(end - buffer)).find('.') !=
      std::string_view::npos;
  if (has_point) {
    while (end > buffer && end[-1] == '0') --end;
    while (end > buffer && end[-1] == '.') --end;
  }
  out.append(buffer, end);
}

// Below this magnitude a coordinate times 1000 is below 2^31, where one rounding step of the
// product is under 2.4e-7: when the product's fraction is further than TIE_MARGIN from one half,
// the exact value rounds the same way, and the digits come from integer arithmetic.
constexpr double FAST_LIMIT = 2147483.0;
constexpr double TIE_MARGIN = 1e-6;
static_assert(PATH_DECIMALS == 3, "the fast number path scales by 1000");

// Writing numbers took a quarter of a black-and-white trace of a busy picture when every one
// went through the exact formatter; nearly every coordinate takes the integer path instead, and
// only values within a hair of a tie (or huge, or not finite) take the exact one.
void append_number(std::string& out, double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude < FAST_LIMIT)) return append_number_exactly(out, value);
  const double scaled = magnitude * 1000.0;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) <= TIE_MARGIN) return append_number_exactly(out, value);
  const auto rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* begin = write_thousandths(end, rounded, WholeZero::keep);
  // The sign follows the value's sign bit, so -0.0004 is written -0 as the exact way writes it.
  if (std::signbit(value)) *--begin = '-';
  out.append(begin, end);
}

void append_hex_byte(std::string& out, std::uint8_t value) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  out.push_back(DIGITS[value >> 4]);
  out.push_back(DIGITS[value & 15]);
}

void append_spline(std::string& out, const pictaro::trace::BezierSpline& spline,
                   pictaro::trace::PlanePoint offset) {
  if (spline.size() < 4) return;
  // Splines hold 1 + 3n points; a stray remainder would be a fitting fault and is not written.
  const std::size_t segments = (spline.size() - 1) / 3;
  out.push_back('M');
  append_number(out, spline[0].x + offset.x);
  out.push_back(' ');
  append_number(out, spline[0].y + offset.y);
  out.push_back(' ');
  for (std::size_t k = 0; k < segments; ++k) {
    out.push_back('C');
    for (std::size_t m = 1; m <= 3; ++m) {
      const pictaro::trace::PlanePoint& p = spline[3 * k + m];
      append_number(out, p.x + offset.x);
      out.push_back(' ');
      append_number(out, p.y + offset.y);
      out.push_back(' ');
    }
  }
  out.append("Z ");
}

std::string shape_line(const SvgShape& shape) {
  double x0 = 0.0;
  double y0 = 0.0;
  if (!shape.outline.empty() && !shape.outline.front().empty()) {
    x0 = shape.outline.front().front().x;
    y0 = shape.outline.front().front().y;
  }
  const pictaro::trace::PlanePoint offset{0.0 - x0, 0.0 - y0};
  std::string line = "<path d=\"";
  line += path_data(shape.outline, offset);
  line += "\" fill=\"#";
  append_hex_byte(line, shape.fill.r);
  append_hex_byte(line, shape.fill.g);
  append_hex_byte(line, shape.fill.b);
  line += "\" transform=\"translate(";
  line += format_translate(0.0 - offset.x);
  line += ',';
  line += format_translate(0.0 - offset.y);
  line += ")\"/>\n";
  return line;
}

class StringSink final : public TextSink {
 public:
  bool write(std::string_view text) override {
    text_.append(text);
    return true;
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string format_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

std::string format_translate(double value) {
  if (value == 0.0) return "0";
  char buffer[NUMBER_BUFFER];
  // Shortest round-trip digits, always taken in scientific form (the fixed form would print
  // the exact binary value of large integers) and then spelled out positionally.
  const auto result =
      std::to_chars(buffer, buffer + NUMBER_BUFFER, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return std::string(text);
  std::string out;
  std::string_view mantissa = text.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exponent);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // The mantissa has one digit before its point, so the point goes after 1 + exponent digits.
  const long point = 1L + exponent;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string path_data(const pictaro::trace::CompoundOutline& outline,
                      pictaro::trace::PlanePoint offset) {
  std::string out;
  for (const pictaro::trace::BezierSpline& spline : outline) append_spline(out, spline, offset);
  return out;
}

std::string document_head(const SvgDocument& document, std::string_view generator) {
  std::string head(XML_HEADER);
  head += "<!-- Generator: ";
  head += generator;
  head += " -->\n<svg version=\"1.1\" xmlns=\"";
  head += SVG_NAMESPACE;
  head += "\" width=\"";
  head += std::to_string(document.width);
  head += "\" height=\"";
  head += std::to_string(document.height);
  if (document.view_width != 0 && document.view_height != 0) {
    head += "\" viewBox=\"0 0 ";
    head += std::to_string(document.view_width);
    head += ' ';
    head += std::to_string(document.view_height);
  }
  head += "\">\n";
  return head;
}

pictaro::Status write_svg_text(const SvgDocument& document, TextSink& sink,
                               const std::string& sink_error, SvgStyle style) {
  if (style == SvgStyle::compact) return write_compact_svg(document, sink, sink_error);
  if (!sink.write(document_head(document, GENERATOR))) return pictaro::fail(sink_error);
  for (const SvgShape& shape : document.shapes) {
    if (!sink.write(shape_line(shape))) return pictaro::fail(sink_error);
  }
  if (!sink.write("</svg>\n")) return pictaro::fail(sink_error);
  return {};
}

std::string to_svg_text(const SvgDocument& document, SvgStyle style) {
  StringSink sink;
  (void)write_svg_text(document, sink, "", style);
  return sink.take();
}

}  // namespace pictaro::trace
