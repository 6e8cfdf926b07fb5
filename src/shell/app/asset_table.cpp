/*
 * Serves the embedded page from a path-sorted table. resolve() percent-decodes a request path and
 * tries a short list of keys ending at the page document, find() binary-searches the sorted
 * entries, and load() decompresses the chosen entry and types it by extension. brotli_decompress
 * is also called on its own to verify whole tables at startup.
 */
#include "shell/app/asset_table.h"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"

namespace pictaro::shell {
namespace {

std::string with_leading_slash(std::string_view path) {
  std::string key = "/";
  key += path;
  return key;
}

// The bytes with everything that is not valid UTF-8 (NUL included) replaced by U+FFFD.
std::string valid_utf8(const char* data, std::size_t size) {
  if (size == 0) return {};
  gchar* valid = g_utf8_make_valid(data, static_cast<gssize>(size));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

// Example: "50%" becomes "50%25" before unescaping and comes back as "50%", while "%41" decodes to
// "A". A "%" within the last two characters never starts an escape.
std::string percent_decode_lossy(std::string_view text) {
  // A "%" that starts no escape stands for itself, as browsers read it; GLib refuses such text,
  // so that "%" is escaped first.
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_escape =
        i + 2 < text.size() && g_ascii_isxdigit(text[i + 1]) && g_ascii_isxdigit(text[i + 2]);
    if (text[i] == '%' && !starts_escape) {
      escaped += "%25";
    } else {
      escaped += text[i];
    }
  }
  GBytes* decoded =
      g_uri_unescape_bytes(escaped.c_str(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
  // Not expected: every "%" now starts an escape, and no character is declared illegal.
  if (decoded == nullptr) return valid_utf8(text.data(), text.size());
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
  std::string out = valid_utf8(data, size);
  g_bytes_unref(decoded);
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
  // The dot must follow the last slash: "/a.b/readme" has no extension and falls to octet-stream,
  // while "/app.JS" is lowered to "js" and served as text/javascript.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string extension = ascii_lower(std::string(path.substr(dot + 1)));
  for (const auto& [ext, type] : TYPES) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t expected_size) {
  // The buffer is exactly expected_size bytes, so a stream that expands further does not report
  // success, and a shorter one is caught by the size comparison.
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
  // Sorting by path is what lets find() use lower_bound; with duplicate paths, the first in sorted
  // order answers.
  std::ranges::sort(entries_, {}, &EmbeddedAsset::path);
}

const EmbeddedAsset* AssetTable::find(std::string_view key) const {
  const auto it = std::ranges::lower_bound(entries_, key, {}, &EmbeddedAsset::path);
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

Result<std::string> AssetTable::resolve(std::string_view request_path) const {
  std::string_view trimmed = request_path;
  // One trailing slash is dropped before decoding, so "/gallery/" and "/gallery" resolve alike,
  // and "/" becomes empty and then index.html.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = percent_decode_lossy(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.starts_with('/')) {
    path.erase(0, 1);
  }
  // Example: "gallery" tries "/gallery", "/gallery.html", "/gallery/index.html", then
  // "/index.html". The last candidate makes failure possible only when the table lacks the page
  // document.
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
  // asset is non-null because resolve() only returns keys that find() located.
  const EmbeddedAsset* asset = find(*key);
  auto body = brotli_decompress(asset->compressed, asset->size);
  if (!body) return fail(std::move(body).error());
  AssetResponse response;
  response.content_type = std::string(content_type_for(*key));
  // Only the text/html type marks a document, so .htm files count too.
  response.is_document = response.content_type == "text/html";
  response.path = std::move(*key);
  response.body = std::move(*body);
  return response;
}

}  // namespace pictaro::shell
