#pragma once

// Colour profiles. A decoded picture carries the ICC profile its file embeds when that profile
// describes a colour space other than sRGB (a phone's Display P3, a camera's Adobe RGB); the
// raster encoders that can hold a profile write it back, and whatever needs plain sRGB values
// (tracing, previews, BMP) converts with lcms2 first.

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "imaging/image.h"

namespace pictaro::imaging {

// The same picture in sRGB without a profile. A picture without a profile, or whose profile
// describes sRGB, comes back as it went in, sample for sample. The layout and depth stay:
// grey stays grey (with the sRGB tone curve) and alpha is copied unchanged.
Result<Image> convert_to_srgb(Image image);

// Whether the profile describes sRGB (for grey layouts, grey with sRGB's tone curve) in a form
// pictures of the layout's kind can carry: a picture whose samples are sRGB may be tagged with
// it. Fails only when lcms2 cannot be loaded.
Result<bool> describes_srgb(std::span<const std::uint8_t> icc, ChannelLayout layout);

namespace detail {

// Where a colour space's red, green and blue primaries and its white point lie (CIE xy).
struct Chromaticities {
  double red_x, red_y, green_x, green_y, blue_x, blue_y, white_x, white_y;
};

// The curves from coded values to light that coded colour descriptions (HEIF's nclx, AV1's
// colour description) name. Video's own curves (BT.709, BT.601) are shown as sRGB, as browsers
// show them. The two HDR curves are brought down to the sRGB range with the reference white
// (203 cd/m2) at the top and everything brighter clipped: crude, but the colours and the
// picture's tones below white come out right.
enum class TransferCurve {
  srgb,
  gamma_2_2,
  gamma_2_8,
  linear,
  perceptual_quantizer,
  hybrid_log_gamma
};

// An ICC profile for RGB samples in that colour space, or nothing when it is sRGB (to within
// one 8-bit step), so that such pictures stay untagged. Fails only when lcms2 cannot be loaded
// or cannot build the profile.
Result<std::vector<std::uint8_t>> rgb_profile_for(const Chromaticities& primaries,
                                                  TransferCurve curve);

// Decoders ask this what to keep of an embedded profile: the profile itself when it is a
// colour space of the decoded layout's kind (grey or RGB) that lcms2 can convert from and that
// is not sRGB, and nothing otherwise (sRGB, damaged, CMYK, oversized), so that such pictures
// are handled exactly as untagged ones. Fails only when lcms2 cannot be loaded.
Result<std::vector<std::uint8_t>> profile_to_keep(std::span<const std::uint8_t> icc,
                                                  ChannelLayout layout);

}  // namespace detail

}  // namespace pictaro::imaging
