#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../svg_text.h"
#include "../test_settings.h"
#include "test_pictures.h"
#include "trace/clusters/clusters.h"
#include "trace/color_clusters/container.h"
#include "trace/color_trace.h"
#include "trace/paths/compound.h"
#include "trace/trace_image.h"

namespace pictaro::trace {
namespace {

using pictaro::trace::testing::raster_from;
using pictaro::trace::testing::raster_of;
using testing::exact_path;
using testing::SQUARE_OF_2;
using testing::SQUARE_OF_3;
using testing::svg_head;

constexpr PixelColor CLEAR{0, 0, 0, 0};
constexpr PixelColor RED{255, 0, 0, 255};
constexpr PixelColor GREEN{0, 255, 0, 255};

TraceSettings colour(std::uint64_t speckle) { return testing::test_settings(false, speckle); }

struct Spot {
  std::uint64_t x;
  std::uint64_t y;
};

struct KeyCase {
  const char* name;
  std::uint64_t width;
  std::uint64_t height;
  std::vector<Spot> transparent;
  bool expected;
};

TEST(TransparencyKeyTest, CountsTransparentPixelsOfFiveRows) {
  const KeyCase cases[] = {
      {"one wide, opaque: threshold 0", 1, 5, {}, true},
      {"two wide, opaque: threshold 0", 2, 3, {}, true},
      {"three wide, opaque: threshold 1", 3, 3, {}, false},
      {"empty picture", 0, 4, {}, false},
      // Width 10 gives threshold 4; rows 0, 10, 20, 30 and 39 of 40 are scanned.
      {"four in scanned rows", 10, 40, {{0, 0}, {9, 10}, {3, 30}, {5, 39}}, true},
      {"three in scanned rows", 10, 40, {{0, 0}, {9, 10}, {3, 30}}, false},
      {"four, one in an unscanned row", 10, 40, {{0, 0}, {9, 10}, {3, 30}, {5, 38}}, false},
      {"four in one scanned row", 10, 40, {{1, 20}, {2, 20}, {3, 20}, {4, 20}}, true},
      // A single row is mentioned five times and counted five times.
      {"one row counted five times", 10, 1, {{4, 0}}, true},
  };
  for (const KeyCase& c : cases) {
    ColorRaster raster = raster_of(c.width, c.height, PixelColor{9, 9, 9, 255});
    for (const Spot& s : c.transparent) raster.set_pixel(s.x, s.y, CLEAR);
    EXPECT_EQ(needs_transparency_key(raster), c.expected) << c.name;
  }
}

TEST(TransparencyKeyTest, FirstFreeCandidateIsTaken) {
  std::mt19937_64 random(1);
  EXPECT_EQ(find_free_key_color(raster_of(3, 2, PixelColor{1, 2, 3, 255}), random), RED);

  ColorRaster with_red = raster_of(3, 2, PixelColor{1, 2, 3, 255});
  with_red.set_pixel(2, 1, RED);
  EXPECT_EQ(find_free_key_color(with_red, random), GREEN);

  // Alpha is ignored: a transparent red pixel still rules red out.
  ColorRaster clear_red = raster_of(3, 2, PixelColor{1, 2, 3, 255});
  clear_red.set_pixel(0, 0, PixelColor{255, 0, 0, 0});
  EXPECT_EQ(find_free_key_color(clear_red, random), GREEN);
}

TEST(TransparencyKeyTest, RandomCandidateWhenAllFixedOnesOccur) {
  const PixelColor fixed[] = {
      RED, GREEN, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  ColorRaster raster = raster_of(6, 1, RED);
  for (std::uint64_t x = 0; x < 6; ++x) raster.set_pixel(x, 0, fixed[x]);
  for (std::uint64_t seed = 0; seed < 20; ++seed) {
    std::mt19937_64 random(seed);
    const std::optional<PixelColor> key = find_free_key_color(raster, random);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->a, 255);
    for (const PixelColor& f : fixed) EXPECT_NE(*key, f);
  }
}

TEST(ColorTraceTest, PictureWithEveryColourCannotBeKeyed) {
  ColorRaster raster{4096, 4096,
                     pictaro::imaging::PixelVector<std::uint8_t>(std::size_t{4096} * 4096 * 4)};
  for (std::uint32_t i = 0; i < 4096u * 4096u; ++i) {
    raster.bytes[std::size_t{i} * 4] = static_cast<std::uint8_t>(i >> 16);
    raster.bytes[std::size_t{i} * 4 + 1] = static_cast<std::uint8_t>(i >> 8);
    raster.bytes[std::size_t{i} * 4 + 2] = static_cast<std::uint8_t>(i);
    // The first row is transparent, so a key is needed.
    raster.bytes[std::size_t{i} * 4 + 3] = i < 4096 ? 0 : 255;
  }
  const pictaro::Result<SvgDocument> doc = trace_image(std::move(raster), colour(4));
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error(), "unable to find unused color in image to use as key");
}

TEST(ColorTraceTest, OpaqueNarrowPictureIsKeyedWithoutChange) {
  // One pixel wide: a key is asked for, red is free, no pixel is transparent, so nothing is
  // keyed and the trace is that of the plain picture.
  const ColorRaster raster = raster_of(1, 3, PixelColor{0, 0, 200, 255});
  const pictaro::Result<SvgDocument> doc = trace_image(raster, colour(0));
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->shapes.size(), 1u);
  EXPECT_EQ(doc->shapes[0].fill, (PixelColor{0, 0, 200, 255}));
}

