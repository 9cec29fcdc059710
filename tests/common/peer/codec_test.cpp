// Byte-exact builders and parsers of the data-channel messages.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/peer/emulator_messages.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "common/peer/virtual_camera_list.h"

namespace vantric {
namespace {

using Bytes = std::vector<uint8_t>;

// One row per builder: the bytes it built, the exact bytes expected, and a name for the failure
// message.
struct BuilderCase {
    const char* name;
    Bytes built;
    Bytes expected;
};

// Multi-byte integers are big-endian here: the credential's 0x01020304 is 1,2,3,4, and the
// run-program result 42 is 0,0,0,42. Hello's name is UTF-16LE after a 4-byte byte count, so u"Ab"
// is 0,0,0,4,'A',0,'b',0.
TEST(PeerCodec, BuildersWriteExactBytes) {
    const uint8_t digest[] = {0xAA, 0xBB};
    const uint8_t packet[] = {0x00, 0x01, 0x05};
    // The volume reply writes the float's bytes little-endian (0.5f gives 00 00 00 3F, -1.0f gives
    // 00 00 80 BF), while BuildSetVolume writes them big-endian (1.0f gives 3F 80 00 00). Only
    // Accepted adds a 32-bit value, 40, after its status byte.
    const BuilderCase cases[] = {
        {"hello", BuildHello(1, u"Ab"), {4, 2, 1, 0, 0, 0, 4, 'A', 0, 'b', 0}},
        {"password", BuildPassword(digest), {4, 1, 0, 0, 0, 2, 0xAA, 0xBB}},
        {"credential",
         BuildAccountCredential(0x01020304, 7, "xy"),
         {4, 3, 1, 2, 3, 4, 0, 0, 0, 7, 0, 0, 0, 2, 'x', 'y'}},
        {"accepted", BuildSignInStatus(SignInStatus::Accepted), {9, 0, 1, 0, 0, 0, 40}},
        {"awaiting", BuildSignInStatus(SignInStatus::AwaitingConfirmation), {9, 0, 0}},
        {"refused", BuildSignInStatus(SignInStatus::Refused), {9, 0, 2}},
        {"rejected", BuildSignInStatus(SignInStatus::RejectedByUser), {9, 0, 4}},
        {"wrong password", BuildSignInStatus(SignInStatus::WrongPassword), {9, 0, 5}},
        {"credential refused", BuildSignInStatus(SignInStatus::CredentialRefused), {9, 0, 6}},
        {"easy access off", BuildSignInStatus(SignInStatus::EasyAccessOff), {9, 0, 8}},
        {"methods", BuildSignInMethods(false), {9, 1, 0}},
        {"methods with credential", BuildSignInMethods(true), {9, 1, 0, 1}},
        {"screen started", BuildScreenStarted(2, 1), {1, 0, 2, 1}},
        {"screen stopped", BuildScreenReply(ScreenReply::Stopped), {1, 3}},
        {"volume", BuildVolumeReply(0.5f), {2, 6, 0x00, 0x00, 0x00, 0x3F}},
        {"volume unknown", BuildVolumeReply(-1.0f), {2, 6, 0x00, 0x00, 0x80, 0xBF}},
        {"camera added", BuildVirtualCameraAdded(0x0102030405060708ull), {3, 5, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"camera failed", BuildCameraReply(CameraReply::PcCameraFailed), {3, 2}},
        {"projector busy", BuildProjectorReply(ProjectorReply::Busy), {10, 1}},
        {"projector closed", BuildProjectorReply(ProjectorReply::Closed), {10, 3}},
        {"emulator packet", BuildEmulatorListPacket(packet), {16, 0, 0, 1, 5}},
        {"emulator list failed", BuildEmulatorListFailed(), {16, 1}},
        {"emulator launched", BuildEmulatorLaunchResult(0), {16, 2, 0}},
        {"run program", BuildRunProgramResult(42), {17, 0, 0, 0, 0, 42}},
        {"set volume", BuildSetVolume(1.0f), {2, 4, 0x3F, 0x80, 0, 0}},
        {"pc camera", BuildPcCameraStart({3, 4, 0x10, 0x20}), {3, 0, 3, 4, 0, 0, 0, 0x10, 0, 0, 0, 0x20}},
        {"remove camera", BuildRemoveVirtualCamera(9), {3, 3, 0, 0, 0, 0, 0, 0, 0, 9}},
        {"camera frame", BuildVirtualCameraFrame(1, packet), {3, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 5}},
        {"launch", BuildEmulatorLaunch(u"e", u"r"), {7, 1, 0, 0, 'e', 0, 0, 0, 0, 0, 'r', 0, 0, 0}},
    };
    for (const BuilderCase& c : cases) EXPECT_EQ(c.built, c.expected) << c.name;
}

// Builds the config a viewer sends for monitor 1 at 1920 by 1080, then checks the exact 49 bytes
// and that parsing them gives the config back field for field.
TEST(PeerCodec, StreamConfigAsTheViewerSendsIt) {
    StreamConfig config;
    config.monitorIndex = 1;
    config.standardCursorIds = 1;
    config.cursorMoveUpdates = 0;
    config.requestedWidth = 1920;
    config.requestedHeight = 1080;
    const auto bytes = BuildStreamConfig(config);
    // Byte 38 is standardCursorIds (1) and byte 39 is cursorMoveUpdates (0). Bytes 40 to 47 hold
    // the width 1920 (0x0780) and the height 1080 (0x0438) as big-endian 32-bit values, and byte
    // 48 holds the codec.
    const Bytes expected = {1, 0,    20, 0, 0, 0, 0, 0,    0,    0,    0,    0, 0,    0,    0, 0,    0,
                            1, 0,    60, 0, 0, 0, 2, 0x58, 0,    0,    0x10, 0, 0,    0,    2, 0x58, 0,
                            0, 0x10, 0,  1, 1, 0, 0, 0,    0x07, 0x80, 0,    0, 0x04, 0x38, 0};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(ParseStreamConfig(bytes), config);
}

TEST(PeerCodec, StreamConfigOptionalFieldsByLength) {
    StreamConfig full;
    full.standardCursorIds = 1;
    full.cursorMoveUpdates = 0;
    full.requestedWidth = 1280;
    full.requestedHeight = 720;
    full.encoderCodec = 1;
    full.encoderParam = 101;  // out of range counts as 0
    const auto bytes = BuildStreamConfig(full);
    struct Case {
        size_t length;
        uint8_t cursorIds, moveUpdates;
        uint32_t width, height;
        uint8_t codec;
    };
    // Each length cuts the same bytes. At 38 the cursor fields read as their absent values 0 and
    // 1; 39 adds the cursor ids and 40 the move flag. Width and height appear only once all eight
    // of their bytes fit at 48, so 47 still gives 0 by 0, and 49 adds the codec; 37 bytes fail
    // outright.
    const Case cases[] = {{38, 0, 1, 0, 0, 0}, {39, 1, 1, 0, 0, 0},      {40, 1, 0, 0, 0, 0},
                          {47, 1, 0, 0, 0, 0}, {48, 1, 0, 1280, 720, 0}, {49, 1, 0, 1280, 720, 1}};
    for (const Case& c : cases) {
        const auto parsed = ParseStreamConfig(std::span(bytes.data(), c.length));
        ASSERT_TRUE(parsed) << c.length;
        EXPECT_EQ(parsed->standardCursorIds, c.cursorIds) << c.length;
        EXPECT_EQ(parsed->cursorMoveUpdates, c.moveUpdates) << c.length;
        EXPECT_EQ(parsed->requestedWidth, c.width) << c.length;
        EXPECT_EQ(parsed->requestedHeight, c.height) << c.length;
        EXPECT_EQ(parsed->encoderCodec, c.codec) << c.length;
        EXPECT_EQ(parsed->encoderParam, 0) << c.length;
    }
    EXPECT_FALSE(ParseStreamConfig(std::span(bytes.data(), 37)));
}

TEST(PeerCodec, ParsersRefuseShortMessages) {
    const Bytes hello = BuildHello(0, u"name");
    const uint8_t digest[32] = {};
    const Bytes password = BuildPassword(digest);
    const Bytes credential = BuildAccountCredential(1, 2, "code");
    const Bytes volume = BuildSetVolume(0.25f);
    const Bytes camera = BuildPcCameraStart({1, 2, 3, 4});
    const Bytes handle = BuildRemoveVirtualCamera(5);
    const Bytes launch = BuildEmulatorLaunch(u"exe", u"rom");
    // Every proper prefix is refused; the whole message is read.
    for (size_t n = 0; n < hello.size(); ++n) EXPECT_FALSE(ParseHello(std::span(hello.data(), n))) << n;
    // Only the 6-byte header is cut here, because a digest shorter than its stated length parses
    // as an incomplete password rather than failing.
    for (size_t n = 0; n < 6; ++n) EXPECT_FALSE(ParsePassword(std::span(password.data(), n))) << n;
    for (size_t n = 0; n < credential.size(); ++n)
        EXPECT_FALSE(ParseAccountCredential(std::span(credential.data(), n))) << n;
    for (size_t n = 0; n < volume.size(); ++n) EXPECT_FALSE(ParseSetVolume(std::span(volume.data(), n))) << n;
    for (size_t n = 0; n < camera.size(); ++n) EXPECT_FALSE(ParsePcCameraStart(std::span(camera.data(), n))) << n;
    for (size_t n = 0; n < handle.size(); ++n) EXPECT_FALSE(ParseVirtualCameraHandle(std::span(handle.data(), n))) << n;
    for (size_t n = 0; n < launch.size(); ++n) EXPECT_FALSE(ParseEmulatorLaunch(std::span(launch.data(), n))) << n;

    EXPECT_EQ(ParseHello(hello)->name, u"name");
    EXPECT_TRUE(ParsePassword(password)->complete);
    EXPECT_EQ(ParseAccountCredential(credential)->code, "code");
    EXPECT_EQ(*ParseSetVolume(volume), 0.25f);
    EXPECT_EQ(*ParsePcCameraStart(camera), (PcCameraStart{1, 2, 3, 4}));
    EXPECT_EQ(*ParseVirtualCameraHandle(handle), 5u);
    EXPECT_EQ(ParseEmulatorLaunch(launch)->romName, u"rom");
}

TEST(PeerCodec, SessionEdgeCases) {
    // A name of 511 bytes or more changes nothing; 510 is taken.
    EXPECT_FALSE(ParseHello(BuildHello(0, std::u16string(256, u'x'))));
    EXPECT_TRUE(ParseHello(BuildHello(0, std::u16string(255, u'x'))));
    // A digest length beyond the message is an incomplete (wrong) password, not a drop.
    Bytes password = {4, 1, 0, 0, 0, 33};
    password.resize(6 + 32);
    EXPECT_FALSE(ParsePassword(password)->complete);
    // A code of 16 bytes or more is reported without its bytes.
    const auto longCode = ParseAccountCredential(BuildAccountCredential(1, 2, std::string(16, 'c')));
    ASSERT_TRUE(longCode);
    EXPECT_EQ(longCode->codeLength, 16u);
    EXPECT_TRUE(longCode->code.empty());
    // Viewer side of the status answers.
    const auto accepted = ParseSessionStatus(BuildSignInStatus(SignInStatus::Accepted));
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, SignInStatus::Accepted);
    // The version 40 comes from the four bytes after Accepted's status byte.
    EXPECT_EQ(accepted->protocolVersion, 40u);
    const auto methods = ParseSessionStatus(BuildSignInMethods(true));
    ASSERT_TRUE(methods && methods->isMethods);
    // The credential-aware methods message is one byte longer and lists two methods.
    EXPECT_EQ(methods->methods.size(), 2u);
    // Refused: Accepted with only two version bytes, a lone type byte, and a message whose first
    // byte is not 9.
    EXPECT_FALSE(ParseSessionStatus(Bytes{9, 0, 1, 0, 0}));
    EXPECT_FALSE(ParseSessionStatus(Bytes{9}));
    EXPECT_FALSE(ParseSessionStatus(Bytes{1, 0, 1}));
}

TEST(PeerCodec, LaunchNeedsBothTerminators) {
    Bytes launch = BuildEmulatorLaunch(u"exe", u"rom");
    launch.resize(launch.size() - 2);  // the ROM name loses its NUL
    EXPECT_FALSE(ParseEmulatorLaunch(launch));
    // Here the exe name ends properly, but the message stops before any ROM name.
    const Bytes noSecond = {7, 1, 0, 0, 'e', 0, 0, 0};
    EXPECT_FALSE(ParseEmulatorLaunch(noSecond));
}

TEST(PeerCodec, EmulatorListRoundTripAndLimits) {
    const std::vector<EmulatorListEntry> list = {{u"C:/e.exe", u"Emu", {u"a.rom", u"b.rom"}}, {u"x", u"y", {}}};
    const Bytes bytes = BuildEmulatorList(list);
    // The list opens with its entry count, 2, as a big-endian 32-bit value.
    const Bytes head = {0, 0, 0, 2, 1, 0, 0, 0, 16};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    EXPECT_EQ(ParseEmulatorList(bytes), list);
    // An empty list round-trips to an empty vector rather than a failure.
    EXPECT_EQ(ParseEmulatorList(BuildEmulatorList({})), std::vector<EmulatorListEntry>{});
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(ParseEmulatorList(std::span(bytes.data(), n))) << n;
    // Texts are cut to their field limits.
    const std::vector<EmulatorListEntry> longOne = {{std::u16string(300, u'p'), u"n", {std::u16string(300, u'r')}}};
    const auto parsed = ParseEmulatorList(BuildEmulatorList(longOne));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)[0].exePath.size(), kMaxEmulatorPathChars);
    EXPECT_EQ((*parsed)[0].roms[0].size(), kMaxRomNameChars);
}

