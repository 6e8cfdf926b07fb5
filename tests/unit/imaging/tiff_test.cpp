/*
 * Tests the TIFF decoder and size probe against files written by libtiff into a per-process
 * temporary file and read back as bytes. `start_tiff` sets tags from a `TiffSpec`, `make_tiff` or
 * `make_raw_tiff` writes pixel data, and `finish_tiff` closes, reads and deletes the file. Native
 * layouts must round-trip exactly. Converted layouts are checked against expected bytes. All eight
 * orientations are compared with `upright_reference` of the unrotated decode. Broken files are
 * built by writing short raw strips or by patching directory entries in place, and each must be
 * refused with a given error kind.
 */
#include <tiffio.h>
#include <zlib.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "broken_files.h"
#include "imaging/codecs.h"
#include "test_images.h"
#include "test_profiles.h"

namespace pictaro::imaging {
namespace {

using testing::BrokenFileTest;

using Bytes = std::vector<std::uint8_t>;

// How a test file is laid out; the samples are given interleaved, in the file's own type.
struct TiffSpec {
  // The defaults describe a 4 x 3, 3-sample, 8-bit unsigned RGB picture in contiguous,
  // uncompressed strips of 2 rows. Each case overrides only the fields that differ.
  std::uint32_t width = 4, height = 3;
  std::uint16_t samples = 3, bits = 8, format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_RGB;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  std::vector<std::uint16_t> extras;
  std::uint32_t tile = 0;  // tile side, or 0 for strips
  std::uint32_t rows_per_strip = 2;
  // Three equal thirds; for 8-bit indices each third holds 256 16-bit entries.
  std::vector<std::uint16_t> palette;  // red entries, then green, then blue
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  Bytes icc;
};

// ctest runs many copies of this program at once, so each process writes under its own name.
std::filesystem::path temporary_file(const char* name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("pictaro_imaging_" + std::to_string(::getpid()) + "_" + name);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file; a file that cannot be opened gives an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opens a file for writing and sets every tag the fixture description names.
TIFF* start_tiff(const std::filesystem::path& path, const TiffSpec& spec) {
  // All tags are set here, before any pixel data is written.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, spec.format);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  // LZW files also get the horizontal predictor, so the decoder must undo differencing as well as
  // decompress.
  if (spec.compression == COMPRESSION_LZW)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (!spec.extras.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, std::uint16_t(spec.extras.size()), spec.extras.data());
  if (!spec.palette.empty()) {
    const std::size_t n = spec.palette.size() / 3;
    // The colour map is passed as three separate arrays of `n` entries each: red, green, blue.
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.palette.data(), spec.palette.data() + n,
                 spec.palette.data() + 2 * n);
  }
  // The tag is written only for non-default orientations, so ordinary fixtures carry no
  // Orientation tag at all.
  if (spec.orientation != ORIENTATION_TOPLEFT)
    TIFFSetField(tif, TIFFTAG_ORIENTATION, spec.orientation);
  if (!spec.icc.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(spec.icc.size()), spec.icc.data());
  // Tiles are square. The sides used here are 16, which meets TIFF's rule that tile sides be
  // multiples of 16.
  if (spec.tile) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, spec.tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, spec.tile);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rows_per_strip);
  }
  return tif;
}

// `TIFFClose` writes out the directory, so the bytes are read only after it. The temporary file is
// then removed, so the same name can be reused for the next fixture.
Bytes finish_tiff(TIFF* tif, const std::filesystem::path& path) {
  TIFFClose(tif);
  Bytes bytes = read_file(path);
  std::filesystem::remove(path);
  return bytes;
}

