#pragma once

// Both document forms write positions held in thousandths of a pixel with only the digits they
// need; they differ only in whether a lone "0" before the point is kept.

#include <cstdint>

namespace pictaro::trace {

enum class WholeZero { keep, drop };

// Writes the magnitude `thousandths` / 1000 as decimal text ending just before `end` and returns
// where it begins: no trailing zeros in the fraction, no point when there is no fraction, and a
// whole part of zero written "0" unless `whole_zero` is drop and a fraction follows (".5").
// At most 21 characters are written before `end`.
inline char* write_thousandths(char* end, std::uint64_t thousandths, WholeZero whole_zero) {
  char* begin = end;
  std::uint64_t fraction = thousandths % 1000;
  std::uint64_t whole = thousandths / 1000;
  if (fraction != 0) {
    int places = 3;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --places;
    }
    for (int i = 0; i < places; ++i, fraction /= 10)
      *--begin = static_cast<char>('0' + fraction % 10);
    *--begin = '.';
    if (whole == 0 && whole_zero == WholeZero::drop) return begin;
  }
  do {
    *--begin = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  return begin;
}

}  // namespace pictaro::trace
