// Names the picture connection writes, from what a phone sends.
#include <gtest/gtest.h>

#include "projector/lan/lan_protocol.h"
#include "projector/lan/picture_names.h"

namespace {

using namespace vantric::projector;

// Checks, case by case against exact expected results, the functions that turn names sent from a
// phone into names on disk, and the reader of LAN sound parameters. CacheExtension keeps a short
// extension unchanged and refuses everything else. SaveName keeps only the last path component,
// removes control and direction characters and leading dots, and returns nothing when no name is
// left. NumberedName puts the count before the last dot. ParseLanAudioParams reads three
// big-endian 32-bit words and refuses values the player cannot take.
TEST(PictureNamesTest, CacheExtensionsAreShortWords) {
    EXPECT_EQ(CacheExtension(u"png"), "png");
    EXPECT_EQ(CacheExtension(u"JPEG2000"), "JPEG2000");
    // Each refused input stands for one rule: an empty string, a parent or path name, either
    // separator, a trailing dot, ten letters, a space, and a non-ASCII letter. The message prints
    // only the length, so odd characters do not garble the output.
    for (const char16_t* refused : {u"", u"../x", u"a/b", u"..", u"x\\y", u"jpg.", u"toolongext", u"p g", u"\u00e9t"})
        EXPECT_FALSE(CacheExtension(refused)) << "refused: " << std::u16string(refused).size() << " units";
}

TEST(PictureNamesTest, SavedNamesKeepOnlyTheLastComponent) {
    struct Case {
        std::u16string name;
        std::optional<std::string> saved;
    };
    // The cases cover both kinds of separator and a name with nothing after its last separator.
    // Control and bidirectional characters are removed rather than refused. Leading dots are
    // stripped, so a saved name is never hidden. A name left empty, or made only of dots, is
    // refused.
    const Case cases[] = {
        {u"holiday.jpg", "holiday.jpg"},
        {u"../../evil.png", "evil.png"},
        {u"/etc/passwd", "passwd"},
        {u"C:\\Users\\x\\Pictures\\cat.jpg", "cat.jpg"},
        {u"photos/", std::nullopt},
        {u"..", std::nullopt},
        {u"a/.", std::nullopt},
        {u"", std::nullopt},
        {u"bad\nname.jpg", "badname.jpg"},
        // Shown as "photoexe.jpg", it is saved as what it is.
        {u"photo\u202Egpj.exe", "photogpj.exe"},
        {u"\u2066x\u2069\u200F.jpg", "x.jpg"},
        {u"\x01\x7F\u0085", std::nullopt},
        // Never hidden.
        {u".bashrc", "bashrc"},
        {u"..\x02.profile", "profile"},
        {u"...", std::nullopt},
        {u"a.b.", "a.b."},
    };
    for (const Case& c : cases) EXPECT_EQ(SaveName(c.name), c.saved);
}

TEST(PictureNamesTest, NumberedNames) {
    EXPECT_EQ(NumberedName("evil.png", 1), "evil (1).png");
    // Only the last dot splits the name, so archive.tar.gz gets its count just before .gz.
    EXPECT_EQ(NumberedName("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(NumberedName("README", 3), "README (3)");
    // A leading dot is not taken as an extension, so the count goes at the end.
    EXPECT_EQ(NumberedName(".hidden", 1), ".hidden (1)");
    EXPECT_EQ(IdText(-5), "-5");
}

TEST(LanProtocolTest, SoundParametersAreChecked) {
    auto params = [](uint32_t rate, uint32_t packet, uint32_t channels) {
        std::vector<uint8_t> b;
        for (uint32_t v : {rate, packet, channels})
            for (int shift : {24, 16, 8, 0}) b.push_back(static_cast<uint8_t>(v >> shift));
        return b;
    };
    const std::optional<LanAudioParams> good = ParseLanAudioParams(params(44100, 4096, 2));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sampleRate, 44100u);
    EXPECT_EQ(good->packetBytes, 4096u);
    EXPECT_EQ(good->channels, 2u);
    // A 65506-byte packet is still accepted for 8000 Hz mono.
    EXPECT_TRUE(ParseLanAudioParams(params(8000, 65506, 1)));
    // These are refused: no channels, no packet bytes, an all-ones packet size, rate 0, nine
    // channels, a 4098-byte packet with four channels, and a 2-byte packet with two channels.
    for (const auto& refused :
         {params(44100, 4096, 0), params(44100, 0, 2), params(44100, 0xFFFFFFFF, 2), params(44100, 4098, 4),
          params(0, 4096, 2), params(44100, 4096, 9), params(44100, 2, 2)})
        EXPECT_FALSE(ParseLanAudioParams(refused));
    // Eleven bytes, one short of the three words, are refused.
    EXPECT_FALSE(ParseLanAudioParams(std::vector<uint8_t>(11)));
}

}  // namespace
