#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "trace/pixels/quantize.h"
#include "trace/trace_image.h"

namespace pictaro::trace {
namespace {

std::uint32_t rgb_of(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

std::set<std::uint32_t> colours_of(const ColorRaster& raster) {
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < raster.bytes.size(); i += 4) {
    if (raster.bytes[i + 3] != 0) seen.insert(rgb_of(raster.bytes.data() + i));
  }
  return seen;
}

// The picture in at most `count` colours, and the palette the reduction chose.
std::vector<PixelColor> reduce(ColorRaster& raster, std::uint32_t count) {
  const ReducedColors reduced = quantize_colors(raster, count);
  raster = paint_reduced(reduced, raster);
  return reduced.palette;
}

// Noise from a fixed linear congruential sequence, so every run sees the same picture.
ColorRaster noise(std::uint64_t width, std::uint64_t height, std::uint32_t seed) {
  ColorRaster raster{width, height,
                     pictaro::imaging::PixelVector<std::uint8_t>(width * height * 4, 255)};
  std::uint32_t state = seed;
  for (std::size_t i = 0; i < raster.bytes.size(); ++i) {
    if (i % 4 == 3) continue;
    state = state * 1664525u + 1013904223u;
    raster.bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return raster;
}

// A horizontal sweep from dark blue to light orange, every column its own colour.
ColorRaster gradient(std::uint64_t width, std::uint64_t height) {
  ColorRaster raster{width, height,
                     pictaro::imaging::PixelVector<std::uint8_t>(width * height * 4, 255)};
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const auto t = static_cast<std::uint8_t>(x * 255 / (width - 1));
      raster.set_pixel(x, y,
                       PixelColor{t, static_cast<std::uint8_t>(40 + t / 2),
                                  static_cast<std::uint8_t>(200 - t / 2), 255});
    }
  }
  return raster;
}

// Pictures made of exactly `present` colours, asked for `count` colours: when count is at least
// present every colour comes back byte for byte, wherever it lies.
class ExactColours : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ExactColours, AreKeptByteForByte) {
  const auto [present, count] = GetParam();
  const std::vector<PixelColor> palette = {
      {250, 250, 250, 255}, {10, 10, 10, 255},  {200, 30, 40, 255}, {201, 30, 40, 255},
      {30, 180, 60, 255},   {20, 40, 200, 255}, {255, 255, 0, 255}};
  ColorRaster raster{23, 17, pictaro::imaging::PixelVector<std::uint8_t>(23 * 17 * 4)};
  for (std::uint64_t y = 0; y < raster.height; ++y) {
    for (std::uint64_t x = 0; x < raster.width; ++x) {
      raster.set_pixel(x, y,
                       palette[(x * 7 + y * 3 + x * y) % static_cast<std::uint64_t>(present)]);
    }
  }
  const ColorRaster before = raster;
  const std::vector<PixelColor> used = reduce(raster, static_cast<std::uint32_t>(count));
  EXPECT_EQ(raster.bytes, before.bytes);
  EXPECT_EQ(used.size(), static_cast<std::size_t>(present));
}

INSTANTIATE_TEST_SUITE_P(Table, ExactColours,
                         ::testing::Values(std::make_tuple(2, 2), std::make_tuple(4, 4),
                                           std::make_tuple(7, 7), std::make_tuple(7, 64),
                                           std::make_tuple(1, 2)));

TEST(Quantize, NoMoreColoursThanAskedAndEveryPixelOnThePalette) {
  for (const std::uint32_t count : {2u, 5u, 16u, 64u}) {
    ColorRaster raster = noise(61, 47, 7);
    const std::vector<PixelColor> palette = reduce(raster, count);
    EXPECT_LE(palette.size(), count);
    EXPECT_GE(palette.size(), 2u);
    std::set<std::uint32_t> on_palette;
    for (const PixelColor& c : palette) on_palette.insert(rgb_of(&c.r));
    for (const std::uint32_t c : colours_of(raster)) {
      EXPECT_TRUE(on_palette.contains(c)) << count << " " << c;
    }
  }
}

