#pragma once

// Internal to the image library: one reader (and header probe) per format, dispatched from
// codecs.cpp. Decoders take the whole file in memory (BMP's reads what it needs as it goes);
// header probes read only what they need.

#include <cstdint>
#include <optional>
#include <span>

#include "common/result.h"
#include "imaging/codec_support.h"
#include "imaging/codecs.h"
#include "imaging/embedded_metadata.h"
#include "imaging/image.h"

namespace pictaro::imaging::detail {

// The encoders behind the public ones, which tell from the sink why one of them gave up.
Status encode_png(const Image& image, ByteSink& sink, PngSpeed speed, const ExifXmp& metadata);
Status encode_jpeg(const Image& rgb8, ByteSink& sink, int quality, const ExifXmp& metadata);
Status encode_webp_lossless(Image image8, ByteSink& sink, const ExifXmp& metadata);
Status encode_bmp(const Image& image8, ByteSink& sink);

ImageResult<ImageSize> png_size(ByteSource& source);
// Both PNG decoders check the control (when given) once per row and give up when it is
// cancelled.
ImageResult<Image> decode_png(std::span<const std::uint8_t> bytes,
                              const JobControl* control = nullptr);
// The common kinds of PNG through libdeflate; nothing when the file is not one of them, is
// damaged in any way (libpng then decodes it, or says what is wrong) or the job was cancelled.
std::optional<Image> decode_png_fast(std::span<const std::uint8_t> bytes,
                                     const JobControl* control = nullptr);
// Every PNG through libpng.
ImageResult<Image> decode_png_with_libpng(std::span<const std::uint8_t> bytes,
                                          const JobControl* control = nullptr);
// An 8 or 16-bit picture without a colour profile as PNG, each row with the filter whose output
// has the smallest sum of magnitudes, deflated at zlib's fastest level with run-length matching;
// Exif and XMP in eXIf and iTXt chunks before the pixels.
Status write_png(const Image& image, ByteSink& sink, const ExifXmp& metadata);
// The keyword of the iTXt chunk that holds an XMP packet.
inline constexpr const char* PNG_XMP_KEYWORD = "XML:com.adobe.xmp";
// The header's colour type, for both PNG writers: its bits say colour (2) and alpha (4).
constexpr std::uint8_t png_colour_type(ChannelLayout layout) {
  const bool colour = layout == ChannelLayout::rgb || layout == ChannelLayout::rgba;
  return static_cast<std::uint8_t>((colour ? 2 : 0) | (has_alpha(layout) ? 4 : 0));
}

ImageResult<ImageSize> jpeg_size(ByteSource& source);
ImageResult<Image> decode_jpeg(std::span<const std::uint8_t> bytes);

ImageResult<ImageSize> webp_size(ByteSource& source);
ImageResult<Image> decode_webp(std::span<const std::uint8_t> bytes);

ImageResult<ImageSize> bmp_size(ByteSource& source);
// Reads from the source as it goes rather than from the whole file in memory: a BMP is as
// large as its picture, and holding both at once would double the memory a BMP costs.
ImageResult<Image> decode_bmp(ByteSource& source);

ImageResult<ImageSize> gif_size(ByteSource& source);
ImageResult<Image> decode_gif(std::span<const std::uint8_t> bytes);

ImageResult<ImageSize> tiff_size(ByteSource& source);
ImageResult<Image> decode_tiff(std::span<const std::uint8_t> bytes);

// HEIC and AVIF through libheif: the primary picture, turned, mirrored and cropped as the file
// says. The size is that of the coded picture before any crop, turned as the picture will be:
// decoding takes that much, whatever the crop keeps.
ImageResult<ImageSize> heif_size(ByteSource& source);
ImageResult<Image> decode_heif(std::span<const std::uint8_t> bytes);
Result<EmbeddedMetadata> heif_metadata(std::span<const std::uint8_t> bytes);

// JPEG XL through libjxl: the first frame, oriented as the file says.
ImageResult<ImageSize> jxl_size(ByteSource& source);
ImageResult<Image> decode_jxl(std::span<const std::uint8_t> bytes);
Result<EmbeddedMetadata> jxl_metadata(std::span<const std::uint8_t> bytes);

}  // namespace pictaro::imaging::detail
