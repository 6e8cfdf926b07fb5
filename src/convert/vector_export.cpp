#include "convert/vector_export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/stoppable_work.h"
#include "convert/document_bounds.h"
#include "convert/file_ops.h"
#include "convert/limit_size.h"
#include "convert/output_file.h"
#include "convert/result_preview.h"
#include "convert/trace_resolution.h"
#include "imaging/color_profile.h"

namespace pictaro::convert {
namespace {

// Passes the document's text to the file shape by shape as it is formed, so a large trace never
// exists twice as text. Counts what it passes on, and refuses the next shape once the job is
// stopped.
class DocumentSink final : public pictaro::trace::TextSink {
 public:
  DocumentSink(FileSink& file, const JobControl* control) : file_(file), control_(control) {}
  bool write(std::string_view text) override {
    if (is_cancelled(control_)) return false;
    bytes_ += text.size();
    return file_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  std::uint64_t bytes() const { return bytes_; }

 private:
  FileSink& file_;
  const JobControl* control_;
  std::uint64_t bytes_ = 0;
};

struct WrittenDocument {
  std::string path;
  std::uint64_t bytes = 0;
};

// Writes the finished document under the chosen name, or the next free one, whole or not at all.
Result<WrittenDocument> write_document(const pictaro::trace::SvgDocument& document,
                                       const OutputTarget& target, SvgStyle style,
                                       JobControl* control) {
  enter_stage(control, JobStage::writing);
  auto pending = PendingOutput::create(target.name.folder);
  if (!pending) return fail(std::move(pending.error()));
  FileSink file(pending->fd());
  DocumentSink sink(file, control);
  const pictaro::trace::SvgStyle spelling = style == SvgStyle::exact
                                                ? pictaro::trace::SvgStyle::exact
                                                : pictaro::trace::SvgStyle::compact;
  const bool written = pictaro::trace::write_svg_text(document, sink, "", spelling) && file.flush();
  // The unnamed file goes with its descriptor.
  if (is_cancelled(control)) return fail(std::string(STOPPED_MESSAGE));
  if (!written) return fail(os_message(file.error()));
  auto published = pending->publish(target);
  if (!published) return fail(std::move(published.error()));
  return WrittenDocument{std::move(*published), sink.bytes()};
}

}  // namespace

pictaro::trace::TraceSettings build_trace_settings(const ConvertSettings& options) {
  pictaro::trace::TraceSettings settings;
  settings.monochrome = options.color_mode == ColorMode::binary;
  settings.speckle_size = options.speckle;
  settings.color_bits = options.color_precision;
  const bool photo = options.preset == TracePreset::photo;
  settings.layer_contrast = photo ? 48 : 16;
  settings.corner_angle = photo ? 180 : 60;
  settings.segment_length = 4.0;
  settings.max_iterations = 10;
  settings.splice_angle = 45;
  settings.colors = options.colors;
  return settings;
}

Result<ExportResult> export_vector(imaging::Image image, const OutputTarget& target,
                                   const ConvertSettings& options, Preview preview,
                                   std::uint64_t source_bytes, JobControl* control) {
  pictaro::trace::TraceSettings settings = build_trace_settings(options);
  settings.control = control;
  // The document's fills are sRGB colours, so the tracer clusters sRGB values.
  auto srgb = imaging::convert_to_srgb(std::move(image));
  if (!srgb) return fail("Vector tracing failed: " + srgb.error());
  image = std::move(*srgb);

  // The tracer sees no more pixels than max_dimension allows.
  if (options.max_dimension != 0) image = limit_size(std::move(image), options.max_dimension);
  // Bytes are counted in the style the document is written in.
  const DocumentBounds bounds = bounds_for_source(
      source_bytes, options.svg_style == SvgStyle::exact ? exact_text_size : compact_text_size);
  Result<ResolvedTrace> traced =
      trace_at_resolution(std::move(image), settings, options.trace_resolution, bounds);
  if (!traced) return fail("Vector tracing failed: " + traced.error());
  // Every shape is written as one path element.
  if (traced->document.shapes.empty()) return fail("Tracer did not produce any SVG vector paths.");

  auto written = write_document(traced->document, target, options.svg_style, control);
  if (!written) return fail(std::move(written.error()));

  ExportResult result;
  result.output_path = std::move(written->path);
  result.vector_paths = traced->document.shapes.size();
  if (traced->bounded && traced->document.view_width != 0) {
    result.bounded_trace = BoundedTrace{traced->document.view_width, traced->document.view_height};
  }
  result.output_width = traced->document.width;
  result.output_height = traced->document.height;
  if (preview == Preview::skip) return result;
  // Drawn from the document just written, still in memory: the same shapes as the file without
  // reading its text back. The page never receives the document itself.
  enter_stage(control, JobStage::previewing);
  // Drawn apart (stoppable_work.h): cairo fills one shape in a single call, and the one shape of
  // a large two-colour trace, with its thousands of holes, takes it about a second.
  auto document = std::make_shared<const pictaro::trace::SvgDocument>(std::move(traced->document));
  auto shown = run_stoppable<intake::PreviewPicture>(
      [document, bytes = written->bytes](JobControl& stop) {
        return document_preview(*document, bytes, RESULT_PREVIEW_SIDE, nullptr, &stop);
      },
      control);
  if (shown) {
    result.preview_data_url = std::move(shown->data_url);
    result.preview_width = shown->width;
    result.preview_height = shown->height;
  } else if (!is_cancelled(control)) {
    // The file is written and sound; only its picture is missing, and the page says why.
    result.preview_error = std::move(shown.error());
  }
  return result;
}

}  // namespace pictaro::convert
