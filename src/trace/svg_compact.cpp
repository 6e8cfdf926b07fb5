#include "trace/svg_compact.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "trace/thousandths_text.h"

namespace pictaro::trace {

namespace {

static_assert(PATH_DECIMALS == 3, "positions are kept in thousandths");
constexpr double UNITS_PER_PIXEL = 1000.0;
// Far beyond any picture; keeps the conversion to integers defined for stray values.
constexpr double LARGEST_POSITION = 1e12;

// A position rounded to thousandths of a pixel: the exact form's precision, held as integers
// so that relative steps are exact differences.
struct Fixed {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Fixed&, const Fixed&) = default;
};

std::int64_t to_units(double value) {
  if (!(std::fabs(value) <= LARGEST_POSITION)) return 0;
  return std::llround(value * UNITS_PER_PIXEL);
}

Fixed to_fixed(PlanePoint p) { return Fixed{to_units(p.x), to_units(p.y)}; }

Fixed minus(Fixed a, Fixed b) { return Fixed{a.x - b.x, a.y - b.y}; }

// One number's text: "-" when negative, no leading zero before the point, no trailing zeros.
struct NumberText {
  char digits[24];
  std::size_t size = 0;
  bool has_point = false;

  std::string_view view() const { return {digits, size}; }
};

NumberText number_text(std::int64_t units) {
  NumberText out;
  char buffer[sizeof out.digits];
  char* const end = buffer + sizeof buffer;
  const bool negative = units < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  // ".5" rather than "0.5"; a whole zero is still written "0".
  char* begin = write_thousandths(end, magnitude, WholeZero::drop);
  out.has_point = magnitude % 1000 != 0;
  if (negative) *--begin = '-';
  out.size = static_cast<std::size_t>(end - begin);
  std::memcpy(out.digits, begin, out.size);
  return out;
}

// A number may follow the previous one directly when its own first character ends the previous
// one: a minus sign, or a point when the previous number already has its point.
bool needs_separator(bool previous_has_point, const NumberText& next) {
  if (next.digits[0] == '-') return false;
  if (next.digits[0] == '.' && previous_has_point) return false;
  return true;
}

// Bytes of the numbers when written straight after their command letter.
std::size_t spelled_length(const NumberText* numbers, std::size_t count) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0 && needs_separator(numbers[i - 1].has_point, numbers[i])) ++length;
    length += numbers[i].size;
  }
  return length;
}

