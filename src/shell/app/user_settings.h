#pragma once

// The page's settings kept between runs: one small JSON object in the user's configuration folder,
// written whole and atomically. What the object holds is the page's business; this module only
// keeps it safe. Platform-neutral: the window backend says where the configuration folder is.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace pictaro::shell {

inline constexpr std::string_view SETTINGS_FOLDER = "pictaro-pro";
inline constexpr std::string_view SETTINGS_FILE = "settings.json";
// What a damaged file is renamed to, so that it is reported once and still there to look at.
inline constexpr std::string_view DAMAGED_SUFFIX = ".damaged";
inline constexpr std::string_view DAMAGED_MESSAGE =
    "Your saved settings could not be read, so the defaults are used.";

// CONFIG/pictaro-pro/settings.json, where CONFIG is `config_home` when it is an absolute path,
// else HOME/.config (the XDG rule); empty when neither gives a place.
std::filesystem::path user_settings_path(std::string_view config_home, std::string_view home);

// The saved object; nullopt when nothing was saved yet. A file that is not a JSON object is
// moved aside and DAMAGED_MESSAGE returned, so the next run starts clean.
Result<std::optional<nlohmann::json>> load_user_settings(const std::filesystem::path& file);

// Replaces the file with `settings` (an object) in one step: written beside it, flushed, renamed
// over it. The folder is made when missing.
Status save_user_settings(const std::filesystem::path& file, const nlohmann::json& settings);

}  // namespace pictaro::shell
