/*
 * Builds ICC profiles with lcms2 and turns them into bytes, keeping each in a function-local
 * static so it is built once and copied out on each call. The reference conversions redo the sRGB
 * curve and the P3 to sRGB matrix by hand, independent of lcms2. svg_fills and near_colour let a
 * test compare an SVG's fill colours with those references.
 */
#include "test_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace pictaro::imaging::testing {
namespace {

std::vector<std::uint8_t> saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only learns the size, and the second fills a buffer of
  // that size. The profile is closed here, so callers hand over ownership.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

cmsToneCurve* srgb_curve() {
  // These five values are srgb_decode's constants: the exponent, the scale and offset of the power
  // piece, the slope of the linear piece, and the switch point.
  const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

const cmsCIExyYTRIPLE P3_PRIMARIES = {
    {0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyY D65 = {0.3127, 0.3290, 1.0};

double srgb_decode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgb_encode(double v) {
  return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// lcms2 stamps each profile with the time it was made: each is made once, so that every call
// gives the same bytes.
std::vector<std::uint8_t> build_display_p3_profile() {
  cmsToneCurve* curve = srgb_curve();
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&D65, &P3_PRIMARIES, curves);
  cmsFreeToneCurve(curve);
  return saved(profile);
}

std::vector<std::uint8_t> build_large_display_p3_profile() {
  // Three tables of 30,000 16-bit entries come to 180,000 bytes of curve data, which puts the
  // profile past 150 KB.
  constexpr std::size_t ENTRIES = 30000;
  cmsToneCurve* curves[3];
  for (int c = 0; c < 3; ++c) {
    std::vector<cmsUInt16Number> table(ENTRIES);
    for (std::size_t i = 0; i < ENTRIES; ++i) {
      // Each entry is its position's sRGB-decoded value scaled to 16 bits; the last entry, i =
      // 29,999, decodes 1.0 to 65535.
      table[i] = cmsUInt16Number(std::lround(srgb_decode(double(i) / (ENTRIES - 1)) * 65535.0));
    }
    table[1] = cmsUInt16Number(c);  // three distinct tables, so that each is stored on its own
    curves[c] = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(ENTRIES), table.data());
  }
  cmsHPROFILE profile = cmsCreateRGBProfile(&D65, &P3_PRIMARIES, curves);
  for (cmsToneCurve* curve : curves) cmsFreeToneCurve(curve);
  return saved(profile);
}

std::vector<std::uint8_t> build_linear_grey_profile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return saved(profile);
}

}  // namespace

std::vector<std::uint8_t> display_p3_profile() {
  static const std::vector<std::uint8_t> profile = build_display_p3_profile();
  return profile;
}

std::vector<std::uint8_t> large_display_p3_profile() {
  static const std::vector<std::uint8_t> profile = build_large_display_p3_profile();
  return profile;
}

std::vector<std::uint8_t> srgb_profile() {
  static const std::vector<std::uint8_t> profile = saved(cmsCreate_sRGBProfile());
  return profile;
}

std::vector<std::uint8_t> linear_grey_profile() {
  static const std::vector<std::uint8_t> profile = build_linear_grey_profile();
  return profile;
}

std::array<double, 3> display_p3_in_srgb(std::array<std::uint8_t, 3> p3) {
  static constexpr double P3_TO_SRGB[3][3] = {{1.2249401, -0.2249404, 0.0},
                                              {-0.0420569, 1.0420571, 0.0},
                                              {-0.0196376, -0.0786361, 1.0982735}};
  // The matrix works in linear light, so each channel is decoded from the sRGB curve first.
  const double linear[3] = {srgb_decode(p3[0] / 255.0), srgb_decode(p3[1] / 255.0),
                            srgb_decode(p3[2] / 255.0)};
  std::array<double, 3> srgb{};
  for (int row = 0; row < 3; ++row) {
    double v = 0;
    for (int column = 0; column < 3; ++column) v += P3_TO_SRGB[row][column] * linear[column];
    // Clipping happens in linear light before encoding. For example, P3 (255, 0, 0) gives about
    // 1.22 red and small negative green and blue, which become 255, 0, 0.
    srgb[std::size_t(row)] = 255.0 * srgb_encode(std::clamp(v, 0.0, 1.0));
  }
  return srgb;
}

double linear_grey_in_srgb(std::uint8_t grey) { return 255.0 * srgb_encode(grey / 255.0); }

std::vector<std::array<int, 3>> svg_fills(std::string_view svg) {
  constexpr std::string_view FILL = "fill=\"#";
  std::vector<std::array<int, 3>> fills;
  for (std::size_t at = svg.find(FILL); at != std::string_view::npos; at = svg.find(FILL, at + 1)) {
    // "#rrggbb", or "#rgb" where the compact form writes each byte as one doubled digit.
    const std::size_t end = svg.find('"', at + FILL.size());
    if (end == std::string_view::npos) break;
    const std::string_view hex = svg.substr(at + FILL.size(), end - at - FILL.size());
    // A value of any other length ends the scan rather than being skipped, so no fills after it
    // are returned.
    if (hex.size() != 6 && hex.size() != 3) break;
    const std::size_t digits = hex.size() / 3;
    std::array<int, 3> colour{};
    for (std::size_t c = 0; c < 3; ++c) {
      colour[c] = std::stoi(std::string(hex.substr(digits * c, digits)), nullptr, 16);
      // digits is 2 for "#rrggbb" and 1 for "#rgb". Multiplying a single digit by 17 doubles it,
      // so "#a0c" gives 170, 0, 204.
      if (digits == 1) colour[c] *= 17;
    }
    fills.push_back(colour);
  }
  return fills;
}

bool near_colour(const std::array<int, 3>& colour, const std::array<double, 3>& expected,
                 double tolerance) {
  for (std::size_t c = 0; c < 3; ++c) {
    if (std::abs(colour[c] - expected[c]) > tolerance) return false;
  }
  return true;
}

}  // namespace pictaro::imaging::testing
