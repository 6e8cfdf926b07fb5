#pragma once

// Small helpers for the conversion tests: a scratch folder that cleans up after itself, and
// pictures made in the test.

#include <cstdint>
#include <string>

#include "convert/options.h"
#include "imaging/image.h"
#include "scratch_folder.h"

namespace pictaro::convert::testing {

// A scratch folder of the test's own; a file that cannot be written fails the test.
class TestFolder : public test_support::ScratchFolder {
 public:
  TestFolder() : ScratchFolder("pictaro-convert") {}
  void write(const std::string& name, const std::string& content) const;
};

// A picture whose every sample differs from its neighbours, so lost or moved samples show.
imaging::Image pattern_image(std::uint32_t width, std::uint32_t height,
                             imaging::ChannelLayout layout, imaging::SampleType type);
imaging::Image constant_image(std::uint32_t width, std::uint32_t height,
                              imaging::ChannelLayout layout, double value);

// Writes a PNG of the image (for sources), failing the test on error.
void write_png(const std::string& path, const imaging::Image& image);

// Sample-for-sample equality of layout, depth and values.
bool same_pixels(const imaging::Image& a, const imaging::Image& b);

// The defaults with the given format, as a front end would send them.
ConvertOptions options_for(const std::string& format);
// Options that must pass validation, checked, for the steps that come after it.
ConvertSettings checked(const ConvertOptions& options);
ConvertSettings settings_for(const std::string& format);
OutputFormat format_named(const std::string& format);

}  // namespace pictaro::convert::testing

// The names every conversion test spells.
namespace pictaro::convert {
using imaging::ChannelLayout;
using imaging::Image;
using imaging::SampleType;
using testing::TestFolder;
}  // namespace pictaro::convert
