#include "trace/converter/trace_file.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/pixel_convert.h"
#include "trace/converter/svg_document.h"
#include "trace/converter/trace_image.h"

namespace linewise {

namespace {

constexpr const char* NO_INPUT = "No image file found at specified input path";
constexpr const char* CANNOT_CREATE = "Cannot create output file.";
constexpr const char* WRITE_FAILED = "failed to write file.";
constexpr std::size_t WRITE_BUFFER = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class FileSink final : public TextSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(std::string_view text) override {
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  }

 private:
  std::FILE* file_;
};

// Black where the red sample (the grey sample of grey pictures) of an 8-bit picture is below
// 128: the same pixels as thresholding its RGBA conversion, without making that copy.
prismkit::BitImage threshold_8bit(const pictaro::imaging::Image& image) {
  prismkit::BitImage bits(image.width(), image.height());
  const auto samples = image.samples<std::uint8_t>();
  const std::size_t stride = image.channels();
  const std::uint64_t count = std::uint64_t{image.width()} * image.height();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (samples[i * stride] < 128) bits.set(i, true);
  }
  return bits;
}

// Each picture is released as soon as the next form exists, so decoding and tracing never
// hold more than one full-size copy besides the mask.
pictaro::Result<SvgDocument> decode_and_trace(const std::string& input_path, const TraceSettings& settings) {
  pictaro::Result<pictaro::imaging::Image> decoded = pictaro::imaging::open_image(input_path);
  if (!decoded) return pictaro::fail(NO_INPUT);
  // Fills are written as sRGB colours, so a picture in another colour space is converted first.
  decoded = pictaro::imaging::convert_to_srgb(std::move(*decoded));
  if (!decoded) return pictaro::fail(std::move(decoded.error()));
  if (settings.monochrome && decoded->sample_type() == pictaro::imaging::SampleType::u8) {
    const prismkit::BitImage bits = threshold_8bit(*decoded);
    decoded = pictaro::imaging::Image();
    return trace_bits(bits, settings);
  }
  pictaro::imaging::Image rgba = pictaro::imaging::to_rgba8(*decoded);
  decoded = pictaro::imaging::Image();
  const std::uint64_t width = rgba.width();
  const std::uint64_t height = rgba.height();
  if (settings.monochrome) {
    const prismkit::BitImage bits = threshold_red(rgba.samples<std::uint8_t>(), width, height);
    rgba = pictaro::imaging::Image();
    return trace_bits(bits, settings);
  }
  prismkit::ColorRaster raster;
  raster.width = width;
  raster.height = height;
  const auto samples = rgba.samples<std::uint8_t>();
  raster.bytes.assign(samples.begin(), samples.end());
  rgba = pictaro::imaging::Image();
  return trace_image(std::move(raster), settings);
}

}  // namespace

pictaro::Status trace_file_to_svg(const std::string& input_path, const std::string& output_path,
                                  const TraceSettings& settings) {
  pictaro::Result<SvgDocument> document = decode_and_trace(input_path, settings);
  if (!document) return pictaro::fail(std::move(document.error()));

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(output_path.c_str(), "wb"));
  if (!file) return pictaro::fail(CANNOT_CREATE);
  std::setvbuf(file.get(), nullptr, _IOFBF, WRITE_BUFFER);
  FileSink sink(file.get());
  pictaro::Status written = write_svg_text(*document, sink, WRITE_FAILED);
  if (!written) return written;
  if (std::fclose(file.release()) != 0) return pictaro::fail(WRITE_FAILED);
  return {};
}

}  // namespace linewise
