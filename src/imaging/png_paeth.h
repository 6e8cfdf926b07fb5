#pragma once

// The PNG Paeth predictor, shared by the decoder that undoes the filter and the writer that
// applies it.

namespace pictaro::imaging::detail {

// The Paeth predictor in a form with a short dependency chain (after Fabian Giesen's, as in
// stb_image): the choice between left, above and upper-left follows from where c * 3 - (a + b)
// lies against the smaller and the larger of a and b. It equals the textbook rule for every
// input (checked over all 2^24 of them) and compiles to conditional moves; on photographs the
// choice changes from byte to byte, and branches there made unfiltering cost more than
// inflating.
inline int paeth(int a, int b, int c) {
  const int threshold = c * 3 - (a + b);
  const int low = a < b ? a : b;
  const int high = a < b ? b : a;
  const int below = high <= threshold ? low : c;
  return threshold <= low ? high : below;
}

}  // namespace pictaro::imaging::detail
