#include "imaging/pixel_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "imaging/image.h"

namespace pictaro::imaging {
namespace {

// Sizes on both sides of the large-buffer threshold and of the 2 MiB page, where a mapping
// trimmed to the wrong length would either fault at the far end or hand out a short buffer.
constexpr std::size_t MiB = std::size_t{1} << 20;
const std::size_t SIZES[] = {2,
                             detail::LARGE_BUFFER_BYTES - 1,
                             detail::LARGE_BUFFER_BYTES,
                             detail::LARGE_BUFFER_BYTES + 1,
                             6 * MiB - 1,
                             6 * MiB + 4097,
                             50 * MiB + 3};

TEST(PixelBuffer, EveryByteIsZeroAndWritableToTheEnd) {
  for (const std::size_t size : SIZES) {
    SCOPED_TRACE(size);
    PixelVector<std::uint8_t> buffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    buffer.front() = 1;
    buffer.back() = 2;
    EXPECT_EQ(buffer.front() + buffer.back(), 3);
  }
}

TEST(PixelBuffer, BuffersAliveTogetherDoNotOverlap) {
  // Two large buffers written with different values keep their own contents.
  PixelVector<std::uint16_t> first(5 * MiB, 0x1111);
  PixelVector<std::uint16_t> second(3 * MiB, 0x2222);
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint16_t v) { return v == 0x1111; }));
  EXPECT_TRUE(
      std::all_of(second.begin(), second.end(), [](std::uint16_t v) { return v == 0x2222; }));
  // Growing past the threshold moves the contents into a new mapping.
  PixelVector<float> grown(1000, 0.5f);
  grown.resize(2 * MiB, 1.5f);
  EXPECT_EQ(grown[999], 0.5f);
  EXPECT_EQ(grown[1000], 1.5f);
  EXPECT_EQ(grown.back(), 1.5f);
}

TEST(PixelBuffer, LargePicturesStartBlack) {
  Image image(2000, 1500, ChannelLayout::rgba, SampleType::u16);
  const auto samples = image.samples<std::uint16_t>();
  ASSERT_EQ(samples.size(), std::size_t{2000} * 1500 * 4);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::uint16_t v) { return v == 0; }));
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t total_pages = 0;
  std::size_t resident_pages = 0;
  statm >> total_pages >> resident_pages;
  return resident_pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(PixelBuffer, PictureTakesMemoryOnlyWhereItIsWritten) {
  // A decoder that fails before its first row (a header promising 60 megapixels over data
  // holding none) must not have paid for the whole picture by clearing it.
  const std::size_t before = resident_bytes();
  Image image(4096, 4096, ChannelLayout::rgba, SampleType::u8);  // 64 MiB
  const std::size_t taken = resident_bytes() - std::min(before, resident_bytes());
  EXPECT_LT(taken, 16 * MiB);
  image.row<std::uint8_t>(0)[0] = 1;  // still usable
  EXPECT_EQ(image.samples<std::uint8_t>()[0], 1);
}

}  // namespace
}  // namespace pictaro::imaging
