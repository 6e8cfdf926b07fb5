/*
 * Tests BitImage, a grid of bits stored in 64-bit words with pixel (x, y) at bit y * width + x.
 * Inverting flips only the valid bits and leaves the padding at the end of the last word clear.
 * The run helpers for_each_run, run_start, run_end and set_range are checked against single-bit
 * reads on random masks.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "random_mask.h"
#include "trace/pixels/bit_image.h"

namespace pictaro::trace {
namespace {

TEST(BitImage, NewImageIsClearAndBitsAreRowMajor) {
  BitImage image(5, 3);
  EXPECT_EQ(image.valid_bits(), 15u);
  EXPECT_TRUE(image.none());
  image.set_bit(4, 1, true);
  // For width 5, pixel (4, 1) is bit 1 * 5 + 4 = 9.
  EXPECT_TRUE(image.bit(1 * 5 + 4));
  EXPECT_TRUE(image.bit_at(4, 1));
  EXPECT_FALSE(image.bit_at(0, 2));
  image.set_bit(4, 1, false);
  EXPECT_TRUE(image.none());
}

TEST(BitImage, InvertedComplementsEveryPixelAndNothingElse) {
  // 9 x 9 = 81 bits spans two words, so the tail of the last word is checked too.
  BitImage image(9, 9);
  image.set_bit(3, 4, true);
  const BitImage inv = image.inverted();
  for (std::uint64_t y = 0; y < 9; ++y) {
    for (std::uint64_t x = 0; x < 9; ++x) {
      EXPECT_EQ(inv.bit_at(x, y), !(x == 3 && y == 4));
    }
  }
  // 81 bits fill word 0 and bits 0 to 16 of word 1. Shifting the last word right by 17 leaves only
  // its padding, which must still be zero.
  EXPECT_EQ(inv.words().back() >> (81 - 64), 0u);
  EXPECT_TRUE(BitImage(9, 9).inverted().inverted().none());
}

// The word-at-a-time run helpers against plain bit reads, on random rows that start and end
// anywhere inside a word.
TEST(BitImage, RunHelpersAgreeWithSingleBits) {
  testing::TestRandom random(99);
  for (int round = 0; round < 200; ++round) {
    // Widths from 1 to 150 put the middle row's start and end at every offset inside a word and
    // across word boundaries.
    const std::uint64_t w = 1 + random.next() % 150;
    const std::uint32_t density = random.next() % 100;
    const BitImage image = testing::random_mask(random, w, 3, density);
    // The middle of three rows starts at bit w. Rows above and below hold random bits, so the
    // helpers must stop at the row's limits.
    const std::uint64_t from = w;  // the middle row
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    // Runs are reported as half-open [s, e) column offsets relative to the row start. For the row
    // ".##." this gives (1, 3).
    image.for_each_run(from, w, [&](std::uint64_t s, std::uint64_t e) { runs.push_back({s, e}); });
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (std::uint64_t x = 0; x < w; ++x) {
      if (!image.bit(from + x)) continue;
      std::uint64_t e = x;
      while (e < w && image.bit(from + e)) ++e;
      // Setting x to the run's end lets the loop's ++x skip the off bit that ended it.
      expected.push_back({x, e});
      x = e;
    }
    ASSERT_EQ(runs, expected) << "round " << round;
    for (const auto& [s, e] : expected) {
      for (std::uint64_t x = s; x < e; ++x) {
        // run_start and run_end return absolute bit indices clamped to the given limits. In ".##."
        // every pixel of the run gives from + 1 and from + 3.
        ASSERT_EQ(image.run_start(from + x, from), from + s);
        ASSERT_EQ(image.run_end(from + x, from + w), from + e);
      }
    }
    BitImage ranged(w, 3);
    const std::uint64_t a = random.next() % (3 * w);
    // a lies in [0, 3w) and b in [a, 3w], so the range may be empty (a == b) or may span rows.
    // set_range must set exactly [a, b).
    const std::uint64_t b = a + random.next() % (3 * w - a + 1);
    ranged.set_range(a, b);
    for (std::uint64_t i = 0; i < 3 * w; ++i)
      ASSERT_EQ(ranged.bit(i), i >= a && i < b) << a << ".." << b;
  }
}

}  // namespace
}  // namespace pictaro::trace
