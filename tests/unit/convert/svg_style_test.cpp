// The compact and exact spellings of traced documents draw the same picture, and no traced
// opaque picture leaves a pixel uncovered. Documents are read back from their text (the reader
// below knows the path grammar both writers use) and drawn with the likeness renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "common/version.h"
#include "convert/output_path.h"
#include "convert/trace_likeness.h"
#include "convert/trace_resolution.h"
#include "convert/vector_export.h"
#include "test_folder.h"
#include "trace/svg_document.h"

namespace pictaro::convert {
namespace {

using pictaro::trace::BezierSpline;
using pictaro::trace::PlanePoint;
using pictaro::trace::SvgDocument;
using pictaro::trace::SvgShape;
using pictaro::trace::SvgStyle;

// ---- Reading documents back -------------------------------------------------------------

std::optional<std::string> attribute(std::string_view element, std::string_view name) {
  // The leading space stops a name from matching the tail of a longer one: looking up d searches
  // for ' d="', which ' id="' does not contain.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + key.size();
  // The value runs to the next double quote. Only the first occurrence of the attribute is read,
  // and a missing attribute gives nullopt.
  return std::string(element.substr(begin, element.find('"', begin) - begin));
}

pictaro::trace::PixelColor parse_fill(const std::string& text) {
  std::string hex = text.substr(1);
  // Drops the leading # and widens a three-digit colour by doubling each digit, so #f80 becomes
  // ff8800.
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  // Parses the digits as one hex number and splits it into bytes by shifting, so ff8800 gives red
  // 255, green 136 and blue 0; alpha is always 255.
  const unsigned long rgb = std::stoul(hex, nullptr, 16);
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb), 255};
}

// Path data as the SVG grammar reads it: a command letter may be left out when it repeats
// (after a move, further pairs are lines); a number ends where the next sign or a second point
// begins.
class PathReader {
 public:
  explicit PathReader(std::string_view d) : d_(d) {}

  // Returns one spline per move, holding its start point followed by three points per cubic
  // segment. A malformed command, a missing number, or drawing before any move gives nullopt for
  // the whole path.
  std::optional<pictaro::trace::CompoundOutline> read(PlanePoint offset) {
    pictaro::trace::CompoundOutline outline;
    char command = 0;
    PlanePoint current{0, 0};
    PlanePoint start{0, 0};
    while (true) {
      skip_spaces();
      if (at_ >= d_.size()) break;
      if (std::isalpha(static_cast<unsigned char>(d_[at_]))) {
        command = d_[at_++];
      } else if (command == 'M') {
        command = 'L';
      } else if (command == 'm') {
        command = 'l';
      } else if (command == 0 || command == 'z' || command == 'Z') {
        return std::nullopt;
      }
      const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
      // In a relative command every point of the segment, including all three points of a curve,
      // is measured from where the segment began, not from the previous control point.
      const PlanePoint base = relative ? current : PlanePoint{0, 0};
      const auto point = [&]() -> std::optional<PlanePoint> {
        const auto x = number();
        const auto y = number();
        if (!x || !y) return std::nullopt;
        return PlanePoint{base.x + *x, base.y + *y};
      };
      // Stores a straight line as a cubic with its controls at one and two thirds of the way, so
      // every segment has one form: from (0,0) to (3,6) it adds (1,2), (2,4) and (3,6).
      const auto line_to = [&](PlanePoint to) {
        BezierSpline& s = outline.back();
        s.push_back({current.x + (to.x - current.x) / 3, current.y + (to.y - current.y) / 3});
        s.push_back(
            {current.x + 2 * (to.x - current.x) / 3, current.y + 2 * (to.y - current.y) / 3});
        s.push_back(to);
        current = to;
      };
      switch (std::tolower(static_cast<unsigned char>(command))) {
        case 'm': {
          // A move at the very start of the data is absolute whatever its letter.
          const PlanePoint origin = outline.empty() ? PlanePoint{0, 0} : base;
          const auto x = number();
          const auto y = number();
          if (!x || !y) return std::nullopt;
          current = start = PlanePoint{origin.x + *x, origin.y + *y};
          // Each move opens a new spline in the compound outline, holding only the start point.
          outline.push_back({current});
          break;
        }
        case 'l': {
          const auto to = point();
          if (!to || outline.empty()) return std::nullopt;
          line_to(*to);
          break;
        }
        case 'h':
        case 'v': {
          const auto value = number();
          if (!value || outline.empty()) return std::nullopt;
          const bool across = std::tolower(static_cast<unsigned char>(command)) == 'h';
          PlanePoint to = current;
          (across ? to.x : to.y) = *value + (relative ? (across ? current.x : current.y) : 0.0);
          line_to(to);
          break;
        }
        case 'c': {
          const auto a = point();
          const auto b = point();
          const auto c = point();
          if (!a || !b || !c || outline.empty()) return std::nullopt;
          // The three points are appended exactly as read.
          outline.back().insert(outline.back().end(), {*a, *b, *c});
          current = *c;
          break;
        }
        case 'z':
          // A close adds no segment; it only returns the current point to the subpath start, so a
          // following relative command is measured from there.
          current = start;
          break;
        default:
          return std::nullopt;
      }
    }
    // A translate taken from the element is folded in here, after all the relative arithmetic, by
    // shifting every point.
    for (BezierSpline& spline : outline) {
      for (PlanePoint& p : spline) p = {p.x + offset.x, p.y + offset.y};
    }
    return outline;
  }

