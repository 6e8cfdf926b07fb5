#include "test_images.h"

#include <cstring>

namespace pictaro::imaging::testing {

Image pattern_image(std::uint32_t width, std::uint32_t height, ChannelLayout layout,
                    SampleType type) {
  Image image(width, height, layout, type);
  const unsigned channels = image.channels();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (unsigned c = 0; c < channels; ++c) {
        const std::size_t i = (std::size_t{y} * width + x) * channels + c;
        const std::uint32_t value = x * 37 + y * 101 + c * 59 + (x * y) % 13;
        switch (type) {
          case SampleType::u8: image.samples<std::uint8_t>()[i] = std::uint8_t(value); break;
          case SampleType::u16:
            image.samples<std::uint16_t>()[i] = std::uint16_t(value * 257 + c * 3 + 1);
            break;
          case SampleType::f32: image.samples<float>()[i] = float(value % 1000) / 999.0f; break;
        }
      }
    }
  }
  return image;
}

bool same_pixels(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.layout() != b.layout() ||
      a.sample_type() != b.sample_type()) {
    return false;
  }
  switch (a.sample_type()) {
    case SampleType::u8: {
      auto x = a.samples<std::uint8_t>(), y = b.samples<std::uint8_t>();
      return std::equal(x.begin(), x.end(), y.begin());
    }
    case SampleType::u16: {
      auto x = a.samples<std::uint16_t>(), y = b.samples<std::uint16_t>();
      return std::equal(x.begin(), x.end(), y.begin());
    }
    case SampleType::f32: {
      auto x = a.samples<float>(), y = b.samples<float>();
      return std::memcmp(x.data(), y.data(), x.size_bytes()) == 0;
    }
  }
  return false;
}

std::string layout_name(ChannelLayout layout, SampleType type) {
  std::string name;
  switch (layout) {
    case ChannelLayout::grey: name = "grey"; break;
    case ChannelLayout::grey_alpha: name = "grey_alpha"; break;
    case ChannelLayout::rgb: name = "rgb"; break;
    case ChannelLayout::rgba: name = "rgba"; break;
  }
  switch (type) {
    case SampleType::u8: return name + "_u8";
    case SampleType::u16: return name + "_u16";
    case SampleType::f32: return name + "_f32";
  }
  return name;
}

std::vector<std::uint8_t> png_bytes(const Image& image, PngSpeed speed) {
  MemorySink sink;
  if (!encode_png(image, sink, speed)) return {};
  return std::move(sink.data);
}

}  // namespace pictaro::imaging::testing

#include <zlib.h>

namespace pictaro::imaging::testing {

namespace {
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}
}  // namespace

PngChunk png_ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type) {
  PngChunk chunk{"IHDR", {}};
  put_be32(chunk.data, width);
  put_be32(chunk.data, height);
  chunk.data.insert(chunk.data.end(), {std::uint8_t(bit_depth), std::uint8_t(color_type), 0, 0, 0});
  return chunk;
}

PngChunk png_idat(const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> raw;
  for (const auto& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf size = compressBound(raw.size());
  PngChunk chunk{"IDAT", std::vector<std::uint8_t>(size)};
  compress(chunk.data.data(), &size, raw.data(), raw.size());
  chunk.data.resize(size);
  return chunk;
}

std::vector<std::uint8_t> png_file(const std::vector<PngChunk>& chunks) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const auto& chunk : chunks) {
    put_be32(out, std::uint32_t(chunk.data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    put_be32(out, std::uint32_t(crc32(0, out.data() + type_at, uInt(out.size() - type_at))));
  }
  return out;
}

}  // namespace pictaro::imaging::testing
