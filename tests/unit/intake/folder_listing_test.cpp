// Listing the pictures of a folder tree: order, what is skipped and counted, and links never
// followed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "intake/folder_listing.h"
#include "scratch_folder.h"

namespace pictaro::intake {
namespace {

namespace fs = std::filesystem;

class FolderListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds one byte. The hidden file and the hidden .cache folder must show up neither
    // as pictures nor as skips, and outside lies beyond tree, so only links reach it.
    for (const char* name :
         {"tree/b.png", "tree/A.JPG", "tree/notes.txt", "tree/.hidden.png", "tree/2023/june/c.webp",
          "tree/2023/d.tif", "tree/.cache/e.png", "outside/secret.png"}) {
      fs::create_directories((root_ / name).parent_path());
      std::ofstream(root_ / name) << "x";
    }
    // A folder link and a file link into outside; both must be reported as skipped, and nothing
    // behind them may be listed.
    fs::create_directory_symlink(root_ / "outside", root_ / "tree/linked");
    fs::create_symlink(root_ / "outside/secret.png", root_ / "tree/secret.png");
  }

  std::string tree() const { return (root_ / "tree").string(); }

  // scratch_ is declared before root_ so it is built before root_ reads its path; reversing the
  // two would read an unbuilt member.
  const test_support::ScratchFolder scratch_{"pictaro_listing"};
  const fs::path root_{scratch_.path()};
};

TEST_F(FolderListingTest, RecursiveListingKeepsTheTreeAndFollowsNoLink) {
  const auto listing = list_folder(tree(), true);
  ASSERT_TRUE(listing) << listing.error();
  std::vector<std::pair<std::string, std::string>> pictures;
  for (const FolderPicture& p : listing->pictures) pictures.emplace_back(p.path, p.relative_dir);
  // Order matches a byte-wise comparison of the full paths: digits before upper case before lower
  // case, so A.JPG precedes b.png.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {tree() + "/2023/d.tif", "2023"},
      {tree() + "/2023/june/c.webp", "2023/june"},
      {tree() + "/A.JPG", ""},
      {tree() + "/b.png", ""},
  };
  EXPECT_EQ(pictures, expected);
  // Skipped entries are bare names in byte order, and the hidden ones are absent.
  EXPECT_EQ(listing->skipped, (std::vector<std::string>{"linked", "notes.txt", "secret.png"}));
  EXPECT_EQ(listing->folders_left_out, 0u);
  EXPECT_EQ(added_summary(listing->pictures.size(), listing->skipped),
            "4 pictures added, 3 files skipped: linked, notes.txt, secret.png");
}

TEST_F(FolderListingTest, FlatListingCountsTheFoldersLeftOut) {
  // A trailing slash is accepted, and the listed paths still show a single slash.
  const auto listing = list_folder(tree() + "/", false);
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->pictures.size(), 2u);
  EXPECT_EQ(listing->pictures[0].path, tree() + "/A.JPG");
  EXPECT_EQ(listing->pictures[1].relative_dir, "");
  EXPECT_EQ(listing->folders_left_out, 1u);  // 2023; the hidden .cache is not counted
}

TEST_F(FolderListingTest, RefusesWhatIsNotAFolder) {
  const auto file = list_folder(tree() + "/notes.txt", true);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), "Not a folder: " + tree() + "/notes.txt");
}

TEST(AddedSummary, NamesThreeSkipsAtMost) {
  // Without skips there is no clause, and only 1 takes the singular, so 0 is plural. Past three
  // names, the list ends with an ellipsis.
  EXPECT_EQ(added_summary(1, {}), "1 picture added");
  EXPECT_EQ(added_summary(0, {"a.txt"}), "0 pictures added, 1 file skipped: a.txt");
  EXPECT_EQ(added_summary(214, {"a", "b", "c", "d"}),
            "214 pictures added, 4 files skipped: a, b, c, …");
}

}  // namespace
}  // namespace pictaro::intake
