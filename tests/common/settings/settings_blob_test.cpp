/*
 * Checks the settings blob: a 604-byte copy of the core, a 32-bit entry count at offset 604,
 * 520-byte allow-list entries from offset 608, then a 260-byte API URL tail. Serialize trims a
 * kSettingsBlobBufferSize buffer to the length SerializeSettings returns, U32At reads the count in
 * place, and SameBlobFields compares only what the blob carries. The tests cover layout, the round
 * trip, refusal of malformed blobs, the URL tail, forced terminators and the entry limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/settings/settings_blob.h"
#include "tests/common/settings/settings_test_support.h"

namespace vantric {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Serialize(const SettingsRecord& r) {
    Bytes buffer(kSettingsBlobBufferSize);
    // SerializeSettings returns 0 when it refuses, which leaves an empty vector.
    buffer.resize(SerializeSettings(r, buffer));
    return buffer;
}

uint32_t U32At(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The parts of the record that the blob carries (not the user folders).
bool SameBlobFields(const SettingsRecord& a, const SettingsRecord& b) {
    return std::memcmp(&a.core, &b.core, sizeof a.core) == 0 && test::SameAllowList(a.allowList, b.allowList) &&
           std::memcmp(a.szApiBaseUrl, b.szApiBaseUrl, sizeof a.szApiBaseUrl) == 0;
}

TEST(SettingsBlobTest, LengthAndLayoutFollowTheEntryCount) {
    SettingsRecord r;
    InitSettingsRecord(r);
    CopyToField(r.szApiBaseUrl, "https://api.example");
    Bytes empty = Serialize(r);
    // With no entries the blob is 604 + 4 + 260 = 868 bytes, and the URL starts right after the
    // count, at 608.
    EXPECT_EQ(empty.size(), 868u);
    EXPECT_EQ(U32At(empty, 604), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(empty.data() + 608), "https://api.example");

    r = test::FilledRecord(1);
    CopyToField(r.szApiBaseUrl, "https://api.example");
    Bytes two = Serialize(r);
    // Two entries add 2 × 520 bytes, giving 868 + 1040 = 1908, and the URL moves to 608 + 1040.
    ASSERT_EQ(two.size(), 1908u);
    EXPECT_EQ(std::memcmp(two.data(), &r.core, 604), 0);
    EXPECT_EQ(U32At(two, 604), 2u);
    EXPECT_EQ(std::memcmp(two.data() + 608 + 520, &r.allowList[1], 520), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(two.data() + 608 + 1040), "https://api.example");
}

TEST(SettingsBlobTest, RoundTripReplacesCoreListAndUrl) {
    SettingsRecord source = test::FilledRecord(0);
    CopyToField(source.core.szRegion, "cn");
    CopyToField(source.szApiBaseUrl, "https://api-cn.example");
    Bytes blob = Serialize(source);

    SettingsRecord target = test::FilledRecord(1);
    ASSERT_EQ(DeserializeSettings(target, blob.data(), blob.size()), 0);
    EXPECT_TRUE(SameBlobFields(target, source));
    // User folders are not in the blob, so the target keeps those of FilledRecord(1).
    EXPECT_EQ(FieldText(target.folders.szPicSavePath), u"/home/u1/folder0");
}

TEST(SettingsBlobTest, MalformedBlobsAreRefusedAndTheRecordKept) {
    const Bytes good = Serialize(test::FilledRecord(1));  // two entries
    auto withCount = [&](uint32_t n, size_t length) {
        Bytes b = good;
        b.resize(length);
        std::memcpy(b.data() + 604, &n, sizeof n);
        return b;
    };
    struct Case {
        const char* what;
        Bytes blob;
    } cases[] = {
        {"empty", {}},
        {"shorter than the count", Bytes(good.begin(), good.begin() + 607)},
        {"entries run past the end", Bytes(good.begin(), good.begin() + 608 + 1039)},
        {"count past the end", withCount(3, good.size())},
        {"196 entries", withCount(196, 868 + 520 * 196)},
        {"huge count", withCount(0xFFFFFFFF, good.size())},
    };
    // Each case breaks either the length or the limit. 607 bytes lack part of the count, 1647 is
    // one byte short of two entries, and a count of 3 needs 2168 bytes where only 1908 are
    // present. 196 entries exceed the 195 allowed even at the exact length. In every case the
    // record, URL included, must stay as it was.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRecord record = test::FilledRecord(0);
        CopyToField(record.szApiBaseUrl, "https://kept");
        const SettingsRecord before = record;
        EXPECT_EQ(DeserializeSettings(record, c.blob.data(), c.blob.size()), -1);
        EXPECT_TRUE(SameBlobFields(record, before));
    }
}

TEST(SettingsBlobTest, TailDecidesWhetherTheUrlIsReplaced) {
    SettingsRecord source = test::FilledRecord(1);
    const Bytes zeros = Serialize(source);  // URL all zeros
    const size_t tailAt = 608 + 2 * 520;
    Bytes shortTail(zeros.begin(), zeros.begin() + tailAt);
    for (char c : std::string_view("https://x")) shortTail.push_back(static_cast<uint8_t>(c));
    Bytes longTail(zeros.begin(), zeros.begin() + tailAt);
    longTail.insert(longTail.end(), 300, 'u');

    struct Case {
        const char* what;
        Bytes blob;
        std::string url;
    } cases[] = {
        {"zero tail keeps", zeros, "https://old"},
        {"no tail keeps", Bytes(zeros.begin(), zeros.begin() + tailAt), "https://old"},
        {"short tail without NUL", shortTail, "https://x"},
        {"long tail is cut", longTail, std::string(259, 'u')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsRecord record;
        InitSettingsRecord(record);
        CopyToField(record.szApiBaseUrl, "https://old");
        ASSERT_EQ(DeserializeSettings(record, c.blob.data(), c.blob.size()), 0);
        EXPECT_EQ(FieldText(record.szApiBaseUrl), c.url);
        EXPECT_EQ(record.szApiBaseUrl[259], '\0');
        EXPECT_TRUE(test::SameAllowList(record.allowList, source.allowList));
    }
}

TEST(SettingsBlobTest, TextsFromTheBlobAreTerminated) {
    SettingsRecord source = test::FilledRecord(0);
    std::fill(std::begin(source.core.szHostName), std::end(source.core.szHostName), u'h');
    std::fill(std::begin(source.core.szPsw), std::end(source.core.szPsw), 'p');
    std::fill(std::begin(source.allowList[0].name), std::end(source.allowList[0].name), u'n');
    Bytes blob = Serialize(source);

    SettingsRecord record;
    InitSettingsRecord(record);
    ASSERT_EQ(DeserializeSettings(record, blob.data(), blob.size()), 0);
    // The texts come back at 259, 16 and 255 characters, so the deserializer ends each one with
    // its own NUL inside the field.
    EXPECT_EQ(FieldText(record.core.szHostName), std::u16string(259, u'h'));
    EXPECT_EQ(FieldText(record.core.szPsw), std::string(16, 'p'));
    EXPECT_EQ(FieldText(record.allowList[0].name), std::u16string(255, u'n'));
}

TEST(SettingsBlobTest, MoreEntriesThanOneMessageHoldsAreRefused) {
    SettingsRecord r;
    InitSettingsRecord(r);
    for (size_t i = 0; i < kMaxAllowListEntries; ++i)
        ASSERT_TRUE(AppendAllowListEntry(r.allowList, test::Client(i, "p")));
    EXPECT_FALSE(AppendAllowListEntry(r.allowList, test::Client(999, "one too many")));
    EXPECT_EQ(r.allowList.size(), 195u);

    Bytes full = Serialize(r);
    // The largest accepted blob, 868 + 520 × 195 = 102268 bytes, loads back whole.
    EXPECT_EQ(full.size(), 868u + 520u * 195u);
    SettingsRecord back;
    InitSettingsRecord(back);
    ASSERT_EQ(DeserializeSettings(back, full.data(), full.size()), 0);
    EXPECT_EQ(back.allowList.size(), 195u);

    // push_back skips the limit check, so SerializeSettings itself must refuse 196 entries.
    r.allowList.push_back(test::Client(999, "pushed past the check"));
    Bytes buffer(kSettingsBlobBufferSize);
    EXPECT_EQ(SerializeSettings(r, buffer), 0u);

    r.allowList.resize(2);
    // Two entries need 1908 bytes, so a 1907-byte buffer is refused.
    Bytes small(1907);
    EXPECT_EQ(SerializeSettings(r, small), 0u);
}

}  // namespace
}  // namespace vantric
