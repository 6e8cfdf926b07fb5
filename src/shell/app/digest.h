#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pictaro::shell {

// SHA-256 of a byte string, computed by GLib. The window's content security policy names the
// script it injects by this digest, so the script is allowed even though it comes from no file
// of the page.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

}  // namespace pictaro::shell
