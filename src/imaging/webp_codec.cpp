// WebP through libwebp: still pictures by the simple decoder, the first frame of an animation
// through the demuxer, and lossless encoding. libwebp and its demuxer and muxer are opened when
// the first WebP file is read or written.

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>

#include "common/shared_library.h"
#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/orientation.h"
#include "imaging/pixel_convert.h"

namespace pictaro::imaging {
namespace {

// The ABI versions the headers were written for; the libraries check them at run time.
static_assert(WEBP_DECODER_ABI_VERSION >> 8 == 2 && WEBP_ENCODER_ABI_VERSION >> 8 == 2,
              "libwebp.so.7 has the version 2 decoder and encoder interfaces");
static_assert(WEBP_DEMUX_ABI_VERSION >> 8 == 1 && WEBP_MUX_ABI_VERSION >> 8 == 1,
              "libwebpdemux.so.2 and libwebpmux.so.3 have the version 1 interfaces");

// The functions of libwebp, libwebpdemux and libwebpmux used here, a list for each library.
// libwebp: decoding and encoding
#define WEBP_FUNCTIONS(F)                                        \
  F(get_features_internal, WebPGetFeaturesInternal)              \
  F(init_decoder_config_internal, WebPInitDecoderConfigInternal) \
  F(decode, WebPDecode)                                          \
  F(free_dec_buffer, WebPFreeDecBuffer)                          \
  F(config_init_internal, WebPConfigInitInternal)                \
  F(config_lossless_preset, WebPConfigLosslessPreset)            \
  F(picture_init_internal, WebPPictureInitInternal)              \
  F(picture_free, WebPPictureFree)                               \
  F(picture_import_rgb, WebPPictureImportRGB)                    \
  F(picture_import_rgba, WebPPictureImportRGBA)                  \
  F(encode, WebPEncode)                                          \
  F(memory_writer_init, WebPMemoryWriterInit)                    \
  F(memory_write, WebPMemoryWrite)                               \
  F(memory_writer_clear, WebPMemoryWriterClear)                  \
  F(free, WebPFree)
PICTARO_LIBRARY_FUNCTIONS(WebpCore, WEBP_FUNCTIONS);
// libwebpdemux: the first frame of an animation, the metadata chunks
#define WEBP_DEMUX_FUNCTIONS(F)                                             \
  F(demux_internal, WebPDemuxInternal)                                      \
  F(demux_delete, WebPDemuxDelete)                                          \
  F(demux_get_chunk, WebPDemuxGetChunk)                                     \
  F(demux_release_chunk_iterator, WebPDemuxReleaseChunkIterator)            \
  F(anim_decoder_options_init_internal, WebPAnimDecoderOptionsInitInternal) \
  F(anim_decoder_new_internal, WebPAnimDecoderNewInternal)                  \
  F(anim_decoder_get_info, WebPAnimDecoderGetInfo)                          \
  F(anim_decoder_get_next, WebPAnimDecoderGetNext)                          \
  F(anim_decoder_delete, WebPAnimDecoderDelete)
PICTARO_LIBRARY_FUNCTIONS(WebpDemuxer, WEBP_DEMUX_FUNCTIONS);
// libwebpmux: writing the metadata chunks
#define WEBP_MUX_FUNCTIONS(F)          \
  F(mux_new_internal, WebPNewInternal) \
  F(mux_delete, WebPMuxDelete)         \
  F(mux_set_image, WebPMuxSetImage)    \
  F(mux_set_chunk, WebPMuxSetChunk)    \
  F(mux_assemble, WebPMuxAssemble)
PICTARO_LIBRARY_FUNCTIONS(WebpMuxer, WEBP_MUX_FUNCTIONS);

// All three libraries' functions. Several of the headers' entry points are inline functions that
// pass the headers' ABI version to an exported function; the member functions below do the same,
// so that the libraries' version checks still apply.
struct Webp : WebpCore, WebpDemuxer, WebpMuxer {
  VP8StatusCode get_features(const std::uint8_t* data, std::size_t size,
                             WebPBitstreamFeatures* features) const {
    return get_features_internal(data, size, features, WEBP_DECODER_ABI_VERSION);
  }
  int init_decoder_config(WebPDecoderConfig* config) const {
    return init_decoder_config_internal(config, WEBP_DECODER_ABI_VERSION);
  }
  int config_init(WebPConfig* config) const {
    return config_init_internal(config, WEBP_PRESET_DEFAULT, 75.f, WEBP_ENCODER_ABI_VERSION);
  }
  int picture_init(WebPPicture* picture) const {
    return picture_init_internal(picture, WEBP_ENCODER_ABI_VERSION);
  }
  WebPDemuxer* demux(const WebPData* data) const {
    return demux_internal(data, 0, nullptr, WEBP_DEMUX_ABI_VERSION);
  }
  int anim_decoder_options_init(WebPAnimDecoderOptions* options) const {
    return anim_decoder_options_init_internal(options, WEBP_DEMUX_ABI_VERSION);
  }
  WebPAnimDecoder* anim_decoder_new(const WebPData* data,
                                    const WebPAnimDecoderOptions* options) const {
    return anim_decoder_new_internal(data, options, WEBP_DEMUX_ABI_VERSION);
  }
  WebPMux* mux_new() const { return mux_new_internal(WEBP_MUX_ABI_VERSION); }
};

Result<Webp> load_webp() {
  // The demuxer and the muxer need libwebp itself, which is opened first.
  Webp webp{};
  for (const Status& bound : {bind_library(WEBP_LIBRARY, static_cast<WebpCore&>(webp)),
                              bind_library(WEBP_DEMUX_LIBRARY, static_cast<WebpDemuxer&>(webp)),
                              bind_library(WEBP_MUX_LIBRARY, static_cast<WebpMuxer&>(webp))}) {
    if (!bound) return fail(bound.error());
  }
  return webp;
}

const Result<Webp>& webp_library() {
  static const Result<Webp> loaded = load_webp();
  return loaded;
}

}  // namespace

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
  std::vector<std::uint8_t> exif;
};

