#include "convert/raster_export.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "common/stoppable_work.h"
#include "convert/file_ops.h"
#include "convert/limit_size.h"
#include "convert/output_file.h"
#include "imaging/codecs.h"
#include "imaging/color_profile.h"
#include "imaging/metadata.h"
#include "imaging/pixel_convert.h"
#include "intake/preview.h"

namespace pictaro::convert {
namespace {

using imaging::Image;

bool is_8bit(const Image& image) { return image.sample_type() == imaging::SampleType::u8; }

// Each format gets exactly the pixels it is defined for; the image is consumed so that a
// converted copy replaces the original instead of living beside it.
Result<Image> pixels_for_format(Image image, OutputFormat format) {
  // PNG, JPEG and WebP carry the colour profile along. BMP holds sRGB only, and JPEG and WebP
  // spread grey over three channels, which a grey profile cannot describe: those get sRGB
  // samples, converted here in place before any copy is made.
  const bool grey = image.layout() == imaging::ChannelLayout::grey ||
                    image.layout() == imaging::ChannelLayout::grey_alpha;
  if (!image.icc_profile().empty() &&
      (format == OutputFormat::bmp || (grey && format != OutputFormat::png))) {
    auto srgb = imaging::convert_to_srgb(std::move(image));
    if (!srgb) return fail(std::move(srgb.error()));
    image = std::move(*srgb);
  }
  if (format == OutputFormat::png) return image;
  if (format == OutputFormat::jpeg) {
    if (!(is_8bit(image) && image.layout() == imaging::ChannelLayout::rgb)) {
      image = imaging::to_rgb8(image);
    }
    return image;
  }
  if (!is_8bit(image)) image = imaging::to_8bit(image);
  return image;
}

imaging::ImageStatus encode_for_format(Image image, OutputFormat format, int jpeg_quality,
                                       const imaging::ExifXmp& metadata, imaging::ByteSink& sink) {
  // zlib level 1 with run-length matching: measured 2 to 5 times faster than level 6 on 16 MP
  // photographs and drawings, at -11 % to +16 % of the size.
  if (format == OutputFormat::png)
    return imaging::encode_png(image, sink, imaging::PngSpeed::fast, metadata);
  if (format == OutputFormat::jpeg)
    return imaging::encode_jpeg(image, sink, jpeg_quality, metadata);
  if (format == OutputFormat::webp)
    return imaging::encode_webp_lossless(std::move(image), sink, metadata);
  return imaging::encode_bmp(image, sink);
}

// Refuses the encoder's next write once the job is cancelled: every encoder gives up at its
// first refused write, so a stop takes effect within one buffer of output.
class StoppableSink final : public imaging::ByteSink {
 public:
  StoppableSink(FileSink& file, const JobControl* control) : file_(file), control_(control) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (is_cancelled(control_)) return false;
    return file_.write(bytes);
  }
  bool keep_going() const override { return !is_cancelled(control_); }

 private:
  FileSink& file_;
  const JobControl* control_;
};

// The encoder runs apart from the job (stoppable_work.h) and writes through this gate: once the
// job has let go of it, its writes are refused and it never again touches the job's sink.
struct SinkGate {
  std::mutex lock;
  bool let_go = false;
  imaging::ByteSink* sink = nullptr;  // the job's own, valid until let_go
};

class GateSink final : public imaging::ByteSink {
 public:
  GateSink(std::shared_ptr<SinkGate> gate, const JobControl& stop)
      : gate_(std::move(gate)), stop_(stop) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    const std::lock_guard hold(gate_->lock);
    return !gate_->let_go && gate_->sink->write(bytes);
  }
  bool keep_going() const override { return !stop_.cancelled(); }

 private:
  std::shared_ptr<SinkGate> gate_;
  const JobControl& stop_;
};

// The pixels go to the encoder, which frees them when done: the written file is decoded next,
// and the two need not be held at once.
Status encode_apart(Image pixels, OutputFormat format, int jpeg_quality, imaging::ExifXmp metadata,
                    imaging::ByteSink& sink, JobControl* control) {
  auto gate = std::make_shared<SinkGate>();
  gate->sink = &sink;
  Result<bool> encoded = run_stoppable<bool>(
      [gate, pixels = std::move(pixels), metadata = std::move(metadata), format,
       jpeg_quality](const JobControl& stop) mutable -> Result<bool> {
        GateSink through(gate, stop);
        imaging::ImageStatus status =
            encode_for_format(std::move(pixels), format, jpeg_quality, metadata, through);
        if (!status) return fail(std::move(status.error().message));
        return true;
      },
      control);
  const std::lock_guard hold(gate->lock);
  gate->let_go = true;
  if (!encoded) return fail(std::move(encoded.error()));
  return {};
}

