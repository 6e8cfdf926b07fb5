#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace pictaro::convert {

// The image itself when neither side exceeds limit (>= 1); otherwise a Lanczos-3 reduction whose
// longer side is exactly limit. Takes the image so the unscaled pixels go as soon as the
// scaled ones exist.
imaging::Image limit_size(imaging::Image image, std::uint32_t limit);

}  // namespace pictaro::convert
