// The module that holds everything done with exiv2 (see exiv2_shim.h): reading a file's
// metadata blocks and editing Exif and XMP for a converted copy.

#include "imaging/exiv2_shim.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// exiv2's XMP toolkit keeps process-wide state that is not safe for threads unless exiv2 is
// given a lock when it is first set up; conversions run side by side, so it gets one.
void lock_xmp_toolkit(void* mutex, bool lock) {
  if (lock) {
    static_cast<std::mutex*>(mutex)->lock();
  } else {
    static_cast<std::mutex*>(mutex)->unlock();
  }
}

void set_up_exiv2() {
  static const bool ready = [] {
    // exiv2 prints its warnings about odd files on standard error; our messages say what matters.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // HEIF, AVIF and JPEG XL containers are read only when asked for.
    Exiv2::enableBMFF(true);
    static std::mutex xmp_toolkit;
    return Exiv2::XmpParser::initialize(lock_xmp_toolkit, &xmp_toolkit);
  }();
  static_cast<void>(ready);
}

// Tags of the first directory that describe how the source file stores its pixels (strips,
// tiles, sample layout, compression) or that hold other blocks in their own right (XMP, IPTC,
// Photoshop data, the colour profile). They are wrong or duplicated beside other pixels.
constexpr std::array<std::uint16_t, 46> FILE_LAYOUT_TAGS = {
    0x00fe, 0x00ff, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010a, 0x0111,
    0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011c, 0x0122, 0x0123, 0x0124, 0x0125, 0x0129, 0x012d,
    0x013d, 0x0140, 0x0141, 0x0142, 0x0143, 0x0144, 0x0145, 0x014a, 0x014c, 0x0152, 0x0153, 0x0154,
    0x0155, 0x015b, 0x0201, 0x0202, 0x0212, 0x02bc, 0x83bb, 0x8649, 0x8773, 0x935c};

// What Exif keeps of a source: the main directory, the Exif and interoperability directories,
// GPS, and the camera's maker note. The thumbnail's directory and those of other pictures in the
// file (sub-images, further pages) go.
bool describes_picture(const Exiv2::Exifdatum& datum) {
  const std::string group = datum.groupName();
  if (group == "Image") {
    return std::find(FILE_LAYOUT_TAGS.begin(), FILE_LAYOUT_TAGS.end(), datum.tag()) ==
           FILE_LAYOUT_TAGS.end();
  }
  return group == "Photo" || group == "GPSInfo" || group == "Iop" ||
         Exiv2::ExifTags::isMakerGroup(group);
}

constexpr std::uint16_t GPS_POINTER_TAG = 0x8825;

bool is_exif_location(const Exiv2::Exifdatum& datum) {
  return datum.groupName() == "GPSInfo" ||
         (datum.groupName() == "Image" && datum.tag() == GPS_POINTER_TAG);
}

// XMP properties that say where the picture was taken: the GPS properties of the Exif schema,
// the city, state and country of Photoshop's, and the IPTC location fields (the core schema's
// and the structures of the extension's), under both prefixes exiv2 may give them.
constexpr std::array<std::string_view, 10> XMP_LOCATION_PREFIXES = {
    "Xmp.exif.GPS",
    "Xmp.photoshop.City",
    "Xmp.photoshop.State",
    "Xmp.photoshop.Country",
    "Xmp.iptc.Location",
    "Xmp.iptc.CountryCode",
    "Xmp.Iptc4xmpCore.Location",
    "Xmp.Iptc4xmpCore.CountryCode",
    "Xmp.iptcExt.LocationCreated",
    "Xmp.iptcExt.LocationShown",
};

bool is_xmp_location(const std::string& key) {
  return std::any_of(XMP_LOCATION_PREFIXES.begin(), XMP_LOCATION_PREFIXES.end(),
                     [&key](std::string_view prefix) { return key.starts_with(prefix); });
}

template <class Data, class Predicate>
bool erase_where(Data& data, Predicate predicate) {
  bool erased = false;
  for (auto it = data.begin(); it != data.end();) {
    if (predicate(*it)) {
      it = data.erase(it);
      erased = true;
    } else {
      ++it;
    }
  }
  return erased;
}

// Replaces a value only where the source had one: a tag the camera did not write stays absent.
template <class Data, class Key, class Value>
void replace_if_present(Data& data, const std::string& key, const Value& value) {
  auto it = data.findKey(Key(key));
  if (it != data.end()) *it = value;
}

// What a conversion's settings ask of the edits.
struct Edit {
  std::uint32_t width;
  std::uint32_t height;
  bool remove_location;
};

struct Edited {
  std::string block;  // empty when nothing is left
  bool location_removed = false;
  bool unreadable = false;
};

Edited edit_exif(const std::uint8_t* source, std::size_t size, const Edit& edit) {
  Edited edited;
  Exiv2::ExifData data;
  const Exiv2::ByteOrder order =
      Exiv2::ExifParser::decode(data, source, static_cast<std::uint32_t>(size));
  if (data.empty()) {
    edited.unreadable = true;
    return edited;
  }
  erase_where(data, [](const Exiv2::Exifdatum& datum) { return !describes_picture(datum); });
  if (edit.remove_location && erase_where(data, is_exif_location)) edited.location_removed = true;
  replace_if_present<Exiv2::ExifData, Exiv2::ExifKey>(data, "Exif.Image.Orientation",
                                                      std::uint16_t{1});
  replace_if_present<Exiv2::ExifData, Exiv2::ExifKey>(data, "Exif.Photo.PixelXDimension",
                                                      std::uint32_t{edit.width});
  replace_if_present<Exiv2::ExifData, Exiv2::ExifKey>(data, "Exif.Photo.PixelYDimension",
                                                      std::uint32_t{edit.height});
  if (data.empty()) return edited;
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::bigEndian : order,
                            data);
  edited.block.assign(blob.begin(), blob.end());
  return edited;
}

