#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svg_text.h"
#include "test_settings.h"
#include "trace/svg_document.h"
#include "trace/trace_image.h"

namespace pictaro::trace {
namespace {

using testing::exact_path;
using testing::SQUARE_OF_2;
using testing::SQUARE_OF_3;
using testing::svg_head;

// '#' black, anything else white, all opaque.
ColorRaster raster_from(const std::vector<std::string>& rows) {
  ColorRaster raster;
  raster.width = rows.empty() ? 0 : rows[0].size();
  raster.height = rows.size();
  raster.bytes.assign(raster.width * raster.height * 4, 255);
  for (std::uint64_t y = 0; y < raster.height; ++y) {
    for (std::uint64_t x = 0; x < raster.width; ++x) {
      if (rows[y][x] == '#') raster.set_pixel(x, y, PixelColor{0, 0, 0, 255});
    }
  }
  return raster;
}

TraceSettings binary(std::uint64_t speckle) { return testing::test_settings(true, speckle); }

TEST(ToRadians, DividesFirst) {
  EXPECT_EQ(to_radians(45), (45.0 / 180.0) * 3.141592653589793);
  EXPECT_EQ(to_radians(180), 3.141592653589793);
  EXPECT_EQ(to_radians(0), 0.0);
}

TEST(ThresholdRed, OnlyTheTopBitOfRedCounts) {
  struct Case {
    PixelColor color;
    bool black;
  };
  const Case cases[] = {{{127, 255, 255, 255}, true},
                        {{128, 0, 0, 255}, false},
                        {{0, 200, 200, 0}, true},
                        {{255, 0, 0, 0}, false}};
  for (const Case& c : cases) {
    ColorRaster raster;
    raster.width = 1;
    raster.height = 1;
    raster.bytes = {c.color.r, c.color.g, c.color.b, c.color.a};
    EXPECT_EQ(threshold_red(raster.bytes, 1, 1).bit_at(0, 0), c.black) << int(c.color.r);
    // A black pixel is a cluster of its own, kept with speckle 0 (too small for a spline).
    const pictaro::Result<SvgDocument> doc = trace_image(raster, binary(0));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->shapes.size(), c.black ? 1u : 0u);
  }
}

TEST(TraceImage, SpeckleKeepsClustersOfItsSquareAndMore) {
  struct Case {
    std::vector<std::string> rows;
    std::uint64_t speckle;
    std::size_t shapes;
  };
  const Case cases[] = {
      {{"###..", "###..", "###.."}, 3, 1},  // 9 pixels
      {{"###..", "#.#..", "###.."}, 3, 0},  // 8 pixels
      {{"###..", "#.#..", "###.."}, 2, 1}, {{"#.#.#", ".....", "#.#.#"}, 0, 6},
      {{"#.#.#", ".....", "#.#.#"}, 1, 6}, {{"#.#.#", ".....", "#.#.#"}, 2, 0},
  };
  for (const Case& c : cases) {
    const pictaro::Result<SvgDocument> doc = trace_image(raster_from(c.rows), binary(c.speckle));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->shapes.size(), c.shapes) << c.rows[1] << " speckle " << c.speckle;
  }
}

TEST(TraceImage, SquareInTheMiddle) {
  // The walk gives the square's four corners; every corner stays sharp, edges of 2 are not
  // split, and each side becomes the straight cubic with controls at 0.33 and 0.66.
  const pictaro::Result<SvgDocument> doc =
      trace_image(raster_from({"....", ".##.", ".##.", "...."}), binary(2));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc),
            svg_head(4, 4) + exact_path(SQUARE_OF_2, "#000000", 1, 1) + "</svg>\n");
}

TEST(TraceImage, RingThenLonePixel) {
  // The ring's one-pixel hole is too small for a spline, so only its outer square is written;
  // the lone pixel still gets its (empty) path, after the ring, in cluster order.
  const pictaro::Result<SvgDocument> doc =
      trace_image(raster_from({".....", ".###.", ".#.#.", ".###.", "....#"}), binary(0));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc), svg_head(5, 5) + exact_path(SQUARE_OF_3, "#000000", 1, 1) +
                                   exact_path("", "#000000", 0, 0) + "</svg>\n");
}

TEST(TraceImage, AllWhiteGivesAnEmptyDocument) {
  const pictaro::Result<SvgDocument> doc = trace_image(raster_from({"...", "..."}), binary(0));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc), svg_head(3, 2) + "</svg>\n");
}

// The mask is built 64 pixels to a word: every pixel, in every position of a word and across
// word and row boundaries, must be black exactly when its first sample is below 128, and the
// bits past the last pixel must stay clear for the whole-word scans.
TEST(ThresholdSamples, MatchesThePixelRuleAcrossWordBoundaries) {
  struct Size {
    std::uint64_t width, height;
    std::size_t stride;
  };
  for (const Size size : {Size{1, 1, 1}, Size{63, 3, 1}, Size{64, 2, 2}, Size{65, 3, 3},
                          Size{130, 5, 4}, Size{7, 19, 1}}) {
    std::vector<std::uint8_t> samples(size.width * size.height * size.stride);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = std::uint8_t((i * 97 + i / 7) % 256);
    const pictaro::trace::BitImage bits =
        threshold_samples(samples.data(), size.stride, size.width, size.height);
    for (std::uint64_t y = 0; y < size.height; ++y) {
      for (std::uint64_t x = 0; x < size.width; ++x) {
        const std::uint8_t first = samples[(y * size.width + x) * size.stride];
        ASSERT_EQ(bits.bit_at(x, y), first < 128)
            << size.width << "x" << size.height << " at " << x << "," << y;
      }
    }
    const std::uint64_t tail = bits.valid_bits() % 64;
    if (tail != 0) {
      EXPECT_EQ(bits.words().back() >> tail, 0u) << size.width << "x" << size.height;
    }
  }
}

}  // namespace
}  // namespace pictaro::trace
