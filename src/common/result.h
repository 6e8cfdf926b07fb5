#pragma once

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include "common/expected_fallback.h"
#endif

namespace pictaro {

#if defined(__cpp_lib_expected)
template <class T, class E>
using Expected = std::expected<T, E>;
template <class E>
using Unexpected = std::unexpected<E>;
#else
template <class T, class E>
using Expected = fallback::expected<T, E>;
template <class E>
using Unexpected = fallback::unexpected<E>;
#endif

// Every operation that can fail returns its value or the user-facing message that explains why.
// Write `pictaro::fail(...)` rather than `std::unexpected(...)`: the fuzzing build uses a
// compiler whose standard library lacks std::expected.
template <class T>
using Result = Expected<T, std::string>;

// A successful result that carries no value.
using Status = Expected<void, std::string>;

inline Unexpected<std::string> fail(std::string message) {
  return Unexpected<std::string>(std::move(message));
}

}  // namespace pictaro