Edited edit_xmp(const std::string& source, const Edit& edit) {
  Edited edited;
  Exiv2::XmpData data;
  if (Exiv2::XmpParser::decode(data, source) != 0) {
    edited.unreadable = true;
    return edited;
  }
  if (edit.remove_location &&
      erase_where(data, [](const Exiv2::Xmpdatum& datum) { return is_xmp_location(datum.key()); }))
    edited.location_removed = true;
  replace_if_present<Exiv2::XmpData, Exiv2::XmpKey>(data, "Xmp.tiff.Orientation", std::string("1"));
  replace_if_present<Exiv2::XmpData, Exiv2::XmpKey>(data, "Xmp.tiff.ImageWidth",
                                                    std::to_string(edit.width));
  replace_if_present<Exiv2::XmpData, Exiv2::XmpKey>(data, "Xmp.tiff.ImageLength",
                                                    std::to_string(edit.height));
  replace_if_present<Exiv2::XmpData, Exiv2::XmpKey>(data, "Xmp.exif.PixelXDimension",
                                                    std::to_string(edit.width));
  replace_if_present<Exiv2::XmpData, Exiv2::XmpKey>(data, "Xmp.exif.PixelYDimension",
                                                    std::to_string(edit.height));
  if (data.empty()) return edited;
  if (Exiv2::XmpParser::encode(edited.block, data, Exiv2::XmpParser::useCompactFormat) != 0) {
    edited.block.clear();
    edited.unreadable = true;
  }
  return edited;
}

// A copy of `bytes` the caller gives back to pictaro_exiv2_free; nothing for no bytes.
PictaroExiv2Block block_of(const void* bytes, std::size_t size) {
  if (size == 0) return {nullptr, 0};
  auto* data = static_cast<std::uint8_t*>(std::malloc(size));
  if (data == nullptr) throw std::bad_alloc();
  std::memcpy(data, bytes, size);
  return {data, size};
}

using Editor = Edited (*)(const std::uint8_t*, std::size_t, const Edit&);

Edited edit_xmp_bytes(const std::uint8_t* data, std::size_t size, const Edit& edit) {
  return edit_xmp(std::string(reinterpret_cast<const char*>(data), size), edit);
}

int run_edit(Editor editor, const std::uint8_t* data, std::size_t size, std::uint32_t width,
             std::uint32_t height, int remove_location, PictaroExiv2Block* edited,
             int* location_removed) {
  *edited = {nullptr, 0};
  *location_removed = 0;
  set_up_exiv2();
  try {
    const Edited result = editor(data, size, Edit{width, height, remove_location != 0});
    if (result.unreadable) return PICTARO_EXIV2_UNREADABLE;
    *edited = block_of(result.block.data(), result.block.size());
    *location_removed = result.location_removed ? 1 : 0;
    return PICTARO_EXIV2_DONE;
  } catch (const std::exception&) {
    pictaro_exiv2_free(edited);
    return PICTARO_EXIV2_UNREADABLE;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int pictaro_exiv2_read(const char* path,
                                                              PictaroExiv2Block* exif,
                                                              PictaroExiv2Block* xmp,
                                                              PictaroExiv2Block* icc,
                                                              PictaroExiv2Block* message) {
  *exif = *xmp = *icc = *message = {nullptr, 0};
  set_up_exiv2();
  try {
    const auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    if (!image->exifData().empty()) {
      Exiv2::Blob blob;
      const Exiv2::ByteOrder order = image->byteOrder();
      Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::bigEndian : order,
                                image->exifData());
      *exif = block_of(blob.data(), blob.size());
    }
    const std::string& packet = image->xmpPacket();
    *xmp = block_of(packet.data(), packet.size());
    if (image->iccProfileDefined()) {
      const Exiv2::DataBuf* profile = image->iccProfile();
      *icc = block_of(profile->pData_, std::size_t(profile->size_));
    }
    return PICTARO_EXIV2_DONE;
  } catch (const std::exception& error) {
    pictaro_exiv2_free(exif);
    pictaro_exiv2_free(xmp);
    pictaro_exiv2_free(icc);
    std::string text = error.what();
    if (text.empty()) text = "the metadata cannot be read";
    try {
      *message = block_of(text.data(), text.size());
    } catch (const std::bad_alloc&) {
      *message = {nullptr, 0};
    }
    return PICTARO_EXIV2_UNREADABLE;
  }
}

__attribute__((visibility("default"))) int pictaro_exiv2_edit_exif(
    const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
    int remove_location, PictaroExiv2Block* edited, int* location_removed) {
  return run_edit(edit_exif, data, size, width, height, remove_location, edited, location_removed);
}

__attribute__((visibility("default"))) int pictaro_exiv2_edit_xmp(
    const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t height,
    int remove_location, PictaroExiv2Block* edited, int* location_removed) {
  return run_edit(edit_xmp_bytes, data, size, width, height, remove_location, edited,
                  location_removed);
}

__attribute__((visibility("default"))) void pictaro_exiv2_free(PictaroExiv2Block* block) {
  std::free(block->data);
  *block = {nullptr, 0};
}

}  // extern "C"
