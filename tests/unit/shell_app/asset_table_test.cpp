/*
 * Tests AssetTable, which answers page requests from embedded Brotli-compressed files. The request
 * path is percent-decoded and normalised, then tried as it is, with ".html" added and with
 * "/index.html" added. Anything unmatched falls back to /index.html. The file also covers the
 * helpers the table relies on: brotli_decompress with its exact-size check, percent_decode_lossy
 * with its UTF-8 repair, and content_type_for by extension. TestAssets builds the compressed
 * entries the table is given.
 */
#include "shell/app/asset_table.h"

#include <gtest/gtest.h>

#include "test_assets.h"

namespace pictaro::shell {
namespace {

using testing::TestAssets;

// A name with a space and a name with a non-ASCII UTF-8 character let the decoding cases land on
// real keys.
TestAssets page_files() {
  return TestAssets({
      {"/index.html", "<!doctype html><title>page</title>"},
      {"/assets/index-abc.js", "console.log(1)"},
      {"/assets/index-abc.css", "body{}"},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/a b.txt", "space"},
      {"/caf\xc3\xa9.txt", "accent"},
  });
}

struct LookupCase {
  const char* request;
  const char* key;
  const char* content_type;
};

class AssetLookup : public ::testing::TestWithParam<LookupCase> {};

// is_document is expected to be true exactly when the served file is text/html.
TEST_P(AssetLookup, AnswersWithTheExpectedFile) {
  const TestAssets files = page_files();
  const auto entries = files.entries();
  const AssetTable table(entries);
  const LookupCase& c = GetParam();
  const auto response = table.load(c.request);
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->path, c.key);
  EXPECT_EQ(response->content_type, c.content_type);
  EXPECT_EQ(response->is_document, std::string(c.content_type) == "text/html");
}

// "/assets/index-abc.js//" still ends in '/' after one slash is dropped, so no key matches. In
// "/%zz" the bad escape is kept literally. In "/caf%E9.txt" the lone E9 byte becomes U+FFFD, so
// the name matches no key. All three get the page document.
INSTANTIATE_TEST_SUITE_P(
    RequestPaths, AssetLookup,
    ::testing::Values(LookupCase{"/", "/index.html", "text/html"},
                      LookupCase{"", "/index.html", "text/html"},
                      LookupCase{"/index.html", "/index.html", "text/html"},
                      LookupCase{"index.html", "/index.html", "text/html"},
                      LookupCase{"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
                      LookupCase{"/assets/index-abc.css", "/assets/index-abc.css", "text/css"},
                      // one trailing slash is dropped, a second one is not
                      LookupCase{"/assets/index-abc.js/", "/assets/index-abc.js",
                                 "text/javascript"},
                      LookupCase{"/assets/index-abc.js//", "/index.html", "text/html"},
                      // the ".html" and "/index.html" candidates, in that order
                      LookupCase{"/about", "/about.html", "text/html"},
                      LookupCase{"/docs", "/docs/index.html", "text/html"},
                      LookupCase{"/docs/", "/docs/index.html", "text/html"},
                      // decoded before the lookup
                      LookupCase{"/a%20b.txt", "/a b.txt", "text/plain"},
                      LookupCase{"/caf%C3%A9.txt", "/caf\xc3\xa9.txt", "text/plain"},
                      LookupCase{"/%61bout", "/about.html", "text/html"},
                      // anything else is the page document
                      LookupCase{"/nothing/here", "/index.html", "text/html"},
                      LookupCase{"//", "/index.html", "text/html"},
                      LookupCase{"/%zz", "/index.html", "text/html"},
                      LookupCase{"/caf%E9.txt", "/index.html", "text/html"}));

// The body holds the decompressed bytes, equal to the text the entry was built from.
TEST(AssetTable, ServesTheDecompressedBytes) {
  const TestAssets files = page_files();
  const auto entries = files.entries();
  const AssetTable table(entries);
  const auto response = table.load("/assets/index-abc.css");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(std::string(response->body.begin(), response->body.end()), "body{}");
}

// Without /index.html there is nothing to fall back to, so resolve reports a miss. The message
// shows the decoded path without its leading or trailing slash, and "/" is reported as index.html.
TEST(AssetTable, WithoutAPageDocumentTheMissNamesThePath) {
  const TestAssets files({{"/assets/app.js", "x"}});
  const auto entries = files.entries();
  const AssetTable table(entries);
  const auto missing = table.resolve("/some%20where/");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "asset not found: some where");
  EXPECT_EQ(table.resolve("/").error(), "asset not found: index.html");
}

// The corrupt entry still matches "/about" by name, so its decompression failure is reported
// instead of the fallback being served. Other entries still load.
TEST(AssetTable, ACorruptStreamIsAnErrorNotGarbage) {
  TestAssets files = page_files();
  files.corrupt("/about.html");
  const auto entries = files.entries();
  const AssetTable table(entries);
  EXPECT_FALSE(table.load("/about").has_value());
  EXPECT_TRUE(table.load("/").has_value());
}

// "twelve bytes" is 12 characters long. The expected size must match exactly, so both 11 and 13
// are refused.
TEST(BrotliDecompress, RefusesAStreamOfAnotherSize) {
  const TestAssets files({{"/x", "twelve bytes"}});
  const EmbeddedAsset asset = files.entries().front();
  EXPECT_TRUE(brotli_decompress(asset.compressed, 12).has_value());
  EXPECT_FALSE(brotli_decompress(asset.compressed, 11).has_value());
  EXPECT_FALSE(brotli_decompress(asset.compressed, 13).has_value());
}

TEST(PercentDecode, KeepsValidTextAndReplacesInvalidUtf8) {
  const std::string R = "\xef\xbf\xbd";  // U+FFFD
  const struct {
    const char* input;
    std::string expected;
  } cases[] = {
      {"plain/path.js", "plain/path.js"},
      {"%41%62c", "Abc"},
      {"%c3%a9", "\xc3\xa9"},
      {"%F0%9F%98%80", "\xf0\x9f\x98\x80"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%%41", "%A"},
      {"%g1", "%g1"},
      {"%FF", R},
      {"a%C3", "a" + R},                   // truncated two-byte sequence
      {"%E2%82%41", R + R + "A"},          // one replacement per byte of a broken sequence
      {"%ED%A0%80", R + R + R},            // surrogates are not UTF-8
      {"%C0%AF", R + R},                   // overlong form
      {"%F4%90%80%80", R + R + R + R},     // beyond U+10FFFF
      {"\xe9t\xc3\xa9", R + "t\xc3\xa9"},  // raw bytes are checked as well
      {"%00", R},                          // no NUL reaches the lookup
  };
  // In "%%41" the first '%' is not followed by two hex digits and is kept, then %41 becomes 'A'.
  // In "%E2%82%41" the E2 lead byte expects two continuations but gets 82 and then 'A', so E2 and
  // 82 each become U+FFFD.
  for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.input), c.expected) << c.input;
}

TEST(ContentType, FollowsTheExtension) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/assets/x.js", "text/javascript"},
      {"/assets/x.mjs", "text/javascript"},
      {"/assets/x.css", "text/css"},
      {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},
      {"/data.json", "application/json"},
      {"/font.woff2", "font/woff2"},
      {"/noextension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  // Extensions match regardless of case. Only the last path segment is looked at, so
  // "/dir.v2/file" has no extension.
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace pictaro::shell
