#pragma once

// Sub-folders of the output folder, for conversions that keep a source tree's structure. A
// sub-folder is named by a relative path and is only ever reached through real folders under
// the output folder: never through "..", an absolute path or a link, so nothing is written
// outside the output folder.

#include <string>
#include <string_view>

#include "common/result.h"

namespace pictaro::convert {

// Checks the text ("2023/June"): relative, "/"-separated, no empty, "." or ".." component.
// Then checks the parts that exist already: each must be a folder, not a link. Creates nothing.
Status check_sub_folder(const std::string& output_dir, std::string_view relative_dir);

// The same checks, creating the parts that are missing.
Status make_sub_folder(const std::string& output_dir, std::string_view relative_dir);

}  // namespace pictaro::convert
