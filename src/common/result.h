#pragma once

#include <expected>
#include <string>

namespace pictaro {

// Every operation that can fail returns its value or the user-facing message that explains why.
template <class T>
using Result = std::expected<T, std::string>;

// A successful result that carries no value.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace pictaro
