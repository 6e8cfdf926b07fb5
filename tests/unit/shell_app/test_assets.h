#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "shell/app/asset_table.h"

namespace pictaro::shell::testing {

// An asset table built in the test: owns the compressed bytes its entries point into.
class TestAssets {
 public:
  explicit TestAssets(std::initializer_list<std::pair<std::string, std::string>> files);
  std::vector<EmbeddedAsset> entries() const;
  // Replaces the stored stream of one file with bytes that are not Brotli.
  void corrupt(const std::string& path);

 private:
  struct File {
    std::string path;
    std::vector<std::uint8_t> compressed;
    std::size_t size;
  };
  std::vector<File> files_;
};

}  // namespace pictaro::shell::testing
