// JPEG through libjpeg-turbo. libjpeg reports errors by longjmp: every call that can fail runs in
// a small C-style function that owns no C++ object with a destructor, and jumps back to a setjmp
// in that same function.

// jpeglib.h uses FILE and size_t without declaring them: they come first, in a block of their own.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "imaging/color_profile.h"
#include "imaging/formats.h"
#include "imaging/orientation.h"
#include "imaging/pixel_convert.h"

namespace pictaro::imaging {
namespace detail {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  ErrorText text;
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  errors->text.set(message);
  std::longjmp(errors->jump, 1);
}

// Warnings are ignored, except the one for a file that ends early: libjpeg would fill the rest
// with grey, but a truncated file (an interrupted copy, a disk that filled up) must not pass.
void on_jpeg_message(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->text.set("file is truncated");
    std::longjmp(errors->jump, 1);
  }
}

constexpr int ICC_MARKER = JPEG_APP0 + 2;
constexpr std::uint8_t EXIF_MARKER = 0xe1;  // APP1

// A progressive file may hold any number of scans; hostile ones use thousands to burn time.
constexpr int MAX_PROGRESSIVE_SCANS = 1000;

struct JpegProgress {
  jpeg_progress_mgr manager;
  JpegErrors* errors;
};

void on_jpeg_progress(j_common_ptr info) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->progressive_mode && decoder->input_scan_number > MAX_PROGRESSIVE_SCANS) {
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    progress->errors->text.set("too many progressive scans");
    std::longjmp(progress->errors->jump, 1);
  }
}

void install_error_handlers(JpegErrors* errors) {
  jpeg_std_error(&errors->manager);
  errors->manager.error_exit = on_jpeg_error;
  errors->manager.emit_message = on_jpeg_message;
}

int jpeg_start(jpeg_decompress_struct* decoder, JpegErrors* errors, JpegProgress* progress,
               const std::uint8_t* data, std::size_t size, int* created) {
  if (setjmp(errors->jump)) return 0;
  jpeg_create_decompress(decoder);
  *created = 1;
  progress->manager.progress_monitor = on_jpeg_progress;
  progress->errors = errors;
  decoder->progress = &progress->manager;
  // Coefficient buffers of a progressive file may need a few times the pixels' memory; past
  // that libjpeg refuses instead of allocating.
  decoder->mem->max_memory_to_use = static_cast<long>(3 * DECODE_ALLOCATION_LIMIT);
  jpeg_mem_src(decoder, data, static_cast<unsigned long>(size));
  // The colour profile's segments are kept for jpeg_read_icc_profile to join.
  jpeg_save_markers(decoder, ICC_MARKER, 0xffff);
  jpeg_read_header(decoder, TRUE);
  return 1;
}

// The joined profile (malloc'd by libjpeg), or nothing when the file has none or its pieces do
// not fit together.
int jpeg_take_profile(jpeg_decompress_struct* decoder, JpegErrors* errors, JOCTET** profile,
                      unsigned int* length) {
  if (setjmp(errors->jump)) return 0;
  if (!jpeg_read_icc_profile(decoder, profile, length)) {
    *profile = nullptr;
    *length = 0;
  }
  return 1;
}

