// One file of the public conformance collections: decoded through the same gate as a user's file
// (admission, header probe, decode), and compared with the reference decoder's PNG of it.
//
//   pictaro_conformance_check FILE REFERENCE_PNG|-
//
// REFERENCE_PNG is the reference tool's output, or "-" when the tool refused the file. Prints one
// line, "decoded", "mismatch ..." or "refused: <our message>", and exits 0 when we agree with the
// reference (same pixels within one 8-bit level, or both refuse), 1 on a pixel mismatch or a size
// or shape difference, 2 when only one side refused. Crashes, hangs and leaks are the caller's
// to see (sanitizer exit codes, time-outs).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE REFERENCE_PNG|-\n", argv[0]);
    return 64;
  }
  const std::string reference_path = argv[2];
  auto ours = pictaro::intake::load_input_image(argv[1]);
  if (!ours) {
    std::printf("refused: %s\n", ours.error().message.c_str());
    return reference_path == "-" ? 0 : 2;
  }
  if (reference_path == "-") {
    std::printf("decoded %ux%u, the reference refused it\n", ours->width(), ours->height());
    return 2;
  }
  auto reference =
      pictaro::imaging::decode_image(reference_path, pictaro::imaging::ImageFormat::png);
  if (!reference) {
    std::printf("mismatch: the reference PNG does not decode: %s\n",
                reference.error().message.c_str());
    return 1;
  }
  if (reference->width() != ours->width() || reference->height() != ours->height()) {
    std::printf("mismatch: %ux%u, the reference %ux%u\n", ours->width(), ours->height(),
                reference->width(), reference->height());
    return 1;
  }
  int worst = 0;
  std::size_t differing = 0;
  const std::size_t pixels = std::size_t{ours->width()} * ours->height();
  for (std::size_t p = 0; p < pixels; ++p) {
    for (unsigned c = 0; c < 4; ++c) {
      const int difference = std::abs(level(*ours, p, c) - level(*reference, p, c));
      worst = std::max(worst, difference);
      if (difference > 1) ++differing;
    }
  }
  if (worst > 1) {
    std::printf("mismatch: %ux%u, %zu samples differ by more than one level, at most %d\n",
                ours->width(), ours->height(), differing, worst);
    return 1;
  }
  std::printf("decoded %ux%u, within one level of the reference\n", ours->width(), ours->height());
  return 0;
}