TEST(PeerCodec, VirtualCameraTexts) {
    // An empty list is written as "[]" and a newline; keys come out in alphabetical order, and the
    // largest 64-bit handle is written in full digits.
    EXPECT_EQ(BuildVirtualCameraList({}), "[]\n");
    const std::vector<VirtualCameraInfo> one = {{18446744073709551615ull, "Cam", 1280, 720}};
    EXPECT_EQ(BuildVirtualCameraList(one),
              "[{\"handle\":18446744073709551615,\"height\":720,\"name\":\"Cam\",\"width\":1280}]\n");
    EXPECT_EQ(ParseVirtualCameraList(BuildVirtualCameraList(one)), one);
    std::vector<VirtualCameraInfo> many(40, VirtualCameraInfo{1, "c", 1, 1});
    // Forty cameras that are built and then parsed back come out as kMaxListedVirtualCameras
    // entries.
    EXPECT_EQ(ParseVirtualCameraList(BuildVirtualCameraList(many))->size(), kMaxListedVirtualCameras);
    const auto request = ParseVirtualCameraRequest(R"({"name":"Phone","width":640,"height":480,"fps":30})");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->name, "Phone");
    EXPECT_EQ(request->width, 640u);
    // A request without height and fps is refused, as is text that is not JSON.
    EXPECT_FALSE(ParseVirtualCameraRequest(R"({"name":"Phone","width":640})"));
    EXPECT_FALSE(ParseVirtualCameraRequest("not json"));
}