 private:
  // Only spaces and commas count as separators.
  void skip_spaces() {
    while (at_ < d_.size() && (d_[at_] == ' ' || d_[at_] == ',')) ++at_;
  }

  // Reads an optional sign, then digits with at most one decimal point. It stops at a second point
  // or at a sign, so '0.5.5' reads as 0.5 then .5, and '1-2' as 1 then -2. Without any digit it
  // gives nullopt.
  std::optional<double> number() {
    skip_spaces();
    const std::size_t begin = at_;
    if (at_ < d_.size() && (d_[at_] == '-' || d_[at_] == '+')) ++at_;
    bool point = false;
    bool digits = false;
    while (at_ < d_.size()) {
      const char c = d_[at_];
      if (std::isdigit(static_cast<unsigned char>(c))) {
        digits = true;
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++at_;
    }
    if (!digits) return std::nullopt;
    // strtod converts only the span of text that the scan accepted.
    return std::strtod(std::string(d_.substr(begin, at_ - begin)).c_str(), nullptr);
  }

  // This is a view, so the text passed in must outlive the reader.
  std::string_view d_;
  // Index of the next unread character.
  std::size_t at_ = 0;
};

// The shapes of a document as either writer spells it: fills on the path or on its group,
// an optional translate.
std::optional<SvgDocument> read_document(const std::string& text) {
  SvgDocument document;
  // Everything before the first <svg element is ignored; that element's width and height become
  // the document size.
  const std::size_t svg = text.find("<svg ");
  if (svg == std::string::npos) return std::nullopt;
  const std::string_view head(text.data() + svg, text.find('>', svg) - svg);
  document.width = std::stoull(*attribute(head, "width"));
  document.height = std::stoull(*attribute(head, "height"));
  std::optional<std::string> group_fill;
  // Each tag is cut at the next >, so attributes are read only from within that tag.
  for (std::size_t at = text.find('<', svg + 1); at != std::string::npos;
       at = text.find('<', at + 1)) {
    const std::string_view element(text.data() + at, text.find('>', at) - at);
    // A group's fill applies to paths until the next closing group tag; nesting is not tracked.
    if (element.starts_with("<g ")) {
      group_fill = attribute(element, "fill");
    } else if (element.starts_with("</g")) {
      group_fill.reset();
    } else if (element.starts_with("<path ")) {
      const std::optional<std::string> own_fill = attribute(element, "fill");
      // A fill on the path itself wins over the group's fill.
      const std::optional<std::string> fill = own_fill ? own_fill : group_fill;
      const std::optional<std::string> d = attribute(element, "d");
      // One unusable path fails the whole document, so a test sees the problem instead of a shape
      // that is silently missing.
      if (!fill || !d) return std::nullopt;
      PlanePoint offset{0, 0};
      // A transform must be a translate with two numbers; anything else fails the document.
      if (const auto transform = attribute(element, "transform")) {
        if (std::sscanf(transform->c_str(), "translate(%lf,%lf)", &offset.x, &offset.y) != 2)
          return std::nullopt;
      }
      auto outline = PathReader(*d).read(offset);
      if (!outline) return std::nullopt;
      document.shapes.push_back(SvgShape{std::move(*outline), parse_fill(*fill)});
    }
  }
  return document;
}

// ---- Pictures ---------------------------------------------------------------------------

Image read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint32_t width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Skips the single whitespace byte after the maximum, where the binary samples begin.
  in.get();
  Image image(width, height, ChannelLayout::rgb, SampleType::u8);
  auto samples = image.samples<std::uint8_t>();
  // Reads width times height times three bytes straight into the image's samples.
  in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  return image;
}

