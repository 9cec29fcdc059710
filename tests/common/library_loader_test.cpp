/*
 * Checks the shared-library loader against a fixture library. Before each test the built fixture
 * is copied into a fresh temporary folder as libfixture.so, so the bare name "fixture" must
 * resolve to that file. The tests then resolve and call an export, and expect null for a missing
 * export, for absent, empty or path-bearing names, and for an empty folder. A last test loads a
 * second fixture from the test program's own folder.
 */
#include "common/library_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/child_process.h"

namespace vantric {
namespace {

using AnswerFn = int();

class LibraryLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(VANTRIC_LOADER_FIXTURE, dir_.path() + "/libfixture.so");
    }
    test::TempDir dir_;
};

TEST_F(LibraryLoaderTest, LoadsFromTheGivenFolderAndFindsTheExport) {
    auto library = LoadLibraryFromFolder(dir_.path(), "fixture");
    ASSERT_TRUE(library);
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
    // A name with a parent step or a separator is refused just like a missing one, so only a plain
    // name is looked up inside the folder.
    for (const char* name : {"absent", "", "../fixture", "sub/fixture"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadLibraryFromFolder(dir_.path(), name), nullptr);
    }
    EXPECT_EQ(LoadLibraryFromFolder("", "fixture"), nullptr);
}

TEST_F(LibraryLoaderTest, LoadsFromTheProgramsOwnFolder) {
    // The test binary and the fixture are built into the same folder.
    auto library = LoadLibraryFromExeFolder("loader_fixture");
    ASSERT_TRUE(library);
    EXPECT_NE(library->Symbol("vantric_fixture_answer"), nullptr);
}

}  // namespace
}  // namespace vantric