// Adobe writes CMYK and YCCK inverted; libjpeg leaves the conversion to RGB to us.
void cmyk_to_rgb(const JSAMPLE* cmyk, std::uint8_t* rgb, JDIMENSION width, int inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned c = inverted ? cmyk[0] : 255u - cmyk[0];
    const unsigned m = inverted ? cmyk[1] : 255u - cmyk[1];
    const unsigned y = inverted ? cmyk[2] : 255u - cmyk[2];
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
    rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    rgb[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

int jpeg_read_pixels(jpeg_decompress_struct* decoder, JpegErrors* errors, std::uint8_t* pixels,
                     std::size_t row_bytes, JSAMPLE* cmyk_row) {
  if (setjmp(errors->jump)) return 0;
  jpeg_start_decompress(decoder);
  while (decoder->output_scanline < decoder->output_height) {
    std::uint8_t* row = pixels + std::size_t{decoder->output_scanline} * row_bytes;
    JSAMPROW target = cmyk_row ? cmyk_row : row;
    if (jpeg_read_scanlines(decoder, &target, 1) != 1) {
      errors->text.set("file is truncated");
      return 0;
    }
    if (cmyk_row) cmyk_to_rgb(cmyk_row, row, decoder->output_width, decoder->saw_Adobe_marker);
  }
  jpeg_finish_decompress(decoder);
  return 1;
}

// What the marker segments before the picture data say: the frame's size and the first Exif
// block. The header probe and the decoder both use this walk, so that both see the same
// orientation.
struct JpegHeaderScan {
  bool found_frame = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> exif;  // the APP1 segment's data, "Exif\0\0" header included
  std::string problem;             // why no frame was found
};

constexpr std::uint8_t EXIF_SIGNATURE[6] = {'E', 'x', 'i', 'f', 0, 0};
// Real files have a few dozen segments before their data (a large profile takes a few hundred);
// a file of millions of empty ones is not walked to its end.
constexpr int MAX_HEADER_SEGMENTS = 65536;

// Walks the segments up to the start of the scan, skipping all but the frame header and the
// Exif block without reading them. A file that ends or breaks after its frame header keeps the
// frame: the decoder has the last word on the rest.
JpegHeaderScan scan_jpeg_header(ByteSource& source) {
  JpegHeaderScan scan;
  std::uint8_t marker[4];
  if (source.read_at(0, std::span(marker, 2)) != 2 || marker[0] != 0xff || marker[1] != 0xd8) {
    scan.problem = "not a JPEG file";
    return scan;
  }
  const auto stop = [&scan](const char* problem) {
    scan.problem = problem;
    return scan;
  };
  std::uint64_t at = 2;
  for (int segment = 0;; ++segment) {
    if (segment == MAX_HEADER_SEGMENTS)
      return stop("JPEG file has too many marker segments before its data");
    if (source.read_at(at, std::span(marker, 2)) != 2)
      return stop("JPEG file ends before its frame header");
    if (marker[0] != 0xff) return stop("JPEG file has a damaged marker");
    if (marker[1] == 0xff) {  // fill byte
      at += 1;
      continue;
    }
    const std::uint8_t code = marker[1];
    at += 2;
    if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) continue;  // markers without a length
    if (code == 0xd9 || code == 0xda) return stop("JPEG file has no frame header before its data");
    std::uint8_t length_bytes[2];
    if (source.read_at(at, length_bytes) != 2)
      return stop("JPEG file ends inside a marker segment");
    const std::uint16_t length = load_be16(length_bytes);
    if (length < 2) return stop("JPEG file has a damaged marker segment");
    const bool frame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
    if (frame && !scan.found_frame) {
      std::uint8_t header[5];
      if (length < 7 || source.read_at(at + 2, header) != sizeof header)
        return stop("JPEG frame header is truncated");
      scan.found_frame = true;
      scan.width = load_be16(header + 3);
      scan.height = load_be16(header + 1);
    }
    if (code == EXIF_MARKER && scan.exif.empty() && length >= 2 + sizeof EXIF_SIGNATURE) {
      std::vector<std::uint8_t> data(length - 2u);
      if (source.read_at(at + 2, data) == data.size() &&
          std::memcmp(data.data(), EXIF_SIGNATURE, 6) == 0) {
        scan.exif = std::move(data);
      }
    }
    at += length;
  }
}

struct JpegDecodeGuard {
  jpeg_decompress_struct decoder{};
  int created = 0;
  ~JpegDecodeGuard() {
    if (created) jpeg_destroy_decompress(&decoder);
  }
};

}  // namespace

ImageResult<Image> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 3 || bytes[0] != 0xff || bytes[1] != 0xd8) return fail("not a JPEG file");
  JpegErrors errors;
  install_error_handlers(&errors);
  JpegProgress progress{};
  JpegDecodeGuard guard;
  guard.decoder.err = &errors.manager;
  if (!jpeg_start(&guard.decoder, &errors, &progress, bytes.data(), bytes.size(), &guard.created)) {
    // libjpeg-turbo is built for 8-bit samples; a deeper file is valid, just not readable here.
    if (errors.manager.msg_code == JERR_BAD_PRECISION) {
      return fail("JPEG files with " + std::to_string(errors.manager.msg_parm.i[0]) +
                  "-bit precision are not supported, only 8-bit ones");
    }
    return fail(std::string("invalid JPEG file: ") + errors.text.text);
  }
  jpeg_decompress_struct& decoder = guard.decoder;
  JOCTET* profile_bytes = nullptr;
  unsigned int profile_length = 0;
  if (!jpeg_take_profile(&decoder, &errors, &profile_bytes, &profile_length)) {
    return fail(std::string("invalid JPEG file: ") + errors.text.text);
  }
  const std::unique_ptr<JOCTET, decltype(&std::free)> profile(profile_bytes, &std::free);
  ChannelLayout layout = ChannelLayout::rgb;
  bool cmyk = false;
  switch (decoder.jpeg_color_space) {
    case JCS_GRAYSCALE:
      decoder.out_color_space = JCS_GRAYSCALE;
      layout = ChannelLayout::grey;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      decoder.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      decoder.out_color_space = JCS_RGB;
      break;
  }
  if (auto allowed = check_decode_allocation(decoder.image_width, decoder.image_height, layout,
                                             SampleType::u8);
      !allowed) {
    return fail(allowed.error());
  }
  Image image(decoder.image_width, decoder.image_height, layout, SampleType::u8);
  std::vector<JSAMPLE> cmyk_row(cmyk ? std::size_t{decoder.image_width} * 4 : 0);
  if (!jpeg_read_pixels(&decoder, &errors, image.samples<std::uint8_t>().data(),
                        image.row_samples(), cmyk ? cmyk_row.data() : nullptr)) {
    return fail(std::string("invalid JPEG file: ") + errors.text.text);
  }
  // A CMYK profile does not describe the RGB made from it here, and is left out with the rest.
  if (profile) {
    Result<std::vector<std::uint8_t>> kept =
        profile_to_keep(std::span(profile.get(), profile_length), layout);
    if (!kept) return fail(kept.error());
    image.set_icc_profile(std::move(*kept));
  }
  MemorySource source(bytes);
  const JpegHeaderScan scan = scan_jpeg_header(source);
  const Result<int> orientation =
      scan.exif.empty() ? ORIENTATION_UPRIGHT : exif_orientation(scan.exif);
  if (!orientation) return fail(orientation.error());
  return apply_orientation(std::move(image), *orientation);
}

