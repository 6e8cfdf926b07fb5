#include "trace/svg_reader.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace pictaro::trace {
namespace {

constexpr std::string_view FOREIGN_DOCUMENT = "This SVG document was not made by Pictaro Pro.";

// A cursor over the text that reads the few tokens the writer produces.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return position_ >= text_.size(); }
  // Moves just past the next occurrence of the token; false when there is none.
  bool skip_past(std::string_view token) {
    const std::size_t found = text_.find(token, position_);
    if (found == std::string_view::npos) return false;
    position_ = found + token.size();
    return true;
  }
  // Finds the token before the limit text (exclusive); the position stays when missing.
  bool skip_past_before(std::string_view token, std::string_view limit) {
    const std::size_t found = text_.find(token, position_);
    const std::size_t stop = text_.find(limit, position_);
    if (found == std::string_view::npos || (stop != std::string_view::npos && stop < found))
      return false;
    position_ = found + token.size();
    return true;
  }
  void skip_spaces() {
    while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == ','))
      ++position_;
  }
  char peek() const { return at_end() ? '\0' : text_[position_]; }
  void advance() { ++position_; }
  bool number(double& value) {
    skip_spaces();
    return parse(value);
  }
  bool whole(std::uint64_t& value) { return parse(value); }
  std::size_t position() const { return position_; }

 private:
  template <class Number>
  bool parse(Number& value) {
    const char* begin = text_.data() + position_;
    const char* end = text_.data() + text_.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc()) return false;
    position_ += static_cast<std::size_t>(stop - begin);
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A whole number of pixels closing its attribute: "640" but not "640em" or "6.4".
bool whole_attribute(Reader& reader, std::uint64_t& value) {
  if (!reader.whole(value) || reader.peek() != '"') return false;
  return true;
}

bool read_header(Reader& reader, SvgDocument& document) {
  if (!reader.skip_past("<svg ")) return false;
  if (!reader.skip_past_before("width=\"", ">") || !whole_attribute(reader, document.width))
    return false;
  if (!reader.skip_past_before("height=\"", ">") || !whole_attribute(reader, document.height))
    return false;
  if (reader.skip_past_before("viewBox=\"0 0 ", ">")) {
    if (!reader.whole(document.view_width)) return false;
    reader.skip_spaces();
    if (!whole_attribute(reader, document.view_height)) return false;
  }
  return reader.skip_past(">");
}

// Both spellings the writer has: the exact one ("M x y C … Z", absolute, with a translate on the
// element) and the compact one (relative or absolute moves, lines, horizontal and vertical
// lines, cubics, a command letter left out when it repeats). Lines come back as cubics with
// their control points on the chord, which draws the same.
class PathBuilder {
 public:
  // close_adds_side: the compact text leaves a straight last side to its "z"; the exact text's
  // splines end where they start.
  PathBuilder(CompoundOutline& outline, bool close_adds_side)
      : outline_(outline), close_adds_side_(close_adds_side) {}

  void move_to(PlanePoint p) {
    finish();
    spline_.push_back(p);
    start_ = p;
    current_ = p;
  }
  void line_to(PlanePoint p) {
    curve_to(between(current_, p, 1.0 / 3.0), between(current_, p, 2.0 / 3.0), p);
  }
  void curve_to(PlanePoint a, PlanePoint b, PlanePoint p) {
    if (spline_.empty()) spline_.push_back(current_);
    spline_.push_back(a);
    spline_.push_back(b);
    spline_.push_back(p);
    current_ = p;
  }
  void close() {
    // The closing side is drawn straight by the viewer; the spline needs it as a segment.
    if (close_adds_side_ && (std::abs(current_.x - start_.x) > CLOSE_ENOUGH ||
                             std::abs(current_.y - start_.y) > CLOSE_ENOUGH)) {
      line_to(start_);
    }
    finish();
    current_ = start_;
  }
  void finish() {
    if (spline_.size() > 1) outline_.push_back(std::move(spline_));
    spline_.clear();
  }
  PlanePoint current() const { return current_; }

 private:
  static constexpr double CLOSE_ENOUGH = 1e-6;
  static PlanePoint between(PlanePoint a, PlanePoint b, double t) {
    return PlanePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }

  CompoundOutline& outline_;
  bool close_adds_side_;
  BezierSpline spline_;
  PlanePoint start_;
  PlanePoint current_;
};

bool is_command(char c) {
  return std::string_view("MmLlHhVvCcZz").find(c) != std::string_view::npos;
}

bool read_point(Reader& reader, PlanePoint origin, PlanePoint& p) {
  if (!reader.number(p.x) || !reader.number(p.y)) return false;
  p.x += origin.x;
  p.y += origin.y;
  return true;
}

