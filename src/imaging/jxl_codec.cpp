// JPEG XL through libjxl: the first frame of the file (all of a still picture), oriented as the
// file says, at 8 bits or at 16 when the file holds more. The library is opened when the first
// JPEG XL file is read.

#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/shared_library.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"

namespace pictaro::imaging {
namespace {

// The libjxl functions used here.
#define JXL_FUNCTIONS(F)                                              \
  F(version, JxlDecoderVersion)                                       \
  F(create, JxlDecoderCreate)                                         \
  F(destroy, JxlDecoderDestroy)                                       \
  F(subscribe_events, JxlDecoderSubscribeEvents)                      \
  F(set_keep_orientation, JxlDecoderSetKeepOrientation)               \
  F(set_unpremultiply_alpha, JxlDecoderSetUnpremultiplyAlpha)         \
  F(set_decompress_boxes, JxlDecoderSetDecompressBoxes)               \
  F(set_input, JxlDecoderSetInput)                                    \
  F(release_input, JxlDecoderReleaseInput)                            \
  F(close_input, JxlDecoderCloseInput)                                \
  F(process_input, JxlDecoderProcessInput)                            \
  F(get_basic_info, JxlDecoderGetBasicInfo)                           \
  F(get_color_as_encoded_profile, JxlDecoderGetColorAsEncodedProfile) \
  F(get_icc_profile_size, JxlDecoderGetICCProfileSize)                \
  F(get_color_as_icc_profile, JxlDecoderGetColorAsICCProfile)         \
  F(set_preferred_color_profile, JxlDecoderSetPreferredColorProfile)  \
  F(image_out_buffer_size, JxlDecoderImageOutBufferSize)              \
  F(set_image_out_buffer, JxlDecoderSetImageOutBuffer)                \
  F(get_box_type, JxlDecoderGetBoxType)                               \
  F(set_box_buffer, JxlDecoderSetBoxBuffer)                           \
  F(release_box_buffer, JxlDecoderReleaseBoxBuffer)
PICTARO_LIBRARY_FUNCTIONS(Jxl, JXL_FUNCTIONS);

// 0.7 is the first release with every call above (orientation, alpha and box handling).
constexpr std::uint32_t OLDEST_VERSION = 7000;

Result<Jxl> load_jxl() {
  Jxl jxl{};
  if (Status bound = bind_library(JXL_LIBRARY, jxl); !bound) return fail(bound.error());
  if (jxl.version() < OLDEST_VERSION)
    return fail("Cannot load the JPEG XL library: it is older than 0.7");
  return jxl;
}

const Result<Jxl>& jxl_library() {
  static const Result<Jxl> loaded = load_jxl();
  return loaded;
}

using Decoder = std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)>;

Result<Decoder> new_decoder(const Jxl& jxl, int events) {
  Decoder decoder(jxl.create(nullptr), jxl.destroy);
  if (!decoder) return fail("not enough memory to read the JPEG XL file");
  if (jxl.subscribe_events(decoder.get(), events) != JXL_DEC_SUCCESS)
    return fail("cannot start the JPEG XL decoder");
  return decoder;
}

// libjxl says only that something failed; what is known is whether the data ran out.
constexpr const char* DAMAGED =
    "invalid JPEG XL file: the data is damaged or uses a feature "
    "this decoder lacks";
constexpr const char* TRUNCATED = "invalid JPEG XL file: the file is truncated";

// sRGB, or grey with sRGB's curve: what a lossy picture's samples are asked for when the file
// leaves the choice to the decoder.
JxlColorEncoding srgb_encoding(bool grey) {
  JxlColorEncoding encoding{};
  encoding.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  encoding.white_point = JXL_WHITE_POINT_D65;
  encoding.primaries = JXL_PRIMARIES_SRGB;
  encoding.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  encoding.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  return encoding;
}

std::vector<std::uint8_t> icc_profile(const Jxl& jxl, const JxlDecoder* decoder,
                                      JxlColorProfileTarget target) {
  std::size_t size = 0;
  if (jxl.get_icc_profile_size(decoder, nullptr, target, &size) != JXL_DEC_SUCCESS || size == 0)
    return {};
  std::vector<std::uint8_t> icc(size);
  if (jxl.get_color_as_icc_profile(decoder, nullptr, target, icc.data(), icc.size()) !=
      JXL_DEC_SUCCESS) {
    return {};
  }
  return icc;
}

// A box's contents, grown as the decoder asks for more room.
struct BoxReader {
  std::vector<std::uint8_t> data;
  std::size_t unused = 0;  // bytes at the end of `data` the decoder has not filled yet
};

constexpr std::size_t BOX_CHUNK = std::size_t{64} << 10;
// Exif and XMP blocks are kilobytes; one past this is not kept.
constexpr std::size_t MAX_BOX_BYTES = std::size_t{16} << 20;

}  // namespace

