/*
 * Each test copies the built fixture library into its own temporary folder, so that every lookup
 * has one known file to find. The tests then check the path from a library name to a loaded file:
 * from a given folder, from the program's own folder, or from the given folder with the program's
 * folder as the fallback when the folder is empty. They also check lookups of single exports.
 * `ExportResolver` fills function pointer slots and records the first required export it could not
 * find. `BindLibrary` uses such a resolver to fill a whole API struct, or yields nothing.
 */
#include "platform/process/library_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process/library_binding.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

using AnswerFn = int();

// A slot's value before resolving, which the resolver must overwrite.
int Unresolved() { return -1; }

// Both slots start at `Unresolved`, so a null after binding shows the resolver overwrote the slot.
struct FixtureApi {
    AnswerFn* answer = &Unresolved;
    AnswerFn* absent = &Unresolved;
};

class LibraryLoaderTest : public testing::Test {
protected:
    // The fixture is rebuilt for every test, so the copy always goes into an empty folder as
    // `libfixture.so`.
    void SetUp() override { std::filesystem::copy_file(VANTRIC_LOADER_FIXTURE, dir_.path() + "/libfixture.so"); }
    test::TempDir dir_;
};

TEST_F(LibraryLoaderTest, LoadsFromTheGivenFolderAndFindsTheExport) {
    auto library = LoadLibraryFromFolder(dir_.path(), "fixture");
    ASSERT_TRUE(library);
    // The name "fixture" becomes `lib` + name + `.so` inside the given folder.
    EXPECT_EQ(library->path(), dir_.path() + "/libfixture.so");
    AnswerFn* answer = library->Export<AnswerFn>("vantric_fixture_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
}

TEST_F(LibraryLoaderTest, MissingExportGivesNull) {
    auto library = LoadLibraryFromFolder(dir_.path(), "fixture");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->Symbol("vantric_fixture_absent"), nullptr);
}

TEST_F(LibraryLoaderTest, MissingOrRefusedLibrariesGiveNull) {
    // A missing file, an empty name, and names with path parts are each refused with null.
    for (const char* name : {"absent", "", "../fixture", "sub/fixture"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryFromFolder(dir_.path(), name), nullptr);
    }
    EXPECT_EQ(LoadLibraryFromFolder("", "fixture"), nullptr);
}

TEST_F(LibraryLoaderTest, LoadsFromTheProgramsOwnFolder) {
    // The test binary and the fixture are built into the same folder.
    auto library = LoadLibraryFromExeFolder("loader_fixture");
    // "loader_fixture" becomes `libloader_fixture.so` next to the test binary.
    ASSERT_TRUE(library);
    EXPECT_NE(library->Symbol("vantric_fixture_answer"), nullptr);
}

TEST_F(LibraryLoaderTest, AnEmptyFolderMeansTheProgramsOwnFolder) {
    auto fromFolder = LoadLibraryFromFolderOrExeFolder(dir_.path(), "fixture");
    ASSERT_TRUE(fromFolder);
    EXPECT_EQ(fromFolder->path(), dir_.path() + "/libfixture.so");
    auto fromProgramFolder = LoadLibraryFromFolderOrExeFolder("", "loader_fixture");
    ASSERT_TRUE(fromProgramFolder);
    // `equivalent` compares the files themselves, because the two paths may be spelled
    // differently.
    EXPECT_TRUE(std::filesystem::equivalent(fromProgramFolder->path(), VANTRIC_LOADER_FIXTURE));
}

TEST_F(LibraryLoaderTest, TheResolverNamesTheFirstMissingRequiredExport) {
    auto library = LoadLibraryFromFolder(dir_.path(), "fixture");
    ASSERT_TRUE(library);
    ExportResolver resolver(*library);
    AnswerFn* answer = &Unresolved;
    AnswerFn* optional = &Unresolved;
    AnswerFn* first = &Unresolved;
    AnswerFn* second = &Unresolved;
    resolver.Resolve("vantric_fixture_answer", answer);
    resolver.Resolve("vantric_fixture_optional", optional, ExportNeed::Optional);
    // So far, only the optional export is absent. An optional miss sets its slot to null without
    // being recorded.
    EXPECT_EQ(resolver.missing(), "");
    resolver.Resolve("vantric_fixture_first", first);
    // The names from here on are expected to be absent from the fixture.
    resolver.Resolve("vantric_fixture_second", second);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(optional, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // Only the first missing required export is kept, and the second does not replace it.
    EXPECT_EQ(resolver.missing(), "vantric_fixture_first");
}

TEST_F(LibraryLoaderTest, BindsUnlessTheLibraryOrARequiredExportIsMissing) {
    struct Case {
        const char* name;
        std::string folder;
        ExportNeed absentNeed;
        bool binds;
    };
    test::TempDir empty;
    const Case cases[] = {
        {"the absent export optional", dir_.path(), ExportNeed::Optional, true},
        {"the absent export required", dir_.path(), ExportNeed::Required, false},
        {"no library", empty.path(), ExportNeed::Optional, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LibraryBinding<FixtureApi>> binding =
            BindLibrary<FixtureApi>(c.folder, "fixture", [&c](ExportResolver& r, FixtureApi& a) {
                r.Resolve("vantric_fixture_answer", a.answer);
                r.Resolve("vantric_fixture_absent", a.absent, c.absentNeed);
            });
        // An absent required export or an absent library gives no binding. An absent optional
        // export still binds, with its slot set to null.
        ASSERT_EQ(binding.has_value(), c.binds);
        if (!binding) continue;
        ASSERT_NE(binding->api.answer, nullptr);
        EXPECT_EQ(binding->api.answer(), 42);
        EXPECT_EQ(binding->api.absent, nullptr);
    }
}

}  // namespace
}  // namespace vantric::platform
