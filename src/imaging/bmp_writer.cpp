// Our own BMP writer. Grey goes out as 8 bits with a grey palette, RGB as 24 bits with the plain
// info header, and anything with alpha as 32 bits with a V4 header whose bit fields include the
// alpha mask, the variant that current readers understand. Rows are stored bottom-up.

#include <limits>
#include <vector>

#include "imaging/bmp_format.h"
#include "imaging/codec_support.h"
#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/pixel_convert.h"

namespace pictaro::imaging {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(std::uint8_t(value));
  out.push_back(std::uint8_t(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(value >> shift));
}

constexpr std::uint32_t SRGB_COLOUR_SPACE = 0x73524742;  // 'sRGB'
constexpr std::int32_t PIXELS_PER_METRE = 2835;          // 72 dpi

bool deliver(ByteSink& sink, std::span<const std::uint8_t> bytes) {
  try {
    return sink.write(bytes);
  } catch (...) {
    return false;
  }
}

}  // namespace

Status detail::encode_bmp(const Image& image8, ByteSink& sink) {
  using namespace detail;
  if (image8.empty()) return fail("cannot write an empty image as BMP");
  // Readers take a BMP's colours as sRGB (the alpha variant says so outright), so a picture in
  // another colour space is converted rather than written with numbers that mean other colours.
  if (!image8.icc_profile().empty()) {
    auto srgb = convert_to_srgb(image8);
    if (!srgb) return fail(srgb.error());
    srgb->set_icc_profile({});
    return detail::encode_bmp(*srgb, sink);
  }
  if (image8.width() > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
      image8.height() > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
    return fail("image is too large for BMP");
  }
  Image converted;
  const bool ready =
      image8.sample_type() == SampleType::u8 && image8.layout() != ChannelLayout::grey_alpha;
  if (!ready)
    converted = image8.layout() == ChannelLayout::grey_alpha ? to_rgba8(image8) : to_8bit(image8);
  const Image& source = ready ? image8 : converted;

  const ChannelLayout layout = source.layout();
  const bool alpha = layout == ChannelLayout::rgba;
  const unsigned bpp = layout == ChannelLayout::grey ? 8 : alpha ? 32 : 24;
  const std::uint32_t header_size = alpha ? BMP_V4_HEADER_SIZE : BMP_INFO_HEADER_SIZE;
  const std::uint32_t palette_bytes = layout == ChannelLayout::grey ? 256 * 4 : 0;
  const std::uint64_t stride = bmp_row_stride(source.width(), bpp);
  const std::uint64_t pixel_offset = BMP_FILE_HEADER_SIZE + header_size + palette_bytes;
  const std::uint64_t image_bytes = stride * source.height();
  if (image_bytes > std::numeric_limits<std::uint32_t>::max() - pixel_offset) {
    return fail("image is too large for BMP: the file would exceed 4 GiB");
  }

  std::vector<std::uint8_t> head;
  head.reserve(pixel_offset);
  head.push_back('B');
  head.push_back('M');
  put32(head, std::uint32_t(pixel_offset + image_bytes));
  put32(head, 0);
  put32(head, std::uint32_t(pixel_offset));
  put32(head, header_size);
  put32(head, source.width());
  put32(head, source.height());  // positive: bottom-up
  put16(head, 1);
  put16(head, std::uint16_t(bpp));
  put32(head, alpha ? BMP_BITFIELDS : BMP_RGB);
  put32(head, std::uint32_t(image_bytes));
  put32(head, std::uint32_t(PIXELS_PER_METRE));
  put32(head, std::uint32_t(PIXELS_PER_METRE));
  put32(head, layout == ChannelLayout::grey ? 256 : 0);
  put32(head, 0);
  if (alpha) {
    for (std::uint32_t mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
      put32(head, mask);
    put32(head, SRGB_COLOUR_SPACE);
    head.resize(BMP_FILE_HEADER_SIZE + BMP_V4_HEADER_SIZE,
                0);  // endpoints and gamma unused for sRGB
  }
  for (std::uint32_t i = 0; i < palette_bytes / 4; ++i) {
    head.insert(head.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
  }
  if (!deliver(sink, head)) return fail("cannot write the BMP data");

  std::vector<std::uint8_t> row(stride, 0);
  const unsigned channels = source.channels();
  for (std::uint32_t y = source.height(); y-- > 0;) {
    const std::uint8_t* in = source.row<std::uint8_t>(y).data();
    std::uint8_t* out = row.data();
    if (channels == 1) {
      std::copy(in, in + source.width(), out);
    } else {
      for (std::uint32_t x = 0; x < source.width(); ++x, in += channels, out += channels) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (alpha) out[3] = in[3];
      }
    }
    if (!deliver(sink, row)) return fail("cannot write the BMP data");
  }
  return {};
}

}  // namespace pictaro::imaging
