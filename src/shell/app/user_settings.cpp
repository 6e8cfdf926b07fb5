/*
 * Reads and writes the page's settings file. user_settings_path picks the location.
 * load_user_settings returns the saved object or moves a damaged file aside. save_user_settings
 * replaces the file with a single rename, so a reader never sees partial content.
 */
#include "shell/app/user_settings.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace pictaro::shell {

namespace fs = std::filesystem;

fs::path user_settings_path(std::string_view config_home, std::string_view home) {
  fs::path base;
  // A relative config_home is ignored. With config_home empty and home "/home/u", the result is
  // "/home/u/.config/pictaro-pro/settings.json".
  if (!config_home.empty() && fs::path(config_home).is_absolute()) {
    base = fs::path(config_home);
  } else if (!home.empty()) {
    base = fs::path(home) / ".config";
  } else {
    return {};
  }
  return base / SETTINGS_FOLDER / SETTINGS_FILE;
}

Result<std::optional<nlohmann::json>> load_user_settings(const fs::path& file) {
  std::error_code error;
  // An error while checking counts as no file, so the page gets its defaults without any message.
  if (!fs::exists(file, error)) return std::optional<nlohmann::json>{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(std::string(DAMAGED_MESSAGE));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parsed without exceptions: invalid text comes back discarded. Valid JSON that is not an
  // object, such as an array, is treated as damaged too.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) return std::optional{std::move(parsed)};
  fs::path aside = file;
  aside += DAMAGED_SUFFIX;
  fs::rename(file, aside, error);
  // A file that cannot be moved aside is deleted instead, so the next load does not report it
  // again.
  if (error) fs::remove(file, error);
  return fail(std::string(DAMAGED_MESSAGE));
}

Status save_user_settings(const fs::path& file, const nlohmann::json& settings) {
  if (file.empty()) return fail("there is no configuration folder to keep settings in");
  if (!settings.is_object()) return fail("settings must be an object");
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return fail("cannot make " + file.parent_path().string() + ": " + error.message());
  // Invalid UTF-8 in strings is replaced rather than thrown on.
  const std::string text =
      settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Written beside the file and renamed over it: a reader, or a crash, sees the old settings or
  // the new ones, never half of them. The name carries the time so two windows never share it.
  fs::path temporary = file;
  temporary +=
      ".tmp-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      out.close();
      fs::remove(temporary, error);
      return fail("cannot save the settings in " + file.string());
    }
  }
  fs::rename(temporary, file, error);
  if (error) {
    // The message is kept before error is reused by the clean-up below.
    const std::string why = error.message();
    fs::remove(temporary, error);
    return fail("cannot save the settings in " + file.string() + ": " + why);
  }
  return {};
}

}  // namespace pictaro::shell
