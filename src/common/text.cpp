/*
 * Lowercases only the ASCII capitals, leaving other bytes alone, and maps an errno value to the
 * system category's message.
 */
#include "common/text.h"

#include <system_error>

namespace pictaro {

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string os_message(int error_number) { return std::system_category().message(error_number); }

}  // namespace pictaro