// Writes `raw` (interleaved samples, bytes in host order) with libtiff and returns the file.
Bytes make_tiff(const TiffSpec& spec, const Bytes& raw) {
  const auto path = temporary_file("fixture.tif");
  TIFF* tif = start_tiff(path, spec);
  // Sub-byte depths count as 1 here; their rows are passed already packed, below.
  const std::size_t sample_bytes = spec.bits >= 8 ? spec.bits / 8 : 1;
  // Each tile is zeroed and then filled from the interleaved source, so edge tiles are padded with
  // zeros. A 20 x 18 picture with 16-pixel tiles gives 2 x 2 tiles, the right column 4 pixels wide
  // and the bottom row 2 pixels high with data.
  if (spec.tile) {
    const std::size_t pixel = spec.samples * sample_bytes;
    Bytes tile(std::size_t{spec.tile} * spec.tile * pixel);
    for (std::uint32_t ty = 0; ty < spec.height; ty += spec.tile) {
      for (std::uint32_t tx = 0; tx < spec.width; tx += spec.tile) {
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = ty; y < std::min(spec.height, ty + spec.tile); ++y) {
          for (std::uint32_t x = tx; x < std::min(spec.width, tx + spec.tile); ++x) {
            std::memcpy(&tile[((y - ty) * spec.tile + (x - tx)) * pixel],
                        &raw[(y * spec.width + x) * pixel], pixel);
          }
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else if (spec.bits < 8) {
    const std::size_t row_bytes = (spec.width * spec.bits + 7) / 8;
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      TIFFWriteScanline(tif, const_cast<std::uint8_t*>(&raw[y * row_bytes]), y, 0);
    }
  } else if (spec.planar == PLANARCONFIG_SEPARATE) {
    Bytes row(spec.width * sample_bytes);
    for (std::uint16_t s = 0; s < spec.samples; ++s) {
      for (std::uint32_t y = 0; y < spec.height; ++y) {
        for (std::uint32_t x = 0; x < spec.width; ++x) {
          std::memcpy(&row[x * sample_bytes],
                      &raw[((y * spec.width + x) * spec.samples + s) * sample_bytes], sample_bytes);
        }
        TIFFWriteScanline(tif, row.data(), y, s);
      }
    }
  } else {
    const std::size_t row_bytes = std::size_t{spec.width} * spec.samples * sample_bytes;
    for (std::uint32_t y = 0; y < spec.height; ++y) {
      TIFFWriteScanline(tif, const_cast<std::uint8_t*>(&raw[y * row_bytes]), y, 0);
    }
  }
  return finish_tiff(tif, path);
}

// A file whose strips (or tiles) hold exactly the given bytes, however many their rows need.
Bytes make_raw_tiff(const TiffSpec& spec, const std::vector<Bytes>& blocks) {
  const auto path = temporary_file("raw.tif");
  TIFF* tif = start_tiff(path, spec);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    auto* data = const_cast<std::uint8_t*>(blocks[i].data());
    if (spec.tile) {
      TIFFWriteRawTile(tif, std::uint32_t(i), data, tmsize_t(blocks[i].size()));
    } else {
      TIFFWriteRawStrip(tif, std::uint32_t(i), data, tmsize_t(blocks[i].size()));
    }
  }
  return finish_tiff(tif, path);
}

// Copies the samples' bytes in host order, the order `make_tiff` expects and
// `ConvertedCase::expected` is written in.
template <class T>
Bytes raw_of(const Image& image) {
  const auto s = image.samples<T>();
  Bytes out(s.size_bytes());
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

Bytes raw_of(const Image& image) {
  switch (image.sample_type()) {
    case SampleType::u8:
      return raw_of<std::uint8_t>(image);
    case SampleType::u16:
      return raw_of<std::uint16_t>(image);
    case SampleType::f32:
      return raw_of<float>(image);
  }
  // Reached only for a sample type outside the three handled above.
  return {};
}

// `layout` and `type` must agree with the spec's sample count, bit depth and format, since the
// pattern picture's bytes are written as that spec describes.
struct NativeCase {
  const char* name;
  TiffSpec spec;
  ChannelLayout layout;
  SampleType type;
};

class TiffNativeTest : public ::testing::TestWithParam<NativeCase> {};

// Layouts read natively come back exactly, at their own depth.
TEST_P(TiffNativeTest, KeepsLayoutAndDepth) {
  const NativeCase& c = GetParam();
  const Image original = testing::pattern_image(c.spec.width, c.spec.height, c.layout, c.type);
  const Bytes file = make_tiff(c.spec, raw_of(original));
  EXPECT_EQ(sniff_format(file), ImageFormat::tiff);
  const auto decoded = decode_image_memory(file, ImageFormat::tiff);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, original));
  EXPECT_TRUE(testing::probes_as(file, ImageFormat::tiff, c.spec.width, c.spec.height));
}