// The ICCP and EXIF chunks, through libwebp's demuxer. A file the demuxer cannot take apart
// is treated as one without metadata: its pixels are the decoder's business.
WebpMetadata read_metadata(const Webp& webp, std::span<const std::uint8_t> bytes) {
  WebpMetadata metadata;
  if (!is_extended(bytes)) return metadata;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demuxer(webp.demux(&data),
                                                                         webp.demux_delete);
  if (!demuxer) return metadata;
  WebPChunkIterator chunk;
  if (webp.demux_get_chunk(demuxer.get(), "ICCP", 1, &chunk)) {
    metadata.profile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    webp.demux_release_chunk_iterator(&chunk);
  }
  if (webp.demux_get_chunk(demuxer.get(), "EXIF", 1, &chunk)) {
    metadata.exif.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    webp.demux_release_chunk_iterator(&chunk);
  }
  return metadata;
}

Result<Image> finish_picture(const Webp& webp, std::span<const std::uint8_t> bytes, Image image) {
  const WebpMetadata metadata = read_metadata(webp, bytes);
  if (!metadata.profile.empty()) {
    Result<std::vector<std::uint8_t>> kept = profile_to_keep(metadata.profile, image.layout());
    if (!kept) return fail(kept.error());
    image.set_icc_profile(std::move(*kept));
  }
  if (metadata.exif.empty()) return image;
  const Result<int> orientation = exif_orientation(metadata.exif);
  if (!orientation) return fail(orientation.error());
  return apply_orientation(std::move(image), *orientation);
}

