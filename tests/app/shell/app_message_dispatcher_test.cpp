// The AppMsg table fed as raw frames: what each type does, what it answers, and that no
// payload is read beyond its bytes.
#include "app/shell/app_message_dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/service_link.h"
#include "app/shell/ui_app_sender.h"
#include "app/shell/virtual_cameras.h"
#include "base/byte_io.h"
#include "base/json_util.h"
#include "base/null_object.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/app_msg.h"
#include "tests/support/app/fake_ui_peer.h"
#include "tests/support/app/recording_parts.h"
#include "tests/support/pipe/fake_programs.h"

namespace vantric::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The frame is a little-endian u16 type, a little-endian u32 length and the payload. lengthField
// lets a test claim a length that differs from the bytes appended, such as 400 over a 4-byte
// payload.
Bytes Frame(AppMsg type, const Bytes& payload, std::optional<uint32_t> lengthField = std::nullopt) {
    Bytes frame;
    ByteWriter w(frame);
    w.U16Le(static_cast<uint16_t>(type));
    w.U32Le(lengthField.value_or(static_cast<uint32_t>(payload.size())));
    w.Bytes(payload);
    return frame;
}

// Raw bytes of the text with no terminator, as the JSON requests to the dispatcher are sent.
Bytes Text(std::string_view t) { return Bytes(t.begin(), t.end()); }

