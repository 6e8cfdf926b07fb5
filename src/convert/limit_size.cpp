/*
 * Resamples an image down with Lanczos-3 to fit a limit-by-limit square.
 */
#include "convert/limit_size.h"

#include <algorithm>

#include "imaging/resample.h"

namespace pictaro::convert {

imaging::Image limit_size(imaging::Image image, std::uint32_t limit) {
  // A side equal to limit already fits: no resampling.
  if (std::max(image.width(), image.height()) <= limit) return image;
  const imaging::FittedSize target =
      imaging::fit_within(image.width(), image.height(), limit, limit);
  return imaging::resize_lanczos3(image, target.width, target.height);
}

}  // namespace pictaro::convert
