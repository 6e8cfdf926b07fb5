// Writes the sample picture that run.sh shows before the desktop window exists: a few flat
// coloured shapes with a hole and a thin stroke, so that tracing it gives a handful of clear
// outlines.

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "convert/file_ops.h"
#include "imaging/codecs.h"
#include "imaging/image.h"

namespace {

using pictaro::imaging::Image;

constexpr std::uint32_t WIDTH = 480;
constexpr std::uint32_t HEIGHT = 320;

struct Rgb {
  std::uint8_t r, g, b;
};

void paint(Image& image, std::uint32_t x, std::uint32_t y, Rgb colour) {
  auto row = image.row<std::uint8_t>(y);
  const std::size_t at = std::size_t{x} * 3;
  row[at] = colour.r;
  row[at + 1] = colour.g;
  row[at + 2] = colour.b;
}

template <class Inside>
void fill(Image& image, Rgb colour, Inside inside) {
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      if (inside(x + 0.5, y + 0.5)) paint(image, x, y, colour);
    }
  }
}

// Which side of the edge a->b the point lies on.
double side(double ax, double ay, double bx, double by, double x, double y) {
  return (bx - ax) * (y - ay) - (by - ay) * (x - ax);
}

Image draw() {
  Image image(WIDTH, HEIGHT, pictaro::imaging::ChannelLayout::rgb,
              pictaro::imaging::SampleType::u8);
  fill(image, {250, 247, 240}, [](double, double) { return true; });
  // A blue rectangle, a red ring overlapping it, a green triangle, a yellow sun and a dark stroke.
  fill(image, {38, 84, 160},
       [](double x, double y) { return x > 40 && x < 200 && y > 50 && y < 200; });
  fill(image, {214, 48, 49}, [](double x, double y) {
    const double d = std::hypot(x - 190, y - 190);
    return d < 80 && d > 42;
  });
  fill(image, {46, 160, 67}, [](double x, double y) {
    return side(300, 270, 450, 270, x, y) <= 0 && side(450, 270, 375, 120, x, y) <= 0 &&
           side(375, 120, 300, 270, x, y) <= 0;
  });
  fill(image, {245, 190, 30}, [](double x, double y) { return std::hypot(x - 400, y - 60) < 34; });
  fill(image, {40, 40, 48},
       [](double x, double y) { return std::abs(y - 305 + 0.05 * x) < 3 && x > 20 && x < 460; });
  return image;
}

// Draws the picture into the file, through the same buffered writer the conversions use. An
// older sample from a previous build is replaced.
pictaro::Status write_sample(const char* path) {
  pictaro::convert::FileHandle file(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.is_open()) return pictaro::fail(pictaro::os_message(errno));
  pictaro::convert::FileSink sink(file.get());
  const pictaro::imaging::ImageStatus encoded = pictaro::imaging::encode_png(draw(), sink);
  if (sink.error() != 0) return pictaro::fail(pictaro::os_message(sink.error()));
  if (!encoded) return pictaro::fail(encoded.error().message);
  if (!sink.flush()) return pictaro::fail(pictaro::os_message(sink.error()));
  if (const int closed = file.close(); closed != 0)
    return pictaro::fail(pictaro::os_message(closed));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample OUTPUT.png\n";
    return 2;
  }
  if (const pictaro::Status written = write_sample(argv[1]); !written) {
    std::cerr << "make_sample: cannot write " << argv[1] << ": " << written.error() << "\n";
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
