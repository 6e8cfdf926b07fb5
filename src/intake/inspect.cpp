#include "intake/inspect.h"

#include <filesystem>
#include <system_error>

#include "intake/admission.h"
#include "intake/preview.h"

namespace pictaro::intake {

Result<ImageInfo> inspect_file(const std::string& path) {
  auto image = load_input_image(path);
  if (!image) return fail(image.error());

  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return fail(error.message());

  auto preview = preview_data_url(*image);
  if (!preview) return fail(preview.error());
  return ImageInfo{image->width(), image->height(), size, std::move(*preview)};
}

}  // namespace pictaro::intake
