/*
 * Checks base64_encode against the RFC 4648 vectors and a long input, covering one and two padding
 * characters and unwrapped output.
 */
#include "imaging/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace pictaro::imaging {
namespace {

struct Base64Case {
  std::string input;
  std::string expected;
};

class Base64Test : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  const std::string& input = GetParam().input;
  // Views the string's bytes as unsigned without copying. The "\0\0\0" case needs its explicit
  // length of 3 to hold any bytes at all.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(input.data()),
                                            input.size());
  EXPECT_EQ(base64_encode(bytes), GetParam().expected);
}

// The test vectors of RFC 4648, plus bytes that reach the last two letters of the alphabet.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Test,
                         ::testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="},
                                           Base64Case{"fo", "Zm8="}, Base64Case{"foo", "Zm9v"},
                                           Base64Case{"foob", "Zm9vYg=="},
                                           Base64Case{"fooba", "Zm9vYmE="},
                                           Base64Case{"foobar", "Zm9vYmFy"},
                                           Base64Case{"\xfb\xff", "+/8="},
                                           Base64Case{std::string("\0\0\0", 3), "AAAA"}));

// 300 bytes are 100 groups of three, so 400 characters with no padding. All-one bits give index
// 63, '/', in every place.
TEST(Base64, LongInputHasNoLineBreaks) {
  const std::vector<std::uint8_t> bytes(300, 0xff);
  const std::string text = base64_encode(bytes);
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text, std::string(400, '/'));
}

}  // namespace
}  // namespace pictaro::imaging
