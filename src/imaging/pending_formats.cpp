// Formats whose readers are not written yet; they refuse with a plain message until then.

#include "imaging/formats.h"

namespace pictaro::imaging {
namespace detail {

Result<ImageSize> jpeg_size(ByteSource&) { return fail("JPEG reading is not available yet"); }
Result<Image> decode_jpeg(std::span<const std::uint8_t>) { return fail("JPEG reading is not available yet"); }
Result<ImageSize> webp_size(ByteSource&) { return fail("WebP reading is not available yet"); }
Result<Image> decode_webp(std::span<const std::uint8_t>) { return fail("WebP reading is not available yet"); }
Result<ImageSize> bmp_size(ByteSource&) { return fail("BMP reading is not available yet"); }
Result<Image> decode_bmp(std::span<const std::uint8_t>) { return fail("BMP reading is not available yet"); }
Result<ImageSize> gif_size(ByteSource&) { return fail("GIF reading is not available yet"); }
Result<Image> decode_gif(std::span<const std::uint8_t>) { return fail("GIF reading is not available yet"); }
Result<ImageSize> tiff_size(ByteSource&) { return fail("TIFF reading is not available yet"); }
Result<Image> decode_tiff(std::span<const std::uint8_t>) { return fail("TIFF reading is not available yet"); }

}  // namespace detail

Status encode_jpeg(const Image&, ByteSink&, int) { return fail("JPEG writing is not available yet"); }
Status encode_webp_lossless(const Image&, ByteSink&) { return fail("WebP writing is not available yet"); }
Status encode_bmp(const Image&, ByteSink&) { return fail("BMP writing is not available yet"); }

}  // namespace pictaro::imaging