// Flat artwork: a frame, a disc with anti-aliased edges, diagonal stripes and a thin bar.
Image flat_art(std::uint32_t size) {
  // Layers are painted in order, each over the ones before: frame, stripes, bar, then the disc
  // blended on top.
  Image image(size, size, ChannelLayout::rgb, SampleType::u8);
  const double s = size;
  for (std::uint32_t y = 0; y < size; ++y) {
    auto row = image.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < size; ++x) {
      double rgb[3] = {250, 245, 235};
      // Frame: the left and top tenth, so at size 120 any pixel with x or y below 12.
      if (x < size / 10 || y < size / 10) rgb[0] = 30, rgb[1] = 60, rgb[2] = 140;
      // Stripes run along x + 2y; at size 120 the period is 30 and each stripe is 10 wide.
      if ((x + 2 * y) % (size / 4) < size / 12) rgb[0] = 240, rgb[1] = 180, rgb[2] = 20;
      // Bar: at size 120 it covers rows 85 to 89.
      if (y > size * 7 / 10 && y < size * 3 / 4) rgb[0] = 20, rgb[1] = 140, rgb[2] = 70;
      // Signed distance from the disc's edge, negative inside; the centre is at 0.6 and 0.45 of
      // the size and the radius is a quarter of it.
      const double distance = std::hypot(x + 0.5 - 0.6 * s, y + 0.5 - 0.45 * s) - 0.25 * s;
      // Coverage ramps over one pixel: 1 at a distance of -0.5 or less, 0 at 0.5 or more, and 0.5
      // right on the edge.
      const double disc = std::clamp(0.5 - distance, 0.0, 1.0);
      const double red[3] = {210, 40, 50};
      for (int c = 0; c < 3; ++c) {
        row[3 * x + static_cast<std::uint32_t>(c)] =
            static_cast<std::uint8_t>(std::lround(rgb[c] * (1 - disc) + red[c] * disc));
      }
    }
  }
  return image;
}

// A smooth picture: the kind whose flat regions the photo preset rounds the most.
Image gradient(std::uint32_t size) {
  Image image(size, size, ChannelLayout::rgb, SampleType::u8);
  for (std::uint32_t y = 0; y < size; ++y) {
    auto row = image.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < size; ++x) {
      // Integer steps: at size 80, red rises from 40 to 237 across the picture, green from 90 to
      // 188 down it, and blue falls from 160 to 42 toward the far corner.
      row[3 * x] = static_cast<std::uint8_t>(40 + 200 * x / size);
      row[3 * x + 1] = static_cast<std::uint8_t>(90 + 100 * y / size);
      row[3 * x + 2] = static_cast<std::uint8_t>(160 - 120 * (x + y) / (2 * size));
    }
  }
  return image;
}

struct Picture {
  const char* name;
  // Builds the picture anew each time it is called; the lambdas capture nothing, so they convert
  // to this plain function pointer.
  Image (*make)();
};

// Two pictures are made in code and two are read from PPM fixtures under PICTARO_FIXTURES_DIR.
const Picture PICTURES[] = {
    {"flat_art", [] { return flat_art(120); }},
    {"gradient", [] { return gradient(80); }},
    {"astronaut",
     [] {
       return read_ppm(std::string(PICTARO_FIXTURES_DIR) + "/color_clusters/astronaut_96.ppm");
     }},
    {"wood",
     [] { return read_ppm(std::string(PICTARO_FIXTURES_DIR) + "/color_clusters/wood_96.ppm"); }},
};

struct Setting {
  const char* preset;
  const char* color_mode;
  std::int32_t precision;
};

// Every setting is traced for every picture; binary mode appears once, and the seam test skips it.
const Setting SETTINGS[] = {
    {"poster", "color", 6}, {"photo", "color", 6},   {"bw", "color", 3},
    {"photo", "color", 8},  {"poster", "binary", 6},
};