TEST(PeerCodec, ViewerParsersOfReplies) {
    EXPECT_EQ(*ParseVolumeReply(BuildVolumeReply(0.75f)), 0.75f);
    EXPECT_EQ(*ParseVirtualCameraAdded(BuildVirtualCameraAdded(77)), 77u);
    EXPECT_EQ(*ParseRunProgramResult(BuildRunProgramResult(33)), 33u);
    EXPECT_FALSE(ParseVolumeReply(Bytes{2, 6, 0, 0, 0}));
    EXPECT_FALSE(ParseVirtualCameraAdded(Bytes{3, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(ParseRunProgramResult(Bytes{17, 0, 0, 0, 0}));
    // Refused: a run-program result one byte short, and one with subtype 1 instead of 0.
    EXPECT_FALSE(ParseRunProgramResult(Bytes{17, 1, 0, 0, 0, 0}));
}

TEST(PeerGate, CategoryByAccess) {
    // Rows: categories 0-9; columns: access 0 full, 1 view only, 2 camera only, 3 refused, undecided.
    const bool table[10][5] = {
        {true, false, false, false, false},   // 0 input
        {true, true, false, false, false},    // 1 screen
        {true, true, false, false, false},    // 2 sound
        {true, false, true, false, false},    // 3 camera
        {true, true, true, true, true},       // 4 session
        {true, false, false, false, false},   // 5 projector
        {true, false, false, false, false},   // 6 files
        {true, false, false, false, false},   // 7 emulators
        {true, false, false, false, false},   // 8 program start
        {false, false, false, false, false},  // 9 unknown
    };
    for (uint8_t category = 0; category < 10; ++category) {
        // Reading the table: full access allows every known category from 0 to 8. View only allows
        // screen, sound and session, and camera only allows camera and session. Refused and
        // undecided leave just session, and category 9 is never allowed.
        for (uint8_t access = 0; access < 4; ++access)
            EXPECT_EQ(PeerCategoryAllowed(category, true, access), table[category][access])
                << int(category) << " access " << int(access);
        // Undecided is tried with access 0, which on its own would allow every known category;
        // here only session passes.
        EXPECT_EQ(PeerCategoryAllowed(category, false, 0), table[category][4]) << int(category) << " undecided";
    }
    // Category 255 is outside the table and is refused even with full access.
    EXPECT_FALSE(PeerCategoryAllowed(255, true, 0));
}

}  // namespace
}  // namespace vantric
