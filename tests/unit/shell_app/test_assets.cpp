/*
 * Builds in-memory asset tables for tests. Each (path, text) pair is Brotli-compressed with the
 * default quality and window and stored with its uncompressed length, and entries() lists them as
 * EmbeddedAsset records in the order they were given. corrupt() swaps one file's stream for bytes
 * that do not decode, so the tests can reach the corrupt-file path.
 */
#include "test_assets.h"

#include <brotli/encode.h>

#include <stdexcept>

namespace pictaro::shell::testing {

TestAssets::TestAssets(std::initializer_list<std::pair<std::string, std::string>> files) {
  for (const auto& [path, text] : files) {
    // size is both input and output: it is the buffer's capacity going in and the length actually
    // written coming out. The bound from BrotliEncoderMaxCompressedSize gets 16 extra bytes of
    // room.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                               &size, out.data())) {
      // Failure throws, so no TestAssets is ever left holding a half-built table.
      throw std::runtime_error("brotli compression failed");
    }
    // The buffer is cut down to the bytes the encoder wrote, so no padding follows the stream.
    out.resize(size);
    // The original text length is kept as the decompressed size that the entry reports.
    files_.push_back({path, std::move(out), text.size()});
  }
}

std::vector<EmbeddedAsset> TestAssets::entries() const {
  std::vector<EmbeddedAsset> entries;
  for (const File& file : files_) entries.push_back({file.path, file.compressed, file.size});
  return entries;
}

void TestAssets::corrupt(const std::string& path) {
  for (File& file : files_) {
    // Every file with a matching path is changed, and an unknown path changes nothing. The
    // recorded uncompressed size stays as it was.
    if (file.path == path) file.compressed.assign({0xff, 0xff, 0xff, 0xff});
  }
}

}  // namespace pictaro::shell::testing