TEST(Quantize, SamePixelsGiveTheSameResult) {
  // Larger than the k-means sample, so the sampling stride takes part too.
  ColorRaster first = noise(700, 600, 11);
  ColorRaster second = noise(700, 600, 11);
  ASSERT_GT(first.width * first.height, QUANTIZE_SAMPLE_PIXELS);
  const auto palette_first = reduce(first, 12);
  const auto palette_second = reduce(second, 12);
  EXPECT_EQ(palette_first, palette_second);
  EXPECT_EQ(first.bytes, second.bytes);
}

// Two grainy fields, reddish on the left and bluish on the right, with colours as many and as
// spread as a photograph's: each field goes wholly to a colour of its own, near its own mean.
TEST(Quantize, PhotographicGrainSplitsByField) {
  constexpr std::uint64_t width = 400;
  constexpr std::uint64_t height = 300;
  ColorRaster raster = noise(width, height, 19);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      std::uint8_t* p = raster.bytes.data() + (y * width + x) * 4;
      const bool left = x < width / 2;
      p[0] = static_cast<std::uint8_t>((left ? 150 : 20) + p[0] % 80);
      p[1] = static_cast<std::uint8_t>(60 + p[1] % 80);
      p[2] = static_cast<std::uint8_t>((left ? 20 : 150) + p[2] % 80);
    }
  }
  ASSERT_GT(colours_of(raster).size(), 50000u);
  const std::vector<PixelColor> palette = reduce(raster, 2);
  ASSERT_EQ(palette.size(), 2u);
  const PixelColor left = raster.pixel(0, 0);
  const PixelColor right = raster.pixel(width - 1, 0);
  EXPECT_NE(left, right);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      ASSERT_EQ(raster.pixel(x, y), x < width / 2 ? left : right) << x << "," << y;
    }
  }
  // Each field's mean is about (189, 99, 59) or (59, 99, 189).
  EXPECT_NEAR(left.r, 189, 3);
  EXPECT_NEAR(left.b, 59, 3);
  EXPECT_NEAR(right.r, 59, 3);
  EXPECT_NEAR(right.b, 189, 3);
  EXPECT_NEAR(left.g, 99, 3);
}

TEST(Quantize, AlphaStaysAndTransparentPixelsAreUntouched) {
  ColorRaster raster = noise(40, 30, 3);
  for (std::uint64_t i = 0; i < raster.width * raster.height; ++i) {
    raster.bytes[i * 4 + 3] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 128 : 255);
  }
  const ColorRaster before = raster;
  reduce(raster, 4);
  EXPECT_LE(colours_of(raster).size(), 4u);
  for (std::uint64_t i = 0; i < raster.width * raster.height; ++i) {
    EXPECT_EQ(raster.bytes[i * 4 + 3], before.bytes[i * 4 + 3]) << i;
    if (before.bytes[i * 4 + 3] == 0) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(raster.bytes[i * 4 + c], before.bytes[i * 4 + c]);
    }
  }
}

TEST(Quantize, AFullyTransparentPictureIsLeftAlone) {
  ColorRaster raster = noise(9, 9, 5);
  for (std::size_t i = 3; i < raster.bytes.size(); i += 4) raster.bytes[i] = 0;
  const ColorRaster before = raster;
  EXPECT_TRUE(reduce(raster, 8).empty());
  EXPECT_EQ(raster.bytes, before.bytes);
}

// Anti-aliased edge pixels between two flat colours snap to one of them.
TEST(Quantize, EdgePixelsSnapToASide) {
  ColorRaster raster{32, 8, pictaro::imaging::PixelVector<std::uint8_t>(32 * 8 * 4, 255)};
  for (std::uint64_t y = 0; y < raster.height; ++y) {
    for (std::uint64_t x = 0; x < raster.width; ++x) {
      // Dark red on the left, white on the right, a soft step of three columns between.
      const std::uint8_t mix = x < 15 ? 0 : x > 17 ? 255 : static_cast<std::uint8_t>((x - 14) * 64);
      raster.set_pixel(x, y,
                       PixelColor{static_cast<std::uint8_t>(160 + mix * 95 / 255), mix, mix, 255});
    }
  }
  reduce(raster, 2);
  const std::uint32_t left = rgb_of(raster.bytes.data());
  const std::uint32_t right = rgb_of(raster.bytes.data() + 31 * 4);
  EXPECT_NE(left, right);
  EXPECT_EQ(colours_of(raster), (std::set<std::uint32_t>{left, right}));
  // The flat sides keep their own colour: the rim pixels do not pull it away.
  EXPECT_EQ(left, 0xA00000u);
  EXPECT_EQ(right, 0xFFFFFFu);
}

