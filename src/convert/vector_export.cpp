#include "convert/vector_export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "convert/document_bounds.h"
#include "convert/file_ops.h"
#include "convert/limit_size.h"
#include "convert/output_file.h"
#include "convert/trace_resolution.h"
#include "imaging/color_profile.h"
#include "intake/preview.h"

namespace pictaro::convert {
namespace {

// Passes the document's text to the file shape by shape as it is formed, so a large trace never
// exists twice as text; keeps a copy only for a preview that needs it.
class DocumentSink final : public pictaro::trace::TextSink {
 public:
  DocumentSink(FileSink& file, std::string* copy) : file_(file), copy_(copy) {}
  bool write(std::string_view text) override {
    if (copy_ != nullptr) copy_->append(text);
    return file_.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

 private:
  FileSink& file_;
  std::string* copy_;
};

// Writes the finished document under the chosen name, or the next free one, whole or not at all.
Result<std::string> write_document(const pictaro::trace::SvgDocument& document,
                                   const OutputTarget& target, SvgStyle style, std::string* copy) {
  auto pending = PendingOutput::create(target.name.folder);
  if (!pending) return fail(std::move(pending.error()));
  FileSink file(pending->fd());
  DocumentSink sink(file, copy);
  const pictaro::trace::SvgStyle spelling = style == SvgStyle::exact
                                                ? pictaro::trace::SvgStyle::exact
                                                : pictaro::trace::SvgStyle::compact;
  if (!pictaro::trace::write_svg_text(document, sink, "", spelling) || !file.flush())
    return fail(os_message(file.error()));
  return pending->publish(target);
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
                                   std::uint64_t source_bytes) {
  const pictaro::trace::TraceSettings settings = build_trace_settings(options);
  // The document's fills are sRGB colours, so the tracer clusters sRGB values.
  auto srgb = imaging::convert_to_srgb(std::move(image));
  if (!srgb) return fail("Vector tracing failed: " + srgb.error());
  image = std::move(*srgb);

  // The tracer sees no more pixels than max_dimension allows.
  if (options.max_dimension != 0) image = limit_size(std::move(image), options.max_dimension);
  // Bytes are counted in the style the document is written in.
  const DocumentBounds bounds = bounds_for_source(source_bytes, exact_text_size);
  Result<ResolvedTrace> traced =
      trace_at_resolution(std::move(image), settings, options.trace_resolution, bounds);
  if (!traced) return fail("Vector tracing failed: " + traced.error());
  // Every shape is written as one path element.
  if (traced->document.shapes.empty()) return fail("Tracer did not produce any SVG vector paths.");

  std::string text;
  auto written = write_document(traced->document, target, options.svg_style,
                                preview == Preview::make ? &text : nullptr);
  if (!written) return fail(std::move(written.error()));

  ExportResult result;
  result.output_path = std::move(*written);
  result.vector_paths = traced->document.shapes.size();
  if (traced->bounded && traced->document.view_width != 0) {
    result.bounded_trace = BoundedTrace{traced->document.view_width, traced->document.view_height};
  }
  if (preview == Preview::make) result.preview_data_url = intake::svg_data_url(text);
  return result;
}

}  // namespace pictaro::convert
