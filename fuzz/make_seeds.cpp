// Draws the generated part of the fuzzers' seed corpora with our own encoders: small pictures
// of every layout each encoder takes, pictures tagged with a colour profile and an Exif
// orientation, and a few tracer inputs. Usage: pictaro_fuzz_seeds DIR

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/codecs.h"
#include "imaging/image.h"
#include "imaging/pixel_convert.h"
#include "test_profiles.h"

namespace {

namespace fs = std::filesystem;
using pictaro::imaging::ChannelLayout;
using pictaro::imaging::Image;
using pictaro::imaging::SampleType;

// Soft gradients with a hard-edged block, so that encoders meet both smooth and sharp content.
Image picture(std::uint32_t width, std::uint32_t height, ChannelLayout layout, SampleType type) {
  Image image(width, height, layout, type);
  const unsigned channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The hard-edged block covers the middle third of the columns below the top quarter; for the
      // 13 x 9 picture that is x 5 to 7 (x > 4 and x < 8) and y 3 to 8.
      const bool block = x > width / 3 && x < 2 * width / 3 && y > height / 4;
      for (unsigned c = 0; c < channels; ++c) {
        // Samples are interleaved and row-major, so channel c of pixel (x, y) sits at (y * width +
        // x) * channels + c.
        const std::size_t i = (std::size_t{y} * width + x) * channels + c;
        // Inside the block, even channels get 0.9 and odd ones 0.1. Outside it, the gradient stays
        // below 1 because c is at most 3 and x, y stay below width and height, so the u8 and u16
        // casts never wrap. For example, 13 x 9 RGB at x 12, y 8, channel 2 gives (36 + 24) / (52
        // + 27), about 0.76.
        const double value =
            block ? (c % 2 ? 0.1 : 0.9) : double(x * (c + 1) + y * 3) / (width * 4 + height * 3);
        switch (type) {
          case SampleType::u8:
            image.samples<std::uint8_t>()[i] = std::uint8_t(value * 255);
            break;
          case SampleType::u16:
            image.samples<std::uint16_t>()[i] = std::uint16_t(value * 65535);
            break;
          case SampleType::f32:
            image.samples<float>()[i] = float(value);
            break;
        }
      }
    }
  }
  return image;
}

// The result is false if the file could not be opened or the write failed, since either leaves the
// stream in a failed state.
bool save(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// Encodes into memory first, so a failed encode writes no file at all. The failure is reported on
// stderr with the path, and false is returned so that main carries on with the other seeds but
// exits with 1.
bool encode_to(
    const fs::path& path,
    const std::function<pictaro::imaging::ImageStatus(pictaro::imaging::ByteSink&)>& encode) {
  pictaro::imaging::MemorySink sink;
  const pictaro::imaging::ImageStatus encoded = encode(sink);
  if (!encoded) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), encoded.error().message.c_str());
    return false;
  }
  return save(path, sink.data);
}

// A big-endian Exif block whose first directory holds Orientation 6 (turn a quarter clockwise).
const std::vector<std::uint8_t> EXIF_ORIENTATION_6 = {
    'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};

// Puts an APP1 segment straight after the two-byte start-of-image marker. Its length counts its
// own two bytes, the six bytes of "Exif" and two zeros, and the 26-byte block, giving 34. That
// fits the low byte, so the high byte is 0. The input must hold at least two bytes.
std::vector<std::uint8_t> with_jpeg_exif(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::uint8_t> segment = {
      0xff, 0xe1, 0, std::uint8_t(2 + 6 + EXIF_ORIENTATION_6.size()), 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), EXIF_ORIENTATION_6.begin(), EXIF_ORIENTATION_6.end());
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An eXIf chunk right after IHDR.
std::vector<std::uint8_t> with_png_exif(const std::vector<std::uint8_t>& png) {
  // Chunk layout is a four-byte big-endian length (26, so only the last byte is non-zero), the
  // type, the data, then a CRC. The CRC covers the type and data but not the length, hence the
  // skip of 4.
  std::vector<std::uint8_t> chunk = {0,   0,   0,   std::uint8_t(EXIF_ORIENTATION_6.size()),
                                     'e', 'X', 'I', 'f'};
  chunk.insert(chunk.end(), EXIF_ORIENTATION_6.begin(), EXIF_ORIENTATION_6.end());
  const auto crc = std::uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4)));
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(std::uint8_t(crc >> shift));
  // 33 bytes is the 8-byte PNG signature plus the whole IHDR chunk (4 length, 4 type, 13 data, 4
  // CRC), so the new chunk lands right after IHDR.
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 33);
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + 33, png.end());
  return out;
}

