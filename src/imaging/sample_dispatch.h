#pragma once

// Turns a picture's channel count and sample type, known only at run time, into template
// arguments: the per-pixel loops are then built once for each, with a fixed stride the compiler
// can unroll and vectorise.

#include <cstdint>
#include <type_traits>

#include "imaging/image.h"

namespace pictaro::imaging {

// Calls f(std::integral_constant<unsigned, N>{}) with N = channels, for 1 to 4 channels.
template <class F>
void with_channel_count(unsigned channels, F&& f) {
  switch (channels) {
    case 1:
      f(std::integral_constant<unsigned, 1>{});
      break;
    case 2:
      f(std::integral_constant<unsigned, 2>{});
      break;
    case 3:
      f(std::integral_constant<unsigned, 3>{});
      break;
    case 4:
      f(std::integral_constant<unsigned, 4>{});
      break;
    default:
      break;
  }
}

// Calls f(std::type_identity<T>{}) with T the type that holds one sample of `type`.
template <class F>
void with_sample_type(SampleType type, F&& f) {
  switch (type) {
    case SampleType::u8:
      f(std::type_identity<std::uint8_t>{});
      break;
    case SampleType::u16:
      f(std::type_identity<std::uint16_t>{});
      break;
    case SampleType::f32:
      f(std::type_identity<float>{});
      break;
  }
}

}  // namespace pictaro::imaging
