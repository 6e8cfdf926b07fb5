#include "trace/svg_reader.h"

#include <charconv>
#include <string>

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
    const char* begin = text_.data() + position_;
    const char* end = text_.data() + text_.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc()) return false;
    position_ += static_cast<std::size_t>(stop - begin);
    return true;
  }
  bool whole(std::uint64_t& value) {
    const char* begin = text_.data() + position_;
    const char* end = text_.data() + text_.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc()) return false;
    position_ += static_cast<std::size_t>(stop - begin);
    return true;
  }
  std::size_t position() const { return position_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool read_header(Reader& reader, SvgDocument& document) {
  if (!reader.skip_past("<svg ")) return false;
  if (!reader.skip_past_before("width=\"", ">") || !reader.whole(document.width)) return false;
  if (!reader.skip_past_before("height=\"", ">") || !reader.whole(document.height)) return false;
  if (reader.skip_past_before("viewBox=\"0 0 ", ">")) {
    if (!reader.whole(document.view_width)) return false;
    reader.skip_spaces();
    if (!reader.whole(document.view_height)) return false;
  }
  return reader.skip_past(">");
}

// "M x y C x y x y x y … Z" repeated, into splines of 1 + 3n points.
bool read_path_data(Reader& reader, CompoundOutline& outline) {
  for (;;) {
    reader.skip_spaces();
    const char command = reader.peek();
    if (command == '"') {
      reader.advance();
      return true;
    }
    if (command != 'M') return false;
    reader.advance();
    BezierSpline spline;
    PlanePoint start;
    if (!reader.number(start.x) || !reader.number(start.y)) return false;
    spline.push_back(start);
    for (;;) {
      reader.skip_spaces();
      const char next = reader.peek();
      if (next == 'Z') {
        reader.advance();
        break;
      }
      if (next != 'C') return false;
      reader.advance();
      for (int k = 0; k < 3; ++k) {
        PlanePoint p;
        if (!reader.number(p.x) || !reader.number(p.y)) return false;
        spline.push_back(p);
      }
    }
    outline.push_back(std::move(spline));
  }
}

bool read_shape(Reader& reader, SvgShape& shape) {
  if (!reader.skip_past_before("d=\"", ">") || !read_path_data(reader, shape.outline)) return false;
  if (!reader.skip_past_before("fill=\"#", ">")) return false;
  std::uint8_t channels[3] = {};
  for (std::uint8_t& channel : channels) {
    const int high = hex_digit(reader.peek());
    reader.advance();
    const int low = hex_digit(reader.peek());
    reader.advance();
    if (high < 0 || low < 0) return false;
    channel = static_cast<std::uint8_t>(high * 16 + low);
  }
  shape.fill = PixelColor{channels[0], channels[1], channels[2], 255};
  PlanePoint shift;
  if (reader.skip_past_before("translate(", ">")) {
    if (!reader.number(shift.x) || !reader.number(shift.y)) return false;
  }
  for (BezierSpline& spline : shape.outline) {
    for (PlanePoint& p : spline) {
      p.x += shift.x;
      p.y += shift.y;
    }
  }
  return reader.skip_past(">");
}

}  // namespace

pictaro::Result<SvgDocument> read_svg_document(std::string_view text) {
  Reader reader(text);
  SvgDocument document;
  if (!read_header(reader, document)) return pictaro::fail(std::string(FOREIGN_DOCUMENT));
  for (;;) {
    const std::size_t path = text.find("<path ", reader.position());
    if (path == std::string_view::npos) break;
    // Anything other than a path between two paths (a group, a style) is not ours.
    if (text.substr(reader.position(), path - reader.position()).find('<') !=
        std::string_view::npos) {
      return pictaro::fail(std::string(FOREIGN_DOCUMENT));
    }
    reader.skip_past("<path ");
    SvgShape shape;
    if (!read_shape(reader, shape)) return pictaro::fail(std::string(FOREIGN_DOCUMENT));
    document.shapes.push_back(std::move(shape));
  }
  return document;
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