// Starts from options_for("svg"), overrides it with the setting, validates it with checked and
// traces at full resolution. A failed trace records a non-fatal failure and returns an empty
// document, which callers then see as having no shapes.
SvgDocument trace(const Image& picture, const Setting& setting) {
  ConvertOptions options = testing::options_for("svg");
  options.preset = setting.preset;
  options.color_mode = setting.color_mode;
  options.color_precision = setting.precision;
  auto traced = trace_at_resolution(picture, build_trace_settings(testing::checked(options)),
                                    TraceResolution::full);
  EXPECT_TRUE(traced.has_value()) << traced.error();
  return traced ? std::move(traced->document) : SvgDocument{};
}

// Label for failure messages, for example 'gradient photo color precision 8'.
std::string where(const Picture& picture, const Setting& setting) {
  return std::string(picture.name) + " " + setting.preset + " " + setting.color_mode +
         " precision " + std::to_string(setting.precision);
}

// Counts occurrences, restarting one past each match so that overlapping matches are counted too.
std::size_t count_of(const std::string& text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++count;
  return count;
}

// ---- Tests ------------------------------------------------------------------------------

TEST(SvgStyle, CompactDrawsWhatExactDraws) {
  for (const Picture& picture : PICTURES) {
    const Image source = picture.make();
    ASSERT_GT(source.width(), 0u) << picture.name;
    for (const Setting& setting : SETTINGS) {
      const SvgDocument traced = trace(source, setting);
      ASSERT_FALSE(traced.shapes.empty()) << where(picture, setting);
      // One traced document is spelled both ways, so any difference in the drawings comes from the
      // spelling alone.
      const std::string exact = pictaro::trace::to_svg_text(traced, SvgStyle::exact);
      const std::string compact = pictaro::trace::to_svg_text(traced, SvgStyle::compact);
      const auto exact_read = read_document(exact);
      const auto compact_read = read_document(compact);
      ASSERT_TRUE(exact_read && compact_read) << where(picture, setting) << "\n" << compact;
      // The compact reader must find one path per traced shape, and the text must hold exactly
      // that many path tags.
      ASSERT_EQ(compact_read->shapes.size(), traced.shapes.size()) << where(picture, setting);
      EXPECT_EQ(count_of(compact, "<path"), traced.shapes.size()) << where(picture, setting);

      // Both are drawn at the source size, so their pixels line up one to one.
      const std::uint32_t w = source.width(), h = source.height();
      const auto exact_pixels = render_document(*exact_read, w, h);
      const auto compact_pixels = render_document(*compact_read, w, h);
      ASSERT_TRUE(exact_pixels && compact_pixels);
      // The two spell every end point to the same thousandth of a pixel, so they draw alike to
      // within one level; the renderer flattens curves into lines with a tolerance of a tenth
      // of a pixel, though, and a curve a thousandth away may be cut into other lines. That can
      // move a few edge pixels further, and only edge pixels: never one inside a shape.
      const auto sample = [&](const RgbPixels& p, std::uint32_t x, std::uint32_t y, int c) {
        // The row is widened to size_t before multiplying so the index cannot wrap in 32-bit
        // arithmetic.
        return int{p.samples[(std::size_t{y} * w + x) * 3 + static_cast<std::size_t>(c)]};
      };
      // A pixel is on an edge when any of its up to eight neighbours in the exact drawing differs
      // from it in any channel.
      const auto on_edge = [&](std::uint32_t x, std::uint32_t y) {
        // The bounds are clamped: the zero test avoids an unsigned wrap below 0, and min stops at
        // the last row and column.
        for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(h - 1, y + 1); ++ny) {
          for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(w - 1, x + 1); ++nx) {
            for (int c = 0; c < 3; ++c) {
              if (sample(*exact_pixels, nx, ny, c) != sample(*exact_pixels, x, y, c)) return true;
            }
          }
        }
        return false;
      };
      std::size_t moved = 0;
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          int largest = 0;
          for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::abs(sample(*exact_pixels, x, y, c) -
                                                 sample(*compact_pixels, x, y, c)));
          }
          // A difference of one level is allowed rounding; anything larger counts as a moved
          // pixel.
          if (largest <= 1) continue;
          ++moved;
          EXPECT_TRUE(on_edge(x, y)) << where(picture, setting) << ": pixel (" << x << ", " << y
                                     << ") differs by " << largest << " inside a shape";
        }
      }
      // At most one pixel in a thousand may move: 14 for the 120-pixel flat art and 6 for the
      // 80-pixel gradient.
      EXPECT_LE(moved, std::size_t{w} * h / 1000) << where(picture, setting);
      // Compact must be strictly shorter, saving at least one byte on every picture.
      EXPECT_LT(compact.size(), exact.size()) << where(picture, setting);
    }
  }
}

