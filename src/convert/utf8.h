#pragma once

#include <string>
#include <string_view>

namespace pictaro::convert {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view text);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD, so a path the
// file system accepted can always be shown.
std::string to_display_text(std::string_view text);

}  // namespace pictaro::convert
