#include "common/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pictaro {
namespace {

// libm is on every machine that runs the tests, under this name, and its functions are plain C.
constexpr const char* MATHS = "libm.so.6";

// Opens `file` and binds each of `symbols`; the message of the first failure, or "" when none.
std::string load_message(const char* file, const std::vector<const char*>& symbols) {
  Result<SharedLibrary> library = SharedLibrary::open(file, "maths");
  if (!library) return library.error();
  double (*function)(double) = nullptr;
  for (const char* symbol : symbols) library->bind(function, symbol);
  Status bound = library->complete();
  return bound ? std::string() : bound.error();
}

TEST(SharedLibrary, FailureNamesTheLibraryAndWhatWasMissing) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<const char*> symbols;
    const char* mentioned;      // part of the loader's reason the message must carry
    const char* not_mentioned;  // or "" when there is nothing to leave out
  };
  const Case cases[] = {
      {"no such library",
       "libpictaro-no-such-library.so.0",
       {},
       "libpictaro-no-such-library.so.0",
       ""},
      {"no such symbol",
       MATHS,
       {"cos", "pictaro_no_such_function"},
       "pictaro_no_such_function",
       ""},
      // Later misses are consequences of the same wrong library: the first one is reported.
      {"first of two missing symbols",
       MATHS,
       {"pictaro_first_missing", "cos", "pictaro_second_missing"},
       "pictaro_first_missing",
       "pictaro_second_missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = load_message(c.file, c.symbols);
    EXPECT_EQ(message.rfind("Cannot load the maths library: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.mentioned), std::string::npos) << message;
    if (*c.not_mentioned != '\0') {
      EXPECT_EQ(message.find(c.not_mentioned), std::string::npos) << message;
    }
  }
}

TEST(SharedLibrary, BoundFunctionsAreTheLibrarysOwn) {
  Result<SharedLibrary> library = SharedLibrary::open(MATHS, "maths");
  ASSERT_TRUE(library) << library.error();
  double (*cosine)(double) = nullptr;
  double (*hypotenuse)(double, double) = nullptr;
  library->bind(cosine, "cos");
  library->bind(hypotenuse, "hypot");
  ASSERT_TRUE(library->complete()) << library->complete().error();
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(hypotenuse(3.0, 4.0), 5.0);
}

// The list the programs open their optional libraries from, and the package's Depends line is made
// from: a misspelt or unversioned file name would fail only the pictures that need that library.
TEST(SharedLibrary, EveryOpenedLibraryIsThereUnderItsVersionedName) {
  for (const OpenedLibrary& library : OPENED_LIBRARIES) {
    SCOPED_TRACE(library.file_name);
    const std::string file = library.file_name;
    EXPECT_NE(file.find(".so."), std::string::npos) << "the development package's name";
    Result<SharedLibrary> opened = SharedLibrary::open(library.file_name, library.label);
    EXPECT_TRUE(opened) << opened.error();
  }
}

}  // namespace
}  // namespace pictaro
