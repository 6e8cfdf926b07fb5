/*
 * Opens and decodes one source file, then pairs its dimensions and file size with a PNG preview; a
 * preview failure is reported as cannot_encode with the encoder's message.
 */
#include "intake/inspect.h"

#include <utility>

#include "intake/admission.h"
#include "intake/preview.h"

namespace pictaro::intake {

imaging::ImageResult<ImageInfo> inspect_file(const std::string& path) {
  auto source = SourcePicture::open(path);
  if (!source) return fail(std::move(source.error()));
  auto image = source->decode();
  if (!image) return fail(std::move(image.error()));

  auto preview = preview_data_url(*image);
  if (!preview) return fail(imaging::ImageErrorKind::cannot_encode, std::move(preview.error()));
  return ImageInfo{image->width(), image->height(), source->file_bytes(), std::move(*preview)};
}

}  // namespace pictaro::intake