TEST(ColorTraceTest, FullyTransparentPictureHasNoShapes) {
  const pictaro::Result<SvgDocument> doc = trace_image(raster_of(5, 4, CLEAR), colour(4));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc), svg_head(5, 4) + "</svg>\n");
}

TEST(ColorTraceTest, TooFewTransparentPixelsAreTracedByTheirColour) {
  // Rows 1 to 9 are transparent but never sampled; all pixels share one colour, so a single
  // root holds them and its alpha is the mean: 31 opaque rows of 40, 31 * 255 / 40 = 197.
  ColorRaster raster = raster_of(10, 40, PixelColor{10, 20, 30, 255});
  for (std::uint64_t y = 1; y <= 9; ++y) {
    for (std::uint64_t x = 0; x < 10; ++x) raster.set_pixel(x, y, PixelColor{10, 20, 30, 0});
  }
  const pictaro::Result<SvgDocument> doc = trace_image(std::move(raster), colour(4));
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->shapes.size(), 1u);
  EXPECT_EQ(doc->shapes[0].fill, (PixelColor{10, 20, 30, 197}));
}

// Worked through by hand: phase 1 leaves the corner, three single white pixels, the black dot
// and a white L of four. The dot is layered onto the white cluster above it (two neighbours at
// distance 765, so not enclosed); that cluster, three white pixels and the dot, then sits at
// distance 192 from the white L and is layered too. The white root covers the 3 x 3 square;
// the layer covers the top-left 2 x 2 (white: its own fill never counted the dot); the dot is
// too small for a spline and keeps an empty path.
TEST(ColorTraceTest, DotInThreeByThreeDocument) {
  const ColorRaster raster =
      raster_from({"www", "wbw", "www"},
                  {{'w', pictaro::trace::testing::WHITE}, {'b', pictaro::trace::testing::BLACK}});
  const pictaro::Result<SvgDocument> doc = trace_image(raster, colour(0));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc), svg_head(3, 3) + exact_path(SQUARE_OF_3, "#FFFFFF", 0, 0) +
                                   exact_path(SQUARE_OF_2, "#FFFFFF", 0, 0) +
                                   exact_path("", "#000000", 0, 0) + "</svg>\n");
}

// Worked through by hand: the transparent border needs a key and red is taken, so it is keyed
// green; the red 2 x 2 square is an island of its own, settles as a root and is the only shape.
TEST(ColorTraceTest, KeyedSquareDocument) {
  const ColorRaster raster = raster_from({"...", ".rr", ".rr"}, {{'.', CLEAR}, {'r', RED}});
  const pictaro::Result<SvgDocument> doc = trace_image(raster, colour(0));
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(to_svg_text(*doc),
            svg_head(3, 3) + exact_path(SQUARE_OF_2, "#FF0000", 1, 1) + "</svg>\n");
}

