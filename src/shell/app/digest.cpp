#include "shell/app/digest.h"

#include <glib.h>

namespace pictaro::shell {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  // No object is larger than PTRDIFF_MAX, so the size fits GLib's signed length.
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  std::array<std::uint8_t, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return digest;
}

}  // namespace pictaro::shell