// Rows of letters, one colour each ('.' fully transparent), before and after.
struct LoneCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

ColorRaster letters(const std::vector<std::string>& rows) {
  ColorRaster raster{rows[0].size(), rows.size(),
                     pictaro::imaging::PixelVector<std::uint8_t>(rows[0].size() * rows.size() * 4)};
  for (std::uint64_t y = 0; y < raster.height; ++y) {
    for (std::uint64_t x = 0; x < raster.width; ++x) {
      const auto c = static_cast<std::uint8_t>(rows[y][x]);
      raster.set_pixel(x, y, rows[y][x] == '.' ? PixelColor{9, 9, 9, 0} : PixelColor{c, c, c, 255});
    }
  }
  return raster;
}

TEST(AbsorbLonePixels, OnlyPixelsWithoutASideNeighbourOfTheirColourChange) {
  const LoneCase cases[] = {
      {"lone_in_a_field", {"aaa", "aba", "aaa"}, {"aaa", "aaa", "aaa"}},
      {"line_stays", {"aaaa", "bbbb", "aaaa"}, {"aaaa", "bbbb", "aaaa"}},
      {"diagonal_neighbours_do_not_keep_it", {"baa", "aba", "aab"}, {"aaa", "aaa", "aaa"}},
      {"majority_of_eight", {"ccc", "cbd", "ddd"}, {"ccc", "ccd", "ddd"}},
      {"transparent_neither_changes_nor_votes", {"..a", ".ba", "..a"}, {"..a", ".aa", "..a"}},
      {"two_pixels_keep_each_other", {"aaaa", "abba", "aaaa"}, {"aaaa", "abba", "aaaa"}},
  };
  for (const LoneCase& c : cases) {
    const ColorRaster before = letters(c.before);
    // Every distinct colour its own entry, so the reduction gives the picture back exactly.
    ReducedColors reduced = quantize_colors(before, 64);
    absorb_lone_pixels(reduced);
    EXPECT_EQ(paint_reduced(reduced, before).bytes, letters(c.after).bytes) << c.name;
  }
}

// 'a' and 'b' differ by one level, so which of them a pixel is says nothing; 'A' and 'z' are a
// real edge.
TEST(SettleBorders, UndecidedPixelsJoinTheirNeighboursAndRealEdgesStay) {
  const LoneCase cases[] = {
      {"tooth_of_a_near_colour_joins",
       {"aaaaa", "aaaaa", "aabaa", "bbbbb", "bbbbb"},
       {"aaaaa", "aaaaa", "aaaaa", "bbbbb", "bbbbb"}},
      {"spike_of_a_near_colour_withdraws",
       {"aaaaa", "aabaa", "aabaa", "bbbbb", "bbbbb"},
       {"aaaaa", "aaaaa", "aaaaa", "bbbbb", "bbbbb"}},
      {"diagonal_of_near_colours_keeps_its_steps",
       {"aaaaaa", "aaabbb", "abbbbb", "bbbbbb"},
       {"aaaaaa", "aaabbb", "abbbbb", "bbbbbb"}},
      {"tooth_of_a_far_colour_stays",
       {"AAAAA", "AAAAA", "AAzAA", "zzzzz", "zzzzz"},
       {"AAAAA", "AAAAA", "AAzAA", "zzzzz", "zzzzz"}},
      {"thin_line_of_a_far_colour_stays", {"AAAAA", "zzzzz", "AAAAA"}, {"AAAAA", "zzzzz", "AAAAA"}},
      {"straight_border_does_not_wear_away",
       {"aaaaa", "aaaaa", "bbbbb", "bbbbb"},
       {"aaaaa", "aaaaa", "bbbbb", "bbbbb"}},
      {"transparent_pixels_stay", {"aaaa", "a..b", "bbbb"}, {"aaaa", "a..b", "bbbb"}},
  };
  for (const LoneCase& c : cases) {
    const ColorRaster before = letters(c.before);
    ReducedColors reduced = quantize_colors(before, 64);
    settle_borders(reduced, before);
    EXPECT_EQ(paint_reduced(reduced, before).bytes, letters(c.after).bytes) << c.name;
  }
}

