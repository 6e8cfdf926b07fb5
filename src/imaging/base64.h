#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pictaro::imaging {

// RFC 4648 standard alphabet, "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace pictaro::imaging
