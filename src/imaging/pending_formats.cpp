// Formats whose readers are not written yet; they refuse with a plain message until then.

#include "imaging/formats.h"

namespace pictaro::imaging {
namespace detail {

Result<ImageSize> bmp_size(ByteSource&) { return fail("BMP reading is not available yet"); }
Result<Image> decode_bmp(std::span<const std::uint8_t>) { return fail("BMP reading is not available yet"); }
Result<ImageSize> gif_size(ByteSource&) { return fail("GIF reading is not available yet"); }
Result<Image> decode_gif(std::span<const std::uint8_t>) { return fail("GIF reading is not available yet"); }
Result<ImageSize> tiff_size(ByteSource&) { return fail("TIFF reading is not available yet"); }
Result<Image> decode_tiff(std::span<const std::uint8_t>) { return fail("TIFF reading is not available yet"); }

}  // namespace detail

Status encode_bmp(const Image&, ByteSink&) { return fail("BMP writing is not available yet"); }

}  // namespace pictaro::imaging
