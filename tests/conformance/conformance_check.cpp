// One file of the public conformance collections: decoded through the same gate as a user's file
// (admission, header probe, decode), and compared with the reference decoder's PNG of it.
//
//   pictaro_conformance_check FILE REFERENCE|- [premultiplied]
//
// REFERENCE is the reference tool's output (PNG, or PAM and PFM, the forms djxl writes without
// loss), or "-" when the tool refused the file. With "premultiplied", the reference's colour
// samples are taken as multiplied by alpha, as djxl writes a file that stores them so, and ours
// (always straight) are multiplied before they are compared. Prints one
// line, "decoded", "mismatch ..." or "refused: <our message>", and exits 0 when we agree with the
// reference (same pixels within one 8-bit level, or both refuse), 1 on a pixel mismatch or a size
// or shape difference, 2 when only one side refused. Crashes, hangs and leaks are the caller's
// to see (sanitizer exit codes, time-outs).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs.h"
#include "imaging/image.h"
#include "intake/admission.h"

namespace {

using pictaro::imaging::ChannelLayout;
using pictaro::imaging::Image;
using pictaro::imaging::SampleType;

// Sample `channel` (0..3, RGBA) of pixel `pixel` as an 8-bit level, whatever the layout and depth.
int level(const Image& image, std::size_t pixel, unsigned channel) {
  const unsigned channels = image.channels();
  const bool grey =
      image.layout() == ChannelLayout::grey || image.layout() == ChannelLayout::grey_alpha;
  int index;
  if (channel == 3) {
    if (!pictaro::imaging::has_alpha(image.layout())) return 255;
    index = int(channels) - 1;
  } else {
    index = grey ? 0 : int(channel);
  }
  const std::size_t at = pixel * channels + std::size_t(index);
  switch (image.sample_type()) {
    case SampleType::u8:
      return image.samples<std::uint8_t>()[at];
    case SampleType::u16:
      return int(std::lround(image.samples<std::uint16_t>()[at] / 257.0));
    case SampleType::f32:
      return int(std::lround(std::clamp(image.samples<float>()[at], 0.0f, 1.0f) * 255.0f));
  }
  return 0;
}

ChannelLayout layout_of(unsigned channels) {
  constexpr ChannelLayout LAYOUTS[] = {ChannelLayout::grey, ChannelLayout::grey_alpha,
                                       ChannelLayout::rgb, ChannelLayout::rgba};
  return LAYOUTS[channels - 1];
}

std::vector<char> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A PAM file (P7) as djxl writes it. djxl 0.7 writes pictures of depths between 8 and 16 bits
// (a 12-bit lossless file) with samples already scaled to 16 bits under the original MAXVAL
// (4095), and its PNG writer then scales them once more and wraps around: samples above MAXVAL
// show which of the two a file holds, so that a fixed djxl is read right too.
pictaro::Result<Image> read_pam(const std::vector<char>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  if (text.rfind("P7\n", 0) != 0 || end == std::string::npos)
    return pictaro::fail("not a PAM file");
  std::istringstream header(text.substr(3, end - 3));
  unsigned width = 0, height = 0, depth = 0, maxval = 0;
  for (std::string key; header >> key;) {
    if (key == "WIDTH")
      header >> width;
    else if (key == "HEIGHT")
      header >> height;
    else if (key == "DEPTH")
      header >> depth;
    else if (key == "MAXVAL")
      header >> maxval;
    else
      header.ignore(256, '\n');
  }
  if (width == 0 || height == 0 || depth < 1 || depth > 4 || maxval == 0 || maxval > 65535)
    return pictaro::fail("unreadable PAM header");
  const std::size_t count = std::size_t{width} * height * depth;
  const std::size_t size = maxval > 255 ? 2 : 1;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(text.data()) + end + 7;
  if (text.size() - end - 7 < count * size) return pictaro::fail("truncated PAM file");
  Image image(width, height, layout_of(depth), size == 1 ? SampleType::u8 : SampleType::u16);
  if (size == 1) {
    std::memcpy(image.samples<std::uint8_t>().data(), data, count);
    return image;
  }
  auto samples = image.samples<std::uint16_t>();
  unsigned largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = std::uint16_t(data[2 * i] << 8 | data[2 * i + 1]);
    largest = std::max<unsigned>(largest, samples[i]);
  }
  if (largest <= maxval && maxval != 65535) {
    for (auto& sample : samples) sample = std::uint16_t(std::lround(sample * 65535.0 / maxval));
  }
  return image;
}

