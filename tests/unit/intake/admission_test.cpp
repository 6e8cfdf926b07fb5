/*
 * Tests the admission of a single input file in two layers. check_input_file judges a path by its
 * metadata and name, and load_input_image goes on to read the header and decode. The parameterised
 * cases follow the rules in order: regular file, size, extension, then header, pixel limit and
 * decoding. Each case expects an error kind and, where the rule has one, its fixed sentence. Files
 * are built per case in a TempFolder, some from format fixtures that are truncated or patched.
 * Separate tests check step prefixes, kept pixels and the system's wording for an unreadable file.
 */
#include "intake/admission.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "intake_fixture.h"

namespace pictaro::intake {
namespace {

using testing::TempFolder;

// Fixed sentences the rules produce; they are compared whole, so their wording must match the code
// under test exactly.
const std::string NOT_A_FILE = "Input file doesn't exist or isn't a regular file.";
const std::string TOO_LARGE = "File is over the 200 MB safety limit.";
const std::string UNSUPPORTED =
    "Supported input: PNG, JPG, WebP, BMP, GIF, TIFF, HEIC, AVIF or JPEG XL.";
const std::string TOO_MANY_PIXELS = "Image dimensions exceed the safe 60-megapixel limit.";

using Kind = imaging::ImageErrorKind;

// check stops after check_input_file; load also runs load_input_image and is judged only by its
// result.
enum class Layer { check, load };

struct AdmissionCase {
  const char* name;
  Layer layer;
  // Makes the file (or not) in the test's folder and returns the path to hand over.
  std::function<std::string(const TempFolder&)> make;
  // Absent when the file is admitted.
  std::optional<Kind> refused;
  // The fixed sentence a rule of admission gives; empty where a step's prefix goes before the
  // library's own words (checked apart, below).
  std::string message;
};

class Admission : public TempFolder, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, FollowsTheRulesInOrder) {
  const AdmissionCase& c = GetParam();
  const std::string path = c.make(*this);
  // For load cases this result is replaced below, so load_input_image alone decides them.
  imaging::ImageStatus outcome = check_input_file(path);
  if (c.layer == Layer::load) {
    auto loaded = load_input_image(path);
    // The load's error goes into a failed status and a success becomes an empty one, so both
    // layers are compared the same way.
    outcome = loaded ? imaging::ImageStatus() : imaging::ImageStatus(fail(loaded.error()));
  }
  if (!c.refused) {
    EXPECT_TRUE(outcome) << outcome.error();
    return;
  }
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, *c.refused) << outcome.error();
  // An empty message marks a step prefix followed by the library's words, which
  // StepFailuresNameTheStep checks.
  if (!c.message.empty()) {
    EXPECT_EQ(outcome.error().message, c.message);
  }
}

// Zero bytes are enough for check-layer cases about names, which never read content.
std::string empty_file(const TempFolder& f, const std::string& name) {
  return f.write_bytes(name, {});
}

// Captures the name by value, since the lambda runs later, when the test builds its file.
std::function<std::string(const TempFolder&)> named(const std::string& name) {
  return [name](const TempFolder& f) { return empty_file(f, name); };
}

// Makes a file of the given size through write_sparse; the size rule reads only that size, never
// the content.
std::function<std::string(const TempFolder&)> sparse(const std::string& name, std::uintmax_t size) {
  return [name, size](const TempFolder& f) { return f.write_sparse(name, size); };
}

// Every such file is named claims.png, so it passes the extension rule and only the dimensions in
// its header decide.
std::function<std::string(const TempFolder&)> header_only(std::uint32_t w, std::uint32_t h) {
  return [w, h](const TempFolder& f) {
    return f.write_bytes("claims.png", testing::png_header_only(w, h));
  };
}

