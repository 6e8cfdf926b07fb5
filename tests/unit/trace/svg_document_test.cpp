#include <gtest/gtest.h>

#include <string>

#include "trace/converter/svg_document.h"

namespace linewise {
namespace {

using prismkit::PlanePoint;

const std::string HEADER =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- Generator: prismkit Linewise 0.6.5 -->\n";

TEST(FormatNumber, FixedPointCorrectlyRoundedThenTrimmed) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12"},      {12.5, "12.5"},   {0.1234, "0.123"}, {100.0, "100"},
      {-0.0004, "-0"},   {1.0005, "1"},    {2.0005, "2.001"}, {0.0, "0"},
      {-0.0, "-0"},      {-12.3456, "-12.346"}, {0.0005, "0.001"}, {1e-9, "0"},
      {0.6599999999999999, "0.66"}, {1234567.25, "1234567.25"}, {1e20, "100000000000000000000"},
      {2.5, "2.5"},      {0.125, "0.125"}, {0.0625, "0.062"}, {0.1875, "0.188"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

TEST(FormatTranslate, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.5, "12.5"}, {3.0, "3"}, {0.1, "0.1"}, {1e-7, "0.0000001"}, {1.0 / 3, "0.3333333333333333"},
      {1.2345678901234568e20, "123456789012345680000"}, {-0.0, "0"}, {-4.25, "-4.25"}, {-1.5e-10, "-0.00000000015"}, {1e300 * 0 + 4.5e16, "45000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_translate(c.value), c.text) << c.value;
}

TEST(SvgText, EmptyDocumentIsTheHeaderAndTheClosingTag) {
  SvgDocument doc;
  doc.width = 640;
  doc.height = 480;
  EXPECT_EQ(to_svg_text(doc), HEADER +
                                  "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" "
                                  "height=\"480\">\n</svg>\n");
}

TEST(SvgText, ShapeLines) {
  SvgDocument doc;
  doc.width = 20;
  doc.height = 30;
  doc.shapes.push_back(SvgShape{{}, {171, 205, 239, 255}});
  doc.shapes.push_back(SvgShape{{{{12.5, 3}, {13.5, 3}, {14, 4.25}, {12.5, 3}}}, {255, 69, 0, 128}});
  EXPECT_EQ(to_svg_text(doc),
            HEADER +
                "<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"30\">\n"
                "<path d=\"\" fill=\"#ABCDEF\" transform=\"translate(0,0)\"/>\n"
                "<path d=\"M0 0 C1 0 1.5 1.25 0 0 Z \" fill=\"#FF4500\" transform=\"translate(12.5,3)\"/>\n"
                "</svg>\n");
}

TEST(PathData, EverySplineOfTheOutlineWithTheOffset) {
  const prismkit::CompoundOutline outline{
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
    if (accepted_-- <= 0) return false;
    written += text;
    return true;
  }
  std::string written;

 private:
  int accepted_;
};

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
}  // namespace linewise