constexpr std::uint16_t UNASSOCIATED = EXTRASAMPLE_UNASSALPHA;

// The cases cover 8, 16 and 32-bit float samples, with and without alpha, separate planes, tiles
// with partly filled edge tiles (33 x 17 uses 3 x 2 tiles), LZW, and a single strip whose
// `rows_per_strip` exceeds the height.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffNativeTest,
    ::testing::Values(
        NativeCase{"rgb_u8", {}, ChannelLayout::rgb, SampleType::u8},
        NativeCase{"rgb_u16", {.bits = 16}, ChannelLayout::rgb, SampleType::u16},
        NativeCase{"rgba_u16",
                   {.samples = 4, .bits = 16, .extras = {UNASSOCIATED}},
                   ChannelLayout::rgba,
                   SampleType::u16},
        NativeCase{"grey_u8",
                   {.samples = 1, .photometric = PHOTOMETRIC_MINISBLACK},
                   ChannelLayout::grey,
                   SampleType::u8},
        NativeCase{"grey_u16",
                   {.samples = 1, .bits = 16, .photometric = PHOTOMETRIC_MINISBLACK},
                   ChannelLayout::grey,
                   SampleType::u16},
        NativeCase{"grey_alpha_u8",
                   {.samples = 2, .photometric = PHOTOMETRIC_MINISBLACK, .extras = {UNASSOCIATED}},
                   ChannelLayout::grey_alpha,
                   SampleType::u8},
        NativeCase{"rgb_f32",
                   {.bits = 32, .format = SAMPLEFORMAT_IEEEFP},
                   ChannelLayout::rgb,
                   SampleType::f32},
        NativeCase{
            "rgba_f32",
            {.samples = 4, .bits = 32, .format = SAMPLEFORMAT_IEEEFP, .extras = {UNASSOCIATED}},
            ChannelLayout::rgba,
            SampleType::f32},
        NativeCase{"separate_planes",
                   {.width = 5, .planar = PLANARCONFIG_SEPARATE},
                   ChannelLayout::rgb,
                   SampleType::u8},
        NativeCase{
            "separate_planes_u16_alpha",
            {.samples = 4, .bits = 16, .planar = PLANARCONFIG_SEPARATE, .extras = {UNASSOCIATED}},
            ChannelLayout::rgba,
            SampleType::u16},
        NativeCase{
            "tiled", {.width = 20, .height = 18, .tile = 16}, ChannelLayout::rgb, SampleType::u8},
        NativeCase{"tiled_u16",
                   {.width = 33, .height = 17, .bits = 16, .tile = 16},
                   ChannelLayout::rgb,
                   SampleType::u16},
        NativeCase{"lzw_u16",
                   {.width = 30, .height = 9, .bits = 16, .compression = COMPRESSION_LZW},
                   ChannelLayout::rgb,
                   SampleType::u16},
        NativeCase{"one_strip",
                   {.width = 9, .height = 7, .rows_per_strip = 100},
                   ChannelLayout::rgb,
                   SampleType::u8}),
    [](const auto& info) { return std::string(info.param.name); });

// `raw` is in the file's own sample type; `expected` holds the decoded samples' bytes in host
// order.
struct ConvertedCase {
  const char* name;
  TiffSpec spec;
  Bytes raw;
  ChannelLayout layout;
  SampleType type;
  Bytes expected;  // decoded samples' bytes
};