// Found by fuzzing: with diagonal joining and a transparency key, a layer can reach the output
// holding none of the pixels its own fill stands for. It is painted with the colour of the
// pixels it covers instead of failing on an empty mean.
TEST(ColorTraceTest, LayerWithoutOwnPixelsIsPaintedWithTheColourItCovers) {
  TraceSettings settings = colour(1);
  settings.color_bits = 4;
  settings.layer_contrast = 0;
  settings.segment_length = 6.0;
  settings.max_iterations = 16;
  const ColorRaster raster = raster_from({"aabcaaccca", "cccbcbcabc", "abcacabcab", "cabaaaaaaa",
                                          "aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa", "aaaaaaaaaa"},
                                         {{'a', PixelColor{0, 0, 3, 236}},
                                          {'b', PixelColor{236, 4, 0, 64}},
                                          {'c', PixelColor{96, 0, 0, 0}}});
  const auto document = trace_image(raster, settings);
  ASSERT_TRUE(document.has_value()) << document.error();
  ASSERT_FALSE(document->shapes.empty());
  // Every fill is a mean of the picture's colours (or of the key's), so within their range.
  for (const SvgShape& shape : document->shapes) {
    EXPECT_LE(shape.fill.g, 4) << "a fill that is no mean of the picture's pixels";
    EXPECT_LE(shape.fill.b, 3) << "a fill that is no mean of the picture's pixels";
  }
}

TEST(ColorTraceTest, OpaquePictureStartsWithTheWholeRootAndEndsWithTheFirstLayer) {
  std::mt19937 rng(17);
  const ColorRaster picture = pictaro::trace::testing::random_picture(rng, 30, 20, 6, 12);
  const pictaro::Result<SvgDocument> doc = trace_image(picture, colour(2));
  ASSERT_TRUE(doc.has_value());
  ASSERT_GT(doc->shapes.size(), 2u);
  // The root's outline is the picture's frame: it starts at the top-left corner.
  ASSERT_FALSE(doc->shapes.front().outline.empty());
  EXPECT_EQ(doc->shapes.front().outline.front().front(), (pictaro::trace::PlanePoint{0.0, 0.0}));
  EXPECT_EQ(doc->width, 30u);
  EXPECT_EQ(doc->height, 20u);
}

// With the photograph settings no turn of the pixel outline counts as a corner, yet the
// picture's own corners must stay sharp in every mode: a rounded one leaves a triangle of the
// page showing at the picture's corner.
TEST(ColorTraceTest, OutlinesKeepThePicturesCorners) {
  struct Case {
    std::uint64_t width;
    std::uint64_t height;
    bool monochrome;
  };
  for (const Case c : {Case{64, 48, false}, Case{200, 120, false}, Case{31, 97, false},
                       Case{64, 48, true}, Case{150, 150, true}}) {
    TraceSettings settings = colour(4);
    settings.monochrome = c.monochrome;
    settings.layer_contrast = 48;
    settings.corner_angle = 180;
    const pictaro::Result<SvgDocument> doc =
        trace_image(raster_of(c.width, c.height, PixelColor{0, 0, 0, 255}), settings);
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->shapes.size(), 1u);
    const BezierSpline& frame = doc->shapes.front().outline.at(0);
    const double w = static_cast<double>(c.width), h = static_cast<double>(c.height);
    for (const PlanePoint corner :
         {PlanePoint{0, 0}, PlanePoint{w, 0}, PlanePoint{w, h}, PlanePoint{0, h}}) {
      bool kept = false;
      for (std::size_t k = 0; k < frame.size(); k += 3) kept = kept || frame[k] == corner;
      EXPECT_TRUE(kept) << c.width << " x " << c.height << (c.monochrome ? " black-and-white" : "")
                        << ": no segment ends at (" << corner.x << ", " << corner.y << ")";
    }
  }
}

}  // namespace
}  // namespace pictaro::trace

