// A phone's presentation session over TCP (and once over Bluetooth) against the real capture
// helper, which loads a presentation library that records its calls: the words each command
// reaches the library with, the answers relayed back, slide images, and the end of the
// session.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "service/core/input/capture_input_channel.h"
#include "service/core/presentation/presentation_channel.h"
#include "tests/service/sessions/session_test_support.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;

// The capture helper copied beside the recording library, so that it loads that one.
class RecordingHelper {
public:
    RecordingHelper(const std::string& record, long imageBytes, const std::string& imagePath, const std::string& hold) {
        fs::copy_file(QUOREL_CAPTURE_EXE, dir_.path() + "/QuorelCapture");
        fs::copy_file(RECORDING_SLIDECTL, dir_.path() + "/libslidectl.so");
        std::map<std::string, std::string> env = EnvironmentMap();
        env["SLIDECTL_RECORD"] = record;
        env["SLIDECTL_IMAGE_BYTES"] = std::to_string(imageBytes);
        if (!imagePath.empty()) env["SLIDECTL_IMAGE_PATH"] = imagePath;
        if (!hold.empty()) env["SLIDECTL_HOLD"] = hold;
        std::vector<std::string> entries;
        for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string exe = dir_.path() + "/QuorelCapture";
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~RecordingHelper() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool WaitForLine(const std::string& path, const std::string& line, int timeoutMs = 10000) {
    return test::WaitUntil(
        [&] {
            const std::vector<std::string> lines = Lines(path);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        std::chrono::milliseconds(timeoutMs));
}

// The phone's request for a slide's image (its index, then a reserved zero).
Bytes SlideRequest(uint32_t slide) {
    Bytes request = {1};
    AppendU32(request, slide);
    AppendU32(request, 0);
    return request;
}

// Asks for a slide's image over `fd`: the four bytes of its announced size, fewer when none came.
Bytes AskSlideSize(int fd, uint32_t slide) {
    const Bytes request = SlideRequest(slide);
    if (platform::SendAll(fd, request.data(), request.size()) != 0) return {};
    return ReadBytes(fd, 4, 5000);
}

class PresentationTest : public ::testing::Test {
protected:
    // The helper answers slide images of imageBytes bytes, or the path imagePath; with hold,
    // only once the file hold names exists.
    void Start(long imageBytes, const std::string& imagePath = "", const std::string& hold = "") {
        SharedXvfbDisplay();
        record_ = records_.path() + "/calls";
        appData_ = records_.path() + "/appdata";
        fs::create_directory(appData_);
        helper_ = std::make_unique<RecordingHelper>(record_, imageBytes, imagePath, hold);
        ASSERT_TRUE(helper_->running());
        pipe_ = std::make_unique<PipeEndpoint>(kServicePipe, kCaptureServerPipe);
        ASSERT_TRUE(WaitUntil([&] { return pipe_->AcquireConnection(kCaptureServerPipe, false) != nullptr; },
                              std::chrono::seconds(10)))
            << "the helper does not serve its pipe";
        fixture_ = std::make_unique<SessionFixture>(pipe_.get());
        if (!fixture_->files.user) GTEST_SKIP() << "no unprivileged user";
        fixture_->files.user = platform::IdentityOf(geteuid(), getegid());  // the helper's files are the test's
        CopyToField(fixture_->files.folders.specialFolderAppData, Utf8ToUtf16(appData_));
    }
    void TearDown() override {
        fixture_.reset();
        pipe_.reset();
        helper_.reset();
    }

    TempDir records_;
    std::string record_;
    std::string appData_;
    std::unique_ptr<RecordingHelper> helper_;
    std::unique_ptr<PipeEndpoint> pipe_;
    std::unique_ptr<SessionFixture> fixture_;
};

class PresentationSessionTest : public PresentationTest, public ::testing::WithParamInterface<long> {
protected:
    void SetUp() override { Start(GetParam()); }
};

TEST_P(PresentationSessionTest, CommandsReachTheLibraryAndAnswersComeBack) {
    const long imageBytes = GetParam();
    const auto phone = fixture_->OpenAndConnect(true);
    ASSERT_TRUE(phone.valid());
    ASSERT_TRUE(WaitForLine(record_, "InitPPT"));

    ASSERT_EQ(platform::SendAll(phone.fd(), Bytes{0}.data(), 1), 0);
    EXPECT_EQ(ReadBytes(phone.fd(), 10, 5000), (Bytes{'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0}));

    const Bytes details = {3, 0xEE, 5};
    ASSERT_EQ(platform::SendAll(phone.fd(), details.data(), details.size()), 0);
    EXPECT_EQ(ReadBytes(phone.fd(), 2, 5000), (Bytes{'D', 5}));

    const Bytes size = AskSlideSize(phone.fd(), 3);
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(BigU32(size, 0), static_cast<uint32_t>(imageBytes));
    const Bytes image = ReadBytes(phone.fd(), static_cast<size_t>(imageBytes), 5000);
    EXPECT_EQ(image.size(), static_cast<size_t>(imageBytes));
    EXPECT_EQ(ReadFile(appData_ + "/slide.png"), std::string(image.begin(), image.end()));
    EXPECT_TRUE(WaitForLine(record_, "GetSlideImage 3 1 640 480"));

    // SelectSlide: bytes 1-4 as stored (little-endian here), and the big-endian value at
    // bytes 2-5 plus one.
    const Bytes select = {4, 0, 0, 0, 7, 0};
    ASSERT_EQ(platform::SendAll(phone.fd(), select.data(), select.size()), 0);
    EXPECT_TRUE(WaitForLine(record_, "SelectSlide 117440512 1793"));
    const Bytes run = {5, 1, 0, 0, 0, 0};
    ASSERT_EQ(platform::SendAll(phone.fd(), run.data(), run.size()), 0);
    EXPECT_TRUE(WaitForLine(record_, "RunPPT 1 1"));

    ASSERT_EQ(platform::SendAll(phone.fd(), Bytes{6}.data(), 1), 0);
    EXPECT_TRUE(WaitForLine(record_, "ExitRunPPT"));

    // Close does not end a TCP session (the phone's disconnect does, see below).
    ASSERT_EQ(platform::SendAll(phone.fd(), Bytes{7}.data(), 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(fixture_->sessions->tcpSessionOpen());
}

TEST_P(PresentationSessionTest, DisconnectClosesThePresentation) {
    {
        const auto phone = fixture_->OpenAndConnect(true);
        ASSERT_TRUE(phone.valid());
        ASSERT_TRUE(WaitForLine(record_, "InitPPT"));
    }
    EXPECT_TRUE(fixture_->WaitClosed());
    EXPECT_TRUE(WaitForLine(record_, "Dispos"));
}

// On the Bluetooth link (a socket pair in place of the radio's connection): the presentation
// is opened once, answers come back on the link, and Close ends the session and closes the
// presentation.
TEST_F(PresentationTest, BluetoothSessionAnswersOnTheLinkUntilClose) {
    constexpr long kImageBytes = 25000;
    Start(kImageBytes);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(fixture_->OpenBluetooth(true, 800));
    ASSERT_TRUE(WaitForLine(record_, "InitPPT"));
    const int phone = fixture_->bluetooth.phone.fd();
    const auto send = [&](const Bytes& message) {
        const Bytes frame = Frame(message);
        return platform::SendAll(phone, frame.data(), frame.size()) == 0;
    };

    ASSERT_TRUE(send(Bytes{0}));
    EXPECT_EQ(ReadBytes(phone, 10, 5000), (Bytes{'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0}));
    ASSERT_TRUE(send(SlideRequest(2)));
    const Bytes size = ReadBytes(phone, 4, 5000);
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(BigU32(size, 0), static_cast<uint32_t>(kImageBytes));
    const Bytes image = ReadBytes(phone, kImageBytes, 5000);
    EXPECT_EQ(ReadFile(appData_ + "/slide.png"), std::string(image.begin(), image.end()));
    EXPECT_TRUE(WaitForLine(record_, "GetSlideImage 2 1 800 600"));

    ASSERT_TRUE(send(Bytes{7}));
    EXPECT_TRUE(fixture_->WaitBluetoothClosed());
    EXPECT_TRUE(WaitForLine(record_, "Dispos"));
    const std::vector<std::string> calls = Lines(record_);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitPPT"), 1);
}

// A slide image shorter than its size (a /sys file claims 4096 bytes and holds a few): the
// phone's count cannot be met, so the session ends instead of waiting for ever.
TEST_F(PresentationTest, SlideImageThatEndsEarlyEndsTheSession) {
    const std::string shortFile = "/sys/devices/system/cpu/online";
    if (!fs::exists(shortFile)) GTEST_SKIP() << "no " << shortFile;
    Start(0, shortFile);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto phone = fixture_->OpenAndConnect(true);
    ASSERT_TRUE(phone.valid());
    const Bytes size = AskSlideSize(phone.fd(), 1);
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(BigU32(size, 0), 4096u);
    EXPECT_TRUE(fixture_->WaitClosed());
    EXPECT_TRUE(WaitForLine(record_, "Dispos"));
}

// The presentation channel runs beside one-shot exchanges of other threads (here the
// clipboard's); each request reads its own reply.
TEST_F(PresentationTest, RepliesNeverCrossWithOtherExchanges) {
    Start(0);
    if (IsSkipped() || HasFatalFailure()) return;
    constexpr int kRounds = 200;
    std::atomic<int> crossed{0};
    service::PresentationChannel channel(*pipe_);
    ASSERT_TRUE(channel.Acquire());
    std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
    ASSERT_TRUE(channel.Request(CaptureOp::PresentationOpen, Bytes(kPresentationFolderFieldSize), reply));
    std::thread clipboard([&] {
        const Bytes text = Utf16LeBytes(u"clip", true);
        for (int i = 0; i < kRounds; ++i) {
            std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
            uint32_t length = 0;
            if (pipe_->Send(kCaptureServerPipe, static_cast<uint16_t>(CaptureOp::SetClipboardText), text.data(),
                            static_cast<uint32_t>(text.size()), reply.data(), static_cast<uint32_t>(reply.size()),
                            length) == 0 &&
                length != 1)
                ++crossed;
        }
    });
    const Bytes titles = {'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0};
    for (int i = 0; i < kRounds; ++i) {
        const auto length = channel.Request(CaptureOp::PresentationGetTitles, {}, reply);
        if (!length || Bytes(reply.begin(), reply.begin() + *length) != titles) ++crossed;
    }
    clipboard.join();
    EXPECT_EQ(crossed.load(), 0);
}

// Each session talks to the helper over its own connection, whose requests the helper runs on
// their own thread: an ended session's close that the helper handles after the next
// session's open leaves the new presentation open.
TEST_F(PresentationTest, AnEndedSessionsLateCloseLeavesTheNextPresentationOpen) {
    Start(0);
    if (IsSkipped() || HasFatalFailure()) return;
    service::PresentationChannel ended(*pipe_);
    service::PresentationChannel next(*pipe_);
    ASSERT_TRUE(ended.Acquire());
    ASSERT_TRUE(next.Acquire());
    std::vector<uint8_t> reply(kProgramMaxPipeMessageSize);
    const Bytes folder(kPresentationFolderFieldSize);
    const Bytes titles = {'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0};
    ASSERT_TRUE(ended.Request(CaptureOp::PresentationOpen, folder, reply));
    ASSERT_TRUE(next.Request(CaptureOp::PresentationOpen, folder, reply));
    ASSERT_TRUE(ended.Request(CaptureOp::PresentationClose, {}, {}));
    // Answered after the close on the same connection: the close has been handled.
    ASSERT_TRUE(ended.Request(CaptureOp::PresentationGetTitles, {}, reply));
    const auto length = next.Request(CaptureOp::PresentationGetTitles, {}, reply);
    ASSERT_TRUE(length);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + *length), titles);
    // Its own close ends it.
    ASSERT_TRUE(next.Request(CaptureOp::PresentationClose, {}, {}));
    const auto closed = next.Request(CaptureOp::PresentationGetTitles, {}, reply);
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, 0u);
}

// A phone asks for a session again only once it gave its old connection up: whatever the
// earlier session is doing (waiting idle, ending, of the other kind), the new request is
// served with the kind asked for, and the earlier connection is closed.
TEST_F(PresentationTest, ANewSessionRequestReplacesTheEarlierSession) {
    Start(0);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto listed = [&](const platform::SocketHandle& phone) {
        Bytes list = {0};
        AppendU32(list, 0);
        list = Concat({list, WirePath(Utf8ToUtf16(appData_))});
        if (platform::SendAll(phone.fd(), list.data(), list.size()) != 0) return false;
        const Bytes count = ReadBytes(phone.fd(), 4, 5000);
        if (count.size() != 4) return false;
        const size_t entries = BigU32(count, 0);
        return ReadBytes(phone.fd(), entries * 548, 5000).size() == entries * 548;
    };
    const auto deckListed = [&](const platform::SocketHandle& phone) {
        const Bytes listOpen = {0};
        return platform::SendAll(phone.fd(), listOpen.data(), 1) == 0 &&
               ReadBytes(phone.fd(), 10, 5000) == Bytes{'d', 0, 'e', 0, 'c', 0, 'k', 0, 0, 0};
    };
    const auto served = [&](bool presentation, const platform::SocketHandle& phone) {
        return presentation ? deckListed(phone) : listed(phone);
    };
    const struct {
        const char* name;
        bool firstIsPresentation;
        bool firstConnects;  // the earlier phone connected and was served
        bool firstLeaves;    // and then closed its connection (its session is ending)
        bool secondIsPresentation;
    } cases[] = {
        {"stale idle client", false, true, false, false},
        {"reopen during teardown", false, true, true, false},
        {"file then presentation, never connected", false, false, false, true},
        {"file then presentation", false, true, false, true},
        {"presentation then file", true, true, false, false},
        {"presentation then presentation", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SocketHandle first;
        if (c.firstConnects) {
            first = fixture_->OpenAndConnect(c.firstIsPresentation);
            ASSERT_TRUE(first.valid());
            ASSERT_TRUE(served(c.firstIsPresentation, first));
            if (c.firstLeaves) first.Close();
        } else {
            ASSERT_TRUE(fixture_->sessions->OpenTcp(c.firstIsPresentation, 0, Ipv4Of("127.0.0.2")));
        }
        const auto second = fixture_->OpenAndConnect(c.secondIsPresentation);
        ASSERT_TRUE(second.valid());
        EXPECT_TRUE(served(c.secondIsPresentation, second));
        if (first.valid()) {
            EXPECT_TRUE(ClosedWithin(first.fd(), 5000));
        }
    }
    // Open, serve, leave and reopen in quick rounds: every round is served.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto phone = fixture_->OpenAndConnect(false);
        ASSERT_TRUE(phone.valid());
        EXPECT_TRUE(listed(phone));
    }
}

// A slide picture the helper is still making holds up no input: the input channel moves the
// pointer meanwhile, and the picture then reaches the phone.
TEST_F(PresentationTest, InputPassesWhileASlidePictureIsOutstanding) {
    constexpr long kImageBytes = 100;
    const std::string release = records_.path() + "/release";
    Start(kImageBytes, "", release);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto phone = fixture_->OpenAndConnect(true);
    ASSERT_TRUE(phone.valid());
    ASSERT_TRUE(WaitForLine(record_, "InitPPT"));
    const Bytes slide = SlideRequest(1);
    ASSERT_EQ(platform::SendAll(phone.fd(), slide.data(), slide.size()), 0);
    ASSERT_TRUE(WaitForLine(record_, "GetSlideImage 1 1 640 480"));

    // A quarter of the way across the whole desktop: (960, 270) of the shared display.
    service::CaptureInputChannel inputChannel(*pipe_);
    inputChannel.OpenInput();
    const input::InputRecord move = input::MakeMouseInput(
        {16384, 16384, 0, input::kMouseEventMove | input::kMouseEventAbsolute | input::kMouseEventVirtualDesk});
    auto sent = std::async(std::launch::async, [&] { inputChannel.SendInputRecord(move); });
    const bool passed = sent.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    bool moved = false;
    if (Display* display = XOpenDisplay(SharedXvfbDisplay().c_str())) {
        moved =
            test::WaitUntil([&] { return PointerPosition(display) == std::pair(960, 270); }, std::chrono::seconds(5));
        XCloseDisplay(display);
    }
    std::ofstream(release).put('1');
    sent.wait();
    EXPECT_TRUE(passed) << "the input record waited for the slide picture";
    EXPECT_TRUE(moved) << "the helper did not move the pointer while the slide was outstanding";

    const Bytes size = ReadBytes(phone.fd(), 4, 5000);
    ASSERT_EQ(size.size(), 4u);
    EXPECT_EQ(BigU32(size, 0), static_cast<uint32_t>(kImageBytes));
    EXPECT_EQ(ReadBytes(phone.fd(), kImageBytes, 5000).size(), static_cast<size_t>(kImageBytes));
}

// The slide width the phone's open request names reaches the renderer bounded, and the height
// (three quarters of it) never wraps.
TEST_F(PresentationTest, TheSlideSizeIsBounded) {
    constexpr long kImageBytes = 100;
    Start(kImageBytes);
    const struct {
        uint32_t width;
        const char* line;
    } rows[] = {
        {0, "GetSlideImage 3 1 640 480"},
        {1024, "GetSlideImage 3 1 1024 768"},
        {4096, "GetSlideImage 3 1 4096 3072"},
        {4097, "GetSlideImage 3 1 4096 3072"},
        {0xFFFFFFFFu, "GetSlideImage 3 1 4096 3072"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.width);
        std::filesystem::remove(record_);
        {
            const auto phone = fixture_->OpenAndConnect(true, row.width);
            ASSERT_TRUE(phone.valid());
            const Bytes size = AskSlideSize(phone.fd(), 3);
            ASSERT_EQ(size.size(), 4u);
            EXPECT_EQ(ReadBytes(phone.fd(), kImageBytes, 5000).size(), static_cast<size_t>(kImageBytes));
            EXPECT_TRUE(WaitForLine(record_, row.line));
        }
        ASSERT_TRUE(fixture_->WaitClosed());
    }
}

// An image of exactly one piece, of several pieces, and none.
INSTANTIATE_TEST_SUITE_P(ImageSizes, PresentationSessionTest, ::testing::Values(10240L, 25000L, 0L));

}  // namespace
}  // namespace vantric::test
