/*
 * Tests the UTF-8 and UTF-16 conversions: round trips across planes, replacement of invalid input
 * with U+FFFD, copying into fixed-size fields that always end in a terminator and are zero-filled,
 * and conversion to and from little-endian byte vectors.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace vantric {
namespace {

TEST(Utf16, RoundTripsAcrossPlanes) {
    const std::string samples[] = {"", "Quorel Vantric", "ünïcode ファイル", "emoji \xF0\x9F\x98\x80 end"};
    for (const auto& s : samples) EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s) << s;
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // surrogate pair
}

// Each byte that cannot start or continue a valid sequence becomes its own U+FFFD, so the overlong
// two-byte NUL gives two and the encoded surrogate gives three.
TEST(Utf16, InvalidInputBecomesReplacementCharacter) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                            // stray byte
        {"\xC3", u"\uFFFD"},                      // truncated sequence
        {"\xC0\x80", u"\uFFFD\uFFFD"},            // overlong NUL
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected);
    // A lone high surrogate converts to the three UTF-8 bytes of U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf16, FixedFieldsAreCutTerminatedAndZeroFilled) {
    char16_t field[4];
    std::fill(std::begin(field), std::end(field), u'x');
    // A 4-unit field holds at most 3 characters plus the terminator, so "abcdef" is cut to "abc"
    // and the copy reports false.
    EXPECT_FALSE(CopyToField(field, u"abcdef"));
    EXPECT_EQ(FieldText(field), u"abc");
    EXPECT_EQ(field[3], u'\0');
    // A shorter copy zero-fills the whole rest of the field, not just the one unit after the text.
    EXPECT_TRUE(CopyToField(field, u"a"));
    EXPECT_EQ(field[1], u'\0');
    EXPECT_EQ(field[2], u'\0');

    // A surrogate pair that does not fit whole is left out, not cut in half.
    char16_t pairField[3];
    CopyToField(pairField, u"a\U0001F600");
    EXPECT_EQ(FieldText(pairField), u"a");

    // The narrow char overload keeps the same rule: 3 bytes hold "xy" and a terminator.
    char narrow[3];
    EXPECT_FALSE(CopyToField(narrow, std::string_view("xyz")));
    EXPECT_EQ(FieldText(narrow), "xy");

    const char16_t full[2] = {u'a', u'b'};  // no terminator: the field's end bounds the text
    EXPECT_EQ(FieldText(full), u"ab");
}

TEST(Utf16, LittleEndianBytes) {
    const std::u16string text = u"a\u00e9\U0001F600";
    const std::vector<uint8_t> bytes = Utf16LeBytes(text);
    // Each 16-bit unit is written low byte first, so the last character's surrogate pair takes
    // four bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x61, 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}));
    // Passing true appends a two-byte terminator.
    EXPECT_EQ(Utf16LeBytes(u"x", true), (std::vector<uint8_t>{0x78, 0, 0, 0}));
    EXPECT_EQ(Utf16FromLe(bytes), text);

    std::vector<uint8_t> odd = bytes;
    odd.push_back(0x41);  // half a character at the end is left out
    EXPECT_EQ(Utf16FromLe(odd), text);

    const std::vector<uint8_t> withNul = Utf16LeBytes(std::u16string(u"ab\0cd", 5));
    // Utf16FromLe keeps embedded NULs, so all 5 units come back.
    EXPECT_EQ(Utf16FromLe(withNul).size(), 5u);
    // Utf16TextUpToNul stops at the first NUL or after the given number of units, whichever comes
    // first; with a limit of 1 it returns only "a".
    EXPECT_EQ(Utf16TextUpToNul(withNul, 100), u"ab");
    EXPECT_EQ(Utf16TextUpToNul(withNul, 1), u"a");
}

}  // namespace
}  // namespace vantric
