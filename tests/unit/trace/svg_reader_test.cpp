#include <gtest/gtest.h>

#include <random>
#include <string>

#include "trace/svg_document.h"
#include "trace/svg_reader.h"

namespace pictaro::trace {
namespace {

// Shapes with several splines each, at awkward coordinates, with and without a viewBox.
SvgDocument random_document(bool view_box) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-3.0, 900.0);
  SvgDocument document;
  document.width = 640;
  document.height = 480;
  if (view_box) {
    document.view_width = 320;
    document.view_height = 240;
  }
  for (int s = 0; s < 20; ++s) {
    SvgShape shape;
    for (int k = 0; k < 1 + s % 3; ++k) {
      BezierSpline spline;
      for (int p = 0; p < 1 + 3 * (1 + s % 4); ++p)
        spline.push_back({coordinate(random), coordinate(random)});
      shape.outline.push_back(std::move(spline));
    }
    shape.fill = PixelColor{static_cast<std::uint8_t>(s * 12), static_cast<std::uint8_t>(255 - s),
                            static_cast<std::uint8_t>(s * 7), 255};
    document.shapes.push_back(std::move(shape));
  }
  return document;
}

// What is read back writes out as exactly the same text: every shape, colour, point and the
// document's sizes survive (points to the written precision).
TEST(SvgReader, ReadsBackWhatTheWriterWrote) {
  for (const bool view_box : {false, true}) {
    const std::string text = to_svg_text(random_document(view_box));
    auto read = read_svg_document(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->width, 640u);
    EXPECT_EQ(read->view_width, view_box ? 320u : 0u);
    EXPECT_EQ(read->shapes.size(), 20u);
    EXPECT_EQ(to_svg_text(*read), text);
    EXPECT_EQ(count_path_elements(text), 20u);
  }
}

// The compact text (relative moves, lines, colour groups, letters left out) reads back into
// shapes that the compact writer spells exactly as before.
TEST(SvgReader, ReadsBackTheCompactText) {
  for (const bool view_box : {false, true}) {
    SvgDocument document = random_document(view_box);
    // Runs of one colour, so that groups are written, and straight sides, so that lines are.
    for (std::size_t s = 0; s < document.shapes.size(); ++s) {
      if (s % 3 != 0) document.shapes[s].fill = document.shapes[s - s % 3].fill;
      BezierSpline& first = document.shapes[s].outline.front();
      first[1] = PlanePoint{first[0].x + (first[3].x - first[0].x) / 3.0,
                            first[0].y + (first[3].y - first[0].y) / 3.0};
      first[2] = PlanePoint{first[0].x + (first[3].x - first[0].x) * 2.0 / 3.0,
                            first[0].y + (first[3].y - first[0].y) * 2.0 / 3.0};
    }
    const std::string text = to_svg_text(document, SvgStyle::compact);
    ASSERT_NE(text.find("<g "), std::string::npos);
    auto read = read_svg_document(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->shapes.size(), 20u);
    EXPECT_EQ(read->view_width, view_box ? 320u : 0u);
    EXPECT_EQ(to_svg_text(*read, SvgStyle::compact), text);
  }
}

TEST(SvgReader, RefusesDocumentsOfAnotherForm) {
  const char* foreign[] = {
      "",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><g><path "
      "d=\"M0 0 C1 1 2 2 3 3 Z\" fill=\"#000000\"/></g></svg>",
      "<svg width=\"10\" height=\"10\"><path d=\"M0 0 A5 5 0 0 1 5 5 Z\" fill=\"#000000\"/></svg>",
      "<svg width=\"10\" height=\"10\"><path d=\"M0 0 C1 1 2 2 3 3 Z\"/></svg>",
      "<svg width=\"10\" height=\"10\"><path d=\"M0 0 C1 1 2 2 3 3 Z\" fill=\"red\"/></svg>",
      "<svg width=\"10em\" height=\"10\"></svg>",
  };
  for (const char* text : foreign) {
    auto read = read_svg_document(text);
    ASSERT_FALSE(read.has_value()) << text;
    EXPECT_EQ(read.error(), "This SVG document was not made by Pictaro Pro.");
  }
}

}  // namespace
}  // namespace pictaro::trace