double distance(PlanePoint a, PlanePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Both controls on the chord and between its ends: the segment draws the straight line.
bool is_straight(PlanePoint start, PlanePoint c1, PlanePoint c2, PlanePoint end) {
  const double cx = end.x - start.x;
  const double cy = end.y - start.y;
  const double length = std::hypot(cx, cy);
  if (!(length > STRAIGHT_TOLERANCE)) {
    return distance(c1, start) <= STRAIGHT_TOLERANCE && distance(c2, start) <= STRAIGHT_TOLERANCE;
  }
  for (const PlanePoint c : {c1, c2}) {
    const double vx = c.x - start.x;
    const double vy = c.y - start.y;
    const double along = (vx * cx + vy * cy) / length;
    const double across = std::fabs(vx * cy - vy * cx) / length;
    if (!(across <= STRAIGHT_TOLERANCE && along >= -STRAIGHT_TOLERANCE &&
          along <= length + STRAIGHT_TOLERANCE)) {
      return false;
    }
  }
  return true;
}

class PathWriter {
 public:
  // How many of the document's units a pixel spans (see counts_in_quarters).
  explicit PathWriter(std::int64_t units_per_pixel) : scale_(units_per_pixel) {}

  void add(const BezierSpline& spline) {
    if (spline.size() < 4) return;
    // Splines hold 1 + 3n points; a stray remainder would be a fitting fault and is not written.
    const std::size_t segments = (spline.size() - 1) / 3;
    const Fixed start = scaled(spline[0]);
    if (first_) {
      emit_point('M', start);
      first_ = false;
    } else {
      choose('m', minus(start, current_), 'M', start);
    }
    current_ = start;
    for (std::size_t k = 0; k < segments; ++k) {
      const PlanePoint& from = spline[3 * k];
      const PlanePoint& c1 = spline[3 * k + 1];
      const PlanePoint& c2 = spline[3 * k + 2];
      const PlanePoint& to = spline[3 * k + 3];
      const Fixed end = scaled(to);
      if (is_straight(from, c1, c2, to)) {
        // The closing line is drawn by z; a line that goes nowhere draws nothing.
        if (!(k + 1 == segments && end == start) && !(end == current_)) line_to(end);
      } else {
        curve_to(scaled(c1), scaled(c2), end);
      }
      current_ = end;
    }
    text_.push_back('z');
    command_ = 'z';
    current_ = start;
  }

  std::string take() { return std::move(text_); }

 private:
  Fixed scaled(PlanePoint p) const {
    const Fixed f = to_fixed(p);
    return Fixed{f.x * scale_, f.y * scale_};
  }

  void line_to(Fixed end) {
    const Fixed step = minus(end, current_);
    if (step.y == 0) {
      const NumberText relative[1] = {number_text(step.x)};
      const NumberText absolute[1] = {number_text(end.x)};
      pick('h', relative, 'H', absolute, 1);
    } else if (step.x == 0) {
      const NumberText relative[1] = {number_text(step.y)};
      const NumberText absolute[1] = {number_text(end.y)};
      pick('v', relative, 'V', absolute, 1);
    } else {
      choose('l', step, 'L', end);
    }
  }

  void curve_to(Fixed c1, Fixed c2, Fixed end) {
    const Fixed r1 = minus(c1, current_);
    const Fixed r2 = minus(c2, current_);
    const Fixed r3 = minus(end, current_);
    const NumberText relative[6] = {number_text(r1.x), number_text(r1.y), number_text(r2.x),
                                    number_text(r2.y), number_text(r3.x), number_text(r3.y)};
    const NumberText absolute[6] = {number_text(c1.x), number_text(c1.y),  number_text(c2.x),
                                    number_text(c2.y), number_text(end.x), number_text(end.y)};
    pick('c', relative, 'C', absolute, 6);
  }

  void choose(char relative_command, Fixed relative, char absolute_command, Fixed absolute) {
    const NumberText r[2] = {number_text(relative.x), number_text(relative.y)};
    const NumberText a[2] = {number_text(absolute.x), number_text(absolute.y)};
    pick(relative_command, r, absolute_command, a, 2);
  }

  void emit_point(char command, Fixed point) {
    const NumberText numbers[2] = {number_text(point.x), number_text(point.y)};
    emit(command, numbers, 2);
  }

  // The shorter spelling; on a tie the relative one, whose steps repeat more often.
  void pick(char relative_command, const NumberText* relative, char absolute_command,
            const NumberText* absolute, std::size_t count) {
    if (spelled_length(absolute, count) < spelled_length(relative, count)) {
      emit(absolute_command, absolute, count);
    } else {
      emit(relative_command, relative, count);
    }
  }

  // A command repeated with nothing between its numbers and the previous ones may leave out its
  // letter. A move is never repeated that way: further pairs after a move are lines.
  void emit(char command, const NumberText* numbers, std::size_t count) {
    const bool letter = command != command_ || command == 'm' || command == 'M' ||
                        needs_separator(previous_has_point_, numbers[0]);
    if (letter) text_.push_back(command);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0 && needs_separator(previous_has_point_, numbers[i])) text_.push_back(' ');
      text_.append(numbers[i].view());
      previous_has_point_ = numbers[i].has_point;
    }
    command_ = command;
  }

  std::int64_t scale_;
  std::string text_;
  Fixed current_;
  char command_ = 0;
  bool previous_has_point_ = false;
  bool first_ = true;
};

void append_hex_digit(std::string& out, unsigned value) {
  constexpr char DIGITS[] = "0123456789abcdef";
  out.push_back(DIGITS[value & 15]);
}

