#pragma once

// The C interface of the small module that holds everything done with exiv2. exiv2 is a large
// C++ library whose loading and static set-up took a noticeable part of every start of the
// programs, though only conversions that keep metadata use it; the module (libpictaro-exiv2.so,
// installed with the programs) links it and is opened on the first such conversion
// (imaging/metadata.cpp). A C interface keeps exiv2's types and exceptions inside the module.
//
// Blocks the module hands back are allocated by it and given back to pictaro_exiv2_free.

#include <cstddef>
#include <cstdint>

extern "C" {

struct PictaroExiv2Block {
  std::uint8_t* data;
  std::size_t size;
};

// What each call returns: done, or the input could not be taken apart (for reading, `message`
// says why).
constexpr int PICTARO_EXIV2_DONE = 0;
constexpr int PICTARO_EXIV2_UNREADABLE = 1;

// The Exif (TIFF-structured), XMP and ICC blocks of the file at `path`; any may come back empty.
int pictaro_exiv2_read(const char* path, PictaroExiv2Block* exif, PictaroExiv2Block* xmp,
                       PictaroExiv2Block* icc, PictaroExiv2Block* message);

// What a converted copy of `width` x `height` pixels keeps of an Exif or XMP block (see
// imaging/metadata.h, edit_metadata); `edited` comes back empty when nothing is left, and
// `location_removed` is set when location data was dropped.
int pictaro_exiv2_edit_exif(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                            std::uint32_t height, int remove_location, PictaroExiv2Block* edited,
                            int* location_removed);
int pictaro_exiv2_edit_xmp(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                           std::uint32_t height, int remove_location, PictaroExiv2Block* edited,
                           int* location_removed);

void pictaro_exiv2_free(PictaroExiv2Block* block);

}  // extern "C"
