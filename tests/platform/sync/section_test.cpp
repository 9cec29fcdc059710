/*
 * Tests Section, memory shared by name between processes. Create makes a zeroed block of a given
 * size, and Open maps an existing one, requiring the size to match when one is given. A child
 * process checks bytes written by the parent and writes one back, showing that both map the same
 * memory. Creating under an existing name replaces the block, and a size of zero is refused.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/sync/section.h"
#include "tests/platform/sync/test_support.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

constexpr size_t kCursorSectionSize = 0x4200;

// args: section name. Checks the parent's bytes, then answers in the last byte.
VANTRIC_CHILD_ROLE(sync_section_peer) {
    auto section = Section::Open(args.at(0), kCursorSectionSize);
    if (!section) return 2;
    // The child opens with the parent's size and also checks the size it gets back.
    if (section->size() != kCursorSectionSize) return 3;
    for (size_t i = 0; i < 256; ++i)
        if (section->data()[i] != static_cast<uint8_t>(i)) return 4;
    // Writing the very last byte shows the child's mapping covers the whole size.
    section->data()[kCursorSectionSize - 1] = 0xA5;
    return 0;
}

TEST(SyncSection, TwoProcessesShareTheSameBytes) {
    test::UniqueSharedName name("cursor");
    auto section = Section::Create(*name, kCursorSectionSize);
    ASSERT_TRUE(section);
    ASSERT_EQ(section->size(), kCursorSectionSize);
    for (size_t i = 0; i < 256; ++i) section->data()[i] = static_cast<uint8_t>(i);

    test::ChildProcess child("sync_section_peer", {*name});
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(section->data()[kCursorSectionSize - 1], 0xA5);

    struct stat info {};
    ASSERT_EQ(stat(SharedObjectPath(*name)->c_str(), &info), 0);
    // The file is made readable and writable only by its owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(SyncSection, OpenTakesTheSizeFromTheFileAndChecksIt) {
    test::UniqueSharedName name("sized");
    EXPECT_FALSE(Section::Open(*name).has_value());  // absent

    auto created = Section::Create(*name, 100);
    ASSERT_TRUE(created);
    auto whole = Section::Open(*name);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 100u);
    EXPECT_TRUE(Section::Open(*name, 100).has_value());
    // A size other than the file's, here 101 against 100, makes Open fail.
    EXPECT_FALSE(Section::Open(*name, 101).has_value());
}

TEST(SyncSection, CreateReplacesAStaleSectionWithAZeroedOne) {
    test::UniqueSharedName name("replaced");
    auto stale = Section::Create(*name, 64);
    ASSERT_TRUE(stale);
    std::memset(stale->data(), 0xFF, stale->size());

    auto fresh = Section::Create(*name, 128);
    ASSERT_TRUE(fresh);
    auto opened = Section::Open(*name);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->size(), 128u);
    for (size_t i = 0; i < opened->size(); ++i) ASSERT_EQ(opened->data()[i], 0) << i;
    // Replacing the file leaves an existing mapping alone: the old holder still sees 0xFF.
    EXPECT_EQ(stale->data()[0], 0xFF);  // the old holder keeps its own memory
}

TEST(SyncSection, EmptySectionIsRefused) {
    test::UniqueSharedName name("empty");
    EXPECT_FALSE(Section::Create(*name, 0).has_value());
}

}  // namespace
}  // namespace vantric::platform
