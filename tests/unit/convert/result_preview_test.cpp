#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_file.h"
#include "convert/result_preview.h"
#include "imaging/codecs.h"
#include "test_folder.h"
#include "trace/svg_document.h"

namespace pictaro::convert {
namespace {

using pictaro::trace::SvgDocument;
using pictaro::trace::SvgShape;

std::vector<std::uint8_t> from_base64(std::string_view text) {
  constexpr std::string_view ALPHABET =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = ALPHABET.find(c);
    if (value == std::string_view::npos) break;  // padding
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return bytes;
}

// The PNG behind a preview's data URL, decoded.
Image decode_preview(const std::string& data_url) {
  constexpr std::string_view PREFIX = "data:image/png;base64,";
  EXPECT_TRUE(data_url.starts_with(PREFIX)) << data_url.substr(0, 40);
  const std::vector<std::uint8_t> bytes =
      from_base64(std::string_view(data_url).substr(PREFIX.size()));
  auto image = imaging::decode_image_memory(bytes, imaging::ImageFormat::png);
  EXPECT_TRUE(image.has_value()) << image.error();
  return image ? std::move(*image) : Image();
}

// A square as a closed chain of straight cubic segments.
pictaro::trace::BezierSpline square(double left, double top, double right, double bottom) {
  const std::vector<pictaro::trace::PlanePoint> corners = {
      {left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
  pictaro::trace::BezierSpline spline = {corners[0]};
  for (std::size_t k = 1; k < corners.size(); ++k) {
    spline.push_back(corners[k - 1]);
    spline.push_back(corners[k]);
    spline.push_back(corners[k]);
  }
  return spline;
}

// Red on the left half, blue on the right, 40 x 20.
SvgDocument two_halves() {
  SvgDocument document;
  document.width = 40;
  document.height = 20;
  document.shapes.push_back(SvgShape{{square(0, 0, 20, 20)}, {255, 0, 0, 255}});
  document.shapes.push_back(SvgShape{{square(20, 0, 40, 20)}, {0, 0, 255, 255}});
  return document;
}

std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const auto row = image.row<std::uint8_t>(y);
  const std::size_t at = std::size_t{x} * image.channels();
  return {row[at], row[at + 1], row[at + 2], row[at + 3]};
}

struct MessageCase {
  std::uint64_t paths;
  std::uint64_t bytes;
  const char* message;
};

TEST(ResultPreview, TooLargeMessageGroupsThousandsAndRoundsMegabytes) {
  const MessageCase cases[] = {
      {346'869, 193'000'000, "Too large to preview: 346,869 paths, 193 MB"},
      {346'869, 193'499'999, "Too large to preview: 346,869 paths, 193 MB"},
      {1'000, 500'000, "Too large to preview: 1,000 paths, 1 MB"},
      {999, 1'499'999, "Too large to preview: 999 paths, 1 MB"},
      {1'234'567, 2'000'500'000, "Too large to preview: 1,234,567 paths, 2,001 MB"},
  };
  for (const MessageCase& c : cases) EXPECT_EQ(too_large_message(c.paths, c.bytes), c.message);
}

TEST(ResultPreview, ADocumentBeyondTheBudgetIsNotDrawn) {
  auto shown = document_preview(two_halves(), MAX_PREVIEW_BYTES + 1, 512, nullptr);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), too_large_message(2, MAX_PREVIEW_BYTES + 1));
}

// The whole document is never enlarged; a region is scaled to fit the square, so a deep zoom
// is drawn at the zoom asked for, and shows only what lies in the region.
TEST(ResultPreview, DrawsTheWholeDocumentOrARegionOfIt) {
  auto whole = document_preview(two_halves(), 1000, 4096, nullptr);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(whole->width, 40u);
  EXPECT_EQ(whole->height, 20u);
  const Image drawn = decode_preview(whole->data_url);
  ASSERT_EQ(drawn.width(), 40u);
  EXPECT_EQ(pixel(drawn, 5, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(drawn, 35, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

  const intake::PixelRegion right_quarter{25.5, 5, 10, 10};
  auto zoomed = document_preview(two_halves(), 1000, 400, &right_quarter);
  ASSERT_TRUE(zoomed.has_value()) << zoomed.error();
  EXPECT_EQ(zoomed->width, 400u);
  EXPECT_EQ(zoomed->height, 400u);
  const Image region = decode_preview(zoomed->data_url);
  ASSERT_EQ(region.width(), 400u);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {399u, 399u}, {200u, 200u}})
    EXPECT_EQ(pixel(region, x, y), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));

  const intake::PixelRegion outside{50, 0, 10, 10};
  EXPECT_FALSE(document_preview(two_halves(), 1000, 400, &outside).has_value());
}

// Where no shape lies the preview is transparent, as the document is.
TEST(ResultPreview, UncoveredAreaStaysTransparent) {
  SvgDocument document;
  document.width = 20;
  document.height = 20;
  document.shapes.push_back(SvgShape{{square(0, 0, 10, 20)}, {0, 128, 0, 255}});
  auto shown = document_preview(document, 100, 20, nullptr);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  const Image drawn = decode_preview(shown->data_url);
  EXPECT_EQ(pixel(drawn, 3, 3), (std::array<std::uint8_t, 4>{0, 128, 0, 255}));
  EXPECT_EQ(pixel(drawn, 15, 3)[3], 0);
}

// The preview of a written SVG result is a real raster of the trace: it decodes, has the
// picture's proportions, and is not the source's own preview.
TEST(ResultPreview, RendersAWrittenDocumentNotTheSource) {
  TestFolder sources;
  TestFolder out;
  const std::string input = sources.file("source.png");
  testing::write_png(input, testing::pattern_image(120, 80, ChannelLayout::rgb, SampleType::u8));
  auto converted = convert_file(input, out.path(), testing::options_for("svg"));
  ASSERT_TRUE(converted.has_value()) << converted.error();
  EXPECT_EQ(converted->output_width, 120u);
  EXPECT_EQ(converted->output_height, 80u);
  EXPECT_EQ(converted->preview_width, 120u);
  EXPECT_EQ(converted->preview_height, 80u);

  auto result = render_file_preview(converted->output_path, 60, nullptr);
  ASSERT_TRUE(result.has_value()) << result.error();
  auto source = render_file_preview(input, 60, nullptr);
  ASSERT_TRUE(source.has_value()) << source.error();
  EXPECT_EQ(result->width, 60u);
  EXPECT_EQ(result->height, 40u);
  EXPECT_EQ(source->width, 60u);
  const Image drawn = decode_preview(result->data_url);
  EXPECT_EQ(drawn.width(), 60u);
  EXPECT_EQ(drawn.height(), 40u);
  EXPECT_NE(result->data_url, source->data_url);
  // Drawn from the file, it matches the preview drawn from the document at convert time (the
  // file's coordinates are rounded to thousandths, so edges may shift by a shade).
  auto again = render_file_preview(converted->output_path, 2048, nullptr);
  ASSERT_TRUE(again.has_value()) << again.error();
  const Image from_file = decode_preview(again->data_url);
  const Image at_convert = decode_preview(converted->preview_data_url);
  ASSERT_EQ(from_file.sample_count(), at_convert.sample_count());
  const auto a = from_file.samples<std::uint8_t>();
  const auto b = at_convert.samples<std::uint8_t>();
  std::uint64_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(a.size()), 1.0);
}

TEST(ResultPreview, RefusesSvgDocumentsOfOtherMakers) {
  TestFolder folder;
  folder.write("foreign.svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
               "<g><rect width=\"5\" height=\"5\"/></g></svg>");
  auto shown = render_file_preview(folder.file("foreign.svg"), 100, nullptr);
  ASSERT_FALSE(shown.has_value());
  EXPECT_EQ(shown.error(), "This SVG document was not made by Pictaro Pro.");
}

// Sets the file's modification time as an editor saving it later would.
void touch(const std::string& path, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Zoom steps read the file once; a file written again is read again, even at the same size.
TEST(PreviewDocuments, KeepsAnUnchangedFileAndReadsAChangedOneAgain) {
  TestFolder folder;
  const std::string path = folder.file("result.svg");
  folder.write("result.svg", pictaro::trace::to_svg_text(two_halves()));
  touch(path, 1'000'000);
  PreviewDocuments documents;
  auto first = documents.document(path);
  ASSERT_TRUE(first.has_value()) << first.error();
  auto again = documents.document(path);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(first->get(), again->get()) << "an unchanged file is parsed again";

  // The left half turns green: the text keeps its length, only the time moves on.
  SvgDocument changed = two_halves();
  changed.shapes[0].fill = {0, 255, 0, 255};
  folder.write("result.svg", pictaro::trace::to_svg_text(changed));
  touch(path, 1'000'002);
  auto shown = render_file_preview(path, 40, nullptr, &documents);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_EQ(pixel(decode_preview(shown->data_url), 5, 10),
            (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
  auto reread = documents.document(path);
  ASSERT_TRUE(reread.has_value()) << reread.error();
  EXPECT_NE(reread->get(), first->get());
}

// Only the documents read last are kept: memory stays bounded however many results are viewed.
TEST(PreviewDocuments, KeepsOnlyTheLastDocumentsRead) {
  TestFolder folder;
  PreviewDocuments documents;
  std::vector<std::string> paths;
  // Held here, so a document dropped from the cache cannot be freed and a new one cannot take
  // its address.
  std::vector<std::shared_ptr<const SvgDocument>> read;
  for (std::size_t k = 0; k <= PreviewDocuments::DOCUMENTS_KEPT; ++k) {
    paths.push_back(folder.file("result" + std::to_string(k) + ".svg"));
    folder.write("result" + std::to_string(k) + ".svg", pictaro::trace::to_svg_text(two_halves()));
    auto document = documents.document(paths.back());
    ASSERT_TRUE(document.has_value()) << document.error();
    read.push_back(*document);
  }
  auto oldest = documents.document(paths.front());
  auto latest = documents.document(paths.back());
  ASSERT_TRUE(oldest.has_value() && latest.has_value());
  EXPECT_EQ(latest->get(), read.back().get());
  EXPECT_NE(oldest->get(), read.front().get()) << "more documents kept than allowed";
}

}  // namespace
}  // namespace pictaro::convert
