#include "convert/cairo_library.h"

#include "common/opened_libraries.h"

namespace pictaro::convert {

const Result<Cairo>& cairo_library() {
  static const Result<Cairo> loaded = load_library<Cairo>(CAIRO_LIBRARY);
  return loaded;
}

}  // namespace pictaro::convert
