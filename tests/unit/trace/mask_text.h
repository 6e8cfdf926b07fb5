#pragma once

// Masks written as text in tests: '#' is on, anything else off.

#include <string>
#include <vector>

#include "trace/pixels/bit_image.h"

namespace pictaro::trace::testing {

inline BitImage mask_from(const std::vector<std::string>& rows) {
  BitImage mask(rows.empty() ? 0 : rows[0].size(), rows.size());
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      if (rows[y][x] == '#') mask.set_bit(x, y, true);
    }
  }
  return mask;
}

}  // namespace pictaro::trace::testing
