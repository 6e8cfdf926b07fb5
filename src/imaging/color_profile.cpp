#include "imaging/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/shared_library.h"

namespace pictaro::imaging {
namespace {

static_assert(LCMS_VERSION / 1000 == 2, "liblcms2.so.2 is lcms 2");

// The lcms2 functions used here. Only pictures that carry a colour profile need them, so the
// library is opened when the first profile is read.
#define LCMS_FUNCTIONS(F)                                        \
  F(open_profile_from_mem, cmsOpenProfileFromMem)                \
  F(close_profile, cmsCloseProfile)                              \
  F(create_srgb_profile, cmsCreate_sRGBProfile)                  \
  F(create_gray_profile, cmsCreateGrayProfile)                   \
  F(create_rgb_profile, cmsCreateRGBProfile)                     \
  F(save_profile_to_mem, cmsSaveProfileToMem)                    \
  F(build_tabulated_tone_curve_16, cmsBuildTabulatedToneCurve16) \
  F(build_parametric_tone_curve, cmsBuildParametricToneCurve)    \
  F(free_tone_curve, cmsFreeToneCurve)                           \
  F(d50_xyy, cmsD50_xyY)                                         \
  F(get_color_space, cmsGetColorSpace)                           \
  F(get_device_class, cmsGetDeviceClass)                         \
  F(create_transform, cmsCreateTransform)                        \
  F(delete_transform, cmsDeleteTransform)                        \
  F(do_transform, cmsDoTransform)
PICTARO_LIBRARY_FUNCTIONS(Lcms, LCMS_FUNCTIONS);

const Result<Lcms>& lcms_library() { return library_functions<Lcms, LCMS_LIBRARY>(); }

// RGB and grey profiles are a few kilobytes (tables of a few hundred at most); anything past
// this is not a profile worth parsing.
constexpr std::size_t MAX_PROFILE_BYTES = std::size_t{16} << 20;

// The rendering intent of every conversion, as browsers show tagged pictures: colours inside
// sRGB stay exactly what they are, those outside are clipped to its edge. (The perceptual intent
// would add black point compensation for version 4 profiles, and move near-black greys.)
constexpr cmsUInt32Number INTENT = INTENT_RELATIVE_COLORIMETRIC;

// A profile that changes no colour by more than one 8-bit step is sRGB for our purposes.
constexpr double SRGB_TOLERANCE = 1.0 / 255.0;

// Each deleter is the library's own function, taken from the loaded library.
using Profile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using Transform = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

Profile own_profile(const Lcms& cms, cmsHPROFILE profile) {
  return Profile(profile, cms.close_profile);
}

Transform own_transform(const Lcms& cms, cmsHTRANSFORM transform) {
  return Transform(transform, cms.delete_transform);
}

bool is_grey(ChannelLayout layout) {
  return layout == ChannelLayout::grey || layout == ChannelLayout::grey_alpha;
}

Profile open_profile(const Lcms& cms, std::span<const std::uint8_t> icc) {
  if (icc.empty() || icc.size() > MAX_PROFILE_BYTES) return own_profile(cms, nullptr);
  return own_profile(
      cms, cms.open_profile_from_mem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// sRGB, or for grey pictures a grey space with sRGB's tone curve, so that they stay grey.
Profile srgb_profile(const Lcms& cms, bool grey) {
  if (!grey) return own_profile(cms, cms.create_srgb_profile());
  // The piecewise curve of IEC 61966-2-1 as ICC parametric curve type 4.
  const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cms.build_parametric_tone_curve(nullptr, 4, parameters);
  if (!curve) return own_profile(cms, nullptr);
  Profile profile = own_profile(cms, cms.create_gray_profile(cms.d50_xyy(), curve));
  cms.free_tone_curve(curve);
  return profile;
}

// A profile the picture's samples can be converted from: device or colour-space classes only
// (a device link or an abstract profile describes no picture), of the layout's kind.
bool describes_samples(const Lcms& cms, cmsHPROFILE profile, bool grey) {
  // The signatures are whatever four bytes the file holds, most of them outside lcms2's enums,
  // so they are compared as numbers: an enum variable cannot hold an unknown one.
  const auto space = static_cast<std::uint32_t>(cms.get_color_space(profile));
  if (space != (grey ? cmsSigGrayData : cmsSigRgbData)) return false;
  const auto kind = static_cast<std::uint32_t>(cms.get_device_class(profile));
  return kind == cmsSigInputClass || kind == cmsSigDisplayClass || kind == cmsSigOutputClass ||
         kind == cmsSigColorSpaceClass;
}

enum class Fit { unusable, srgb, other };

// Converts a grid of colours (the grey ramp for grey profiles) exactly, without lcms2's
// optimised tables, and compares them with where they started.
Fit classify(const Lcms& cms, cmsHPROFILE profile, bool grey) {
  if (!describes_samples(cms, profile, grey)) return Fit::unusable;
  Profile target = srgb_profile(cms, grey);
  if (!target) return Fit::unusable;
  const cmsUInt32Number format = grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
  Transform transform =
      own_transform(cms, cms.create_transform(profile, format, target.get(), format, INTENT,
                                              cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
  if (!transform) return Fit::unusable;

  constexpr int LEVELS = 16;
  std::vector<double> colours;
  if (grey) {
    for (int v = 0; v <= 255; ++v) colours.push_back(v / 255.0);
  } else {
    for (int r = 0; r < LEVELS; ++r) {
      for (int g = 0; g < LEVELS; ++g) {
        for (int b = 0; b < LEVELS; ++b) {
          colours.insert(colours.end(),
                         {r / (LEVELS - 1.0), g / (LEVELS - 1.0), b / (LEVELS - 1.0)});
        }
      }
    }
  }
  std::vector<double> converted(colours.size());
  const auto count = static_cast<cmsUInt32Number>(grey ? colours.size() : colours.size() / 3);
  cms.do_transform(transform.get(), colours.data(), converted.data(), count);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // NaN fails the comparison too: such a profile is not sRGB.
    if (!(std::abs(converted[i] - colours[i]) <= SRGB_TOLERANCE)) return Fit::other;
  }
  return Fit::srgb;
}

// lcms2's word for our pixels, put together as its TYPE_ constants are: the colour space and
// its channels, an alpha as the extra channel it carries through, the sample's bytes, and a flag
// for floats.
cmsUInt32Number pixel_format(ChannelLayout layout, SampleType type) {
  const bool grey = layout == ChannelLayout::grey || layout == ChannelLayout::grey_alpha;
  const auto bytes = static_cast<cmsUInt32Number>(sample_bytes(type));
  return COLORSPACE_SH(grey ? PT_GRAY : PT_RGB) | CHANNELS_SH(grey ? 1 : 3) |
         EXTRA_SH(has_alpha(layout) ? 1 : 0) | BYTES_SH(bytes) |
         FLOAT_SH(type == SampleType::f32 ? 1 : 0);
}

constexpr const char* CANNOT_CONVERT = "cannot convert the picture's colour profile to sRGB";

// Row by row through a scratch row, with lcms2's optimised transform: the picture is converted
// in place, without a copy.
Status convert_rows(const Lcms& cms, Image& image, cmsHPROFILE source, cmsHPROFILE target) {
  const cmsUInt32Number format = pixel_format(image.layout(), image.sample_type());
  const cmsUInt32Number flags = has_alpha(image.layout()) ? cmsFLAGS_COPY_ALPHA : 0;
  Transform transform =
      own_transform(cms, cms.create_transform(source, format, target, format, INTENT, flags));
  if (!transform) return fail(CANNOT_CONVERT);
  const std::size_t row_bytes = image.row_samples() * sample_bytes(image.sample_type());
  std::vector<std::uint8_t> converted(row_bytes);
  std::span<std::uint8_t> pixels = image.bytes();
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    std::uint8_t* row = pixels.data() + std::size_t{y} * row_bytes;
    cms.do_transform(transform.get(), row, converted.data(), image.width());
    std::memcpy(row, converted.data(), row_bytes);
  }
  return {};
}

template <class T>
void map_grey(Image& image, const std::vector<T>& table) {
  const unsigned step = image.channels();  // the grey sample, then alpha if there is one
  auto samples = image.samples<T>();
  for (std::size_t i = 0; i < samples.size(); i += step) samples[i] = table[samples[i]];
}

// lcms2's optimised grey transforms are steps off near black when the curves differ much there
// (a linear grey went to 6 instead of 13 out of 255). A grey picture has few enough levels to
// convert each one exactly and look the samples up.
Status convert_grey_levels(const Lcms& cms, Image& image, cmsHPROFILE source, cmsHPROFILE target) {
  Transform exact =
      own_transform(cms, cms.create_transform(source, TYPE_GRAY_DBL, target, TYPE_GRAY_DBL, INTENT,
                                              cmsFLAGS_NOOPTIMIZE));
  if (!exact) return fail(CANNOT_CONVERT);
  const bool wide = image.sample_type() == SampleType::u16;
  const std::size_t levels = wide ? 65536 : 256;
  const double top = double(levels - 1);
  std::vector<double> in(levels), out(levels);
  for (std::size_t v = 0; v < levels; ++v) in[v] = double(v) / top;
  cms.do_transform(exact.get(), in.data(), out.data(), cmsUInt32Number(levels));
  const auto level = [&](std::size_t v) { return std::lround(std::clamp(out[v], 0.0, 1.0) * top); };
  if (wide) {
    std::vector<std::uint16_t> table(levels);
    for (std::size_t v = 0; v < levels; ++v) table[v] = std::uint16_t(level(v));
    map_grey(image, table);
  } else {
    std::vector<std::uint8_t> table(levels);
    for (std::size_t v = 0; v < levels; ++v) table[v] = std::uint8_t(level(v));
    map_grey(image, table);
  }
  return {};
}

}  // namespace

Result<Image> convert_to_srgb(Image image) {
  if (image.icc_profile().empty() || image.empty()) return image;
  const Result<Lcms>& library = lcms_library();
  if (!library) return fail(library.error());
  const Lcms& cms = *library;
  const bool grey = is_grey(image.layout());
  Profile source = open_profile(cms, image.icc_profile());
  // A profile that cannot be used counts as none, exactly as the decoders treat it.
  if (!source || classify(cms, source.get(), grey) != Fit::other) {
    image.set_icc_profile({});
    return image;
  }
  Profile target = srgb_profile(cms, grey);
  if (!target) return fail("cannot build the sRGB colour profile");
  Status converted = grey && image.sample_type() != SampleType::f32
                         ? convert_grey_levels(cms, image, source.get(), target.get())
                         : convert_rows(cms, image, source.get(), target.get());
  if (!converted) return fail(converted.error());
  image.set_icc_profile({});
  return image;
}

Result<bool> describes_srgb(std::span<const std::uint8_t> icc, ChannelLayout layout) {
  const Result<Lcms>& library = lcms_library();
  if (!library) return fail(library.error());
  const Lcms& cms = *library;
  Profile profile = open_profile(cms, icc);
  return profile && classify(cms, profile.get(), is_grey(layout)) == Fit::srgb;
}

namespace detail {

Result<std::vector<std::uint8_t>> profile_to_keep(std::span<const std::uint8_t> icc,
                                                  ChannelLayout layout) {
  const Result<Lcms>& library = lcms_library();
  if (!library) return fail(library.error());
  const Lcms& cms = *library;
  Profile profile = open_profile(cms, icc);
  if (!profile || classify(cms, profile.get(), is_grey(layout)) != Fit::other)
    return std::vector<std::uint8_t>{};
  return std::vector<std::uint8_t>(icc.begin(), icc.end());
}

namespace {

// The tone curve as lcms2 builds it: parametric where the curve has a formula lcms2 knows,
// sampled otherwise.
cmsToneCurve* build_curve(const Lcms& cms, TransferCurve curve) {
  switch (curve) {
    case TransferCurve::srgb: {
      const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92,
                                              0.04045};
      return cms.build_parametric_tone_curve(nullptr, 4, parameters);
    }
    case TransferCurve::gamma_2_2:
    case TransferCurve::gamma_2_8:
    case TransferCurve::linear: {
      const cmsFloat64Number gamma[1] = {curve == TransferCurve::gamma_2_2   ? 2.2
                                         : curve == TransferCurve::gamma_2_8 ? 2.8
                                                                             : 1.0};
      return cms.build_parametric_tone_curve(nullptr, 1, gamma);
    }
    case TransferCurve::perceptual_quantizer:
    case TransferCurve::hybrid_log_gamma:
      break;
  }
  // The HDR curves in relative terms: 1.0 is the reference white of 203 cd/m2.
  constexpr int SAMPLES = 4096;
  constexpr double REFERENCE_WHITE_NITS = 203.0;
  std::vector<cmsUInt16Number> table(SAMPLES);
  for (int i = 0; i < SAMPLES; ++i) {
    const double signal = double(i) / (SAMPLES - 1);
    double relative = 0;
    if (curve == TransferCurve::perceptual_quantizer) {
      // SMPTE ST 2084: the signal to absolute luminance, 1.0 being 10,000 cd/m2.
      constexpr double M1 = 2610.0 / 16384, M2 = 2523.0 / 4096 * 128;
      constexpr double C1 = 3424.0 / 4096, C2 = 2413.0 / 4096 * 32, C3 = 2392.0 / 4096 * 32;
      const double p = std::pow(signal, 1.0 / M2);
      const double nits = 10000.0 * std::pow(std::max(p - C1, 0.0) / (C2 - C3 * p), 1.0 / M1);
      relative = nits / REFERENCE_WHITE_NITS;
    } else {
      // ARIB STD-B67: the signal to scene light, then the system gamma of a 1000 cd/m2 display,
      // on which the reference white is a signal of 0.75.
      constexpr double A = 0.17883277, B = 0.28466892, C = 0.55991073;
      const auto scene = [&](double v) {
        return v <= 0.5 ? v * v / 3.0 : (std::exp((v - C) / A) + B) / 12.0;
      };
      relative = std::pow(scene(signal) / scene(0.75), 1.2);
    }
    table[std::size_t(i)] = cmsUInt16Number(std::lround(std::clamp(relative, 0.0, 1.0) * 65535));
  }
  return cms.build_tabulated_tone_curve_16(nullptr, SAMPLES, table.data());
}

}  // namespace

Result<std::vector<std::uint8_t>> rgb_profile_for(const Chromaticities& primaries,
                                                  TransferCurve curve) {
  const Result<Lcms>& library = lcms_library();
  if (!library) return fail(library.error());
  const Lcms& cms = *library;
  constexpr const char* CANNOT_BUILD = "cannot build a colour profile for the picture";
  cmsToneCurve* tone = build_curve(cms, curve);
  if (!tone) return fail(CANNOT_BUILD);
  const cmsCIExyY white{primaries.white_x, primaries.white_y, 1.0};
  const cmsCIExyYTRIPLE rgb{{primaries.red_x, primaries.red_y, 1.0},
                            {primaries.green_x, primaries.green_y, 1.0},
                            {primaries.blue_x, primaries.blue_y, 1.0}};
  cmsToneCurve* curves[3] = {tone, tone, tone};
  Profile profile = own_profile(cms, cms.create_rgb_profile(&white, &rgb, curves));
  cms.free_tone_curve(tone);
  // Primaries no real colour space has (a white point on a primary, all three on one line)
  // give no profile at all; such a description counts as none.
  if (!profile) return std::vector<std::uint8_t>{};
  if (classify(cms, profile.get(), false) != Fit::other) return std::vector<std::uint8_t>{};
  cmsUInt32Number size = 0;
  if (!cms.save_profile_to_mem(profile.get(), nullptr, &size) || size == 0)
    return fail(CANNOT_BUILD);
  std::vector<std::uint8_t> bytes(size);
  if (!cms.save_profile_to_mem(profile.get(), bytes.data(), &size)) return fail(CANNOT_BUILD);
  bytes.resize(size);
  return bytes;
}

}  // namespace detail

}  // namespace pictaro::imaging
