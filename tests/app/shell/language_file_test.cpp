// Language choice and lookups in language files, including malformed files.
#include "app/shell/language_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/utf16.h"
#include "tests/support/child_process.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds file bytes as the shipped files store them: FF FE, then the text as UTF-16LE.
Bytes FileBytes(std::u16string_view text) {
    Bytes bytes = {0xFF, 0xFE};
    const Bytes body = Utf16LeBytes(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// zh_CN (2052), zh_Hant_TW (1028) and zh_Hant with no territory (31748) choose Chinese; zh_Hant_HK
// (3076) and zh_SG (4100) get their own ids but not Chinese, and the other languages here, de_DE
// included, map to 1033.
TEST(LanguageChoice, OnlyThreeChineseIdsChooseChinese) {
    const struct {
        const char* language;
        const char* script;
        const char* territory;
        uint16_t id;
        bool chinese;
    } cases[] = {
        {"zh", "", "CN", 2052, true},      {"zh", "Hant", "TW", 1028, true}, {"zh", "Hant", "", 31748, true},
        {"zh", "Hant", "HK", 3076, false}, {"zh", "", "SG", 4100, false},    {"en", "", "US", 1033, false},
        {"de", "", "DE", 1033, false},
    };
    for (const auto& c : cases) {
        const uint16_t id = app::LanguageIdFor(c.language, c.script, c.territory);
        EXPECT_EQ(id, c.id) << c.language << "_" << c.territory;
        EXPECT_EQ(app::IsChineseUi(id), c.chinese) << c.language << "_" << c.territory;
    }
    // The file name to open uses a forward slash; the name shown to the user uses a backslash.
    EXPECT_EQ(app::LanguageFileName(true), "lang/zh_cn.lg");
    EXPECT_EQ(app::LanguageFileDisplayName(false), "lang\\en_us.lg");
}

// IDS_CONNECTION must not match the tail of IDS_REMOTE_CONNECTION. The text is everything after
// the first '=', so "a=b=c" stays whole. A 255-character text is returned but a 256-character one
// gives empty, as does a last line without CR LF. A line without '=' is skipped, and an empty key
// finds nothing.
TEST(LanguageLookup, KeysMatchOnlyAtTheStartOfTheirLine) {
    app::LanguageText text;
    text.SetFileBytes(FileBytes(u"IDS_REMOTE_CONNECTION=Remote connection\r\n"
                                u"IDS_CONNECTION=Connection\r\n"
                                u"IDS_EQ=a=b=c\r\n"
                                u"IDS_EMPTY=\r\n"
                                u"IDS_255=" +
                                std::u16string(255, u'x') +
                                u"\r\n"
                                u"IDS_256=" +
                                std::u16string(256, u'y') +
                                u"\r\n"
                                u"junk line\r\n"
                                u"IDS_LAST=no line end"));
    const struct {
        std::u16string key;
        std::u16string text;
    } cases[] = {
        {u"IDS_CONNECTION", u"Connection"},
        {u"IDS_REMOTE_CONNECTION", u"Remote connection"},
        {u"IDS_EQ", u"a=b=c"},
        {u"IDS_EMPTY", u""},
        {u"IDS_255", std::u16string(255, u'x')},
        {u"IDS_256", u""},
        {u"IDS_LAST", u""},
        {u"IDS_MISSING", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(text.Lookup(c.key), c.text) << Utf16ToUtf8(c.key);
}

// Covers an empty file, a lone FF, the byte-order mark alone, the mark plus one odd byte, a whole
// file with a stray trailing byte, and a file with its mark removed; each loads and looks up
// without failing, and an absent key gives empty text.
TEST(LanguageLookup, MalformedFilesGiveEmptyTexts) {
    const Bytes cases[] = {
        {},
        {0xFF},
        {0xFF, 0xFE},
        {0xFF, 0xFE, 'I'},
        [] {
            Bytes b = FileBytes(u"IDS_A=x\r\n");
            b.push_back('Z');
            return b;
        }(),
        [] {
            Bytes b = FileBytes(u"IDS_A=x\r\n");
            b.erase(b.begin(), b.begin() + 2);
            return b;
        }(),
    };
    for (const Bytes& bytes : cases) {
        app::LanguageText text;
        text.SetFileBytes(bytes);
        text.Lookup(u"IDS_A");
        EXPECT_EQ(text.Lookup(u"IDS_B"), u"");
    }
    // The stray trailing byte does not spoil the file: IDS_A is still found, so only the unpaired
    // byte is dropped.
    app::LanguageText odd;
    odd.SetFileBytes(cases[4]);
    EXPECT_EQ(odd.Lookup(u"IDS_A"), u"x");
}

// Load returns false for a missing path and leaves lookups empty; a later Load on the same object
// from a real file succeeds.
TEST(LanguageLookup, MissingFileLoadsNothing) {
    TempDir dir;
    app::LanguageText text;
    EXPECT_FALSE(text.Load(dir.path() + "/lang/en_us.lg"));
    EXPECT_EQ(text.Lookup(u"IDS_CONNECT"), u"");
    {
        // Scoped so that the file is closed, and its bytes written, before Load reads it.
        std::ofstream file(dir.path() + "/x.lg", std::ios::binary);
        const Bytes bytes = FileBytes(u"IDS_CONNECT=Go\r\n");
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(text.Load(dir.path() + "/x.lg"));
    EXPECT_EQ(text.Lookup(u"IDS_CONNECT"), u"Go");
}

// Every line of the shipped files is found by its own key, with its own text.
TEST(LanguageFiles, EveryKeyFindsItsOwnLine) {
    // For each shipped file: it must start with FF FE, every line including the last must end in
    // CR LF and contain '=', and looking up the part before the first '=' must return the rest;
    // each file must have exactly 123 lines.
    for (const char* name : {"/en_us.lg", "/zh_cn.lg"}) {
        std::ifstream file(std::string(VANTRIC_LANG_DIR) + name, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 2u) << name;
        EXPECT_EQ(bytes[0], 0xFF) << name;
        EXPECT_EQ(bytes[1], 0xFE) << name;
        app::LanguageText text;
        text.SetFileBytes(bytes);
        // Decodes everything after the byte-order mark on its own, so the expected lines don't
        // come from LanguageText itself.
        const std::u16string all = Utf16FromLe(std::span(bytes).subspan(2));
        size_t lines = 0;
        for (size_t start = 0; start < all.size();) {
            const size_t end = all.find(u"\r\n", start);
            ASSERT_NE(end, std::u16string::npos) << name << ": last line without CR LF";
            const std::u16string line = all.substr(start, end - start);
            const size_t eq = line.find(u'=');
            ASSERT_NE(eq, std::u16string::npos) << name;
            EXPECT_EQ(text.Lookup(line.substr(0, eq)), line.substr(eq + 1)) << name << " " << Utf16ToUtf8(line);
            ++lines;
            start = end + 2;
        }
        EXPECT_EQ(lines, 123u) << name;
    }
}

}  // namespace
}  // namespace vantric::test
