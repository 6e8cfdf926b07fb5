/*
 * Tests the exact SVG writer: number and translate formatting, path data, whole document text, and
 * how writing stops when a sink refuses. format_number is checked against a fixed table and also
 * against exact_number, a reference built on std::to_chars in fixed form with three decimals. That
 * comparison runs over rounding ties, their neighbouring doubles, magnitude limits and a quarter
 * million random values. Whole-document cases compare against svg_head from svg_text.h, so they
 * share one header text with the other trace tests.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "svg_text.h"
#include "trace/svg_document.h"

namespace pictaro::trace {
namespace {

using testing::svg_head;

// Values are rounded from their exact binary value, with ties going to even. 0.0625 is an exact
// tie and gives "0.062", while 0.1875 gives "0.188". 1.0005 gives "1" but 2.0005 gives "2.001", so
// those two doubles lie on opposite sides of the tie. A tiny negative value keeps its sign as
// "-0".
TEST(FormatNumber, FixedPointCorrectlyRoundedThenTrimmed) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12"},
      {12.5, "12.5"},
      {0.1234, "0.123"},
      {100.0, "100"},
      {-0.0004, "-0"},
      {1.0005, "1"},
      {2.0005, "2.001"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-12.3456, "-12.346"},
      {0.0005, "0.001"},
      {1e-9, "0"},
      {0.6599999999999999, "0.66"},
      {1234567.25, "1234567.25"},
      {1e20, "100000000000000000000"},
      {2.5, "2.5"},
      {0.125, "0.125"},
      {0.0625, "0.062"},
      {0.1875, "0.188"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

// The exact rule written directly: fixed point from the exact binary value, ties to even, then
// trailing zeros and the dot removed.
std::string exact_number(double value) {
  // The fixed form of the largest double has 309 integer digits. Adding the sign, the dot and
  // three decimals still fits in 400 characters.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
  std::string text(buffer, result.ptr);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // Drops the dot left behind once all three decimals were zeros, so "12.000" becomes "12".
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

TEST(FormatNumber, AgreesWithTheExactRuleNearTiesAndLimits) {
  std::vector<double> values;
  // Exact ties (binary fractions of a thousandth and a half) and their nearest neighbours, where
  // a rounded product of value and 1000 would pick the wrong side.
  for (double tie :
       {0.0625, 0.1875, 1.0005, 2.0005, 0.0005, 12.3125, 4095.9375, 1048575.0625, 2147482.5625}) {
    // Each tie is tried together with the next double toward zero and the next away from it. Each
    // of these is also negated, so both rounding directions and both signs are covered.
    for (double v : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // Around the magnitude where the integer path hands over, and far past it.
  for (double edge : {2147483.0, 2147483.0005, 2147482.9995, 1e15 + 0.5, 1e20, 1.7e308}) {
    values.push_back(edge);
    values.push_back(std::nextafter(edge, 0.0));
    values.push_back(-edge);
  }
  for (double special :
       {0.0, -0.0, 1e-300, -1e-300, 0.00049999999999999999, 0.9995, 999.9995, 0.1 + 0.2}) {
    // 0.1 + 0.2 is not exactly 0.3, yet it must still print as "0.3".
    values.push_back(special);
  }
  // Coordinates as fitting makes them: many fractional values of ordinary sizes.
  std::mt19937_64 random(20240517);
  std::uniform_real_distribution<double> coordinate(-5000.0, 5000.0);
  for (int i = 0; i < 200000; ++i) values.push_back(coordinate(random));
  std::uniform_int_distribution<int> thousandths(-4000000, 4000000);
  // Adding half a thousandth puts each value on or beside a tie; for example, 1.234 + 0.0005 gives
  // about 1.2345.
  for (int i = 0; i < 20000; ++i) values.push_back(thousandths(random) / 1000.0 + 0.0005);

  // ASSERT stops at the first disagreement instead of reporting thousands of them, and hexfloat
  // shows the exact binary value that failed.
  for (double value : values)
    ASSERT_EQ(format_number(value), exact_number(value)) << std::hexfloat << value;
}

// Output is the shortest text that reads back as the same double, always plain decimal even for
// 1e-7 or 1.2e20. Negative zero prints as "0" here, unlike format_number.
TEST(FormatTranslate, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.5, "12.5"},
      {3.0, "3"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1.0 / 3, "0.3333333333333333"},
      {1.2345678901234568e20, "123456789012345680000"},
      {-0.0, "0"},
      {-4.25, "-4.25"},
      {-1.5e-10, "-0.00000000015"},
      {1e300 * 0 + 4.5e16, "45000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_translate(c.value), c.text) << c.value;
}

TEST(SvgText, EmptyDocumentIsTheHeaderAndTheClosingTag) {
  SvgDocument doc;
  doc.width = 640;
  doc.height = 480;
  EXPECT_EQ(to_svg_text(doc), svg_head(640, 480) + "</svg>\n");
}

// Each path is shifted so that its first point becomes the origin, and that point becomes the
// translate. For example, (12.5, 3) turns (14, 4.25) into (1.5, 1.25). An empty outline gets
// translate(0,0). The fill is upper-case hex without alpha, so 128 leaves no trace.
TEST(SvgText, ShapeLines) {
  SvgDocument doc;
  doc.width = 20;
  doc.height = 30;
  doc.shapes.push_back(SvgShape{{}, {171, 205, 239, 255}});
  doc.shapes.push_back(
      SvgShape{{{{12.5, 3}, {13.5, 3}, {14, 4.25}, {12.5, 3}}}, {255, 69, 0, 128}});
  EXPECT_EQ(to_svg_text(doc), svg_head(20, 30) +
                                  "<path d=\"\" fill=\"#ABCDEF\" transform=\"translate(0,0)\"/>\n"
                                  "<path d=\"M0 0 C1 0 1.5 1.25 0 0 Z \" fill=\"#FF4500\" "
                                  "transform=\"translate(12.5,3)\"/>\n"
                                  "</svg>\n");
}

// Every point has the offset subtracted. A spline writes its first point after M and then one C
// for each three further points, closed by Z. So the seven-point spline gives two curves, and the
// one-point spline writes nothing.
TEST(PathData, EverySplineOfTheOutlineWithTheOffset) {
  const pictaro::trace::CompoundOutline outline{
      {{10, 20}, {11, 20}, {12.5, 21}, {13, 22.25}, {12, 23}, {11, 22}, {10, 20}},
      {{0, 0}},  // too short to write
      // 11.0005 - 10 is a little above 1.0005 and rounds up.
      {{11, 21}, {11.0005, 21}, {12, 22}, {11, 21}},
  };
  EXPECT_EQ(path_data(outline, PlanePoint{-10, -20}),
            "M0 0 C1 0 2.5 1 3 2.25 C2 3 1 2 0 0 Z "
            "M1 1 C1.001 1 2 2 1 1 Z ");
}

class FailingSink final : public TextSink {
 public:
  explicit FailingSink(int accepted) : accepted_(accepted) {}
  bool write(std::string_view text) override {
    // Counts down on every call, including refused ones, so once accepted_ reaches zero every
    // later write is refused.
    if (accepted_-- <= 0) return false;
    written += text;
    return true;
  }
  std::string written;

 private:
  int accepted_;
};

// Only two writes get through. The call must return the given message, and after the refusal
// nothing more is written: no closing tag, and find and rfind agree only if there is at most one
// path element.
TEST(WriteSvgText, StopsAtTheFirstRefusedWrite) {
  SvgDocument doc;
  doc.width = 2;
  doc.height = 2;
  doc.shapes.push_back(SvgShape{});
  doc.shapes.push_back(SvgShape{});
  FailingSink sink(2);
  const pictaro::Status status = write_svg_text(doc, sink, "disk full");
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "disk full");
  EXPECT_EQ(sink.written.find("</svg>"), std::string::npos);
  EXPECT_EQ(sink.written.find("<path"), sink.written.rfind("<path"));
}

}  // namespace
}  // namespace pictaro::trace