// terminator chooses whether the UTF-16LE text ends with a NUL unit. Several cases drop it to
// check texts cut at the payload's end.
Bytes Utf16(std::u16string_view text, bool terminator = true) { return Utf16LeBytes(text, terminator); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Little-endian encodings used to build expected replies and camera handles.
Bytes U32(uint32_t v) {
    Bytes b;
    ByteWriter(b).U32Le(v);
    return b;
}

Bytes U64(uint64_t v) {
    Bytes b;
    ByteWriter(b).U64Le(v);
    return b;
}

// ShellExecute payload: each text after two unread bytes.
Bytes ShellPayload(std::u16string_view verb, std::u16string_view file, std::u16string_view params,
                   bool paramsNul = true) {
    // Each Bytes(2) adds two zero bytes. paramsNul=false leaves the last text without its NUL, and
    // the dispatcher then answers 0xFFFFFFFF.
    return Concat({Bytes(2), Utf16(verb), Bytes(2), Utf16(file), Bytes(2), Utf16(params, paramsNul)});
}

// One dispatcher over recording desktop, events, viewer and camera parts. The service link and the
// UI sender share one real pipe endpoint.
class DispatcherTest : public ::testing::Test {
protected:
    // Every test in this fixture runs with the program's pipe message size limit.
    DispatcherTest() { SetMaxPipeMessageSize(kProgramMaxPipeMessageSize); }

    // Returns the dispatcher's reply bytes, which are empty for types that do not answer.
    Bytes Send(const Bytes& frame) { return dispatcher.Handle(frame); }

    RecordingEvents events;
    RecordingDesktop desktop;
    RecordingViewer viewer;
    RecordingCameras cameraBackend;
    app::VirtualCameras cameras{cameraBackend};
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink service{pipe};
    app::UiAppSender ui{pipe};
    // The parts are passed in the order events, desktop, viewer, cameras, service, ui, the same
    // order the per-case dispatchers below use.
    app::AppMessageDispatcher dispatcher{{events, desktop, viewer, cameras, service, ui}};
};

// Expected lines from the events and desktop recorders, plus the exact reply bytes. An empty list
// means nothing was recorded or sent back.
struct FramingCase {
    const char* name;
    Bytes frame;
    Lines events;
    Lines desktop;
    Bytes reply;
};

TEST_F(DispatcherTest, EachTypeActsOnlyWithinItsPayload) {
    ClientRecord client{};
    client.clientId = 77;
    CopyToField(client.name, u"Phone");
    // The record's raw memory bytes: the 8-byte id first, then the UTF-16 name, as the 14-byte
    // confirmation case relies on.
    Bytes record(reinterpret_cast<const uint8_t*>(&client), reinterpret_cast<const uint8_t*>(&client) + sizeof client);
    // 300 UTF-16 units with no NUL, so the client-name case shows the name cut at 255 characters.
    const Bytes longName = Utf16(std::u16string(300, u'x'), false);
    // Worked rows: a lone 0xFF byte does nothing, while a bare two-byte type 0 still reports
    // "gone". A length field of 400 over 4 received bytes reads only "ab". The 14-byte
    // confirmation is 8 id bytes plus 6 bytes, giving "Pho" with the rest zero. The party-left id
    // is 77 + 2^56 = 72057594037928013. Session actions 9, 10 and 13 act and 4 does not.
    // ShellExecute answers 42 on success and 0xFFFFFFFF when a text is cut or lacks its NUL, and
    // the verb "launch" looks up the category named in the file field.
    const FramingCase cases[] = {
        {"probe byte", {0xFF}, {}, {}, {}},
        {"bare type 0 still reports the party gone", {0, 0}, {"gone"}, {}, {}},
        {"bare type 14 has no state", {14, 0}, {}, {}, {}},
        {"relay state", Frame(AppMsg::RelayState, {2}), {"relay 2"}, {}, {}},
        {"type 11 does nothing", {11, 0, 0, 0, 0, 0}, {}, {}, {}},
        {"type 22 does nothing", {22, 0, 1, 0, 0, 0, 9}, {}, {}, {}},
        {"radio and address texts do nothing", Frame(AppMsg::AddressList, Utf16(u"1.2.3.4")), {}, {}, {}},
        {"client name", Frame(AppMsg::ClientConnected, Utf16(u"Pixel")), {"connected Pixel"}, {}, {}},
        {"client name without NUL is cut at 255",
         Frame(AppMsg::ClientConnected, longName),
         {"connected " + std::string(255, 'x')},
         {},
         {}},
        {"length field beyond the bytes received",
         Frame(AppMsg::ClientConnected, Utf16(u"ab", false), 400),
         {"connected ab"},
         {},
         {}},
        {"open file", Frame(AppMsg::OpenFile, Utf16(u"/home/u/a b.txt")), {}, {"open /home/u/a b.txt in /home/u/"}, {}},
        {"open file of 521 bytes", Frame(AppMsg::OpenFile, Bytes(521, 'a')), {}, {}, {}},
        {"open file without NUL", Frame(AppMsg::OpenFile, Utf16(u"/tmp/x", false)), {}, {"open /tmp/x in /tmp/"}, {}},
        {"launch program with arguments",
         Frame(AppMsg::LaunchProgram, Concat({Utf16(u"/usr/bin/emu"), Utf16(u"-f \"/roms/a b.nes\"", false)})),
         {},
         {"launch /usr/bin/emu [-f] [/roms/a b.nes] in /usr/bin"},
         {}},
        {"launch program without its NUL", Frame(AppMsg::LaunchProgram, Utf16(u"/usr/bin/emu", false)), {}, {}, {}},
        {"show in file manager",
         Frame(AppMsg::ShowInExplorer, Utf16(u"/home/u/Pictures")),
         {},
         {"show /home/u/Pictures"},
         {}},
        {"monitors off", Frame(AppMsg::SessionAction, {9, 0, 0, 0}), {}, {"monitors off"}, {}},
        {"lock", Frame(AppMsg::SessionAction, {10, 0, 0, 0}), {}, {"lock"}, {}},
        {"log off", Frame(AppMsg::SessionAction, {13, 0, 0, 0}), {}, {"log off"}, {}},
        {"session action without its byte", Frame(AppMsg::SessionAction, {}), {}, {}, {}},
        {"other session action", Frame(AppMsg::SessionAction, {4, 0, 0, 0}), {}, {}, {}},
        {"account record", Frame(AppMsg::AccountInfo, Bytes(2528, 1)), {"account 2528"}, {}, {}},
        {"connection record cut by the bytes received",
         Frame(AppMsg::ConnectionInfo, Bytes(10, 1), 2904),
         {"connection 10"},
         {},
         {}},
        {"confirm a connection", Frame(AppMsg::ConfirmConnection, record), {"confirm 77 Phone"}, {}, {}},
        {"short confirmation completed with zeros",
         Frame(AppMsg::ConfirmConnection, Bytes(record.begin(), record.begin() + 14)),
         {"confirm 77 Pho"},
         {},
         {}},
        {"party left", Frame(AppMsg::PartyLeft, {77, 0, 0, 0, 0, 0, 0, 1}), {"left 72057594037928013"}, {}, {}},
        {"party left without its whole id", Frame(AppMsg::PartyLeft, {77, 0, 0}), {}, {}, {}},
        {"shell execute",
         Frame(AppMsg::ShellExecute, ShellPayload(u"open", u"/opt/x/run", u"-v")),
         {},
         {"execute open /opt/x/run [-v] in /opt/x"},
         U32(42)},
        {"shell execute without the parameters' NUL",
         Frame(AppMsg::ShellExecute, ShellPayload(u"open", u"/a", u"-v", false)),
         {},
         {},
         U32(0xFFFFFFFF)},
        {"shell execute cut before the file",
         Frame(AppMsg::ShellExecute, Concat({Bytes(2), Utf16(u"open")})),
         {},
         {},
         U32(0xFFFFFFFF)},
        {"phone shell code by category",
         Frame(AppMsg::ShellExecute, ShellPayload(u"launch", u"Calculator", u"")),
         {},
         {"category Calculator"},
         U32(42)},
        {"autostart on", Frame(AppMsg::SetAutoStart, {1}), {"autostart on"}, {}, {}},
        {"autostart off", Frame(AppMsg::SetAutoStart, {0}), {"autostart off"}, {}, {}},
        {"autostart without its byte", Frame(AppMsg::SetAutoStart, {}), {}, {}, {}},
    };
    // Fresh event and desktop recorders per case keep lines from one frame out of the next. The
    // viewer, cameras, service and ui stay shared.
    for (const FramingCase& c : cases) {
        RecordingEvents freshEvents;
        RecordingDesktop freshDesktop;
        // A new dispatcher per case, so each row starts with no state left by an earlier frame.
        app::AppMessageDispatcher d({freshEvents, freshDesktop, viewer, cameras, service, ui});
        EXPECT_EQ(d.Handle(c.frame), c.reply) << c.name;
        EXPECT_EQ(freshEvents.Lines(), c.events) << c.name;
        EXPECT_EQ(freshDesktop.Lines(), c.desktop) << c.name;
    }
}

TEST_F(DispatcherTest, SessionActionNeverRepeatsAnEarlierMessage) {
    Bytes buffer = Frame(AppMsg::SessionAction, {13, 0, 0, 0});
    // Log off sends no reply.
    EXPECT_TRUE(Send(buffer).empty());
    // The same buffer read again as a bare 6-byte frame: byte 6 is still 13 but not received.
    EXPECT_TRUE(dispatcher.Handle(std::span<const uint8_t>(buffer.data(), 6)).empty());
    // Only one "log off" line: the second call went by the 6 bytes it was given, not by the length
    // field's 4.
    EXPECT_EQ(desktop.Lines(), Lines({"log off"}));
}

// target is the JSON text sent as the ConnectToHost payload, and reply is the expected u32 answer.
struct ConnectCase {
    const char* name;
    std::string target;
    uint32_t reply;
};

// Replies seen here: 0 when a session starts, 1 for malformed or wrongly typed input, 2 when the
// same host is asked again, and 3 for a host id while the service is unreachable.
TEST_F(DispatcherTest, ConnectToHostRepliesWhatHappened) {
    // The hwID is 32 characters. The row with 31 characters and the row where addrLong is a string
    // are both refused with 1.
    const std::string lan =
        R"({"hwID":"0123456789ABCDEF0123456789ABCDEF","addrLong":16777343,"verCode":3,"name":"Desk"})";
    // The cloud record carries nine members. The row holding only id and syncServer is refused
    // with 1.
    const std::string cloud =
        R"({"id":"h9","emailVerifiedAt":"","alias":"a","description":"","os":"Linux","osVer":"12","clientVer":"1","syncedAt":"","syncServer":"s.example"})";
    // All rows run in order on the fixture's one dispatcher, so each "again" row depends on the
    // row just before it.
    const ConnectCase cases[] = {
        {"not JSON", "{", 1},
        {"not an object", "[1]", 1},
        {"LAN host", lan, 0},
        {"same LAN host again", lan, 2},
        {"LAN host id of 31 characters",
         R"({"hwID":"0123456789ABCDEF0123456789ABCDE","addrLong":1,"verCode":3,"name":"D"})", 1},
        {"LAN address of the wrong kind",
         R"({"hwID":"0123456789ABCDEF0123456789ABCDEF","addrLong":"1","verCode":3,"name":"D"})", 1},
        {"cloud host", cloud, 0},
        {"cloud host again", cloud, 2},
        {"cloud host missing a member", R"({"id":"h2","syncServer":"s"})", 1},
        {"host id while the service is down", R"({"hostID":"ABCD"})", 3},
        {"host id of the wrong kind", R"({"hostID":5})", 1},
    };
    for (const ConnectCase& c : cases)
        EXPECT_EQ(Send(Frame(AppMsg::ConnectToHost, Text(c.target))), U32(c.reply)) << c.name;
}

// The fake service answers each LookupHost in turn. The reply follows its answer: 3 for the 0xFF
// failure, 4 for an empty list, 1 for an object without syncServer or for a list, 0 with a sync
// server.
TEST_F(DispatcherTest, ConnectByHostIdFollowsTheServiceAnswer) {
    FakeService fake;
    const struct {
        const char* name;
        Bytes answer;
        uint32_t reply;
    } cases[] = {
        {"failure answer", {0xFF}, 3},
        {"empty list", Text("[]"), 4},
        {"object without sync server", Text("{}"), 1},
        {"list of hosts", Text(R"([{"id":"x"}])"), 1},
        {"host with its sync server", Text(R"({"syncServer":"sync.example"})"), 0},
    };
    for (const auto& c : cases) {
        // The answer is set before each send, so each lookup receives this case's bytes.
        fake.Answer(ServiceOp::LookupHost, c.answer);
        EXPECT_EQ(Send(Frame(AppMsg::ConnectToHost, Text(R"({"hostID":"HOST1"})"))), U32(c.reply)) << c.name;
    }
    const std::vector<RecordedRequest> requests = fake.Requests();
    // One lookup is sent per case, including the failures. Its payload is the bare host id text,
    // with no quotes and no NUL.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].type, static_cast<uint16_t>(ServiceOp::LookupHost));
    EXPECT_EQ(requests[0].payload, Text("HOST1"));
    // Only the last case starts a session, which the viewer records as a cloud session to HOST1 on
    // its sync server.
    EXPECT_EQ(viewer.Lines().back(), "cloud HOST1 sync.example");
}

TEST_F(DispatcherTest, WithoutViewerNoSessionIsReportedStarted) {
    // A null viewer stands in for ViewerSessions, so no session can start.
    app::AppMessageDispatcher bare({events, desktop, NullObject<app::ViewerSessions>(), cameras, service, ui});
    const std::string lan = R"({"hwID":"0123456789ABCDEF0123456789ABCDEF","addrLong":1,"verCode":3,"name":"D"})";
    // A valid LAN host then gets 5 rather than 0, and a search start gets 0xFFFFFFFF.
    EXPECT_EQ(bare.Handle(Frame(AppMsg::ConnectToHost, Text(lan))), U32(5));
    EXPECT_EQ(bare.Handle(Frame(AppMsg::HostSearch, {1})), U32(0xFFFFFFFF));
}

// The fake UI peer receives what UiAppSender sends: one LAN result object, one cloud result array
// and one done message.
TEST_F(DispatcherTest, HostSearchReportsToTheUiProgram) {
    FakeUiPeer uiPeer;
    EXPECT_EQ(Send(Frame(AppMsg::HostSearch, {1})), U32(0));
    // Waits for three messages, with a bound of 10000.
    const std::vector<UiMessage> messages = uiPeer.WaitFor(3, 10000);
    ASSERT_EQ(messages.size(), 3u);
    // Each message goes on a connection of its own: they may arrive in any order.
    std::optional<Json::Value> lan, cloud;
    int done = 0;
    for (const UiMessage& m : messages) {
        if (m.type == static_cast<uint16_t>(UiAppMsg::HostSearchDone)) {
            ++done;
            continue;
        }
        ASSERT_EQ(m.type, static_cast<uint16_t>(UiAppMsg::HostSearchResult));
        std::optional<Json::Value> json = ParseJson(std::string(m.payload.begin(), m.payload.end()));
        ASSERT_TRUE(json);
        (json->isArray() ? cloud : lan) = std::move(json);
    }
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(lan && cloud);
    EXPECT_EQ((*lan)["hwID"].asString(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ((*lan)["name"].asString(), "Büro");
    EXPECT_EQ((*lan)["verCode"].asUInt(), 7u);
    EXPECT_EQ((*lan)["addrLong"].asUInt(), 0x0100007Fu);
    ASSERT_EQ(cloud->size(), 1u);
    EXPECT_EQ((*cloud)[0]["syncServer"].asString(), "sync.example");
    // Nine members, matching the nine fields of the cloud host record accepted by ConnectToHost.
    EXPECT_EQ((*cloud)[0].getMemberNames().size(), 9u);
    // A search flag of 0 stops the search, answers 1, and the viewer records "stop search".
    EXPECT_EQ(Send(Frame(AppMsg::HostSearch, {0})), U32(1));
    EXPECT_EQ(viewer.Lines().back(), "stop search");
}

// Handles count up from 1 per creation. Unknown handles and payloads shorter than 8 bytes change
// nothing, and a second destroy of the same handle does not reach the backend again.
TEST_F(DispatcherTest, VirtualCamerasGetCountedHandles) {
    const Bytes request = Text(R"({"name":"Phone cam","width":640,"height":480})");
    const Bytes first = Send(Frame(AppMsg::CreateVirtualCamera, request));
    const Bytes second = Send(Frame(AppMsg::CreateVirtualCamera, request));
    EXPECT_EQ(first, U64(1));
    EXPECT_EQ(second, U64(2));
    // The request names no frame rate, and both registrations show 30.
    EXPECT_EQ(cameraBackend.Lines(), Lines({"register 1 Phone cam 640x480@30", "register 2 Phone cam 640x480@30"}));
    // 99 was never handed out, so the reply is empty and nothing is unregistered.
    EXPECT_TRUE(Send(Frame(AppMsg::DestroyVirtualCamera, U64(99))).empty());
    EXPECT_TRUE(Send(Frame(AppMsg::DestroyVirtualCamera, Bytes(4))).empty());
    EXPECT_EQ(cameras.Handles(), std::vector<uint64_t>({1, 2}));
    Send(Frame(AppMsg::DestroyVirtualCamera, U64(1)));
    Send(Frame(AppMsg::DestroyVirtualCamera, U64(1)));
    EXPECT_EQ(cameras.Handles(), std::vector<uint64_t>({2}));
    EXPECT_EQ(cameraBackend.Lines().back(), "unregister 1");
    // Two registers and one unregister: the repeated destroy of handle 1 did not reach the
    // backend.
    EXPECT_EQ(cameraBackend.Lines().size(), 3u);
}

}  // namespace
}  // namespace vantric::test