// A seam is a pixel where the page shows through a traced opaque picture. Drawn in black on
// white, every pixel of such a document must be black.
TEST(SvgStyle, OpaquePicturesLeaveNoSeams) {
  for (const Picture& picture : PICTURES) {
    const Image source = picture.make();
    for (const Setting& setting : SETTINGS) {
      // Black-and-white traces leave the white of the picture empty on purpose.
      if (std::string_view(setting.color_mode) == "binary") continue;
      SvgDocument traced = trace(source, setting);
      // With every fill opaque black, only coverage matters, and a colour difference between
      // shapes can no longer hide a gap.
      for (SvgShape& shape : traced.shapes) shape.fill = {0, 0, 0, 255};
      const auto drawn = render_document(traced, source.width(), source.height());
      ASSERT_TRUE(drawn);
      std::size_t seams = 0;
      // Steps one pixel, three samples, at a time; a pixel counts as a seam if any of its channels
      // is not zero.
      for (std::size_t i = 0; i < drawn->samples.size(); i += 3)
        seams += drawn->samples[i] != 0 || drawn->samples[i + 1] != 0 || drawn->samples[i + 2] != 0;
      EXPECT_EQ(seams, 0u) << where(picture, setting);
    }
  }
}

TEST(SvgStyle, CompactHeaderNamesThisProgramAndHasNoTransforms) {
  // The compact header must name this program and its version; the exact header carries its own
  // fixed generator line.
  const SvgDocument traced = trace(flat_art(60), SETTINGS[0]);
  const std::string compact = pictaro::trace::to_svg_text(traced, SvgStyle::compact);
  EXPECT_NE(
      compact.find("\n<!-- Generator: Pictaro Pro " + std::string(pictaro::VERSION) + " -->\n"),
      std::string::npos)
      << compact.substr(0, 200);
  // The search covers the whole compact text, not only the header.
  EXPECT_EQ(compact.find("transform"), std::string::npos);
  const std::string exact = pictaro::trace::to_svg_text(traced, SvgStyle::exact);
  EXPECT_NE(exact.find("\n<!-- Generator: prismkit Linewise 0.6.5 -->\n"), std::string::npos);
}

// The export writes the style it is asked for, compact unless told otherwise.
TEST(SvgStyle, ExportWritesTheChosenStyle) {
  testing::TestFolder out;
  const Image picture = flat_art(40);
  // Each style uses its own input name, so the two outputs in the one folder do not collide.
  for (const char* style : {"compact", "exact"}) {
    ConvertOptions options = testing::options_for("svg");
    options.svg_style = style;
    const std::string input = out.file(std::string(style) + ".png");
    // allocate_output_target picks the SVG output path in out for this input name.
    auto target = allocate_output_target(out.path(), input, OutputFormat::svg);
    ASSERT_TRUE(target.has_value());
    auto exported = export_vector(picture, *target, testing::checked(options), Preview::skip);
    ASSERT_TRUE(exported.has_value()) << exported.error();
    const std::string text =
        out.read(std::filesystem::path(exported->output_path).filename().string());
    // The expected text comes from tracing again with the first setting. So the test needs the
    // export under options_for("svg") to trace just as that setting does, and two traces of one
    // picture to agree.
    const SvgDocument traced = trace(picture, SETTINGS[0]);
    const SvgStyle expected =
        std::string_view(style) == "exact" ? SvgStyle::exact : SvgStyle::compact;
    EXPECT_EQ(text, pictaro::trace::to_svg_text(traced, expected)) << style;
    // The path count the export reports must match the number of path tags it wrote.
    EXPECT_EQ(exported->vector_paths, count_of(text, "<path")) << style;
  }
}

}  // namespace
}  // namespace pictaro::convert
