// Every decoder through the same gate a user's file passes: the bytes are written to a file
// whose extension (FUZZ_EXTENSION) picks the decoder, then admitted, probed and decoded.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/image.h"
#include "intake/admission.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// One folder per process (libFuzzer's -fork and -jobs modes run several of us at once),
// removed when the process ends; in memory where the system offers it.
const std::string& input_path() {
  static const pictaro::test_support::ScratchFolder scratch(
      "pictaro-fuzz", fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  static const std::string path = scratch.file("input." FUZZ_EXTENSION);
  return path;
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = input_path();
  write_file(path, data, size);
  auto image = pictaro::intake::load_input_image(path);
  if (!image) {
    // Every refusal is a message for the user, never an empty text.
    if (image.error().message.empty()) std::abort();
    return 0;
  }
  // What passes the gate is within the limits, whatever the header claimed.
  const std::uint64_t pixels = std::uint64_t{image->width()} * image->height();
  if (pixels == 0 || pixels > pictaro::intake::MAX_INPUT_PIXELS) std::abort();
  if (pictaro::imaging::decoded_bytes(image->width(), image->height(), image->layout(),
                                      image->sample_type()) >
      pictaro::imaging::DECODE_ALLOCATION_LIMIT) {
    std::abort();
  }
  return 0;
}
