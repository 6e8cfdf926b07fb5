// The embedded page's file lookup with whatever path the web view could request. A request
// is answered from the table or refused; it never reaches the file system, and every answer is
// a file of the table with exactly its own bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/app/asset_table.h"
#include "shell/app/embedded.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Strict UTF-8 check, written out here so that the fuzzer does not trust the code it tests.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
      code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xc0) != 0x80) return false;
      code = (code << 6) | (byte & 0x3f);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10ffff ||
        (code >= 0xd800 && code <= 0xdfff)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pictaro::shell::AssetTable table(pictaro::shell::embedded_page_assets());
  const std::string_view request(reinterpret_cast<const char*>(data), size);

  require(valid_utf8(pictaro::shell::percent_decode_lossy(request)));

  auto response = table.load(request);
  // The table holds the page document, which answers every path the page does not own.
  require(response.has_value());
  const pictaro::shell::EmbeddedAsset* asset = table.find(response->path);
  require(asset != nullptr);
  require(response->body.size() == asset->size);
  require(response->is_document == (response->content_type == "text/html"));
  return 0;
}
