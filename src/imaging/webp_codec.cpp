// WebP through libwebp: still pictures by the simple decoder, the first frame of an animation
// through the demuxer, and lossless encoding.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/orientation.h"
#include "imaging/pixel_convert.h"

namespace pictaro::imaging {
namespace detail {
namespace {

std::string decode_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "no error";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "the compressed data is damaged";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "the file uses a feature this decoder lacks";
    case VP8_STATUS_SUSPENDED:
      return "decoding was suspended";
    case VP8_STATUS_USER_ABORT:
      return "decoding was aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "file is truncated";
  }
  return "unknown error";
}

// Only the extended format (a VP8X chunk first) has room for metadata chunks.
bool is_extended(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 16 && std::memcmp(bytes.data() + 12, "VP8X", 4) == 0;
}

struct WebpMetadata {
  std::vector<std::uint8_t> profile;
  int orientation = ORIENTATION_UPRIGHT;
};

// The ICCP and EXIF chunks, through libwebp's demuxer. A file the demuxer cannot take apart
// is treated as one without metadata: its pixels are the decoder's business.
WebpMetadata read_metadata(std::span<const std::uint8_t> bytes) {
  WebpMetadata metadata;
  if (!is_extended(bytes)) return metadata;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(WebPDemux(&data),
                                                                         &WebPDemuxDelete);
  if (!demuxer) return metadata;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) {
    metadata.profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demuxer.get(), "EXIF", 1, &chunk)) {
    metadata.orientation = exif_orientation(std::span(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return metadata;
}

Image finish_picture(std::span<const std::uint8_t> bytes, Image image) {
  WebpMetadata metadata = read_metadata(bytes);
  if (!metadata.profile.empty())
    image.set_icc_profile(profile_to_keep(metadata.profile, image.layout()));
  return apply_orientation(std::move(image), metadata.orientation);
}

Result<Image> decode_first_frame(std::span<const std::uint8_t> bytes,
                                 const WebPBitstreamFeatures& features) {
  if (auto allowed =
          check_decode_allocation(std::uint32_t(features.width), std::uint32_t(features.height),
                                  ChannelLayout::rgba, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return fail("cannot start the WebP animation decoder");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  struct DecoderGuard {
    WebPAnimDecoder* decoder;
    ~DecoderGuard() { WebPAnimDecoderDelete(decoder); }
  } guard{WebPAnimDecoderNew(&data, &options)};
  if (!guard.decoder) return fail("invalid WebP file: the animation is damaged");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(guard.decoder, &info))
    return fail("invalid WebP file: the animation is damaged");
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(guard.decoder, &canvas, &timestamp) || !canvas) {
    return fail("invalid WebP file: the first frame does not decode");
  }
  Image image(info.canvas_width, info.canvas_height, ChannelLayout::rgba, SampleType::u8);
  std::memcpy(image.samples<std::uint8_t>().data(), canvas, image.sample_count());
  return finish_picture(bytes, std::move(image));
}

// Extended files hold a few chunks; one of millions of empty chunks is not walked to its end.
constexpr int MAX_PROBED_CHUNKS = 10000;
// The EXIF chunk is read whole when it is at most this large (orientation sits near its start,
// and the demuxer's chunk of a real file is a few kilobytes).
constexpr std::uint32_t MAX_EXIF_BYTES = 1 << 20;

// The orientation in the first EXIF chunk of an extended file, as the demuxer finds it. Chunk
// headers are read one by one, every other chunk's data is skipped.
int probe_orientation(ByteSource& source) {
  std::uint64_t at = 12;
  for (int chunk = 0; chunk < MAX_PROBED_CHUNKS; ++chunk) {
    std::uint8_t head[8];
    if (source.read_at(at, head) != sizeof head) break;
    const std::uint32_t length = load_le32(head + 4);
    if (std::memcmp(head, "EXIF", 4) == 0) {
      std::vector<std::uint8_t> exif(std::min(length, MAX_EXIF_BYTES));
      if (source.read_at(at + 8, exif) != exif.size()) break;
      return exif_orientation(exif);
    }
    at += 8 + std::uint64_t{length} + (length & 1);  // chunks are padded to an even size
  }
  return ORIENTATION_UPRIGHT;
}

}  // namespace

Result<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail("invalid WebP file: " + decode_status_text(status));
  if (features.has_animation) return decode_first_frame(bytes, features);

  const ChannelLayout layout = features.has_alpha ? ChannelLayout::rgba : ChannelLayout::rgb;
  const auto width = std::uint32_t(features.width);
  const auto height = std::uint32_t(features.height);
  if (auto allowed = check_decode_allocation(width, height, layout, SampleType::u8); !allowed) {
    return fail(allowed.error());
  }
  Image image(width, height, layout, SampleType::u8);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("cannot start the WebP decoder");
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.samples<std::uint8_t>().data();
  config.output.u.RGBA.stride = int(image.row_samples());
  config.output.u.RGBA.size = image.sample_count();
  const VP8StatusCode decoded = WebPDecode(bytes.data(), bytes.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return fail("invalid WebP file: " + decode_status_text(decoded));
  return finish_picture(bytes, std::move(image));
}

Result<ImageSize> webp_size(ByteSource& source) {
  std::uint8_t head[30];
  const std::size_t got = source.read_at(0, head);
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) {
    return fail("not a WebP file");
  }
  if (got < 16) return fail("WebP file is truncated");
  if (std::memcmp(head + 12, "VP8X", 4) == 0 && got >= 30) {
    const std::uint32_t width = 1 + (head[24] | (head[25] << 8) | (head[26] << 16));
    const std::uint32_t height = 1 + (head[27] | (head[28] << 8) | (head[29] << 16));
    if (swaps_sides(probe_orientation(source))) return ImageSize{height, width};
    return ImageSize{width, height};
  }
  if (std::memcmp(head + 12, "VP8L", 4) == 0 && got >= 25 && head[20] == 0x2f) {
    const std::uint32_t bits = load_le32(head + 21);
    return ImageSize{1 + (bits & 0x3fff), 1 + ((bits >> 14) & 0x3fff)};
  }
  if (std::memcmp(head + 12, "VP8 ", 4) == 0 && got >= 30 && head[23] == 0x9d && head[24] == 0x01 &&
      head[25] == 0x2a) {
    return ImageSize{std::uint32_t(load_le16(head + 26) & 0x3fff),
                     std::uint32_t(load_le16(head + 28) & 0x3fff)};
  }
  return fail("WebP file has an unreadable header");
}

}  // namespace detail