std::vector<std::uint8_t> fixture_bytes(const std::string& name) {
  // Reads a fixture from the NEWER_FORMAT_FIXTURES folder. A missing fixture yields an empty
  // vector rather than an error, so it shows up as a failed case.
  std::ifstream in(std::string(NEWER_FORMAT_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::function<std::string(const TempFolder&)> fixture_as(const std::string& fixture,
                                                         const std::string& name) {
  return
      [fixture, name](const TempFolder& f) { return f.write_bytes(name, fixture_bytes(fixture)); };
}

std::function<std::string(const TempFolder&)> cut(const std::string& fixture, std::size_t keep) {
  return [fixture, keep](const TempFolder& f) {
    auto bytes = fixture_bytes(fixture);
    // keep is a byte count; 40 bytes of the HEIC fixture and 5 of the JPEG XL one are expected to
    // be undecodable. A keep beyond the file's length pads it with zero bytes.
    bytes.resize(keep);
    // Keeps the fixture's extension, as in cut.heic, so the name still routes to the same format.
    return f.write_bytes("cut" + std::filesystem::path(fixture).extension().string(), bytes);
  };
}

// The fixture with every ispe property of the given size claiming another size.
std::function<std::string(const TempFolder&)> coded_size(const std::string& fixture,
                                                         std::uint32_t from_w, std::uint32_t from_h,
                                                         std::uint32_t width,
                                                         std::uint32_t height) {
  return [=](const TempFolder& f) {
    auto bytes = fixture_bytes(fixture);
    // Reads a big-endian 32-bit value: bytes 00 00 00 40 give 64.
    const auto get = [&](std::size_t at) {
      return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
             std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // Writes v back big-endian, most significant byte first.
    const auto put = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
    };
    // Starts at 4 because a box's four-byte size comes before its type. The 16 bytes from the type
    // cover the type, version and flags, width and height.
    for (std::size_t at = 4; at + 16 <= bytes.size(); ++at) {
      // Only ispe entries claiming exactly from_w x from_h are rewritten, and those of other sizes
      // keep theirs. For example, 64 x 48 becomes 9000 x 7000 = 63,000,000 pixels, over the
      // 60-megapixel limit.
      if (std::memcmp(&bytes[at], "ispe", 4) == 0 && get(at + 8) == from_w &&
          get(at + 12) == from_h) {
        put(at + 8, width);
        put(at + 12, height);
      }
    }
    return f.write_bytes("large" + std::filesystem::path(fixture).extension().string(), bytes);
  };
}

// Each case's name becomes its test name through the last argument. 209,715,200 is 200 * 1024 *
// 1024 bytes. 7746 * 7746 = 60,000,516 pixels is just over 60,000,000, and 70,000 * 70,000 =
// 4,900,000,000 exceeds 2^32 = 4,294,967,296.
INSTANTIATE_TEST_SUITE_P(
    Intake, Admission,
    ::testing::Values(
        // Regular files only.
        AdmissionCase{"missing_file", Layer::check,
                      [](const TempFolder& f) { return f.path("absent.png"); }, Kind::not_a_file,
                      NOT_A_FILE},
        AdmissionCase{"empty_path", Layer::check, [](const TempFolder&) { return std::string(); },
                      Kind::not_a_file, NOT_A_FILE},
        AdmissionCase{"folder_named_like_a_picture", Layer::check,
                      [](const TempFolder& f) {
                        // A directory whose name passes the extension rule must still be refused
                        // as not a file.
                        std::filesystem::create_directory(f.path("images.png"));
                        return f.path("images.png");
                      },
                      Kind::not_a_file, NOT_A_FILE},
        // Opening a FIFO for reading would wait for a writer forever; it is refused unopened.
        AdmissionCase{"fifo_is_refused_without_opening", Layer::load,
                      [](const TempFolder& f) {
                        // A failed mkfifo is reported, but the path is still returned, so the case
                        // then fails on its own terms.
                        EXPECT_EQ(::mkfifo(f.path("pipe.png").c_str(), 0600), 0);
                        return f.path("pipe.png");
                      },
                      Kind::not_a_file, NOT_A_FILE},
        AdmissionCase{"device_is_refused", Layer::load,
                      [](const TempFolder&) { return std::string("/dev/zero"); }, Kind::not_a_file,
                      NOT_A_FILE},
        AdmissionCase{"dangling_link", Layer::check,
                      [](const TempFolder& f) {
                        // The link points at a name that is never created, so following it finds
                        // no file.
                        std::filesystem::create_symlink(f.path("nowhere.png"), f.path("link.png"));
                        return f.path("link.png");
                      },
                      Kind::not_a_file, NOT_A_FILE},
        AdmissionCase{"link_to_a_picture_is_followed", Layer::load,
                      [](const TempFolder& f) {
                        // The extension is the one of the name given, not of the link's target.
                        f.write_bytes("real.data", testing::png_bytes(testing::gradient(3, 2)));
                        std::filesystem::create_symlink(f.path("real.data"), f.path("link.png"));
                        return f.path("link.png");
                      },
                      std::nullopt, ""},
        // Size, from the metadata alone.
        AdmissionCase{"exactly_the_size_limit", Layer::check, sparse("big.png", 209'715'200),
                      std::nullopt, ""},
        AdmissionCase{"one_byte_over_the_limit", Layer::check, sparse("big.png", 209'715'201),
                      Kind::too_large, TOO_LARGE},
        AdmissionCase{"size_is_checked_before_extension", Layer::check,
                      sparse("big.txt", 209'715'201), Kind::too_large, TOO_LARGE},
        AdmissionCase{"limit_sized_file_reaches_the_probe", Layer::load,
                      sparse("zeros.png", 209'715'200), Kind::undecodable, ""},
        // Extensions.
        AdmissionCase{"upper_case_png", Layer::check, named("photo.PNG"), std::nullopt, ""},
        AdmissionCase{"mixed_case_tiff", Layer::check, named("scan.Tiff"), std::nullopt, ""},
        AdmissionCase{"several_dots", Layer::check, named("a.b.WebP"), std::nullopt, ""},
        AdmissionCase{"jpeg", Layer::check, named("x.jpeg"), std::nullopt, ""},
        AdmissionCase{"jpg", Layer::check, named("x.JPG"), std::nullopt, ""},
        AdmissionCase{"bmp", Layer::check, named("x.bmp"), std::nullopt, ""},
        AdmissionCase{"gif", Layer::check, named("x.gif"), std::nullopt, ""},
        AdmissionCase{"tif", Layer::check, named("x.tif"), std::nullopt, ""},
        AdmissionCase{"heic", Layer::check, named("IMG_0001.HEIC"), std::nullopt, ""},
        AdmissionCase{"heif", Layer::check, named("x.heif"), std::nullopt, ""},
        AdmissionCase{"avif", Layer::check, named("x.Avif"), std::nullopt, ""},
        AdmissionCase{"jxl", Layer::check, named("x.jxl"), std::nullopt, ""},
        AdmissionCase{"heics_is_a_sequence_name", Layer::check, named("burst.heics"),
                      Kind::unsupported_format, UNSUPPORTED},
        AdmissionCase{"jfif", Layer::check, named("photo.jfif"), Kind::unsupported_format,
                      UNSUPPORTED},
        AdmissionCase{"jpe", Layer::check, named("photo.jpe"), Kind::unsupported_format,
                      UNSUPPORTED},
        AdmissionCase{"last_extension_counts", Layer::check, named("archive.png.zip"),
                      Kind::unsupported_format, UNSUPPORTED},
        AdmissionCase{"trailing_dot", Layer::check, named("photo."), Kind::unsupported_format,
                      UNSUPPORTED},
        AdmissionCase{"only_a_leading_dot", Layer::check, named(".png"), Kind::unsupported_format,
                      UNSUPPORTED},
        AdmissionCase{"no_dot", Layer::check, named("png"), Kind::unsupported_format, UNSUPPORTED},
        AdmissionCase{"non_ascii_letters_are_not_folded", Layer::check,
                      named("x.\xC3\x9F"
                            "png"),
                      Kind::unsupported_format, UNSUPPORTED},
        AdmissionCase{"not_utf8", Layer::check, named("x.p\xFFng"), Kind::unsupported_format,
                      UNSUPPORTED},
        AdmissionCase{"dot_in_folder_only", Layer::check,
                      [](const TempFolder& f) {
                        // The dot belongs to the folder pics.png; the file photo has no extension
                        // of its own, so the folder's name doesn't help it.
                        std::filesystem::create_directory(f.path("pics.png"));
                        return f.write_bytes("pics.png/photo", {});
                      },
                      Kind::unsupported_format, UNSUPPORTED},
        // Header, pixel limit and decoding.
        AdmissionCase{"small_png_loads", Layer::load,
                      [](const TempFolder& f) {
                        // A small valid PNG that must pass every step.
                        return f.write_bytes("ok.png", testing::png_bytes(testing::gradient(5, 4)));
                      },
                      std::nullopt, ""},
        AdmissionCase{"damaged_header", Layer::load,
                      [](const TempFolder& f) {
                        auto bytes = testing::png_bytes(testing::gradient(5, 4));
                        bytes.resize(14);  // the signature and half a chunk header
                        return f.write_bytes("cut.png", bytes);
                      },
                      Kind::undecodable, ""},
        AdmissionCase{"jpeg_data_named_png", Layer::load,
                      [](const TempFolder& f) {
                        // JPEG content under a .png name. The test below shows it gets past the
                        // header probe and fails in the decoder the .png extension chooses.
                        return f.write_bytes("lie.png",
                                             testing::jpeg_bytes(testing::gradient(8, 8)));
                      },
                      Kind::undecodable, ""},
        // 60,000,000 pixels exactly: the limit lets it through, so the (pixel-less) file reaches
        // the decoder and fails there.
        AdmissionCase{"exactly_sixty_megapixels", Layer::load, header_only(7500, 8000),
                      Kind::undecodable, ""},
        AdmissionCase{"just_over_sixty_megapixels", Layer::load, header_only(7746, 7746),
                      Kind::too_large, TOO_MANY_PIXELS},
        AdmissionCase{"product_beyond_32_bits", Layer::load, header_only(70000, 70000),
                      Kind::too_large, TOO_MANY_PIXELS},
        // The newer formats: their content is recognised whatever the name says, and the limit
        // is read from their headers too, a grid's from the grid's own size.
        AdmissionCase{"heic_loads", Layer::load, fixture_as("heic_8bit.heic", "photo.heic"),
                      std::nullopt, ""},
        AdmissionCase{"avif_named_heic_loads", Layer::load,
                      fixture_as("avif_8bit.avif", "photo.heic"), std::nullopt, ""},
        AdmissionCase{"jxl_loads", Layer::load, fixture_as("jxl_lossy_oriented.jxl", "x.jxl"),
                      std::nullopt, ""},
        AdmissionCase{"heic_named_png", Layer::load, fixture_as("heic_8bit.heic", "lie.png"),
                      Kind::undecodable, ""},
        AdmissionCase{"heic_over_sixty_megapixels", Layer::load,
                      coded_size("heic_8bit.heic", 64, 48, 9000, 7000), Kind::too_large,
                      TOO_MANY_PIXELS},
        AdmissionCase{"grid_over_sixty_megapixels", Layer::load,
                      coded_size("avif_grid.avif", 128, 128, 8000, 8000), Kind::too_large,
                      TOO_MANY_PIXELS},
        AdmissionCase{"damaged_heic_header", Layer::load, cut("heic_8bit.heic", 40),
                      Kind::undecodable, ""},
        AdmissionCase{"damaged_jxl_header", Layer::load, cut("jxl_lossless_16bit.jxl", 5),
                      Kind::undecodable, ""}),
    [](const ::testing::TestParamInfo<AdmissionCase>& info) { return info.param.name; });

// A failing step names itself before the library's own description: the header probe, then the
// full decode with the decoder the extension chooses.
TEST_F(TempFolder, StepFailuresNameTheStep) {
  // The same 14-byte cut PNG as damaged_header; it fails at the header probe.
  auto cut = testing::png_bytes(testing::gradient(5, 4));
  cut.resize(14);  // the signature and half a chunk header
  const struct {
    std::string path;
    std::string prefix;
  } cases[] = {
      {write_bytes("cut.png", cut), "Invalid picture: "},
      {write_bytes("lie.png", testing::jpeg_bytes(testing::gradient(8, 8))),
       "Image decoder error: "},
  };
  for (const auto& c : cases) {
    auto loaded = load_input_image(c.path);
    ASSERT_FALSE(loaded) << c.path;
    // rfind(prefix, 0) can only match at position 0, so this checks that the message starts with
    // the prefix.
    EXPECT_EQ(loaded.error().message.rfind(c.prefix, 0), 0u) << loaded.error();
    // The prefix alone isn't enough: some description must follow it.
    EXPECT_GT(loaded.error().message.size(), c.prefix.size()) << "the library's words are missing";
  }
}

TEST_F(TempFolder, LoadKeepsTheDecodedPixels) {
  // An RGBA source, so the layout check shows that alpha is kept rather than dropped.
  const imaging::Image source = testing::gradient(5, 3, imaging::ChannelLayout::rgba);
  const std::string path = write_bytes("pixels.png", testing::png_bytes(source));
  auto loaded = load_input_image(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->width(), 5u);
  EXPECT_EQ(loaded->height(), 3u);
  EXPECT_EQ(loaded->layout(), imaging::ChannelLayout::rgba);
  const auto got = loaded->samples<std::uint8_t>();
  const auto want = source.samples<std::uint8_t>();
  // Compares every 8-bit sample and both lengths, so a dropped or added channel also fails.
  EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()));
}

// Permissions do not stop the superuser, so this case only means something for other users.
TEST_F(TempFolder, UnreadableFileGivesTheSystemsDescription) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions are not enforced";
  const std::string path = write_bytes("locked.png", testing::png_bytes(testing::gradient(2, 2)));
  // perms::none removes read permission for everyone, so a non-root user can't open the file.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  auto loaded = load_input_image(path);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, Kind::read_failed);
  // The expected text is the platform's own description of EACCES, so the test holds whatever that
  // wording is.
  EXPECT_EQ(loaded.error().message, std::error_code(EACCES, std::generic_category()).message());
}

}  // namespace
}  // namespace pictaro::intake
