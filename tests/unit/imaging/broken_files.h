#pragma once

// Damaged and hostile files, a table per format, all held to one rule: the decoder refuses each
// with the expected kind of error, and prints nothing on the way (the codec libraries write
// their warnings to the standard error unless the decoder takes them over).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/codecs.h"

namespace pictaro::imaging::testing {

struct BrokenFile {
  const char* name;
  std::vector<std::uint8_t> bytes;
  ImageErrorKind kind;
};

struct BrokenFileCase {
  ImageFormat format;
  BrokenFile file;
};

class BrokenFileTest : public ::testing::TestWithParam<BrokenFileCase> {};

// One format's table as the test's parameters.
std::vector<BrokenFileCase> broken_files(ImageFormat format, std::vector<BrokenFile> files);

// Names each case after its row.
std::string broken_file_name(const ::testing::TestParamInfo<BrokenFileCase>& info);

}  // namespace pictaro::imaging::testing
