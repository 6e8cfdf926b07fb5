// Outputs appear whole or not at all: conversions killed at every file-changing call they make,
// disks that fail to flush, and file systems without unnamed temporary files. This program links
// the fault library, which stands in for the C library's file calls.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "convert/output_file.h"
#include "convert/output_path.h"
#include "file_faults.h"
#include "hostile_pictures.h"
#include "imaging/codecs.h"
#include "sandbox.h"

namespace pictaro::hardening {
namespace {

namespace fs = std::filesystem;

// How the file system lets an output appear.
enum class Placement {
  unnamed,        // O_TMPFILE, then a link that refuses to replace
  unnamed_user,   // the same for a process without the privilege to link a descriptor
  hidden_rename,  // no O_TMPFILE: a hidden name, then a rename that refuses to replace
  hidden_link,    // neither O_TMPFILE nor the no-replace rename: a hidden name, then a link
};

constexpr Placement ALL_PLACEMENTS[] = {Placement::unnamed, Placement::unnamed_user,
                                        Placement::hidden_rename, Placement::hidden_link};

std::string placement_name(Placement placement) {
  switch (placement) {
    case Placement::unnamed:
      return "unnamed";
    case Placement::unnamed_user:
      return "unnamed_user";
    case Placement::hidden_rename:
      return "hidden_rename";
    case Placement::hidden_link:
      return "hidden_link";
  }
  return "?";
}

void use_placement(Placement placement) {
  faults::reset();
  faults::refuse_unnamed_files(placement == Placement::hidden_rename ||
                               placement == Placement::hidden_link);
  faults::refuse_link_by_descriptor(placement == Placement::unnamed_user);
  faults::refuse_noreplace_rename(placement == Placement::hidden_link);
}

bool writes_unnamed(Placement placement) {
  return placement == Placement::unnamed || placement == Placement::unnamed_user;
}

bool is_hidden_temporary(const std::string& name) {
  return name.starts_with(convert::HIDDEN_TEMPORARY_PREFIX) &&
         name.ends_with(convert::HIDDEN_TEMPORARY_SUFFIX);
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

void empty_folder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

convert::ConvertOptions options_for(const std::string& format) {
  convert::ConvertOptions options;
  options.format = format;
  options.preset = "poster";
  options.color_mode = format == "svg" ? "binary" : "color";
  options.speckle = 4;
  options.color_precision = 6;
  options.max_dimension = 0;
  options.jpeg_quality = 90;
  return options;
}

class FaultsCleared : public ::testing::Test {
 protected:
  void TearDown() override { faults::reset(); }
};

// ---------------------------------------------------------------------------------------------
// A conversion killed (SIGKILL, as in a crash or a power-less laptop) just before each of the
// file-changing calls it makes, one run per call, from the first to past the last. After every
// kill the folder holds nothing, or the complete output under its name; where the output was
// written unnamed, nothing else either.

struct KillCase {
  std::string format;
  Placement placement;
};

void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.format << " " << placement_name(c.placement);
}

class KilledConversion : public ::testing::TestWithParam<KillCase> {};

TEST_P(KilledConversion, LeavesNothingOrTheWholeOutput) {
  const KillCase& c = GetParam();
  Sandbox sandbox;
  imaging::MemorySink source;
  ASSERT_TRUE(imaging::encode_png(c.format == "svg" ? checkerboard(96, 6) : noise(160), source)
                  .has_value());
  const std::string input = sandbox.write("cat.png", source.data);
  const std::string reference_folder = sandbox.folder("reference");
  const std::string out = sandbox.folder("out");
  const convert::ConvertOptions options = options_for(c.format);

  // The complete output, from a run left alone (the encoders and the tracer are deterministic
  // for an opaque picture).
  auto reference = convert::convert_file(input, reference_folder, options);
  ASSERT_TRUE(reference.has_value()) << reference.error();
  const std::string output_name = fs::path(reference->output_path).filename().string();
  const std::string complete = sandbox.read("reference/" + output_name);

  int killed_leaving_nothing = 0;
  int killed_leaving_output = 0;
  for (std::uint64_t moment = 1;; ++moment) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      use_placement(c.placement);
      faults::kill_before_call(moment);
      const auto converted = convert::convert_file(input, out, options);
      ::_exit(converted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "moment " << moment;

    std::set<std::string> outputs;
    int hidden = 0;
    for (const auto& name : names_in(out)) {
      if (is_hidden_temporary(name)) {
        ++hidden;
      } else {
        outputs.insert(name);
      }
    }
    if (outputs.empty()) {
      EXPECT_TRUE(killed) << "a finished conversion left no output";
      ++killed_leaving_nothing;
    } else {
      ASSERT_EQ(outputs, std::set<std::string>{output_name}) << "moment " << moment;
      const std::string found = sandbox.read("out/" + output_name);
      ASSERT_TRUE(found == complete)
          << "moment " << moment << ": " << found.size() << " bytes under the name of a "
          << complete.size() << "-byte output";
      if (killed) ++killed_leaving_output;
    }
    // Only the file systems without unnamed files may keep the hidden temporary of a killed
    // run; a finished conversion never leaves one.
    const int hidden_allowed = !writes_unnamed(c.placement) && killed ? 1 : 0;
    EXPECT_LE(hidden, hidden_allowed) << "moment " << moment;

    empty_folder(out);
    if (!killed) break;
  }
  RecordProperty("killed_leaving_nothing", killed_leaving_nothing);
  RecordProperty("killed_leaving_output", killed_leaving_output);
  // Kills fell both before the output had its name and after it.
  EXPECT_GT(killed_leaving_nothing, 0);
  EXPECT_GT(killed_leaving_output, 0);
}

std::vector<KillCase> kill_cases() {
  std::vector<KillCase> cases;
  for (const char* format : {"png", "jpeg", "webp", "bmp", "svg"}) {
    for (Placement placement : ALL_PLACEMENTS) {
      cases.push_back({format, placement});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, KilledConversion, ::testing::ValuesIn(kill_cases()),
                         [](const auto& info) {
                           return info.param.format + "_" + placement_name(info.param.placement);
                         });

// ---------------------------------------------------------------------------------------------
// One pending output through its life, on each kind of file system: what the folder holds
// while it is written, when a flush fails, when it is given up, and when its name was taken.

enum class Ending {
  published,           // written and published
  taken_meanwhile,     // the allocated name was taken between allocation and publishing
  file_flush_fails,    // the disk reports an error flushing the content
  folder_flush_fails,  // the content is flushed, the folder is not
  abandoned,           // dropped without publishing (a failed encoder)
};

struct LifeCase {
  std::string name;
  Placement placement;
  Ending ending;
};

void PrintTo(const LifeCase& c, std::ostream* out) { *out << c.name; }

class PendingOutputLife : public FaultsCleared, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(PendingOutputLife, FolderHoldsNothingButFinishedOutputs) {
  const LifeCase& c = GetParam();
  Sandbox sandbox;
  const std::string out = sandbox.folder("out");
  auto target = convert::allocate_output_target(out, "/src/cat.png", convert::OutputFormat::png);
  ASSERT_TRUE(target.has_value()) << target.error();
  use_placement(c.placement);

  std::string expected_name = "cat-pictaro.png";
  std::set<std::string> others;
  if (c.ending == Ending::taken_meanwhile) {
    sandbox.write("out/cat-pictaro.png", "another program's file");
    expected_name = "cat-pictaro-1.png";
    others.insert("cat-pictaro.png");
  }

  const std::string content = "the complete content";
  std::set<std::string> expected = others;  // what the folder holds in the end
  {
    auto pending = convert::PendingOutput::create(out);
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->unnamed(), writes_unnamed(c.placement));
    ASSERT_EQ(::write(pending->fd(), content.data(), content.size()), ssize_t(content.size()));

    // While it is written, no name in the folder looks like a result.
    for (const auto& name : names_in(out)) {
      if (!others.contains(name)) {
        EXPECT_TRUE(is_hidden_temporary(name)) << name;
      }
    }
    if (c.ending == Ending::file_flush_fails) faults::fail_fsync(1, EIO);
    if (c.ending == Ending::folder_flush_fails) faults::fail_fsync(2, EIO);

    if (c.ending != Ending::abandoned) {
      auto published = pending->publish(*target);
      if (c.ending == Ending::file_flush_fails || c.ending == Ending::folder_flush_fails) {
        ASSERT_FALSE(published.has_value());
        EXPECT_EQ(published.error(), "Input/output error");
      } else {
        ASSERT_TRUE(published.has_value()) << published.error();
        EXPECT_EQ(*published, out + "/" + expected_name);
        expected.insert(expected_name);
      }
    }
  }  // an abandoned one goes here
  EXPECT_EQ(names_in(out), expected);
  if (c.ending == Ending::taken_meanwhile) {
    EXPECT_EQ(sandbox.read("out/cat-pictaro.png"), "another program's file");
  }
  if (!expected.contains(expected_name)) return;

  EXPECT_EQ(sandbox.read("out/" + expected_name), content);
  // The same permissions as any file the user creates there: readable by whom the umask allows.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((out + "/" + expected_name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

std::vector<LifeCase> life_cases() {
  const std::pair<Ending, const char*> endings[] = {
      {Ending::published, "published"},
      {Ending::taken_meanwhile, "taken_meanwhile"},
      {Ending::file_flush_fails, "file_flush_fails"},
      {Ending::folder_flush_fails, "folder_flush_fails"},
      {Ending::abandoned, "abandoned"},
  };
  std::vector<LifeCase> cases;
  for (Placement placement : ALL_PLACEMENTS) {
    for (const auto& [ending, name] : endings) {
      cases.push_back({placement_name(placement) + "_" + name, placement, ending});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PendingOutputLife, ::testing::ValuesIn(life_cases()),
                         [](const auto& info) { return info.param.name; });

// A folder the output cannot be created in fails with the system's description, whichever way
// the file system lets files appear, and creates nothing.
class PendingOutputRefused : public FaultsCleared,
                             public ::testing::WithParamInterface<Placement> {};

TEST_P(PendingOutputRefused, MissingFolder) {
  Sandbox sandbox;
  use_placement(GetParam());
  auto pending = convert::PendingOutput::create(sandbox.file("gone"));
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error(), "No such file or directory");
  EXPECT_TRUE(sandbox.tree().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PendingOutputRefused, ::testing::ValuesIn(ALL_PLACEMENTS),
                         [](const auto& info) { return placement_name(info.param); });

}  // namespace
}  // namespace pictaro::hardening