namespace detail {

ImageResult<ImageSize> jxl_size(ByteSource& source) {
  const Result<Jxl>& library = jxl_library();
  if (!library) return missing_library(library.error());
  const Jxl& jxl = *library;
  auto decoder = new_decoder(jxl, JXL_DEC_BASIC_INFO);
  if (!decoder) return fail(decoder.error());
  // The basic information sits at the start of the codestream, which a container may put behind
  // metadata boxes: the file is fed in chunks until it shows, the decoder skipping the rest.
  constexpr std::size_t CHUNK = std::size_t{64} << 10;
  std::vector<std::uint8_t> buffer;
  std::uint64_t offset = 0;
  for (;;) {
    const JxlDecoderStatus status = jxl.process_input(decoder->get());
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (jxl.get_basic_info(decoder->get(), &info) != JXL_DEC_SUCCESS) return fail(DAMAGED);
      return ImageSize{info.xsize, info.ysize};
    }
    if (status != JXL_DEC_NEED_MORE_INPUT) return fail(DAMAGED);
    const std::size_t unread = jxl.release_input(decoder->get());
    if (offset >= source.size()) return fail(TRUNCATED);
    std::vector<std::uint8_t> next(
        unread + std::size_t(std::min<std::uint64_t>(CHUNK, source.size() - offset)));
    std::copy(buffer.end() - std::ptrdiff_t(unread), buffer.end(), next.begin());
    const std::size_t got = source.read_at(offset, std::span(next).subspan(unread));
    if (got == 0) return fail(TRUNCATED);
    next.resize(unread + got);
    offset += got;
    buffer = std::move(next);
    if (jxl.set_input(decoder->get(), buffer.data(), buffer.size()) != JXL_DEC_SUCCESS)
      return fail(DAMAGED);
    if (offset >= source.size()) jxl.close_input(decoder->get());
  }
}

