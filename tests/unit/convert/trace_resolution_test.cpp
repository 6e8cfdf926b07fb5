/*
 * Checks how a trace chooses its working size. Automatic resolution must match a full-size trace
 * where it has nothing to gain, and must beat it on a soft picture. Under path or byte bounds it
 * must stay within them by tracing smaller, while full always traces at the picture's own size.
 * Test pictures are made in code (soft discs enlarged with Lanczos, flat rectangles, random cells)
 * and traced with the svg defaults in a given colour mode. Likeness is judged by drawing documents
 * back to pixels and taking their PSNR against a reference; a last test checks that drawing
 * against a hand-built document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/document_bounds.h"
#include "convert/trace_likeness.h"
#include "convert/trace_resolution.h"
#include "convert/vector_export.h"
#include "imaging/resample.h"
#include "test_folder.h"

namespace pictaro::convert {
namespace {

// Builds tracer settings from the front end's svg defaults with only the colour mode changed. If
// validation fails, checked records it and the default ConvertSettings are turned into tracer
// settings instead.
pictaro::trace::TraceSettings settings_for(const char* color_mode) {
  ConvertOptions options = testing::options_for("svg");
  options.color_mode = color_mode;
  return build_trace_settings(testing::checked(options));
}

// A soft picture: a gradient with soft-edged discs of moderate contrast, drawn small and
// enlarged with Lanczos the way a photograph looks when its detail is coarser than its pixels.
// Enlarged, neighbouring pixels across the discs' edges differ by less than the colour
// tolerance, which is what lets clustering run across them.
Image smooth_picture(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t SMALL_W = 160;
  constexpr std::uint32_t SMALL_H = 120;
  // Drawn at 160 x 120 and only then resized, so every output size carries the same coarse detail.
  Image small(SMALL_W, SMALL_H, ChannelLayout::rgb, SampleType::u8);
  const struct {
    double x, y, radius;
    int r, g, b;
  } discs[] = {{40, 40, 18, 170, 140, 60},
               {110, 60, 25, 60, 100, 170},
               {70, 95, 14, 160, 70, 80},
               {130, 100, 10, 120, 160, 90},
               {20, 100, 12, 90, 60, 130}};
  for (std::uint32_t y = 0; y < SMALL_H; ++y) {
    auto row = small.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < SMALL_W; ++x) {
      // The background gradient gains 0.3 red and 0.2 green per row and 0.2 blue per column; at
      // the last pixel, (159, 119), it is about (115.7, 123.8, 121.8).
      double rgb[3] = {80.0 + y * 0.3, 100.0 + y * 0.2, 90.0 + x * 0.2};
      for (const auto& disc : discs) {
        // Discs are blended in array order, so where two overlap the later one covers the earlier.
        const double distance = std::hypot(x - disc.x, y - disc.y);
        // Two pixels of soft edge around each disc.
        const double weight = std::clamp((disc.radius - distance) / 2.0 + 0.5, 0.0, 1.0);
        // For a disc of radius 18 the weight is 1 at distance 17 or less, 0.5 at 18 and 0 from 19
        // on.
        const int colour[3] = {disc.r, disc.g, disc.b};
        for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1 - weight) + colour[c] * weight;
      }
      // Each channel blends values between 60 and 170, so the truncating cast cannot leave the
      // byte range.
      for (int c = 0; c < 3; ++c)
        row[3 * x + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(rgb[c]);
    }
  }
  // The aspect ratio is not kept: 300 x 1024 stretches the 160 x 120 drawing into a tall picture.
  return imaging::resize_lanczos3(small, width, height);
}

// Flat artwork: a few one-colour rectangles with hard edges.
Image flat_picture(std::uint32_t width, std::uint32_t height) {
  Image image(width, height, ChannelLayout::rgb, SampleType::u8);
  for (std::uint32_t y = 0; y < height; ++y) {
    auto row = image.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      // For 1500 x 1100, the left part is x < 500 and the band is 275 < y < 550. That gives four
      // colours: (200, 180, 40) in the left band, (200, 60, 220) elsewhere on the left, (20, 180,
      // 220) in the right band and (20, 60, 220) elsewhere.
      const bool left = x < width / 3;
      const bool band = y > height / 4 && y < height / 2;
      row[3 * x] = left ? 200 : 20;
      row[3 * x + 1] = band ? 180 : 60;
      row[3 * x + 2] = left && band ? 40 : 220;
    }
  }
  return image;
}

// Returns an empty string after recording a failed trace, so the caller's comparisons still run
// and report.
std::string trace_text(const Image& picture, const char* color_mode, TraceResolution resolution) {
  auto traced = trace_at_resolution(picture, settings_for(color_mode), resolution);
  EXPECT_TRUE(traced.has_value()) << traced.error();
  return traced ? pictaro::trace::to_svg_text(traced->document) : std::string();
}

// Where auto has nothing to choose, it is the full-size trace byte for byte.
struct SameAsFullCase {
  const char* name;
  // Makes the picture from a width and a height; smooth_picture and flat_picture fit.
  Image (*make)(std::uint32_t, std::uint32_t);
  std::uint32_t width;
  std::uint32_t height;
  const char* color_mode;
};

class AutoEqualsFull : public ::testing::TestWithParam<SameAsFullCase> {};

// The automatic text must equal the full one byte for byte. With no viewBox, it was traced at the
// picture's own size.
TEST_P(AutoEqualsFull, ByteForByte) {
  const SameAsFullCase& c = GetParam();
  const Image picture = c.make(c.width, c.height);
  const std::string automatic = trace_text(picture, c.color_mode, TraceResolution::automatic);
  EXPECT_EQ(automatic, trace_text(picture, c.color_mode, TraceResolution::full));
  EXPECT_EQ(automatic.find("viewBox"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutoEqualsFull,
    ::testing::Values(SameAsFullCase{"soft_at_the_limit", smooth_picture, 1024, 768, "color"},
                      SameAsFullCase{"soft_tall_at_the_limit", smooth_picture, 300, 1024, "color"},
                      SameAsFullCase{"soft_black_and_white", smooth_picture, 1280, 960, "binary"},
                      SameAsFullCase{"flat_artwork", flat_picture, 1500, 1100, "color"}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure auto exists for: traced whole, a soft picture collapses into a few fields; auto
// keeps its shapes and still answers at the picture's own size.
TEST(AutoResolution, SoftPictureKeepsItsLikenessAndItsSize) {
  // The soft picture at 1280 x 960 is the size at which auto is expected to trace smaller.
  const Image picture = smooth_picture(1280, 960);
  const RgbPixels reference = likeness_reference(picture, 1280);
  auto automatic = trace_at_resolution(picture, settings_for("color"), TraceResolution::automatic);
  auto full = trace_at_resolution(picture, settings_for("color"), TraceResolution::full);
  ASSERT_TRUE(automatic.has_value()) << automatic.error();
  ASSERT_TRUE(full.has_value()) << full.error();

  const pictaro::trace::SvgDocument& document = automatic->document;
  // The document keeps the picture's own width and height; view_width and view_height hold the
  // smaller size it was traced at.
  EXPECT_EQ(document.width, 1280u);
  EXPECT_EQ(document.height, 960u);
  ASSERT_LT(document.view_width, 1280u);
  // The working height is the width times 3/4, rounded to nearest: a view width of 853 gives (2559
  // + 2) / 4 = 640, as 639.75 rounds up.
  EXPECT_EQ(document.view_height, (document.view_width * 3 + 2) / 4);
  // The text must carry both sizes: the picture's width and height, and a viewBox of the working
  // size, so the smaller trace is drawn at full size.
  const std::string head = "width=\"1280\" height=\"960\" viewBox=\"0 0 " +
                           std::to_string(document.view_width) + " " +
                           std::to_string(document.view_height) + "\">";
  EXPECT_NE(pictaro::trace::to_svg_text(document).find(head), std::string::npos);
  // Auto records each working size it tried, with its score; the failure messages below print
  // them.
  EXPECT_FALSE(automatic->trials.empty());

  // Both documents are drawn at the picture's size, whatever size they were traced at, so their
  // PSNR against one reference can be compared.
  const Result<RgbPixels> auto_drawn = render_document(document, 1280, 960);
  const Result<RgbPixels> full_drawn = render_document(full->document, 1280, 960);
  ASSERT_TRUE(auto_drawn.has_value()) << auto_drawn.error();
  ASSERT_TRUE(full_drawn.has_value()) << full_drawn.error();
  const double auto_psnr = psnr(*auto_drawn, reference);
  const double full_psnr = psnr(*full_drawn, reference);
  std::string tried;
  for (const auto& trial : automatic->trials)
    tried += " " + std::to_string(trial.width) + ":" + std::to_string(trial.psnr);
  // Auto must reach 25 dB and beat the full trace by more than 3 dB; the messages list each tried
  // width with its PSNR.
  EXPECT_GT(auto_psnr, 25.0) << "tried" << tried;
  EXPECT_GT(auto_psnr, full_psnr + 3.0) << "full " << full_psnr << ", tried" << tried;
}

// Sharp-edged cells of random colours: flat artwork to the soft-step test, but with as many
// shapes as cells. Cells of one pixel give noise.
Image cells_picture(std::uint32_t width, std::uint32_t height, std::uint32_t cell) {
  Image image(width, height, ChannelLayout::rgb, SampleType::u8);
  std::uint32_t state = 12345;
  // A linear congruential step with a fixed seed, so the picture is the same on every run. The
  // cast keeps bits 23 to 30 of the state.
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state >> 23);
  };
  // Columns and rows round up, so a partial cell at the right or bottom edge gets its own colour.
  // For example, 1100 x 500 in cells of 10 gives 110 x 50 cells. The cell size must be nonzero, as
  // it divides.
  const std::uint32_t columns = (width + cell - 1) / cell;
  std::vector<std::uint8_t> colours(std::size_t{columns} * ((height + cell - 1) / cell) * 3);
  for (auto& c : colours) c = next();
  for (std::uint32_t y = 0; y < height; ++y) {
    auto row = image.row<std::uint8_t>(y);
    for (std::uint32_t x = 0; x < width; ++x) {
      // Three colour bytes per cell, stored row by row: pixel (25, 13) with cells of 10 reads cell
      // (2, 1), at (1 * columns + 2) * 3.
      const std::size_t at = (std::size_t{y / cell} * columns + x / cell) * 3;
      for (std::uint32_t c = 0; c < 3; ++c) row[3 * x + c] = colours[at + c];
    }
  }
  return image;
}

// Auto keeps a document within the bounds by tracing smaller; full does not; a picture whose
// own trace fits is traced exactly as full traces it.
struct BoundsCase {
  const char* name;
  // Takes no size; each case's picture is fixed by the factory functions further down.
  Image (*make)();
  DocumentBounds bounds;
  TraceResolution resolution;
  // Whether auto should trace at a smaller working size; the result's bounded flag must say the
  // same.
  bool expect_smaller;
};

class TraceBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(TraceBounds, KeepsWithinOrTracesExactly) {
  const BoundsCase& c = GetParam();
  const Image picture = c.make();
  auto traced = trace_at_resolution(picture, settings_for("color"), c.resolution, c.bounds);
  ASSERT_TRUE(traced.has_value()) << traced.error();
  const pictaro::trace::SvgDocument& document = traced->document;
  // Bounded or not, the document reports the picture's own size.
  EXPECT_EQ(document.width, picture.width());
  EXPECT_EQ(document.height, picture.height());
  EXPECT_EQ(traced->bounded, c.expect_smaller);
  // Full is never bounded, and a view_width of 0 means no working size was recorded. The cases
  // give full bounds that its exact trace exceeds.
  if (c.resolution == TraceResolution::full) {
    // Full keeps the exact trace, over the bounds or not; the case is built to be over them.
    EXPECT_FALSE(fits_bounds(document, c.bounds));
    EXPECT_EQ(document.view_width, 0u);
    return;
  }
  EXPECT_TRUE(fits_bounds(document, c.bounds)) << document.shapes.size() << " paths";
  if (c.expect_smaller) {
    EXPECT_GT(document.view_width, 0u);
    // Compares the longer sides of the working size and the picture.
    EXPECT_LT(std::max(document.view_width, document.view_height),
              std::max(picture.width(), picture.height()));
    // The larger sizes it left out were over the bounds; the one it kept was not.
    bool left_one_out = false;
    for (const WorkingSizeTrial& trial : traced->trials) {
      if (!trial.fits) left_one_out = true;
      // An estimated trial was not traced, so it has no path count to check. A traced trial that
      // failed must have too many paths, unless the bounds also measure text, in which case bytes
      // may be what ruled it out.
      if (!trial.fits && !trial.estimated) {
        EXPECT_TRUE(trial.paths > c.bounds.max_paths || c.bounds.text_size != nullptr);
      }
    }
    // At least one trial must have been ruled out, or auto had no reason to go smaller.
    EXPECT_TRUE(left_one_out);
  } else {
    // When the picture's own-size trace fits, auto must return the full trace unchanged.
    EXPECT_EQ(pictaro::trace::to_svg_text(document),
              trace_text(picture, "color", TraceResolution::full));
  }
}

// Bounds on the path count alone: bytes are unlimited and no text sizer is given.
DocumentBounds paths_at_most(std::uint64_t paths) {
  return DocumentBounds{paths, UINT64_MAX, nullptr};
}
// Bounds on bytes alone, measured with exact_text_size; the path count is unlimited.
DocumentBounds bytes_at_most(std::uint64_t bytes) {
  return DocumentBounds{UINT64_MAX, bytes, exact_text_size};
}
// 300 x 200 cells of one pixel: 60,000 cells of random colour, against limits of 400 paths or
// 60,000 bytes.
Image small_noise() { return cells_picture(300, 200, 1); }
// 110 x 50 = 5,500 sharp-edged cells, against a limit of 2,000 paths.
Image large_flat_cells() { return cells_picture(1100, 500, 10); }
Image small_flat() { return flat_picture(400, 300); }
Image large_flat() { return flat_picture(1500, 1100); }
Image soft_photo() { return smooth_picture(1280, 960); }

// Under auto, the noise, the many cells and the soft photo (limited to 30 paths) must be traced
// smaller. Full must leave the noise over its bounds, and both flat pictures must fit at their own
// size.
INSTANTIATE_TEST_SUITE_P(
    Table, TraceBounds,
    ::testing::Values(
        BoundsCase{"noise_auto", small_noise, paths_at_most(400), TraceResolution::automatic, true},
        BoundsCase{"noise_full", small_noise, paths_at_most(400), TraceResolution::full, false},
        BoundsCase{"noise_auto_bytes", small_noise, bytes_at_most(60'000),
                   TraceResolution::automatic, true},
        BoundsCase{"large_flat_cells_auto", large_flat_cells, paths_at_most(2000),
                   TraceResolution::automatic, true},
        BoundsCase{"soft_photo_auto", soft_photo, paths_at_most(30), TraceResolution::automatic,
                   true},
        BoundsCase{"small_flat_fits", small_flat, bytes_at_most(100'000),
                   TraceResolution::automatic, false},
        BoundsCase{"large_flat_fits", large_flat, paths_at_most(50'000), TraceResolution::automatic,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TraceBounds, OutcomeNote) {
  // The note names the working size and the default bounds it kept to.
  EXPECT_EQ(bounded_trace_note(1024, 576),
            "traced at 1024 \u00d7 576 to stay within 50,000 paths and 4\u00d7 the source's size");
  // An empty source still gets a byte limit, MIN_AUTO_BYTES; a 3,000,000-byte source gets four
  // times its size, 12,000,000.
  EXPECT_EQ(bounds_for_source(0, exact_text_size).max_bytes, MIN_AUTO_BYTES);
  EXPECT_EQ(bounds_for_source(3'000'000, exact_text_size).max_bytes, 12'000'000u);
}

TEST(TraceLikeness, RenderFollowsTheViewBoxAndTheFill) {
  pictaro::trace::SvgDocument document;
  document.width = 8;
  document.height = 8;
  // A 4 x 4 view drawn into an 8 x 8 render makes each view unit two pixels.
  document.view_width = 4;
  document.view_height = 4;
  // A 2 x 2 square at (1, 1) of the 4 x 4 view covers pixels 2 to 5 of the 8 x 8 render.
  document.shapes.push_back({{{{1, 1},
                               {2, 1},
                               {3, 1},
                               {3, 1},
                               {3, 2},
                               {3, 3},
                               {3, 3},
                               {2, 3},
                               {1, 3},
                               {1, 3},
                               {1, 2},
                               {1, 1},
                               {1, 1}}},
                             {10, 20, 30, 255}});
  const Result<RgbPixels> rendered = render_document(document, 8, 8);
  ASSERT_TRUE(rendered.has_value()) << rendered.error();
  const RgbPixels& drawn = *rendered;
  for (std::uint32_t y = 0; y < 8; ++y) {
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Inside, the opaque fill (10, 20, 30) must show; every other pixel is white, 255. Only red
      // and blue are checked.
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      const std::uint8_t* p = &drawn.samples[3 * (y * 8 + x)];
      EXPECT_EQ(p[0], inside ? 10 : 255) << x << "," << y;
      EXPECT_EQ(p[2], inside ? 30 : 255) << x << "," << y;
    }
  }
  // A picture compared with itself has no error, so its PSNR is infinite rather than some large
  // finite number.
  EXPECT_TRUE(std::isinf(psnr(drawn, drawn)));
}

}  // namespace
}  // namespace pictaro::convert
