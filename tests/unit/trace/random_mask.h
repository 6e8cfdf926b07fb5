#pragma once

// Random masks for tests that hold a fast routine against a plain one. The generator is seeded
// by the test, so a failing round is the same on every run and can be replayed.

#include <cstdint>

#include "trace/pixels/bit_image.h"

namespace pictaro::trace::testing {

class TestRandom {
 public:
  explicit TestRandom(std::uint64_t seed) : state_(seed) {}

  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_;
};

// A width x height mask whose pixels are each on with a chance of `percent` in a hundred, drawn
// in storage order.
inline BitImage random_mask(TestRandom& random, std::uint64_t width, std::uint64_t height,
                            std::uint32_t percent) {
  BitImage mask(width, height);
  for (std::uint64_t i = 0; i < width * height; ++i) mask.set(i, random.next() % 100 < percent);
  return mask;
}

}  // namespace pictaro::trace::testing
