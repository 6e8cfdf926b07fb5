#pragma once

// The pictures inside a folder, as a folder given to the command line or dropped on the window
// adds them: every file with a supported extension, in name order, hidden files and folders left
// out, and (when asked) the sub-folders' pictures with the folder they sit in.

#include <cstddef>
#include <string>
#include <vector>

#include "common/result.h"

namespace pictaro::intake {

struct FolderPicture {
  std::string path;          // the folder's path joined with the picture's relative path
  std::string relative_dir;  // the sub-folder it sits in ("2023/June"), empty at the top
};

struct FolderListing {
  std::vector<FolderPicture> pictures;
  // Files that are not pictures by their names, relative to the folder, in name order. Links
  // are counted here too: they are never followed, so nothing outside the tree is reached.
  std::vector<std::string> skipped;
  // Sub-folders left out because the listing was not recursive.
  std::size_t folders_left_out = 0;
};

// Refuses what is not a folder with "Not a folder: PATH".
Result<FolderListing> list_folder(const std::string& folder, bool recursive);

// "214 pictures added, 3 files skipped: notes.txt, a.doc, b.md" (at most three names, then "…").
std::string added_summary(std::size_t added, const std::vector<std::string>& skipped);

}  // namespace pictaro::intake