auto stopped() { return fail(std::string(STOPPED_MESSAGE)); }
// Samples in sRGB carry no profile (decoders leave sRGB ones out); a conversion that keeps
// metadata gives them back the source's own sRGB profile when it fits the output's pixels.
Status restore_srgb_profile(Image& pixels, const SourceMetadata& source) {
  if (!pixels.icc_profile().empty() || source.blocks.icc.empty()) return {};
  auto srgb = imaging::describes_srgb(source.blocks.icc, pixels.layout());
  if (!srgb) return fail(std::move(srgb.error()));
  if (*srgb) pixels.set_icc_profile(source.blocks.icc);
  return {};
}

}  // namespace

Result<ExportResult> export_raster(Image image, const OutputTarget& target,
                                   const ConvertSettings& options, Preview preview,
                                   JobControl* control, const SourceMetadata& source) {
  if (options.max_dimension != 0) image = limit_size(std::move(image), options.max_dimension);
  if (is_cancelled(control)) return stopped();
  auto pixels = pixels_for_format(std::move(image), options.format);
  if (!pixels) return fail(std::move(pixels.error()));
  const std::uint64_t width = pixels->width();
  const std::uint64_t height = pixels->height();
  const bool keeping = keeps_metadata(options.metadata) && options.format != OutputFormat::bmp;
  MetadataPlan plan;
  if (keeping) {
    plan = plan_metadata(source, options.metadata, options.format, width, height);
    if (Status restored = restore_srgb_profile(*pixels, source); !restored)
      return fail(std::move(restored.error()));
  }

  // Written without a name and named only when complete: a crash or a full disk part-way never
  // leaves a truncated file that looks like a result.
  auto pending = PendingOutput::create(target.name.folder);
  if (!pending) return fail(std::move(pending.error()));
  FileSink sink(pending->fd());
  StoppableSink stoppable(sink, control);
  enter_stage(control, JobStage::encoding);
  Status encoded = encode_apart(std::move(*pixels), options.format, options.jpeg_quality,
                                plan.blocks, stoppable, control);
  if (is_cancelled(control)) return stopped();
  enter_stage(control, JobStage::writing);
  if (encoded) sink.flush();
  // A write that fails (a full disk) is reported as such: the encoder's own complaint about its
  // sink says less.
  if (!encoded || sink.error() != 0) {
    return fail(sink.error() != 0 ? os_message(sink.error()) : std::move(encoded.error()));
  }
  if (is_cancelled(control)) return stopped();
  auto published = pending->publish(target);
  if (!published) return fail(std::move(published.error()));
  const std::string output_path = std::move(*published);

  enter_stage(control, JobStage::verifying);
  auto written = run_stoppable<Image>(
      [path = output_path](const JobControl& stop) { return imaging::open_image(path, &stop); },
      control);
  // Stopped once the file has its name: the user asked for no result, so the file goes too.
  const auto withdraw = [&output_path] {
    ::unlink(output_path.c_str());
    return stopped();
  };
  if (is_cancelled(control)) return withdraw();
  if (!written) return fail("Cannot verify converted image: " + written.error());
  ExportResult result;
  result.output_path = output_path;
  result.output_width = width;
  result.output_height = height;
  if (keeps_metadata(options.metadata)) {
    if (!keeping) {
      result.metadata_note = nothing_kept(options.format);
    } else {
      // What the file really holds: read back rather than assumed from what was handed over.
      auto written_metadata = imaging::read_metadata(
          output_path, *imaging::format_from_extension(output_extension(options.format)));
      if (!written_metadata)
        return fail("Cannot verify converted image: " + written_metadata.error());
      result.metadata_note = describe_kept(*written_metadata, source, plan, options.metadata);
    }
  }
  if (preview == Preview::skip || is_cancelled(control)) return result;
  enter_stage(control, JobStage::previewing);
  auto shown = run_stoppable<intake::PreviewPicture>(
      [picture = std::move(*written)](const JobControl&) {
        return intake::make_preview(picture, intake::PREVIEW_BOX);
      },
      control);
  if (is_cancelled(control)) return withdraw();
  if (!shown) return fail(std::move(shown.error()));
  result.preview_data_url = std::move(shown->data_url);
  result.preview_width = shown->width;
  result.preview_height = shown->height;
  return result;
}

}  // namespace pictaro::convert
