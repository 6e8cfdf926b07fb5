/*
 * Checks that inspect_file reads a file on disk and reports its decoded width and height, its size
 * on disk and a PNG data URL preview, and that it passes admission failures on as typed errors.
 * Each test writes its input into the fixture's own folder for that test, then inspects the
 * returned path.
 */
#include "intake/inspect.h"

#include "intake_fixture.h"
#include "test_images.h"

namespace pictaro::intake {
namespace {

using testing::TempFolder;

TEST_F(TempFolder, InspectionDescribesTheDecodedFile) {
  const std::string path =
      write_bytes("shot.PNG", testing::png_bytes(testing::gradient(1800, 1400)));
  auto info = inspect_file(path);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->width, 1800u);
  EXPECT_EQ(info->height, 1400u);
  // This is compared with the filesystem's own size for the written file, so size_bytes is the
  // file's length and not a pixel count.
  EXPECT_EQ(info->size_bytes, std::filesystem::file_size(path));
  // rfind with start position 0 can only match at index 0, so this checks that the URL begins with
  // the prefix.
  EXPECT_EQ(info->preview_data_url.rfind("data:image/png;base64,", 0), 0u);
}

// A portrait phone photo is stored landscape with orientation 6 (or 8): it is described, and
// previewed, as the portrait it is.
TEST_F(TempFolder, InspectionDescribesTheUprightPicture) {
  // The APP1 payload is the Exif marker and its two zero bytes, followed by an EXIF block that
  // carries orientation 8.
  const std::vector<std::uint8_t> exif = [] {
    std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    const auto block = imaging::testing::exif_block(8);
    payload.insert(payload.end(), block.begin(), block.end());
    return payload;
  }();
  imaging::MemorySink jpeg;
  // The width and height differ, so a swap of the two sides shows in the result.
  ASSERT_TRUE(imaging::encode_jpeg(testing::gradient(451, 300), jpeg, 90));
  const std::string path =
      write_bytes("phone.jpg", imaging::testing::with_jpeg_segment(jpeg.data, 0xe1, exif));
  auto info = inspect_file(path);
  ASSERT_TRUE(info) << info.error();
  // The picture is stored 451 wide and 300 high, and orientation 8 is a quarter turn, so it is
  // reported as 300 x 451.
  EXPECT_EQ(info->width, 300u);
  EXPECT_EQ(info->height, 451u);
}

TEST_F(TempFolder, InspectionPassesAdmissionMessagesOn) {
  // path() only builds the name and writes nothing, so the file is absent.
  auto missing = inspect_file(path("gone.png"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, imaging::ImageErrorKind::not_a_file);
  EXPECT_EQ(missing.error().message, "Input file doesn't exist or isn't a regular file.");

  // The file starts like a GIF but stops after one more byte, so it exists and the failure is
  // reported as undecodable rather than not_a_file.
  auto damaged = inspect_file(write_bytes("junk.gif", {'G', 'I', 'F', '8', '9', 'a', 1}));
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, imaging::ImageErrorKind::undecodable) << damaged.error();
}

}  // namespace
}  // namespace pictaro::intake
