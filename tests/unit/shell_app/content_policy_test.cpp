#include "shell/app/content_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/app/digest.h"

namespace pictaro::shell {
namespace {

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 15];
  }
  return out;
}

TEST(Sha256, MatchesTheStandardTestVectors) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padding block
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 64 bytes: exactly one block, padding in a block of its own
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(sha256(c.input)), c.digest) << c.input.size();
}

TEST(ContentSecurityPolicy, AllowsOnlyTheOwnOriginAndTheInjectedScript) {
  // SHA-256 of "alert(1)" in base64, as browsers compute it for a CSP hash source.
  EXPECT_EQ(content_security_policy("alert(1)"),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "connect-src ipc: http://ipc.localhost; "
            "script-src 'self' 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
}

TEST(ContentSecurityPolicy, TheHashFollowsTheScriptText) {
  EXPECT_NE(script_hash_source("a"), script_hash_source("b"));
  EXPECT_EQ(script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

}  // namespace
}  // namespace pictaro::shell
