#include <gtest/gtest.h>

#include "trace/prismkit/image/format.h"

namespace prismkit {
namespace {

TEST(BitImage, NewImageIsClearAndBitsAreRowMajor) {
  BitImage image(5, 3);
  EXPECT_EQ(image.valid_bits(), 15u);
  EXPECT_TRUE(image.none());
  image.set_bit(4, 1, true);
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
  EXPECT_EQ(inv.words().back() >> (81 - 64), 0u);
  EXPECT_TRUE(BitImage(9, 9).inverted().inverted().none());
}

}  // namespace
}  // namespace prismkit
