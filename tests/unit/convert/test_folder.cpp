/*
 * Builds the shared helpers of the conversion tests: a scratch folder whose failed writes fail the
 * test, images made in code, PNG writing of an image, exact pixel comparison, and validated
 * settings for a named output format. The settings helpers form a chain. options_for gives the
 * front end's defaults for a format. checked validates them and records a failure rather than
 * stopping the test. settings_for and format_named are built on those two.
 */
#include "test_folder.h"

#include <gtest/gtest.h>
#include <fstream>

#include "front_end_options.h"
#include "imaging/codecs.h"

namespace pictaro::convert::testing {

using imaging::Image;
using imaging::SampleType;

// A non-fatal expectation: a failed save marks the test failed but lets it run on, and the message
// names the full path from file().
void TestFolder::write(const std::string& name, const std::string& content) const {
  EXPECT_TRUE(save(name, content)) << "cannot write " << file(name);
}

Image pattern_image(std::uint32_t width, std::uint32_t height, imaging::ChannelLayout layout,
                    SampleType type) {
  Image image(width, height, layout, type);
  const std::size_t count = image.sample_count();
  for (std::size_t i = 0; i < count; ++i) {
    // Multiplies the index by a large odd constant and drops the low 7 bits, so neighbouring
    // samples land far apart. Index 0 gives 0; index 1 gives 2654435761 >> 7 = 20737779, which a
    // u8 sample keeps as its low byte, 243. The f32 case maps that low byte onto 0 to 1, giving
    // 243 / 255.
    const std::uint32_t value = static_cast<std::uint32_t>(i * 2654435761u >> 7);
    switch (type) {
      case SampleType::u8:
        image.samples<std::uint8_t>()[i] = static_cast<std::uint8_t>(value);
        break;
      case SampleType::u16:
        image.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(value);
        break;
      case SampleType::f32:
        image.samples<float>()[i] = static_cast<float>(value % 256) / 255.0f;
        break;
    }
  }
  return image;
}

Image constant_image(std::uint32_t width, std::uint32_t height, imaging::ChannelLayout layout,
                     double value) {
  // The samples are always 8-bit, whatever the value. The cast truncates toward zero, so 127.9
  // gives 127.
  Image image(width, height, layout, SampleType::u8);
  for (auto& sample : image.samples<std::uint8_t>()) sample = static_cast<std::uint8_t>(value);
  return image;
}

void write_png(const std::string& path, const Image& image) {
  imaging::MemorySink sink;
  // ASSERT_TRUE returns from this void function when encoding fails, so no file is created and the
  // caller goes on unless it checks for a fatal failure.
  ASSERT_TRUE(imaging::encode_png(image, sink).has_value());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(sink.data.data()),
            static_cast<std::streamsize>(sink.data.size()));
}

bool same_pixels(const Image& a, const Image& b) {
  // Images of different size, layout or sample type never compare equal, even where their values
  // would match after a conversion.
  if (a.width() != b.width() || a.height() != b.height() || a.layout() != b.layout() ||
      a.sample_type() != b.sample_type()) {
    return false;
  }
  switch (a.sample_type()) {
    case SampleType::u8:
      return std::ranges::equal(a.samples<std::uint8_t>(), b.samples<std::uint8_t>());
    case SampleType::u16:
      return std::ranges::equal(a.samples<std::uint16_t>(), b.samples<std::uint16_t>());
    case SampleType::f32:
      // Floats are compared with ==, so values must match exactly, and a NaN sample makes
      // otherwise identical images unequal.
      return std::ranges::equal(a.samples<float>(), b.samples<float>());
  }
  // Reached only for a sample type that none of the cases names.
  return false;
}

ConvertOptions options_for(const std::string& format) {
  return test_support::front_end_options(format);
}

ConvertSettings checked(const ConvertOptions& options) {
  auto settings = validate_options(options);
  // The streamed error is built only when the expectation fails, so error() is never read from a
  // successful result.
  EXPECT_TRUE(settings.has_value()) << settings.error();
  // On failure the test is marked failed and default settings come back, so the caller runs on
  // instead of stopping.
  return settings.value_or(ConvertSettings{});
}

// Front-end defaults for the format, validated by checked; format_named reads only the chosen
// format from this result.
ConvertSettings settings_for(const std::string& format) { return checked(options_for(format)); }

OutputFormat format_named(const std::string& format) { return settings_for(format).format; }

}  // namespace pictaro::convert::testing