bool same_fill(PixelColor a, PixelColor b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Where every position of a document lies on the quarter-pixel grid (the colour count's
// outlines do) and some between whole pixels, the document counts in quarter pixels through
// its viewBox: every number is then a whole one, a few percent shorter than its decimals. A
// document of whole pixels stays as it is, its numbers being shorter without the scale.
constexpr std::int64_t QUARTERS_PER_PIXEL = 4;

bool counts_in_quarters(const std::vector<SvgShape>& shapes) {
  constexpr auto PIXEL = static_cast<std::int64_t>(UNITS_PER_PIXEL);
  constexpr std::int64_t QUARTER = PIXEL / QUARTERS_PER_PIXEL;
  bool between_pixels = false;
  const auto written = [&](PlanePoint p) {
    const Fixed f = to_fixed(p);
    between_pixels = between_pixels || f.x % PIXEL != 0 || f.y % PIXEL != 0;
    return f.x % QUARTER == 0 && f.y % QUARTER == 0;
  };
  // The positions the text holds: a straight segment's controls are not written.
  for (const SvgShape& shape : shapes) {
    for (const BezierSpline& spline : shape.outline) {
      if (spline.size() < 4) continue;
      if (!written(spline[0])) return false;
      for (std::size_t k = 0; 3 * k + 3 < spline.size(); ++k) {
        const PlanePoint* s = &spline[3 * k];
        if (!is_straight(s[0], s[1], s[2], s[3]) && !(written(s[1]) && written(s[2]))) {
          return false;
        }
        if (!written(s[3])) return false;
      }
    }
  }
  return between_pixels;
}

std::string path_element(const SvgShape& shape, bool own_fill, std::int64_t units_per_pixel) {
  std::string line = "<path";
  if (own_fill) {
    line += " fill=\"";
    line += compact_color(shape.fill);
    line += '"';
  }
  line += " d=\"";
  line += compact_path_data(shape.outline, units_per_pixel);
  line += "\"/>\n";
  return line;
}

}  // namespace

std::string compact_path_data(const CompoundOutline& outline, std::int64_t units_per_pixel) {
  PathWriter writer(units_per_pixel);
  for (const BezierSpline& spline : outline) writer.add(spline);
  return writer.take();
}

std::string compact_color(PixelColor color) {
  const std::uint8_t bytes[3] = {color.r, color.g, color.b};
  bool doubled = true;
  for (std::uint8_t b : bytes) doubled = doubled && (b >> 4) == (b & 15);
  std::string out = "#";
  for (std::uint8_t b : bytes) {
    append_hex_digit(out, b >> 4);
    if (!doubled) append_hex_digit(out, b);
  }
  return out;
}

pictaro::Status write_compact_svg(const SvgDocument& document, TextSink& sink,
                                  const std::string& sink_error) {
  const std::string generator = "Pictaro Pro " + std::string(pictaro::VERSION);
  const std::vector<SvgShape>& shapes = document.shapes;
  const std::int64_t units_per_pixel = counts_in_quarters(shapes) ? QUARTERS_PER_PIXEL : 1;
  SvgDocument frame;  // the head's sizes, without the shapes
  frame.width = document.width;
  frame.height = document.height;
  frame.view_width = document.view_width;
  frame.view_height = document.view_height;
  if (units_per_pixel != 1) {
    const auto units = static_cast<std::uint64_t>(units_per_pixel);
    frame.view_width = units * (document.view_width != 0 ? document.view_width : document.width);
    frame.view_height =
        units * (document.view_height != 0 ? document.view_height : document.height);
  }
  if (!sink.write(document_head(frame, generator))) return pictaro::fail(sink_error);

  // Consecutive shapes of one colour share a group that carries the fill once; a shape whose
  // colour neither neighbour shares carries its own, which is shorter than a group of one.
  for (std::size_t i = 0; i < shapes.size();) {
    std::size_t run_end = i + 1;
    while (run_end < shapes.size() && same_fill(shapes[run_end].fill, shapes[i].fill)) ++run_end;
    if (run_end - i == 1) {
      if (!sink.write(path_element(shapes[i], true, units_per_pixel)))
        return pictaro::fail(sink_error);
    } else {
      if (!sink.write("<g fill=\"" + compact_color(shapes[i].fill) + "\">\n"))
        return pictaro::fail(sink_error);
      for (std::size_t k = i; k < run_end; ++k) {
        if (!sink.write(path_element(shapes[k], false, units_per_pixel)))
          return pictaro::fail(sink_error);
      }
      if (!sink.write("</g>\n")) return pictaro::fail(sink_error);
    }
    i = run_end;
  }
  if (!sink.write("</svg>\n")) return pictaro::fail(sink_error);
  return {};
}

}  // namespace pictaro::trace
