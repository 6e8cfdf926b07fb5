#pragma once

// The libraries the programs open on first use (common/shared_library.h) rather than link, each
// declared once: its versioned file name, the name its failures give it, and the Debian package
// that provides it. The linker never sees these libraries, so the package's dependency scan
// cannot find them either; packaging/CMakeLists.txt reads the last column of this list into the
// package's Depends line, and the tests open every file named here. The lowest versions are those
// the scan gave when the programs were linked with them.
//
// Keep one entry to a line and its fields as plain string literals: CMake reads them as text.

#define PICTARO_OPENED_LIBRARIES(LIBRARY)                                                \
  LIBRARY(CAIRO, "libcairo.so.2", "cairo", "libcairo2")                                  \
  LIBRARY(EXIF, "libexif.so.12", "Exif", "libexif12 (>= 0.6.21-1~)")                     \
  LIBRARY(GIF, "libgif.so.7", "GIF", "libgif7 (>= 5.1)")                                 \
  LIBRARY(HEIF, "libheif.so.1", "HEIF", "libheif1 (>= 1.15.1)")                          \
  LIBRARY(JXL, "libjxl.so.0.7", "JPEG XL", "libjxl0.7 (>= 0.7.0)")                       \
  LIBRARY(LCMS, "liblcms2.so.2", "colour management", "liblcms2-2 (>= 2.2+git20110628)") \
  LIBRARY(TIFF, "libtiff.so.6", "TIFF", "libtiff6 (>= 4.5.0~rc1)")                       \
  LIBRARY(WEBP, "libwebp.so.7", "WebP", "libwebp7 (>= 1.2.4)")                           \
  LIBRARY(WEBP_DEMUX, "libwebpdemux.so.2", "WebP", "libwebpdemux2 (>= 1.2.4)")           \
  LIBRARY(WEBP_MUX, "libwebpmux.so.3", "WebP", "libwebpmux3 (>= 1.2.4)")

namespace pictaro {

struct OpenedLibrary {
  const char* file_name;       // the versioned name the loader looks for, as libtiff.so.6
  const char* label;           // as failures name it: "Cannot load the TIFF library: ..."
  const char* debian_package;  // the package that provides it, with its lowest version
};

#define PICTARO_DECLARE_OPENED_LIBRARY(name, file_name, label, debian_package) \
  inline constexpr OpenedLibrary name##_LIBRARY{file_name, label, debian_package};
PICTARO_OPENED_LIBRARIES(PICTARO_DECLARE_OPENED_LIBRARY)
#undef PICTARO_DECLARE_OPENED_LIBRARY

#define PICTARO_LIST_OPENED_LIBRARY(name, file_name, label, debian_package) name##_LIBRARY,
inline constexpr OpenedLibrary OPENED_LIBRARIES[] = {
    PICTARO_OPENED_LIBRARIES(PICTARO_LIST_OPENED_LIBRARY)};
#undef PICTARO_LIST_OPENED_LIBRARY

}  // namespace pictaro