namespace pictaro::trace {
namespace {

// Random masks: blobs of on pixels, sometimes one piece, often several, some with holes. Cut
// to the bounds of their on pixels, as a cluster's mask always is.
pictaro::trace::BitImage random_mask(std::mt19937& rng) {
  std::uniform_int_distribution<std::uint64_t> side(1, 24);
  const std::uint64_t w = side(rng);
  const std::uint64_t h = side(rng);
  pictaro::trace::BitImage mask(w, h);
  std::uniform_int_distribution<int> blobs(1, 4);
  const int count = blobs(rng);
  for (int b = 0; b < count; ++b) {
    std::uniform_int_distribution<std::uint64_t> px(0, w - 1);
    std::uniform_int_distribution<std::uint64_t> py(0, h - 1);
    const std::uint64_t x0 = px(rng);
    const std::uint64_t y0 = py(rng);
    const std::uint64_t x1 = std::min(w, x0 + 1 + px(rng));
    const std::uint64_t y1 = std::min(h, y0 + 1 + py(rng));
    for (std::uint64_t y = y0; y < y1; ++y) {
      for (std::uint64_t x = x0; x < x1; ++x) mask.set_bit(x, y, true);
    }
  }
  std::uniform_int_distribution<int> percent(0, 99);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (percent(rng) < 3) mask.set_bit(x, y, !mask.bit_at(x, y));
    }
  }
  pictaro::trace::PixelRect box;
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      if (mask.bit_at(x, y))
        box.add_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
  }
  pictaro::trace::BitImage tight(static_cast<std::uint64_t>(box.right - box.left),
                                 static_cast<std::uint64_t>(box.bottom - box.top));
  for (std::uint64_t y = 0; y < tight.height(); ++y) {
    for (std::uint64_t x = 0; x < tight.width(); ++x) {
      tight.set_bit(x, y,
                    mask.bit_at(x + static_cast<std::uint64_t>(box.left),
                                y + static_cast<std::uint64_t>(box.top)));
    }
  }
  return tight;
}

TEST(ClusterOutlineTest, SinglePieceTestAgreesWithExtraction) {
  std::mt19937 rng(41);
  int single = 0;
  for (int round = 0; round < 400; ++round) {
    const pictaro::trace::BitImage mask = random_mask(rng);
    if (mask.none()) continue;
    const bool expected = pictaro::trace::scan_clusters(mask).size() == 1;
    EXPECT_EQ(pictaro::trace::is_single_piece(mask), expected) << "round " << round;
    single += expected ? 1 : 0;
  }
  EXPECT_GT(single, 40);
  EXPECT_LT(single, 360);
  EXPECT_FALSE(pictaro::trace::is_single_piece(pictaro::trace::BitImage(5, 3)));
}

TEST(ClusterOutlineTest, SameOutlineAsCuttingIntoPieces) {
  std::mt19937 rng(43);
  pictaro::trace::OutlineSettings settings;
  settings.corner_angle = (60.0 / 180.0) * 3.141592653589793;
  settings.splice_angle = (45.0 / 180.0) * 3.141592653589793;
  for (int round = 0; round < 200; ++round) {
    const pictaro::trace::BitImage mask = random_mask(rng);
    if (mask.none()) continue;
    const pictaro::trace::GridPoint origin{round % 7, round % 5};
    // Half the rounds in a picture that ends where the mask does, whose corners the outlines
    // must keep wherever they reach them.
    settings.frame = round % 2 == 0 ? pictaro::trace::PixelRect{}
                                    : pictaro::trace::PixelRect{
                                          0, 0, origin.x + static_cast<std::int32_t>(mask.width()),
                                          origin.y + static_cast<std::int32_t>(mask.height())};
    const auto expected = pictaro::trace::outline_pieces(mask, origin, settings);
    const auto got = outline_color_cluster(mask, origin, settings);
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, *expected) << "round " << round;
  }
}

}  // namespace
}  // namespace pictaro::trace