// Gives an empty vector when encoding fails, and prints nothing; callers detect the failure only
// through empty().
std::vector<std::uint8_t> encoded(
    const std::function<pictaro::imaging::ImageStatus(pictaro::imaging::ByteSink&)>& encode) {
  pictaro::imaging::MemorySink sink;
  if (!encode(sink)) return {};
  return std::move(sink.data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  // Each folder must exist before the seeds are written, because save does not create parent
  // folders.
  for (const char* target :
       {"fuzz_load_png", "fuzz_load_jpg", "fuzz_load_webp", "fuzz_load_bmp", "fuzz_trace"}) {
    fs::create_directories(out / target);
  }
  bool ok = true;
  const ChannelLayout layouts[] = {ChannelLayout::grey, ChannelLayout::grey_alpha,
                                   ChannelLayout::rgb, ChannelLayout::rgba};
  const char* names[] = {"grey", "grey_alpha", "rgb", "rgba"};
  // Each layout is drawn as 8-bit 13 x 9 for PNG, lossless WebP and BMP, and as 16-bit 7 x 5 for
  // PNG only.
  for (int i = 0; i < 4; ++i) {
    const std::string name = names[i];
    const Image image8 = picture(13, 9, layouts[i], SampleType::u8);
    const Image image16 = picture(7, 5, layouts[i], SampleType::u16);
    ok &= encode_to(out / "fuzz_load_png" / (name + "_8.png"),
                    [&](auto& sink) { return pictaro::imaging::encode_png(image8, sink); });
    ok &= encode_to(out / "fuzz_load_png" / (name + "_16.png"), [&](auto& sink) {
      return pictaro::imaging::encode_png(image16, sink, pictaro::imaging::PngSpeed::fast);
    });
    ok &= encode_to(out / "fuzz_load_webp" / (name + ".webp"), [&](auto& sink) {
      return pictaro::imaging::encode_webp_lossless(image8, sink);
    });
    ok &= encode_to(out / "fuzz_load_bmp" / (name + ".bmp"),
                    [&](auto& sink) { return pictaro::imaging::encode_bmp(image8, sink); });
  }
  const Image rgb = picture(24, 17, ChannelLayout::rgb, SampleType::u8);
  // Three qualities give the JPEG decoder seeds with coarse, middling and fine quantisation of the
  // same picture.
  for (int quality : {5, 50, 95}) {
    ok &= encode_to(out / "fuzz_load_jpg" / ("q" + std::to_string(quality) + ".jpg"),
                    [&](auto& sink) { return pictaro::imaging::encode_jpeg(rgb, sink, quality); });
  }

  // Tagged photos: a colour profile in each format that keeps one, an orientation in the
  // formats a phone writes.
  Image tagged = picture(14, 9, ChannelLayout::rgb, SampleType::u8);
  // Display P3, the wide gamut phones embed.
  tagged.set_icc_profile(pictaro::imaging::testing::display_p3_profile());
  const auto tagged_png =
      encoded([&](auto& sink) { return pictaro::imaging::encode_png(tagged, sink); });
  const auto tagged_jpeg =
      encoded([&](auto& sink) { return pictaro::imaging::encode_jpeg(tagged, sink, 80); });
  const auto tagged_webp =
      encoded([&](auto& sink) { return pictaro::imaging::encode_webp_lossless(tagged, sink); });
  // The Exif helpers slice into their inputs, so the tagged files are written only if all three
  // encodes produced bytes. Any earlier failure also leaves ok false and skips them.
  ok &= !tagged_png.empty() && !tagged_jpeg.empty() && !tagged_webp.empty();
  if (ok) {
    ok &= save(out / "fuzz_load_png" / "profile_orientation.png", with_png_exif(tagged_png));
    ok &= save(out / "fuzz_load_jpg" / "profile_orientation.jpg", with_jpeg_exif(tagged_jpeg));
    ok &= save(out / "fuzz_load_webp" / "profile.webp", tagged_webp);
  }

  // Tracer inputs: settings bytes, sides, a palette, then palette indices (see trace_fuzzer.cpp).
  const std::vector<std::vector<std::uint8_t>> traces = {
      // colour, two colours: a square on a plain ground
      {0, 2, 6, 16, 60, 45, 4, 0x1a, 11, 11, 255, 255, 255, 255, 200, 30, 30, 255, 0, 0, 0, 0, 0,
       0, 0, 0, 0,  0,  0,  0, 0,    1,  1,  1,   1,   1,   0,   0,   0,  0,  0,   0, 1, 1, 1, 1,
       1, 0, 0, 0,  0,  0,  0, 1,    1,  1,  1,   1,   0,   0,   0,   0,  0,  0,   1, 1, 1, 1, 1},
      // black and white, a ring with a hole
      {1, 0, 8, 16, 180, 45, 4, 0x1a, 6, 6, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0,
       0, 1, 1, 1,  1,   0,  0, 1,    0, 0, 1,   0,   0,   1,   0, 0, 1, 0,   0, 1, 1, 1, 1, 0},
      // colour with transparency and diagonal joining (layer contrast 0)
      {0, 1, 3, 0, 60, 45, 4, 0x2f, 9, 7, 0, 0, 0, 0, 20, 200, 20, 255, 20, 20, 200, 255, 0, 1, 2,
       0, 1, 2, 0, 1,  2,  1, 2,    0, 1, 2, 0, 1, 2, 0,  2,   0,  1,   2,  0,  1,   2,   0, 1},
  };
  // The tracer seeds are written as raw bytes named picture0, picture1 and so on, with no
  // extension.
  for (std::size_t i = 0; i < traces.size(); ++i) {
    ok &= save(out / "fuzz_trace" / ("picture" + std::to_string(i)), traces[i]);
  }
  // Every seed is attempted even after a failure; the exit status reports whether any encode or
  // write went wrong.
  return ok ? 0 : 1;
}
