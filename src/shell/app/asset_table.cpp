#include "shell/app/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pictaro::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at `at`, or 0 with `consumed` set to the length of
// the maximal invalid subpart (at least 1) that one replacement character stands for.
std::size_t utf8_sequence(const std::string& bytes, std::size_t at, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xbf;  // allowed range of the first continuation byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2;
    if (lead == 0xe0) low = 0xa0;   // no overlong forms
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    const std::size_t i = at + k;
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xbf;
    if (i >= bytes.size() || byte(i) < lo || byte(i) > hi) {
      consumed = k;
      return 0;
    }
  }
  return need + 1;
}

std::string with_leading_slash(std::string_view path) {
  std::string key = "/";
  key += path;
  return key;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed = 0;
    const std::size_t valid = utf8_sequence(bytes, i, consumed);
    if (valid > 0) {
      out.append(bytes, i, valid);
      i += valid;
    } else {
      out += "\xef\xbf\xbd";
      i += consumed;
    }
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> TYPES = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
  }};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string extension(path.substr(dot + 1));
  std::ranges::transform(extension, extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  for (const auto& [ext, type] : TYPES) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size);
  std::size_t out_size = expected_size;
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) {
    return fail("embedded asset is corrupt");
  }
  return out;
}

AssetTable::AssetTable(std::span<const EmbeddedAsset> entries)
    : entries_(entries.begin(), entries.end()) {
  std::ranges::sort(entries_, {}, &EmbeddedAsset::path);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(entries_, key, {}, &EmbeddedAsset::path);
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

Result<std::string> AssetTable::resolve(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode_lossy(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }
  const std::string candidates[] = {
      with_leading_slash(path),
      with_leading_slash(path + ".html"),
      with_leading_slash(path + "/index.html"),
      "/index.html",
  };
  for (const std::string& key : candidates) {
    if (find(key) != nullptr) return key;
  }
  return fail("asset not found: " + path);
}

Result<AssetResponse> AssetTable::load(std::string_view request_path) const {
  auto key = resolve(request_path);
  if (!key) return fail(std::move(key).error());
  const EmbeddedAsset* asset = find(*key);
  auto body = brotli_decompress(asset->compressed, asset->size);
  if (!body) return fail(std::move(body).error());
  AssetResponse response;
  response.content_type = std::string(content_type_for(*key));
  response.is_document = response.content_type == "text/html";
  response.path = std::move(*key);
  response.body = std::move(*body);
  return response;
}

}  // namespace pictaro::shell