// A PFM file: floating-point samples, bottom row first, little-endian when the scale is negative.
pictaro::Result<Image> read_pfm(const std::vector<char>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::istringstream header(text);
  std::string magic;
  unsigned width = 0, height = 0;
  double scale = 0;
  header >> magic >> width >> height >> scale;
  const unsigned channels = magic == "PF" ? 3 : magic == "Pf" ? 1 : 0;
  if (!header || channels == 0 || width == 0 || height == 0) return pictaro::fail("unreadable PFM");
  const std::size_t start = std::size_t(header.tellg()) + 1;
  const std::size_t row = std::size_t{width} * channels;
  if (text.size() < start || text.size() - start < row * height * 4)
    return pictaro::fail("truncated PFM file");
  Image image(width, height, layout_of(channels), SampleType::f32);
  for (unsigned y = 0; y < height; ++y) {
    auto out = image.row<float>(y);
    const char* in = text.data() + start + (std::size_t{height} - 1 - y) * row * 4;
    for (std::size_t i = 0; i < row; ++i) {
      unsigned char b[4];
      std::memcpy(b, in + 4 * i, 4);
      if (scale > 0) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
      std::memcpy(&out[i], b, 4);
    }
  }
  return image;
}

pictaro::Result<Image> read_reference(const std::string& path) {
  const auto ends_with = [&](const char* suffix) { return path.ends_with(suffix); };
  if (ends_with(".pam")) return read_pam(file_bytes(path));
  if (ends_with(".pfm")) return read_pfm(file_bytes(path));
  auto png = pictaro::imaging::decode_image(path, pictaro::imaging::ImageFormat::png);
  if (!png) return pictaro::fail(std::move(png.error().message));
  return std::move(*png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "premultiplied")) {
    std::fprintf(stderr, "usage: %s FILE REFERENCE|- [premultiplied]\n", argv[0]);
    return 64;
  }
  const std::string reference_path = argv[2];
  const bool premultiplied = argc == 4;
  auto ours = pictaro::intake::load_input_image(argv[1]);
  if (!ours) {
    std::printf("refused: %s\n", ours.error().message.c_str());
    return reference_path == "-" ? 0 : 2;
  }
  if (reference_path == "-") {
    std::printf("decoded %ux%u, the reference refused it\n", ours->width(), ours->height());
    return 2;
  }
  auto reference = read_reference(reference_path);
  if (!reference) {
    std::printf("mismatch: the reference does not decode: %s\n", reference.error().c_str());
    return 1;
  }
  if (reference->width() != ours->width() || reference->height() != ours->height()) {
    std::printf("mismatch: %ux%u, the reference %ux%u\n", ours->width(), ours->height(),
                reference->width(), reference->height());
    return 1;
  }
  int worst = 0;
  std::size_t differing = 0;
  std::string first;  // where the first difference of more than one level lies, to start from

  const std::size_t pixels = std::size_t{ours->width()} * ours->height();
  for (std::size_t p = 0; p < pixels; ++p) {
    for (unsigned c = 0; c < 4; ++c) {
      int our_level = level(*ours, p, c);
      if (premultiplied && c < 3)
        our_level = int(std::lround(our_level * level(*ours, p, 3) / 255.0));
      const int difference = std::abs(our_level - level(*reference, p, c));
      worst = std::max(worst, difference);
      if (difference > 1 && differing++ == 0) {
        first = "; the first at (" + std::to_string(p % ours->width()) + ", " +
                std::to_string(p / ours->width()) + ") channel " + std::to_string(c) + ": " +
                std::to_string(our_level) + ", the reference " +
                std::to_string(level(*reference, p, c));
      }
    }
  }
  if (worst > 1) {
    std::printf("mismatch: %ux%u, %zu samples differ by more than one level, at most %d%s\n",
                ours->width(), ours->height(), differing, worst, first.c_str());
    return 1;
  }
  std::printf("decoded %ux%u, within one level of the reference\n", ours->width(), ours->height());
  return 0;
}