// Path data up to and including its closing quote.
bool read_path_data(Reader& reader, CompoundOutline& outline, bool close_adds_side) {
  PathBuilder path(outline, close_adds_side);
  char command = '\0';
  for (;;) {
    reader.skip_spaces();
    const char next = reader.peek();
    if (next == '"') {
      reader.advance();
      path.finish();
      return true;
    }
    if (is_command(next)) {
      command = next;
      reader.advance();
      if (command == 'Z' || command == 'z') {
        path.close();
        command = '\0';
      }
      continue;
    }
    // Numbers without a letter repeat the last command.
    const bool relative = command >= 'a' && command <= 'z';
    const PlanePoint origin = relative ? path.current() : PlanePoint{0.0, 0.0};
    switch (command) {
      case 'M':
      case 'm': {
        PlanePoint p;
        if (!read_point(reader, origin, p)) return false;
        path.move_to(p);
        // Pairs after a move are lines.
        command = command == 'M' ? 'L' : 'l';
        break;
      }
      case 'L':
      case 'l': {
        PlanePoint p;
        if (!read_point(reader, origin, p)) return false;
        path.line_to(p);
        break;
      }
      case 'H':
      case 'h': {
        double x = 0.0;
        if (!reader.number(x)) return false;
        path.line_to(PlanePoint{x + origin.x, path.current().y});
        break;
      }
      case 'V':
      case 'v': {
        double y = 0.0;
        if (!reader.number(y)) return false;
        path.line_to(PlanePoint{path.current().x, y + origin.y});
        break;
      }
      case 'C':
      case 'c': {
        PlanePoint a;
        PlanePoint b;
        PlanePoint p;
        if (!read_point(reader, origin, a) || !read_point(reader, origin, b) ||
            !read_point(reader, origin, p)) {
          return false;
        }
        path.curve_to(a, b, p);
        break;
      }
      default:
        return false;
    }
  }
}

// "#rgb" or "#rrggbb", either case.
bool read_color(std::string_view text, PixelColor& color) {
  std::size_t digits = 0;
  while (digits < text.size() && hex_digit(text[digits]) >= 0) ++digits;
  if (digits != 3 && digits != 6) return false;
  std::uint8_t channels[3] = {};
  for (std::size_t k = 0; k < 3; ++k) {
    const int high = hex_digit(text[digits == 3 ? k : 2 * k]);
    const int low = hex_digit(text[digits == 3 ? k : 2 * k + 1]);
    channels[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  color = PixelColor{channels[0], channels[1], channels[2], 255};
  return true;
}

// The value of `name="…"` inside one element's text, if present.
bool attribute(std::string_view element, std::string_view name, std::string_view& value) {
  const std::size_t at = element.find(name);
  if (at == std::string_view::npos) return false;
  const std::size_t begin = at + name.size();
  const std::size_t end = element.find('"', begin);
  if (end == std::string_view::npos) return false;
  value = element.substr(begin, end - begin);
  return true;
}

// One path element (the text after "<path " up to its ">"), filled by its own colour or its
// group's.
bool read_shape(std::string_view element, const PixelColor* group_fill, SvgShape& shape) {
  std::string_view fill;
  if (attribute(element, " fill=\"#", fill)) {
    if (!read_color(fill, shape.fill)) return false;
  } else if (group_fill != nullptr) {
    shape.fill = *group_fill;
  } else {
    return false;
  }
  const std::size_t d = element.find("d=\"");
  if (d == std::string_view::npos) return false;
  Reader path(element.substr(d + 3));
  std::string_view shift_text;
  // Only the exact text places its shapes with a translate.
  const bool exact = attribute(element, "transform=\"translate(", shift_text);
  if (!read_path_data(path, shape.outline, !exact)) return false;
  if (exact) {
    Reader shift_reader(shift_text);
    PlanePoint shift;
    if (!shift_reader.number(shift.x) || !shift_reader.number(shift.y)) return false;
    for (BezierSpline& spline : shape.outline) {
      for (PlanePoint& p : spline) {
        p.x += shift.x;
        p.y += shift.y;
      }
    }
  }
  return true;
}

}  // namespace

pictaro::Result<SvgDocument> read_svg_document(std::string_view text) {
  Reader reader(text);
  SvgDocument document;
  if (!read_header(reader, document)) return pictaro::fail(std::string(FOREIGN_DOCUMENT));
  PixelColor group_fill;
  bool in_group = false;
  // Only paths, the compact text's colour groups and the document's end may follow the header.
  for (std::size_t at = text.find('<', reader.position()); at != std::string_view::npos;
       at = text.find('<', at + 1)) {
    const std::size_t close = text.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view element = text.substr(at, close - at);
    if (element.starts_with("<path ")) {
      SvgShape shape;
      if (!read_shape(element.substr(5), in_group ? &group_fill : nullptr, shape))
        return pictaro::fail(std::string(FOREIGN_DOCUMENT));
      document.shapes.push_back(std::move(shape));
    } else if (element.starts_with("<g ") && !in_group) {
      std::string_view fill;
      if (!attribute(element, " fill=\"#", fill) || !read_color(fill, group_fill))
        return pictaro::fail(std::string(FOREIGN_DOCUMENT));
      in_group = true;
    } else if (element == "</g" && in_group) {
      in_group = false;
    } else if (element == "</svg" && !in_group) {
      return document;
    } else {
      return pictaro::fail(std::string(FOREIGN_DOCUMENT));
    }
    at = close;
  }
  return pictaro::fail(std::string(FOREIGN_DOCUMENT));
}

std::uint64_t count_path_elements(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find("<path"); at != std::string_view::npos;
       at = text.find("<path", at + 5)) {
    ++count;
  }
  return count;
}

}  // namespace pictaro::trace