namespace {

std::string encode_error_text(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "the picture's size is not allowed in WebP";
    case VP8_ENC_ERROR_BAD_WRITE:
      return "cannot write the WebP data";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would exceed 4 GiB";
    default:
      return "internal encoder error " + std::to_string(int(error));
  }
}

int write_to_sink(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  auto* sink = static_cast<ByteSink*>(picture->custom_ptr);
  try {
    return sink->write(std::span<const std::uint8_t>(data, size)) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Measured on 16-megapixel pictures: level 2 is within a few percent of level 6's size and about
// two to four times faster; higher levels cost far more time for little gain.
constexpr int LOSSLESS_LEVEL = 2;

}  // namespace

Status encode_webp_lossless(const Image& image8, ByteSink& sink) {
  if (image8.empty()) return fail("cannot write an empty image as WebP");
  if (image8.width() > WEBP_MAX_DIMENSION || image8.height() > WEBP_MAX_DIMENSION) {
    return fail("WebP cannot store pictures wider or taller than " +
                std::to_string(WEBP_MAX_DIMENSION) + " pixels");
  }
  // WebP holds RGB or RGBA at 8 bits; grey is spread over the three colour channels. A grey
  // profile cannot describe that, so such a picture goes out in sRGB.
  Image expanded;
  const bool alpha = has_alpha(image8.layout());
  const bool ready =
      image8.sample_type() == SampleType::u8 &&
      (image8.layout() == ChannelLayout::rgb || image8.layout() == ChannelLayout::rgba);
  if (!ready) {
    const bool grey =
        image8.layout() == ChannelLayout::grey || image8.layout() == ChannelLayout::grey_alpha;
    Image srgb;
    if (grey && !image8.icc_profile().empty()) {
      auto converted = convert_to_srgb(image8);
      if (!converted) return fail(converted.error());
      srgb = std::move(*converted);
    }
    const Image& input = srgb.empty() ? image8 : srgb;
    expanded = alpha ? to_rgba8(input) : to_rgb8(input);
  }
  const Image& source = ready ? image8 : expanded;

  WebPConfig config;
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, LOSSLESS_LEVEL)) {
    return fail("cannot configure the WebP encoder");
  }
  config.exact = 1;  // keep the colour stored under fully transparent pixels
  config.thread_level = 0;

  struct PictureGuard {
    WebPPicture picture;
    ~PictureGuard() { WebPPictureFree(&picture); }
  } guard;
  if (!WebPPictureInit(&guard.picture)) return fail("cannot start the WebP encoder");
  WebPPicture& picture = guard.picture;
  picture.use_argb = 1;
  picture.width = int(source.width());
  picture.height = int(source.height());
  const int stride = int(source.row_samples());
  const std::uint8_t* pixels = source.samples<std::uint8_t>().data();
  const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels, stride)
                             : WebPPictureImportRGB(&picture, pixels, stride);
  if (!imported) return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
  if (source.icc_profile().empty()) {
    picture.writer = write_to_sink;
    picture.custom_ptr = &sink;
    if (!WebPEncode(&config, &picture)) {
      return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
    }
    return {};
  }

  // With a profile the file needs the extended layout, which the muxer builds around the
  // finished bitstream.
  struct MemoryGuard {
    WebPMemoryWriter writer;
    ~MemoryGuard() { WebPMemoryWriterClear(&writer); }
  } memory;
  WebPMemoryWriterInit(&memory.writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &memory.writer;
  if (!WebPEncode(&config, &picture)) {
    return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
  }
  const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), &WebPMuxDelete);
  if (!mux) return fail("WebP encoding failed: not enough memory");
  const WebPData bitstream{memory.writer.mem, memory.writer.size};
  const WebPData profile{source.icc_profile().data(), source.icc_profile().size()};
  if (WebPMuxSetImage(mux.get(), &bitstream, 0) != WEBP_MUX_OK ||
      WebPMuxSetChunk(mux.get(), "ICCP", &profile, 0) != WEBP_MUX_OK) {
    return fail("WebP encoding failed: cannot add the colour profile");
  }
  struct AssembledGuard {
    WebPData data;
    ~AssembledGuard() { WebPDataClear(&data); }
  } assembled;
  WebPDataInit(&assembled.data);
  if (WebPMuxAssemble(mux.get(), &assembled.data) != WEBP_MUX_OK) {
    return fail("WebP encoding failed: cannot add the colour profile");
  }
  try {
    if (!sink.write(std::span<const std::uint8_t>(assembled.data.bytes, assembled.data.size))) {
      return fail("WebP encoding failed: " + encode_error_text(VP8_ENC_ERROR_BAD_WRITE));
    }
  } catch (...) {
    return fail("WebP encoding failed: " + encode_error_text(VP8_ENC_ERROR_BAD_WRITE));
  }
  return {};
}

}  // namespace pictaro::imaging