ImageResult<Image> decode_first_frame(const Webp& webp, std::span<const std::uint8_t> bytes,
                                      const WebPBitstreamFeatures& features) {
  if (auto allowed =
          check_decode_allocation(std::uint32_t(features.width), std::uint32_t(features.height),
                                  ChannelLayout::rgba, SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  WebPAnimDecoderOptions options;
  if (!webp.anim_decoder_options_init(&options))
    return fail("cannot start the WebP animation decoder");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  const std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
      webp.anim_decoder_new(&data, &options), webp.anim_decoder_delete);
  if (!decoder) return fail("invalid WebP file: the animation is damaged");
  WebPAnimInfo info;
  if (!webp.anim_decoder_get_info(decoder.get(), &info))
    return fail("invalid WebP file: the animation is damaged");
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!webp.anim_decoder_get_next(decoder.get(), &canvas, &timestamp) || !canvas) {
    return fail("invalid WebP file: the first frame does not decode");
  }
  Image image(info.canvas_width, info.canvas_height, ChannelLayout::rgba, SampleType::u8);
  std::memcpy(image.samples<std::uint8_t>().data(), canvas, image.sample_count());
  return finish_picture(webp, bytes, std::move(image));
}

// Extended files hold a few chunks; one of millions of empty chunks is not walked to its end.
constexpr int MAX_PROBED_CHUNKS = 10000;
// The EXIF chunk is read whole when it is at most this large (orientation sits near its start,
// and the demuxer's chunk of a real file is a few kilobytes).
constexpr std::uint32_t MAX_EXIF_BYTES = 1 << 20;