ImageResult<ImageSize> jpeg_size(ByteSource& source) {
  const JpegHeaderScan scan = scan_jpeg_header(source);
  if (!scan.found_frame) return fail(scan.problem);
  const Result<int> orientation =
      scan.exif.empty() ? ORIENTATION_UPRIGHT : exif_orientation(scan.exif);
  if (!orientation) return fail(orientation.error());
  if (swaps_sides(*orientation)) return ImageSize{scan.height, scan.width};
  return ImageSize{scan.width, scan.height};
}

}  // namespace detail

namespace {

constexpr std::size_t JPEG_OUTPUT_BUFFER = std::size_t{64} << 10;

struct JpegOutput {
  jpeg_destination_mgr manager;  // first member: libjpeg hands back a pointer to it
  ByteSink* sink;
  std::uint8_t* buffer;
};

bool deliver(ByteSink* sink, const std::uint8_t* data, std::size_t count) {
  try {
    return sink->write(std::span<const std::uint8_t>(data, count));
  } catch (...) {
    return false;
  }
}

void start_output(j_compress_ptr encoder) {
  auto* output = reinterpret_cast<JpegOutput*>(encoder->dest);
  output->manager.next_output_byte = output->buffer;
  output->manager.free_in_buffer = JPEG_OUTPUT_BUFFER;
}

boolean flush_output(j_compress_ptr encoder) {
  auto* output = reinterpret_cast<JpegOutput*>(encoder->dest);
  if (!deliver(output->sink, output->buffer, JPEG_OUTPUT_BUFFER)) ERREXIT(encoder, JERR_FILE_WRITE);
  start_output(encoder);
  return TRUE;
}

void finish_output(j_compress_ptr encoder) {
  auto* output = reinterpret_cast<JpegOutput*>(encoder->dest);
  const std::size_t count = JPEG_OUTPUT_BUFFER - output->manager.free_in_buffer;
  if (count > 0 && !deliver(output->sink, output->buffer, count)) ERREXIT(encoder, JERR_FILE_WRITE);
}

// Marker segments written right after the start of the file: the Exif and XMP APP1 segments,
// each with its header already in front.
struct JpegSegments {
  const std::uint8_t* exif;
  unsigned int exif_length;
  const std::uint8_t* xmp;
  unsigned int xmp_length;
};

int jpeg_write_all(jpeg_compress_struct* encoder, detail::JpegErrors* errors, JpegOutput* output,
                   const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                   int quality, const std::uint8_t* profile, unsigned int profile_length,
                   const JpegSegments* segments, int* created) {
  if (setjmp(errors->jump)) return 0;
  jpeg_create_compress(encoder);
  *created = 1;
  output->manager.init_destination = start_output;
  output->manager.empty_output_buffer = flush_output;
  output->manager.term_destination = finish_output;
  encoder->dest = &output->manager;
  encoder->image_width = width;
  encoder->image_height = height;
  encoder->input_components = 3;
  encoder->in_color_space = JCS_RGB;
  jpeg_set_defaults(encoder);
  // The Annex K tables scaled by the IJG rule, clamped to 1..255 for a baseline file.
  jpeg_set_quality(encoder, quality, TRUE);
  // No chroma subsampling, and the standard Huffman tables (no optimisation pass).
  for (int c = 0; c < encoder->num_components; ++c) {
    encoder->comp_info[c].h_samp_factor = 1;
    encoder->comp_info[c].v_samp_factor = 1;
  }
  encoder->optimize_coding = FALSE;
  // Exif readers expect its segment first; a JFIF segment before it is what Exif forbids.
  if (segments->exif) encoder->write_JFIF_header = FALSE;
  jpeg_start_compress(encoder, TRUE);
  if (segments->exif)
    jpeg_write_marker(encoder, JPEG_APP0 + 1, segments->exif, segments->exif_length);
  if (segments->xmp) jpeg_write_marker(encoder, JPEG_APP0 + 1, segments->xmp, segments->xmp_length);
  // libjpeg splits a profile over as many APP2 segments as it needs.
  if (profile) jpeg_write_icc_profile(encoder, profile, profile_length);
  const std::size_t row_bytes = std::size_t{width} * 3;
  while (encoder->next_scanline < encoder->image_height) {
    // libjpeg only reads the rows it is given.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t{encoder->next_scanline} * row_bytes);
    jpeg_write_scanlines(encoder, &row, 1);
  }
  jpeg_finish_compress(encoder);
  return 1;
}

struct JpegEncodeGuard {
  jpeg_compress_struct encoder{};
  int created = 0;
  ~JpegEncodeGuard() {
    if (created) jpeg_destroy_compress(&encoder);
  }
};

// The segment's data: the header naming what it holds, then the block.
template <class Block>
std::vector<std::uint8_t> app1_payload(std::string_view header, const Block& block) {
  std::vector<std::uint8_t> payload(header.begin(), header.end());
  payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

constexpr std::string_view EXIF_SEGMENT_HEADER{"Exif\0\0", 6};
constexpr std::string_view XMP_SEGMENT_HEADER{"http://ns.adobe.com/xap/1.0/\0", 29};

}  // namespace

Status detail::encode_jpeg(const Image& rgb8, ByteSink& sink, int quality,
                           const ExifXmp& metadata) {
  if (quality < 1 || quality > 100) return fail("JPEG quality must be between 1 and 100");
  if (metadata.exif.size() > JPEG_MAX_EXIF_BYTES)
    return fail("the Exif block is too large for JPEG");
  if (metadata.xmp.size() > JPEG_MAX_XMP_BYTES) return fail("the XMP packet is too large for JPEG");
  if (rgb8.empty()) return fail("cannot write an empty image as JPEG");
  if (rgb8.width() > JPEG_MAX_DIMENSION || rgb8.height() > JPEG_MAX_DIMENSION) {
    return fail("JPEG cannot store pictures wider or taller than " +
                std::to_string(JPEG_MAX_DIMENSION) + " pixels");
  }
  // Callers normally hand over 8-bit RGB already; anything else gets the same conversion here.
  // A grey profile cannot describe the colour samples JPEG gets, so such a picture goes out in
  // sRGB (grey values with sRGB's tone curve, spread over the channels).
  Image converted;
  const bool ready = rgb8.layout() == ChannelLayout::rgb && rgb8.sample_type() == SampleType::u8;
  if (!ready) {
    const bool grey =
        rgb8.layout() == ChannelLayout::grey || rgb8.layout() == ChannelLayout::grey_alpha;
    if (grey && !rgb8.icc_profile().empty()) {
      auto srgb = convert_to_srgb(rgb8);
      if (!srgb) return fail(srgb.error());
      converted = to_rgb8(*srgb);
    } else {
      converted = to_rgb8(rgb8);
    }
  }
  const Image& source = ready ? rgb8 : converted;
  const std::vector<std::uint8_t>& profile = source.icc_profile();
  const std::vector<std::uint8_t> exif = metadata.exif.empty()
                                             ? std::vector<std::uint8_t>{}
                                             : app1_payload(EXIF_SEGMENT_HEADER, metadata.exif);
  const std::vector<std::uint8_t> xmp = metadata.xmp.empty()
                                            ? std::vector<std::uint8_t>{}
                                            : app1_payload(XMP_SEGMENT_HEADER, metadata.xmp);
  const JpegSegments segments{
      exif.empty() ? nullptr : exif.data(), static_cast<unsigned int>(exif.size()),
      xmp.empty() ? nullptr : xmp.data(), static_cast<unsigned int>(xmp.size())};

  detail::JpegErrors errors;
  detail::install_error_handlers(&errors);
  std::vector<std::uint8_t> buffer(JPEG_OUTPUT_BUFFER);
  JpegOutput output{};
  output.sink = &sink;
  output.buffer = buffer.data();
  JpegEncodeGuard guard;
  guard.encoder.err = &errors.manager;
  if (!jpeg_write_all(&guard.encoder, &errors, &output, source.samples<std::uint8_t>().data(),
                      source.width(), source.height(), quality,
                      profile.empty() ? nullptr : profile.data(),
                      static_cast<unsigned int>(profile.size()), &segments, &guard.created)) {
    return fail(std::string("JPEG encoding failed: ") + errors.text.text);
  }
  return {};
}

}  // namespace pictaro::imaging
