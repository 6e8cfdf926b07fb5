#pragma once

// What went wrong while reading or writing a picture: a kind that callers and tests compare, and
// the user-facing message that explains it to a person.

#include <ostream>
#include <string>
#include <utility>

#include "common/result.h"

namespace pictaro::imaging {

enum class ImageErrorKind {
  not_a_file,          // missing, or not a regular file
  unsupported_format,  // a kind of file this program does not read
  too_large,           // over a limit on bytes, pixels or decoding memory
  undecodable,         // damaged, or coded in a way the decoder cannot read
  cannot_encode,       // a picture the output format cannot hold, or an encoder that failed
  missing_library,     // the system library that reads or writes the format cannot be loaded
  read_failed,         // the operating system refused to open or read the file
  write_failed,        // the byte sink refused the encoder's output
  cancelled,           // whoever waited for the result no longer wants it
};

struct ImageError {
  ImageError() = default;
  // A decoder's own account of bytes it cannot make sense of. Implicit so that the codecs'
  // plain `fail("...")` stays as it is: anything else is said with a kind.
  // NOLINTNEXTLINE(google-explicit-constructor, hicpp-explicit-conversions)
  ImageError(std::string text) : message(std::move(text)) {}
  ImageError(ImageErrorKind error_kind, std::string text)
      : kind(error_kind), message(std::move(text)) {}

  ImageErrorKind kind = ImageErrorKind::undecodable;
  std::string message;
};

// Shows the message, as a person would read it (in logs and in failed tests).
inline std::ostream& operator<<(std::ostream& out, const ImageError& error) {
  return out << error.message;
}

template <class T>
using ImageResult = Expected<T, ImageError>;
using ImageStatus = Expected<void, ImageError>;

// Both spellings of fail stay usable inside the image library and its callers.
using pictaro::fail;
inline Unexpected<ImageError> fail(ImageError error) {
  return Unexpected<ImageError>(std::move(error));
}
inline Unexpected<ImageError> fail(ImageErrorKind kind, std::string message) {
  return Unexpected<ImageError>(ImageError(kind, std::move(message)));
}

// For the codecs that load their library when first asked: its loader's message, with the kind
// that says the file itself may be fine.
inline Unexpected<ImageError> missing_library(std::string message) {
  return fail(ImageErrorKind::missing_library, std::move(message));
}

}  // namespace pictaro::imaging
