#pragma once

// Colour profiles made with lcms2 for the tests, and a reference for what their colours are in
// sRGB, worked out from the published primaries rather than by lcms2.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pictaro::imaging::testing {

// Display P3 (the wide-gamut space of phone photos): P3 primaries, D65 white, sRGB's curve.
std::vector<std::uint8_t> display_p3_profile();
// The same colour space with long tabulated curves: over 150 KB, more than one JPEG segment holds.
std::vector<std::uint8_t> large_display_p3_profile();
// sRGB itself, as lcms2 builds it.
std::vector<std::uint8_t> srgb_profile();
// A grey space whose values are linear light.
std::vector<std::uint8_t> linear_grey_profile();

// An 8-bit Display P3 colour in sRGB, 0..255 unrounded, clipped to the sRGB gamut: through the
// linear-light matrix from P3 to sRGB (both D65).
std::array<double, 3> display_p3_in_srgb(std::array<std::uint8_t, 3> p3);
// An 8-bit linear-light grey value on sRGB's curve, 0..255 unrounded.
double linear_grey_in_srgb(std::uint8_t grey);

// The fill attributes of an SVG document ("#rrggbb" or "#rgb"), in document order.
std::vector<std::array<int, 3>> svg_fills(std::string_view svg);

// Whether two colours are within `tolerance` in every channel.
bool near_colour(const std::array<int, 3>& colour, const std::array<double, 3>& expected,
                 double tolerance);

}  // namespace pictaro::imaging::testing