// The orientation in the first EXIF chunk of an extended file, as the demuxer finds it. Chunk
// headers are read one by one, every other chunk's data is skipped.
Result<int> probe_orientation(ByteSource& source) {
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

ImageResult<Image> decode_webp(std::span<const std::uint8_t> bytes) {
  const Result<Webp>& library = webp_library();
  if (!library) return missing_library(library.error());
  const Webp& webp = *library;
  WebPBitstreamFeatures features;
  const VP8StatusCode status = webp.get_features(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail("invalid WebP file: " + decode_status_text(status));
  if (features.has_animation) return decode_first_frame(webp, bytes, features);

  const ChannelLayout layout = features.has_alpha ? ChannelLayout::rgba : ChannelLayout::rgb;
  const auto width = std::uint32_t(features.width);
  const auto height = std::uint32_t(features.height);
  if (auto allowed = check_decode_allocation(width, height, layout, SampleType::u8); !allowed) {
    return fail(allowed.error());
  }
  Image image(width, height, layout, SampleType::u8);
  WebPDecoderConfig config;
  if (!webp.init_decoder_config(&config)) return fail("cannot start the WebP decoder");
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.samples<std::uint8_t>().data();
  config.output.u.RGBA.stride = int(image.row_samples());
  config.output.u.RGBA.size = image.sample_count();
  const VP8StatusCode decoded = webp.decode(bytes.data(), bytes.size(), &config);
  webp.free_dec_buffer(&config.output);
  if (decoded != VP8_STATUS_OK) return fail("invalid WebP file: " + decode_status_text(decoded));
  return finish_picture(webp, bytes, std::move(image));
}

ImageResult<ImageSize> webp_size(ByteSource& source) {
  std::uint8_t head[30];
  const std::size_t got = source.read_at(0, head);
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) {
    return fail("not a WebP file");
  }
  if (got < 16) return fail("WebP file is truncated");
  if (std::memcmp(head + 12, "VP8X", 4) == 0 && got >= 30) {
    const std::uint32_t width = 1 + (head[24] | (head[25] << 8) | (head[26] << 16));
    const std::uint32_t height = 1 + (head[27] | (head[28] << 8) | (head[29] << 16));
    const Result<int> orientation = probe_orientation(source);
    if (!orientation) return fail(orientation.error());
    if (swaps_sides(*orientation)) return ImageSize{height, width};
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

// The lossless encoder works for seconds on a large picture before it writes anything; it asks
// this between its passes, and gives up when the sink no longer wants the output.
int keep_encoding(int /*percent*/, const WebPPicture* picture) {
  const auto* sink = static_cast<const ByteSink*>(picture->user_data);
  return sink->keep_going() ? 1 : 0;
}

// Measured on 16-megapixel pictures: level 2 is within a few percent of level 6's size and about
// two to four times faster; higher levels cost far more time for little gain.
constexpr int LOSSLESS_LEVEL = 2;

}  // namespace

Status detail::encode_webp_lossless(Image image8, ByteSink& sink, const ExifXmp& metadata) {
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
  const std::vector<std::uint8_t> profile = source.icc_profile();

  const Result<Webp>& library = webp_library();
  if (!library) return fail(library.error());
  const Webp& webp = *library;
  WebPConfig config;
  if (!webp.config_init(&config) || !webp.config_lossless_preset(&config, LOSSLESS_LEVEL)) {
    return fail("cannot configure the WebP encoder");
  }
  config.exact = 1;  // keep the colour stored under fully transparent pixels
  config.thread_level = 0;

  struct PictureGuard {
    decltype(&WebPPictureFree) release;
    WebPPicture picture;
    ~PictureGuard() { release(&picture); }
  } guard{webp.picture_free, {}};
  if (!webp.picture_init(&guard.picture)) return fail("cannot start the WebP encoder");
  WebPPicture& picture = guard.picture;
  picture.use_argb = 1;
  picture.width = int(source.width());
  picture.height = int(source.height());
  picture.progress_hook = keep_encoding;
  picture.user_data = &sink;
  const int stride = int(source.row_samples());
  const std::uint8_t* pixels = source.samples<std::uint8_t>().data();
  const int imported = alpha ? webp.picture_import_rgba(&picture, pixels, stride)
                             : webp.picture_import_rgb(&picture, pixels, stride);
  if (!imported) return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
  // libwebp holds its own copy now; ours goes before the encoder's working memory arrives.
  image8 = Image();
  expanded = Image();
  if (profile.empty() && metadata.empty()) {
    picture.writer = write_to_sink;
    picture.custom_ptr = &sink;
    if (!webp.encode(&config, &picture)) {
      return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
    }
    return {};
  }

  // With a profile or metadata the file needs the extended layout, which the muxer builds around
  // the finished bitstream.
  struct MemoryGuard {
    decltype(&WebPMemoryWriterClear) clear;
    WebPMemoryWriter writer;
    ~MemoryGuard() { clear(&writer); }
  } memory{webp.memory_writer_clear, {}};
  webp.memory_writer_init(&memory.writer);
  picture.writer = webp.memory_write;
  picture.custom_ptr = &memory.writer;
  if (!webp.encode(&config, &picture)) {
    return fail("WebP encoding failed: " + encode_error_text(picture.error_code));
  }
  const std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(webp.mux_new(), webp.mux_delete);
  if (!mux) return fail("WebP encoding failed: not enough memory");
  const WebPData bitstream{memory.writer.mem, memory.writer.size};
  if (webp.mux_set_image(mux.get(), &bitstream, 0) != WEBP_MUX_OK) {
    return fail("WebP encoding failed: cannot add the colour profile or metadata");
  }
  const auto add_chunk = [&](const char* fourcc, const void* bytes, std::size_t size) {
    const WebPData chunk{static_cast<const std::uint8_t*>(bytes), size};
    return size == 0 || webp.mux_set_chunk(mux.get(), fourcc, &chunk, 0) == WEBP_MUX_OK;
  };
  if (!add_chunk("ICCP", profile.data(), profile.size()) ||
      !add_chunk("EXIF", metadata.exif.data(), metadata.exif.size()) ||
      !add_chunk("XMP ", metadata.xmp.data(), metadata.xmp.size())) {
    return fail("WebP encoding failed: cannot add the colour profile or metadata");
  }
  // What the header's WebPDataClear does, through the loaded library's WebPFree.
  struct AssembledGuard {
    decltype(&WebPFree) release;
    WebPData data;
    ~AssembledGuard() { release(const_cast<std::uint8_t*>(data.bytes)); }
  } assembled{webp.free, {}};
  WebPDataInit(&assembled.data);
  if (webp.mux_assemble(mux.get(), &assembled.data) != WEBP_MUX_OK) {
    return fail("WebP encoding failed: cannot add the colour profile or metadata");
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