// Four bytes per float, in host order.
Bytes float_bytes(std::vector<float> values) {
  Bytes out(values.size() * 4);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

class TiffConvertedTest : public ::testing::TestWithParam<ConvertedCase> {};

TEST_P(TiffConvertedTest, DecodesIntoOurModel) {
  const ConvertedCase& c = GetParam();
  const auto decoded = decode_image_memory(make_tiff(c.spec, c.raw), ImageFormat::tiff);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->layout(), c.layout);
  EXPECT_EQ(decoded->sample_type(), c.type);
  EXPECT_EQ(raw_of(*decoded), c.expected);
}

// Expected values traced. MINISWHITE is 255 - v: 0, 55, 255 become 255, 200, 0. Unmultiplying
// alpha 128: 50 * 255 / 128 = 99.6 becomes 100 and 100 * 255 / 128 = 199.2 becomes 199; colour at
// alpha 0 is left as stored. Grey floats are copied to all three channels without clamping 2.5.
// Palette entry 65535 becomes 255. Bits 1, 0, 1 with black at zero give 255, 0, 255.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TiffConvertedTest,
    ::testing::Values(
        ConvertedCase{
            "white_is_zero",
            {.width = 3, .height = 1, .samples = 1, .photometric = PHOTOMETRIC_MINISWHITE},
            {0, 55, 255},
            ChannelLayout::grey,
            SampleType::u8,
            {255, 200, 0}},
        // Colour stored multiplied by alpha comes back unmultiplied.
        ConvertedCase{"associated_alpha",
                      {.width = 2, .height = 1, .samples = 4, .extras = {EXTRASAMPLE_ASSOCALPHA}},
                      {50, 100, 0, 128, 9, 9, 9, 0},
                      ChannelLayout::rgba,
                      SampleType::u8,
                      {100, 199, 0, 128, 9, 9, 9, 0}},
        ConvertedCase{"grey_float_spreads_to_rgb",
                      {.width = 2,
                       .height = 1,
                       .samples = 1,
                       .bits = 32,
                       .format = SAMPLEFORMAT_IEEEFP,
                       .photometric = PHOTOMETRIC_MINISBLACK},
                      float_bytes({0.25f, 2.5f}),
                      ChannelLayout::rgb,
                      SampleType::f32,
                      float_bytes({0.25f, 0.25f, 0.25f, 2.5f, 2.5f, 2.5f})},
        ConvertedCase{"palette_through_rgba_reader",
                      {.width = 2,
                       .height = 1,
                       .samples = 1,
                       .photometric = PHOTOMETRIC_PALETTE,
                       .palette =
                           [] {
                             // All entries start black; 65535 is full 16-bit intensity.
                             std::vector<std::uint16_t> p(3 * 256, 0);
                             p[1] = 65535;        // entry 1: red
                             p[256 + 2] = 65535;  // entry 2: green
                             return p;
                           }()},
                      {1, 2},
                      ChannelLayout::rgb,
                      SampleType::u8,
                      {255, 0, 0, 0, 255, 0}},
        ConvertedCase{"bilevel_through_rgba_reader",
                      {.width = 3,
                       .height = 1,
                       .samples = 1,
                       .bits = 1,
                       .photometric = PHOTOMETRIC_MINISBLACK},
                      {0b10100000},
                      ChannelLayout::grey,
                      SampleType::u8,
                      {255, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

// The Orientation tag, in the layouts read natively and in those libtiff's RGBA reader takes.
struct OrientedTiff {
  const char* name;
  TiffSpec spec;
  ChannelLayout layout;
  SampleType type;
};

// Each channel uses a different multiplier, so entries differ from one another and from their
// neighbours. Multiplying by 257 spreads 0..255 over 0..65535 exactly (255 * 257 = 65535).
std::vector<std::uint16_t> four_colour_palette() {
  std::vector<std::uint16_t> palette(3 * 256, 0);
  for (int i = 0; i < 256; ++i) {
    palette[std::size_t(i)] = std::uint16_t((i * 37 % 256) * 257);
    palette[256 + std::size_t(i)] = std::uint16_t((i * 91 % 256) * 257);
    palette[512 + std::size_t(i)] = std::uint16_t((i * 53 % 256) * 257);
  }
  return palette;
}

using OrientedTiffCase = std::tuple<OrientedTiff, int>;
class TiffOrientationTest : public ::testing::TestWithParam<OrientedTiffCase> {};

TEST_P(TiffOrientationTest, DecodesTheUprightPictureAndProbesItsSize) {
  const auto& [c, orientation] = GetParam();
  const Image stored = testing::pattern_image(c.spec.width, c.spec.height, c.layout, c.type);
  TiffSpec spec = c.spec;
  // The reference is this decode of the same file without an orientation, not the pattern picture.
  // Palette expansion and other conversions therefore apply to both sides, and only the
  // orientation can differ.
  const auto as_stored = decode_image_memory(make_tiff(spec, raw_of(stored)), ImageFormat::tiff);
  ASSERT_TRUE(as_stored) << as_stored.error();
  spec.orientation = std::uint16_t(orientation);
  const Bytes file = make_tiff(spec, raw_of(stored));
  const auto decoded = decode_image_memory(file, ImageFormat::tiff);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(testing::same_pixels(*decoded, testing::upright_reference(*as_stored, orientation)));
  const auto size = read_image_size_memory(file, ImageFormat::tiff);
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, decoded->width());
  EXPECT_EQ(size->height, decoded->height());
  // For orientations 5 to 8 the probed width is the stored height.
  EXPECT_EQ(size->width, orientation >= 5 ? c.spec.height : c.spec.width);
}

const OrientedTiff ORIENTED_TIFFS[] = {
    {"rgb_f32",
     {.width = 5, .height = 3, .bits = 32, .format = SAMPLEFORMAT_IEEEFP},
     ChannelLayout::rgb,
     SampleType::f32},
    {"tiled_grey_u16",
     {.width = 19,
      .height = 7,
      .samples = 1,
      .bits = 16,
      .photometric = PHOTOMETRIC_MINISBLACK,
      .tile = 16},
     ChannelLayout::grey,
     SampleType::u16},
    // Eight-bit indices whose palette libtiff's RGBA reader expands.
    {"palette",
     {.width = 5,
      .height = 3,
      .samples = 1,
      .photometric = PHOTOMETRIC_PALETTE,
      .palette = four_colour_palette()},
     ChannelLayout::grey,
     SampleType::u8},
};

// `Range(1, 9)` yields orientations 1 to 8, combined with each fixture into labels such as
// "palette_6".
INSTANTIATE_TEST_SUITE_P(AllEight, TiffOrientationTest,
                         ::testing::Combine(::testing::ValuesIn(ORIENTED_TIFFS),
                                            ::testing::Range(1, 9)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The embedded profile is kept when it describes the decoded layout and is not sRGB.
TEST(TiffProfile, KeepsAColourSpaceOfItsKind) {
  // Of the three profiles only Display P3 is kept; sRGB is dropped, and the grey profile does not
  // describe an RGB picture. The pixels must be unchanged in every case, so no colour conversion
  // is applied.
  const Image rgb = testing::pattern_image(4, 3, ChannelLayout::rgb, SampleType::u8);
  for (const auto& [profile, kept] :
       {std::pair{testing::display_p3_profile(), true}, std::pair{testing::srgb_profile(), false},
        std::pair{testing::linear_grey_profile(), false}}) {
    const auto decoded =
        decode_image_memory(make_tiff({.icc = profile}, raw_of(rgb)), ImageFormat::tiff);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->icc_profile(), kept ? profile : Bytes{});
    EXPECT_TRUE(testing::same_pixels(*decoded, rgb));
  }
}

using BrokenTiff = testing::BrokenFile;

// The directory offset is read little-endian from bytes 4 to 7. Everything from the end of the
// header up to the directory (or the end of the file) is zeroed, leaving the tags intact while the
// strips' contents are lost.
Bytes cut_tiff() {
  const Image image = testing::pattern_image(64, 64, ChannelLayout::rgb, SampleType::u8);
  // libtiff writes the strips before the directory.
  Bytes file =
      make_tiff({.width = 64, .height = 64, .compression = COMPRESSION_LZW}, raw_of(image));
  const std::size_t directory =
      file[4] | (file[5] << 8) | (file[6] << 16) | (std::size_t(file[7]) << 24);
  std::fill(file.begin() + 8, file.begin() + std::ptrdiff_t(std::min(directory, file.size())), 0);
  return file;  // strips zeroed: the LZW data is now garbage
}

// A small real file whose directory is patched to claim another size (one strip for the whole
// picture), for cases that must be refused or measured from the tags alone.
// The directory entry of a tag in a little-endian file, or null.
std::uint8_t* tag_entry(Bytes& file, unsigned wanted) {
  const std::size_t directory =
      file[4] | (file[5] << 8) | (file[6] << 16) | (std::size_t(file[7]) << 24);
  const std::size_t count = file[directory] | (file[directory + 1] << 8);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* entry = &file[directory + 2 + 12 * i];
    if (unsigned(entry[0] | (entry[1] << 8)) == wanted) return entry;
  }
  return nullptr;
}

// Sets the single value of a tag stored inside its directory entry.
Bytes with_tag(Bytes file, unsigned tag, std::uint32_t value) {
  if (std::uint8_t* entry = tag_entry(file, tag)) {
    entry[2] = TIFF_LONG;
    entry[3] = 0;
    for (int b = 0; b < 4; ++b) entry[8 + b] = std::uint8_t(value >> (8 * b));
  }
  return file;
}

// Returns 0 when the tag is absent; a SHORT reads 2 bytes, any other type 4.
std::uint32_t tag_value(Bytes file, unsigned tag) {
  const std::uint8_t* entry = tag_entry(file, tag);
  if (!entry) return 0;
  if (entry[2] == TIFF_SHORT) return entry[8] | (entry[9] << 8);
  return entry[8] | (entry[9] << 8) | (entry[10] << 16) | (std::uint32_t(entry[11]) << 24);
}

// A real 2 x 2 RGB file (12 bytes of data), with width and height patched and rows per strip set
// to 0xffffffff, so one strip is meant to cover the whole claimed picture. Only the tags describe
// the new size.
Bytes claiming_size(std::uint32_t width, std::uint32_t height) {
  Bytes file = make_tiff({.width = 2, .height = 2, .rows_per_strip = 2}, Bytes(12, 7));
  file = with_tag(std::move(file), TIFFTAG_IMAGEWIDTH, width);
  file = with_tag(std::move(file), TIFFTAG_IMAGELENGTH, height);
  return with_tag(std::move(file), TIFFTAG_ROWSPERSTRIP, 0xffffffffu);
}

// zlib-format deflate, the stream libtiff's Adobe deflate compression reads.
Bytes deflated(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  compress(out.data(), &size, raw.data(), raw.size());
  out.resize(size);
  return out;
}

// An 8 x 8 grey u8 picture in two strips of 4 rows, so each complete strip holds 32 bytes.
constexpr TiffSpec GREY_STRIPS = {.width = 8,
                                  .height = 8,
                                  .samples = 1,
                                  .photometric = PHOTOMETRIC_MINISBLACK,
                                  .rows_per_strip = 4};

// One JPEG strip for the whole picture, its byte count cut to a half: the JPEG data ends
// halfway down.
Bytes jpeg_strip_cut_in_half() {
  const TiffSpec spec{.width = 16,
                      .height = 16,
                      .samples = 1,
                      .photometric = PHOTOMETRIC_MINISBLACK,
                      .compression = COMPRESSION_JPEG,
                      .rows_per_strip = 16};
  Bytes file =
      make_tiff(spec, raw_of(testing::pattern_image(16, 16, ChannelLayout::grey, SampleType::u8)));
  // Checks that the uncut file decodes, so a later failure comes from the cut byte count and not
  // from the JPEG encoding itself.
  EXPECT_TRUE(decode_image_memory(file, ImageFormat::tiff)) << "the whole file must decode";
  return with_tag(file, TIFFTAG_STRIPBYTECOUNTS, tag_value(file, TIFFTAG_STRIPBYTECOUNTS) / 2);
}

// Traced values: "XX" is neither byte order mark. A directory at offset 0xffff lies past an 8-byte
// file. 100000 x 100000 x 3 bytes is 3e10. The short strip holds 20 of 32 bytes. The 20 x 18 tiled
// picture needs four 256-byte tiles, but the last holds 100. The deflate strip inflates to 20 of
// its 32 bytes.
INSTANTIATE_TEST_SUITE_P(
    Tiff, BrokenFileTest,
    ::testing::ValuesIn(testing::broken_files(
        ImageFormat::tiff,
        {BrokenTiff{"empty", {}, ImageErrorKind::undecodable},
         BrokenTiff{"bad_byte_order", {'X', 'X', 42, 0, 8, 0, 0, 0}, ImageErrorKind::undecodable},
         BrokenTiff{"directory_past_end",
                    {'I', 'I', 42, 0, 0xff, 0xff, 0, 0},
                    ImageErrorKind::undecodable},
         BrokenTiff{"garbage_strips", cut_tiff(), ImageErrorKind::undecodable},
         // 100000 x 100000 RGB would need 30 GB: refused from the tags.
         BrokenTiff{"over_allocation_limit", claiming_size(100000, 100000),
                    ImageErrorKind::too_large},
         // Picture data that ends before the last row.
         BrokenTiff{"last_strip_short", make_raw_tiff(GREY_STRIPS, {Bytes(32, 9), Bytes(20, 9)}),
                    ImageErrorKind::undecodable},
         BrokenTiff{"last_strip_missing", make_raw_tiff(GREY_STRIPS, {Bytes(32, 9)}),
                    ImageErrorKind::undecodable},
         BrokenTiff{"deflate_strip_ends_early",
                    make_raw_tiff({.width = 8,
                                   .height = 8,
                                   .samples = 1,
                                   .photometric = PHOTOMETRIC_MINISBLACK,
                                   .compression = COMPRESSION_ADOBE_DEFLATE,
                                   .rows_per_strip = 4},
                                  {deflated(Bytes(32, 9)), deflated(Bytes(20, 9))}),
                    ImageErrorKind::undecodable},
         BrokenTiff{"last_tile_short",
                    make_raw_tiff({.width = 20,
                                   .height = 18,
                                   .samples = 1,
                                   .photometric = PHOTOMETRIC_MINISBLACK,
                                   .tile = 16},
                                  {Bytes(256, 9), Bytes(256, 9), Bytes(256, 9), Bytes(100, 9)}),
                    ImageErrorKind::undecodable},
         BrokenTiff{"jpeg_strip_cut_in_half", jpeg_strip_cut_in_half(),
                    ImageErrorKind::undecodable}})),
    testing::broken_file_name);

// The file holds only 12 bytes of picture data, so reporting 70000 x 3 shows the size comes from
// the tags without decoding.
TEST(TiffSize, ReadsTheDirectoryOnly) {
  const Bytes file = claiming_size(70000, 3);
  EXPECT_TRUE(testing::probes_as(file, ImageFormat::tiff, 70000u, 3u));
}

}  // namespace
}  // namespace pictaro::imaging
