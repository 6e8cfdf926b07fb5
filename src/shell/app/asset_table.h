#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace pictaro::shell {

// One embedded page file. The bytes live in the executable's read-only data for the whole run,
// so a view of them is safe to keep.
struct EmbeddedAsset {
  std::string_view path;                     // request path with a leading "/", e.g. "/index.html"
  std::span<const std::uint8_t> compressed;  // Brotli stream
  std::size_t size;                          // size after decompression
};

// What the web view receives for one request.
struct AssetResponse {
  std::string path;  // the table key that answered
  std::string content_type;
  std::vector<std::uint8_t> body;
  bool is_document;  // an HTML page: it travels with the content security policy
};

// The embedded page files, looked up the way the web view asks for them: every path that is not
// a file of the page falls back to the page document, so the single-page application owns
// whatever path the web view shows.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const EmbeddedAsset> entries);

  // The key that answers a request path, or "asset not found: <path>".
  Result<std::string> resolve(std::string_view request_path) const;
  // resolve() followed by decompression.
  Result<AssetResponse> load(std::string_view request_path) const;

  const EmbeddedAsset* find(std::string_view key) const;
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  std::vector<EmbeddedAsset> entries_;  // sorted by path
};

// Decodes %XX escapes; every byte that is not part of valid UTF-8 afterwards (and every NUL)
// becomes U+FFFD. A "%" not followed by two hex digits stays as it is.
std::string percent_decode_lossy(std::string_view text);

// MIME type by file extension (letter case ignored); unknown types are served as octet streams.
std::string_view content_type_for(std::string_view path);

// Decompresses a Brotli stream that must expand to exactly `expected_size` bytes.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t expected_size);

}  // namespace pictaro::shell
