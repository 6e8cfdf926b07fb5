#pragma once

// Small text helpers every module spells the same way.

#include <string>

namespace pictaro {

// Only the ASCII letters are folded: file extensions, schemes and host names are compared in
// ASCII, and any other byte cannot match them anyway.
std::string ascii_lower(std::string text);

// The operating system's description of an errno value ("File exists").
std::string os_message(int error_number);

}  // namespace pictaro