ImageResult<Image> decode_jxl(std::span<const std::uint8_t> bytes) {
  const Result<Jxl>& library = jxl_library();
  if (!library) return missing_library(library.error());
  const Jxl& jxl = *library;
  auto decoder = new_decoder(jxl, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  if (!decoder) return fail(decoder.error());
  JxlDecoder* dec = decoder->get();
  // The picture as it should be shown, and straight (not premultiplied) alpha, as every other
  // decoder here gives it.
  if (jxl.set_keep_orientation(dec, JXL_FALSE) != JXL_DEC_SUCCESS ||
      jxl.set_unpremultiply_alpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl.set_input(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return fail("cannot start the JPEG XL decoder");
  }
  jxl.close_input(dec);

  JxlBasicInfo info{};
  Image image;
  JxlPixelFormat format{};
  for (;;) {
    switch (jxl.process_input(dec)) {
      case JXL_DEC_BASIC_INFO: {
        if (jxl.get_basic_info(dec, &info) != JXL_DEC_SUCCESS) return fail(DAMAGED);
        const bool grey = info.num_color_channels == 1;
        const bool alpha = info.alpha_bits > 0;
        const ChannelLayout layout = grey
                                         ? (alpha ? ChannelLayout::grey_alpha : ChannelLayout::grey)
                                         : (alpha ? ChannelLayout::rgba : ChannelLayout::rgb);
        // Floating-point samples come as 16-bit integers too: every output can take those.
        const bool wide = info.bits_per_sample > 8 || info.exponent_bits_per_sample > 0;
        const SampleType type = wide ? SampleType::u16 : SampleType::u8;
        if (Status nonempty = check_nonempty(info.xsize, info.ysize, "JPEG XL"); !nonempty)
          return fail(nonempty.error());
        if (auto allowed = check_decode_allocation(info.xsize, info.ysize, layout, type);
            !allowed) {
          return fail(allowed.error());
        }
        image = Image(info.xsize, info.ysize, layout, type);
        format = {channel_count(layout), wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                  0};
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        // Lossy pictures are stored in the decoder's own colour space and can be had in any;
        // sRGB keeps the common case untagged and loses nothing at 8 bits.
        if (!info.uses_original_profile) {
          const JxlColorEncoding srgb = srgb_encoding(info.num_color_channels == 1);
          jxl.set_preferred_color_profile(dec, &srgb);
        }
        const std::vector<std::uint8_t> icc = icc_profile(jxl, dec, JXL_COLOR_PROFILE_TARGET_DATA);
        if (!icc.empty()) {
          auto kept = profile_to_keep(icc, image.layout());
          if (!kept) return fail(kept.error());
          image.set_icc_profile(std::move(*kept));
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t needed = 0;
        std::span<std::uint8_t> out = image.bytes();
        if (jxl.image_out_buffer_size(dec, &format, &needed) != JXL_DEC_SUCCESS ||
            needed > out.size() ||
            jxl.set_image_out_buffer(dec, &format, out.data(), out.size()) != JXL_DEC_SUCCESS) {
          return fail(DAMAGED);
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame is all that is wanted; an animation's others are never decoded.
        return image;
      case JXL_DEC_NEED_MORE_INPUT:
        return fail(TRUNCATED);
      case JXL_DEC_SUCCESS:
        return fail("invalid JPEG XL file: it holds no picture");
      default:
        return fail(DAMAGED);
    }
  }
}

Result<EmbeddedMetadata> jxl_metadata(std::span<const std::uint8_t> bytes) {
  const Result<Jxl>& library = jxl_library();
  if (!library) return fail(library.error());
  const Jxl& jxl = *library;
  auto decoder = new_decoder(jxl, JXL_DEC_COLOR_ENCODING | JXL_DEC_BOX);
  if (!decoder) return fail(decoder.error());
  JxlDecoder* dec = decoder->get();
  // Metadata boxes may be Brotli-compressed ("brob"); the decoder hands them over inflated.
  if (jxl.set_decompress_boxes(dec, JXL_TRUE) != JXL_DEC_SUCCESS ||
      jxl.set_input(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
    return fail("cannot start the JPEG XL decoder");
  }
  jxl.close_input(dec);

  EmbeddedMetadata metadata;
  BoxReader box;
  std::vector<std::uint8_t>* destination = nullptr;  // where the current box goes, if kept
  // Ends the box being read, keeping it when it was wanted and read whole.
  const auto finish_box = [&](bool whole) {
    if (destination == nullptr) return;
    const std::size_t unused = jxl.release_box_buffer(dec);
    box.data.resize(box.data.size() - unused);
    if (whole) *destination = std::move(box.data);
    destination = nullptr;
    box = {};
  };
  for (;;) {
    const JxlDecoderStatus status = jxl.process_input(dec);
    if (status == JXL_DEC_BOX || status == JXL_DEC_SUCCESS) finish_box(true);
    switch (status) {
      case JXL_DEC_COLOR_ENCODING: {
        // Only a profile the file embeds counts; an enumerated colour space is none.
        JxlColorEncoding encoding;
        if (jxl.get_color_as_encoded_profile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                             &encoding) != JXL_DEC_SUCCESS) {
          metadata.icc = icc_profile(jxl, dec, JXL_COLOR_PROFILE_TARGET_ORIGINAL);
        }
        break;
      }
      case JXL_DEC_BOX: {
        JxlBoxType type;
        if (jxl.get_box_type(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return fail(DAMAGED);
        if (std::memcmp(type, "Exif", 4) == 0 && metadata.exif.empty()) {
          destination = &metadata.exif;
        } else if (std::memcmp(type, "xml ", 4) == 0 && metadata.xmp.empty()) {
          destination = &metadata.xmp;
        }
        if (destination != nullptr) {
          box.data.resize(BOX_CHUNK);
          jxl.set_box_buffer(dec, box.data.data(), box.data.size());
        }
        break;
      }
      case JXL_DEC_BOX_NEED_MORE_OUTPUT: {
        const std::size_t unused = jxl.release_box_buffer(dec);
        const std::size_t filled = box.data.size() - unused;
        if (box.data.size() + BOX_CHUNK > MAX_BOX_BYTES) {
          // Too large to keep: read on without it.
          box = {};
          destination = nullptr;
          break;
        }
        box.data.resize(box.data.size() + BOX_CHUNK);
        jxl.set_box_buffer(dec, box.data.data() + filled, box.data.size() - filled);
        break;
      }
      case JXL_DEC_SUCCESS: {
        // The Exif box starts with the offset of the TIFF header from the end of that offset.
        if (metadata.exif.size() >= 4) {
          const std::uint64_t start = 4 + std::uint64_t{load_be32(metadata.exif.data())};
          if (start < metadata.exif.size()) {
            metadata.exif.erase(metadata.exif.begin(),
                                metadata.exif.begin() + std::ptrdiff_t(start));
          } else {
            metadata.exif.clear();
          }
        } else {
          metadata.exif.clear();
        }
        return metadata;
      }
      case JXL_DEC_NEED_MORE_INPUT:
        return fail(TRUNCATED);
      default:
        return fail(DAMAGED);
    }
  }
}

}  // namespace detail
}  // namespace pictaro::imaging