// The rule of settle_borders read the plain way: every pass weighs every pixel inside the frame
// against a copy of the entries as the pass found them. The real one reads only where the last
// pass changed something; on noise, where many pixels change in every pass, the two must agree.
std::vector<std::uint8_t> settled_plainly(ReducedColors reduced, const ColorRaster& picture) {
  const std::uint64_t w = reduced.width;
  const std::uint64_t h = reduced.height;
  for (int pass = 0; pass < BORDER_PASSES; ++pass) {
    const std::vector<std::uint8_t> before = reduced.entries;
    for (std::uint64_t y = 1; y + 1 < h; ++y) {
      for (std::uint64_t x = 1; x + 1 < w; ++x) {
        const std::uint8_t own = before[y * w + x];
        if (own == NO_PALETTE_ENTRY) continue;
        const std::uint64_t at = y * w + x;
        std::vector<std::uint8_t> around;
        for (const std::uint64_t n :
             {at - w - 1, at - w, at - w + 1, at - 1, at + 1, at + w - 1, at + w, at + w + 1}) {
          around.push_back(before[n]);
        }
        const PixelColor colour = picture.pixel(x, y);
        const auto cost = [&](std::uint8_t k) {
          const PixelColor c = reduced.palette[k];
          const auto others = static_cast<std::uint64_t>(
              std::count_if(around.begin(), around.end(), [&](std::uint8_t a) { return a != k; }));
          const auto d = [](int a, int b) { return static_cast<std::uint64_t>((a - b) * (a - b)); };
          return d(colour.r, c.r) + d(colour.g, c.g) + d(colour.b, c.b) + BORDER_PENALTY * others;
        };
        std::uint8_t best = own;
        for (const std::uint8_t k : around) {
          if (k != NO_PALETTE_ENTRY && cost(k) < cost(best)) best = k;
        }
        reduced.entries[y * w + x] = best;
      }
    }
  }
  return reduced.entries;
}

TEST(SettleBorders, ReadingOnlyNearChangesGivesThePlainResult) {
  for (const std::uint32_t seed : {3u, 11u}) {
    ColorRaster picture = noise(61, 47, seed);
    for (std::size_t i = 0; i < picture.bytes.size(); i += 4 * 37) picture.bytes[i + 3] = 0;
    for (const std::uint32_t count : {3u, 8u, 24u}) {
      ReducedColors reduced = quantize_colors(picture, count);
      const std::vector<std::uint8_t> expected = settled_plainly(reduced, picture);
      const std::vector<std::uint8_t> quantized = reduced.entries;
      settle_borders(reduced, picture);
      EXPECT_NE(reduced.entries, quantized) << "seed " << seed << ", " << count << " colours";
      EXPECT_EQ(reduced.entries, expected) << "seed " << seed << ", " << count << " colours";
    }
  }
}

// A smooth gradient reduced to 8 colours is traced as at least 8 bands, not one field.
TEST(TraceWithColourCount, GradientKeepsItsBands) {
  TraceSettings settings;
  settings.colors = 8;
  settings.speckle_size = 4;
  Result<SvgDocument> plain = trace_image(gradient(256, 24), TraceSettings{});
  Result<SvgDocument> banded = trace_image(gradient(256, 24), settings);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(banded) << banded.error();
  const auto fills = [](const SvgDocument& document) {
    std::set<std::uint32_t> seen;
    for (const SvgShape& shape : document.shapes) seen.insert(rgb_of(&shape.fill.r));
    return seen.size();
  };
  EXPECT_GE(fills(*banded), 8u);
  EXPECT_LE(fills(*banded), 8u);
  // Without a colour count the soft steps chain into far fewer fills.
  EXPECT_LT(fills(*plain), 8u);
}

}  // namespace
}  // namespace pictaro::trace
