/*
 * Tests where the user settings file lives and how it is loaded and saved. user_settings_path
 * takes the configuration home when it is absolute, otherwise home plus ".config", and adds
 * pictaro-pro/settings.json. It gives an empty path when neither is usable. load_user_settings
 * gives an empty optional for a missing file. For a damaged file it gives DAMAGED_MESSAGE once,
 * moves the file aside under DAMAGED_SUFFIX, and then reads as nothing saved. save_user_settings
 * accepts only JSON objects at a non-empty path and leaves no extra file behind.
 */
#include "shell/app/user_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder.h"

namespace pictaro::shell {
namespace {

namespace fs = std::filesystem;

class UserSettingsTest : public ::testing::Test {
 protected:
  // The folder is made here because only a save would otherwise create it. Binary mode writes the
  // damaged bytes unchanged.
  void write(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // A configuration home of the test's own; the first save makes the settings' folder in it.
  test_support::ScratchFolder folder_{"pictaro-settings"};
  // folder_ is declared first, so it exists before this path is built from it. The scratch folder
  // is the configuration home and home is empty.
  fs::path file_ = user_settings_path(folder_.path(), "");
};

TEST(UserSettingsPath, FollowsTheXdgRule) {
  struct Case {
    const char* config_home;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/c", "/h", "/c/pictaro-pro/settings.json"},
      {"", "/h", "/h/.config/pictaro-pro/settings.json"},
      // A relative XDG_CONFIG_HOME is invalid and ignored.
      {"rel/dir", "/h", "/h/.config/pictaro-pro/settings.json"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(user_settings_path(c.config_home, c.home), fs::path(c.expected))
        << c.config_home << " | " << c.home;
  }
}

TEST_F(UserSettingsTest, NothingSavedReadsAsNone) {
  auto loaded = load_user_settings(file_);
  // loaded succeeds but holds no value, which is how a missing file differs from a damaged one.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded->has_value());
}

TEST_F(UserSettingsTest, SavedObjectReadsBackAndLeavesNoTemporary) {
  // The non-ASCII character checks that the text round-trips byte for byte through the file.
  const nlohmann::json settings = {{"outputDir", "/tmp/out ü"}, {"speckle", 9}, {"format", "png"}};
  ASSERT_TRUE(save_user_settings(file_, settings));
  ASSERT_TRUE(save_user_settings(file_, settings));  // over an existing file
  auto loaded = load_user_settings(file_);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(**loaded, settings);
  std::size_t files = 0;
  // Exactly one directory entry means neither save left a temporary or side file next to the
  // settings.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file_.parent_path())) ++files;
  EXPECT_EQ(files, 1U);
}

TEST_F(UserSettingsTest, DamagedFileIsReportedOnceAndKeptAside) {
  // The four texts are a truncated object, a valid array that is not an object, an empty file and
  // two raw bytes that are not JSON text.
  const std::string damaged[] = {"{\"format\": \"svg\"", "[1, 2]", "", "\xff\xfe"};
  for (const std::string& text : damaged) {
    // Each round writes a fresh file, because the previous damaged one was moved aside.
    write(text);
    auto first = load_user_settings(file_);
    ASSERT_FALSE(first) << "accepted: " << text;
    EXPECT_EQ(first.error(), DAMAGED_MESSAGE);
    fs::path aside = file_;
    aside += DAMAGED_SUFFIX;
    EXPECT_TRUE(fs::exists(aside));
    // The damaged file is gone, so the second load reads as nothing saved and the error is not
    // repeated.
    auto second = load_user_settings(file_);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->has_value()) << "reported twice: " << text;
  }
}

TEST_F(UserSettingsTest, RefusesWhatIsNotAnObjectOrHasNoPlace) {
  // Both refusals must happen before anything is written, which the last check confirms.
  EXPECT_FALSE(save_user_settings(file_, nlohmann::json::array()));
  EXPECT_FALSE(save_user_settings(fs::path(), nlohmann::json::object()));
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace pictaro::shell
