#include "imaging/metadata.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "common/shared_library.h"
#include "imaging/embedded_metadata.h"
#include "imaging/exiv2_shim.h"

namespace pictaro::imaging {
namespace {

// exiv2 is reached through a module of ours that links it, opened on the first conversion that
// keeps metadata (see exiv2_shim.h). It is installed with the programs, in
// lib/pictaro-pro/modules beside their bin folder, and found from where the running program is
// rather than through a run path, which Debian's checks refuse; a program run from the build
// folder, which has no such neighbour, takes the module where it was built. The package's
// dependency scan sees exiv2 among the module's own libraries.
constexpr const char* INSTALLED_MODULE = "lib/pictaro-pro/modules/libpictaro-exiv2.so";

std::string exiv2_module_path() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = program.parent_path().parent_path() / INSTALLED_MODULE;
    if (std::filesystem::exists(installed, error)) return installed.string();
  }
  return PICTARO_EXIV2_MODULE_BUILT;
}

#define EXIV2_MODULE_FUNCTIONS(F)       \
  F(read, pictaro_exiv2_read)           \
  F(edit_exif, pictaro_exiv2_edit_exif) \
  F(edit_xmp, pictaro_exiv2_edit_xmp)   \
  F(free, pictaro_exiv2_free)
PICTARO_LIBRARY_FUNCTIONS(Exiv2Module, EXIV2_MODULE_FUNCTIONS);

const Result<Exiv2Module>& exiv2_module() {
  static const std::string path = exiv2_module_path();
  static const Result<Exiv2Module> loaded =
      load_library<Exiv2Module>(OpenedLibrary{path.c_str(), "metadata", ""});
  return loaded;
}

// A block the module allocated, given back to it when done with.
class ModuleBlock {
 public:
  explicit ModuleBlock(const Exiv2Module& module) : module_(module) {}
  ModuleBlock(const ModuleBlock&) = delete;
  ModuleBlock& operator=(const ModuleBlock&) = delete;
  ~ModuleBlock() { module_.free(&block_); }

  PictaroExiv2Block* get() { return &block_; }
  template <class Container>
  Container copy() const {
    return Container(block_.data, block_.data + block_.size);
  }

 private:
  const Exiv2Module& module_;
  PictaroExiv2Block block_{nullptr, 0};
};

}  // namespace

Result<MetadataBlocks> read_metadata(const std::filesystem::path& path, ImageFormat format) {
  if (format == ImageFormat::bmp || format == ImageFormat::gif) return MetadataBlocks{};
  // exiv2 does not take HEIF and JPEG XL containers apart; their own readers hand the blocks over.
  if (format == ImageFormat::heif || format == ImageFormat::jxl) {
    auto embedded = read_embedded_metadata(path, format);
    if (!embedded) return fail(std::move(embedded.error()));
    MetadataBlocks blocks;
    blocks.exif = std::move(embedded->exif);
    blocks.xmp.assign(embedded->xmp.begin(), embedded->xmp.end());
    blocks.icc = std::move(embedded->icc);
    return blocks;
  }
  const Result<Exiv2Module>& module = exiv2_module();
  if (!module) return fail(module.error());
  ModuleBlock exif(*module), xmp(*module), icc(*module), message(*module);
  if (module->read(path.c_str(), exif.get(), xmp.get(), icc.get(), message.get()) !=
      PICTARO_EXIV2_DONE) {
    std::string text = message.copy<std::string>();
    return fail(text.empty() ? "the metadata cannot be read" : std::move(text));
  }
  MetadataBlocks blocks;
  blocks.exif = exif.copy<std::vector<std::uint8_t>>();
  blocks.xmp = xmp.copy<std::string>();
  blocks.icc = icc.copy<std::vector<std::uint8_t>>();
  return blocks;
}

EditedMetadata edit_metadata(const MetadataBlocks& source, const MetadataEdit& edit) {
  EditedMetadata edited;
  if (source.exif.empty() && source.xmp.empty()) return edited;
  const Result<Exiv2Module>& module = exiv2_module();
  if (!module) {
    // Without the module nothing can be checked, so nothing is carried over unchecked.
    edited.exif_unreadable = !source.exif.empty();
    edited.xmp_unreadable = !source.xmp.empty();
    return edited;
  }
  const int remove_location = edit.remove_location ? 1 : 0;
  if (!source.exif.empty()) {
    ModuleBlock block(*module);
    int location_removed = 0;
    if (module->edit_exif(source.exif.data(), source.exif.size(), edit.width, edit.height,
                          remove_location, block.get(), &location_removed) == PICTARO_EXIV2_DONE) {
      edited.blocks.exif = block.copy<std::vector<std::uint8_t>>();
      edited.location_removed |= location_removed != 0;
    } else {
      edited.exif_unreadable = true;
    }
  }
  if (!source.xmp.empty()) {
    ModuleBlock block(*module);
    int location_removed = 0;
    const auto* packet = reinterpret_cast<const std::uint8_t*>(source.xmp.data());
    if (module->edit_xmp(packet, source.xmp.size(), edit.width, edit.height, remove_location,
                         block.get(), &location_removed) == PICTARO_EXIV2_DONE) {
      edited.blocks.xmp = block.copy<std::string>();
      edited.location_removed |= location_removed != 0;
    } else {
      edited.xmp_unreadable = true;
    }
  }
  return edited;
}

}  // namespace pictaro::imaging
