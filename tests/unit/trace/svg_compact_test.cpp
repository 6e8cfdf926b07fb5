#include "trace/svg_compact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_text.h"

namespace pictaro::trace {
namespace {

// A closed spline through the corners, each side a straight cubic as the fitter makes it.
BezierSpline straight_polygon(const std::vector<PlanePoint>& corners) {
  BezierSpline spline{corners[0]};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const PlanePoint a = corners[i];
    const PlanePoint b = corners[(i + 1) % corners.size()];
    spline.push_back({a.x + (b.x - a.x) * 0.33, a.y + (b.y - a.y) * 0.33});
    spline.push_back({a.x + (b.x - a.x) * 0.66, a.y + (b.y - a.y) * 0.66});
    spline.push_back(b);
  }
  return spline;
}

// One curve from start, closed by a straight side back to it.
BezierSpline curve_and_back(PlanePoint start, PlanePoint c1, PlanePoint c2, PlanePoint end) {
  BezierSpline spline{start, c1, c2, end};
  spline.push_back({end.x + (start.x - end.x) / 3, end.y + (start.y - end.y) / 3});
  spline.push_back({end.x + 2 * (start.x - end.x) / 3, end.y + 2 * (start.y - end.y) / 3});
  spline.push_back(start);
  return spline;
}

struct PathCase {
  const char* name;
  CompoundOutline outline;
  const char* d;
};

const PathCase PATH_CASES[] = {
    // Straight sides become h and v; the closing side is left to z.
    {"square", {straight_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}})}, "M0 0h10v10H0z"},
    // No leading zero; a minus sign needs no separator.
    {"half_pixel_square",
     {straight_polygon({{100.5, 200.25}, {101, 200.25}, {101, 200.75}, {100.5, 200.75}})},
     "M100.5 200.25h.5v.5h-.5z"},
    // A repeated command whose number begins with its sign needs no letter.
    {"repeated_command",
     {straight_polygon({{100, 100}, {110, 100}, {110, 110}, {105, 110}, {100, 110}})},
     "M100 100h10v10h-5-5z"},
    // A point may start the next number when the previous one already has its point.
    {"points_as_separators",
     {curve_and_back({0, 0}, {0.5, 0.5}, {1.5, 0.25}, {2, 0})},
     "M0 0c.5.5 1.5.25 2 0z"},
    // The next outline moves relative to the previous one's start, which z returned to.
    {"second_outline_moves_relatively",
     {straight_polygon({{100, 100}, {110, 100}, {110, 110}, {100, 110}}),
      straight_polygon({{120, 100}, {130, 100}, {130, 110}, {120, 110}})},
     "M100 100h10v10h-10zm20 0h10v10h-10z"},
    // Steps are differences of rounded positions (.333, .667, 1), never rounded steps; the
    // absolute form wins where it is shorter.
    {"steps_from_rounded_positions",
     {straight_polygon({{0, 0}, {0.3333, 0.3333}, {0.6666, 0.6666}, {0.9999, 0.9999}})},
     "M0 0l.333.333.334.334L1 1z"},
    // Controls off the chord by less than the tolerance still make a line; by more, a curve.
    {"nearly_straight", {curve_and_back({0, 0}, {3, 0.0004}, {7, -0.0004}, {10, 0})}, "M0 0h10z"},
    {"slightly_bent",
     {curve_and_back({0, 0}, {3, 0.01}, {7, 0.01}, {10, 0})},
     "M0 0c3 .01 7 .01 10 0z"},
    // Controls on the chord's line but past its end are a curve that overshoots.
    {"overshooting", {curve_and_back({0, 0}, {3, 0}, {12, 0}, {10, 0})}, "M0 0c3 0 12 0 10 0z"},
    // Far from the origin the absolute form is shorter for a far jump.
    {"absolute_when_shorter",
     {straight_polygon({{1000.125, 5.5}, {1000.125, 2000}, {3, 2000}, {3, 5.5}})},
     "M1000.125 5.5V2000H3V5.5z"},
    {"empty_outline", {}, ""},
};

class CompactPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CompactPath, Spelling) { EXPECT_EQ(compact_path_data(GetParam().outline), GetParam().d); }

INSTANTIATE_TEST_SUITE_P(Table, CompactPath, ::testing::ValuesIn(PATH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompactColor, ShortFormOnlyWhereExact) {
  EXPECT_EQ(compact_color({255, 68, 0, 255}), "#f40");
  EXPECT_EQ(compact_color({255, 69, 0, 255}), "#ff4500");
  EXPECT_EQ(compact_color({0, 0, 0, 255}), "#000");
  EXPECT_EQ(compact_color({171, 205, 239, 0}), "#abcdef");
}

TEST(CompactDocument, RunsOfOneColourShareAGroup) {
  const CompoundOutline square = {straight_polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}})};
  SvgDocument document;
  document.width = 4;
  document.height = 3;
  document.shapes = {{square, {255, 255, 255, 255}},
                     {{}, {255, 255, 255, 7}},
                     {square, {18, 52, 86, 255}},
                     {square, {255, 255, 255, 255}}};
  EXPECT_EQ(to_svg_text(document, SvgStyle::compact),
            testing::compact_svg_head(4, 3) +
                "<g fill=\"#fff\">\n<path d=\"M0 0h2v2H0z\"/>\n<path d=\"\"/>\n</g>\n"
                "<path fill=\"#123456\" d=\"M0 0h2v2H0z\"/>\n"
                "<path fill=\"#fff\" d=\"M0 0h2v2H0z\"/>\n</svg>\n");
}

TEST(CompactDocument, KeepsTheViewBox) {
  SvgDocument document;
  document.width = 400;
  document.height = 300;
  document.view_width = 200;
  document.view_height = 150;
  EXPECT_NE(to_svg_text(document, SvgStyle::compact)
                .find("width=\"400\" height=\"300\" viewBox=\"0 0 200 150\">\n</svg>\n"),
            std::string::npos);
}

// A document whose positions all lie on quarter pixels counts in quarters through its viewBox,
// so its numbers are whole; one of whole pixels, or with any finer position, stays in pixels.
struct QuarterCase {
  const char* name;
  std::vector<PlanePoint> corners;
  std::uint64_t view_width;  // 0: none
  std::string expected;      // from the viewBox on
};

TEST(CompactDocument, CountsInQuarterPixelsWhereEveryPositionAllows) {
  const std::vector<QuarterCase> cases = {
      {"quarters",
       {{0.5, 0.25}, {1.5, 0.25}, {1.5, 1.25}, {0.5, 1.25}},
       0,
       " viewBox=\"0 0 16 12\">\n<path fill=\"#fff\" d=\"M2 1h4v4H2z\"/>"},
      {"quarters_in_a_scaled_view",
       {{0.5, 0.25}, {1.5, 0.25}, {1.5, 1.25}, {0.5, 1.25}},
       200,
       " viewBox=\"0 0 800 600\">\n<path fill=\"#fff\" d=\"M2 1h4v4H2z\"/>"},
      {"whole_pixels",
       {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
       0,
       ">\n<path fill=\"#fff\" d=\"M0 0h2v2H0z\"/>"},
      {"a_finer_position",
       {{0.5, 0.25}, {1.5, 0.2}, {1.5, 1.25}, {0.5, 1.25}},
       0,
       ">\n<path fill=\"#fff\" d=\"M.5.25l1-.05v1.05h-1z\"/>"},
  };
  for (const QuarterCase& c : cases) {
    SvgDocument document;
    document.width = 4;
    document.height = 3;
    if (c.view_width != 0) {
      document.view_width = c.view_width;
      document.view_height = c.view_width * 3 / 4;
    }
    document.shapes = {{{straight_polygon(c.corners)}, {255, 255, 255, 255}}};
    const std::string text = to_svg_text(document, SvgStyle::compact);
    const std::size_t from = text.find("height=\"3\"") + 10;
    EXPECT_EQ(text.substr(from, c.expected.size()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pictaro::trace
