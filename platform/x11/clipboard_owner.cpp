/*
 * Keeps text on the CLIPBOARD and PRIMARY selections from a dedicated thread. Open creates the
 * connection, a hidden window and the atoms, then starts State::Run; after that, only that thread
 * uses the X connection until the destructor has joined it. SetText passes text through a
 * mutex-guarded request serial plus an eventfd wake, then blocks until the thread has tried to
 * take ownership for that serial. The thread loops: it answers queued X events, serves the newest
 * request, and then polls the X socket and the eventfd.
 */
#include "platform/x11/clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "platform/x11/x11_connection.h"

namespace vantric::platform::x11 {

struct ClipboardOwner::State {
    std::unique_ptr<X11Connection> connection;  // used by the owner thread only
    Window window = None;
    int wakeFd = -1;
    Atom clipboard = None, targets = None, utf8 = None, text = None, timestamp = None, stampProperty = None;

    // Guards stopping, requestedText, both serials and lastResult; answered is notified whenever
    // answeredSerial advances or the thread stops.
    std::mutex mutex;
    std::condition_variable answered;
    bool stopping = false;
    std::string requestedText;
    // A request is pending while answeredSerial < requestSerial. Run serves only the newest text,
    // so with requests 3 and 4 pending it serves 4 and sets answeredSerial to 4, which releases
    // both callers with one result.
    uint64_t requestSerial = 0;
    uint64_t answeredSerial = 0;
    bool lastResult = false;

    // Owner thread only.
    std::string offered;
    // Server time at which ownership was taken; Answer refuses requests stamped earlier.
    Time ownedSince = CurrentTime;
    bool ownsClipboard = false;
    bool ownsPrimary = false;
    std::thread thread;

    void Run();
    void HandleEvent(XEvent& event);
    void Answer(const XSelectionRequestEvent& request);
    bool TakeOwnership(std::string text);
    Time ServerTime();
};

namespace {

// Converts text for the STRING target. ASCII passes through; a two-byte sequence becomes its code
// point when that is at most 0xFF, e.g. C3 A9 gives (0x03<<6)|0x29 = 0xE9. Longer sequences, stray
// bytes and a lead byte at the end each become one '?', with the continuation bytes that follow
// skipped.
std::string ToLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned value = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            out.push_back(value <= 0xFF ? static_cast<char>(value) : '?');
            i += 2;
        } else {
            out.push_back('?');
            ++i;
            while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<ClipboardOwner> ClipboardOwner::Open(std::string_view displayName, std::string& error) {
    auto state = std::make_unique<State>();
    state->connection = X11Connection::Open(displayName, error);
    if (!state->connection) return nullptr;
    Display* display = state->connection->display();
    // An unmapped 1x1 window serves only as selection owner and property target;
    // PropertyChangeMask lets ServerTime see its own PropertyNotify.
    state->window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, state->window, PropertyChangeMask);
    state->clipboard = XInternAtom(display, "CLIPBOARD", False);
    state->targets = XInternAtom(display, "TARGETS", False);
    state->utf8 = XInternAtom(display, "UTF8_STRING", False);
    state->text = XInternAtom(display, "TEXT", False);
    state->timestamp = XInternAtom(display, "TIMESTAMP", False);
    state->stampProperty = XInternAtom(display, "QUOREL_CLIPBOARD_TIME", False);
    // Flushes so the window and its input mask reach the server before the thread starts reading
    // events.
    XFlush(display);
    // Non-blocking; SetText and the destructor write to it to wake the thread's poll.
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) {
        error = std::string("eventfd failed: ") + std::strerror(errno);
        return nullptr;
    }
    // The thread keeps a raw pointer; State outlives it because the destructor joins the thread
    // before state_ is freed.
    State* raw = state.get();
    state->thread = StartThread("clipboard", [raw] { raw->Run(); });
    if (!state->thread.joinable()) {
        close(state->wakeFd);
        error = "cannot start the clipboard thread";
        return nullptr;
    }
    return std::unique_ptr<ClipboardOwner>(new ClipboardOwner(std::move(state)));
}

ClipboardOwner::ClipboardOwner(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Order matters: stopping is set under the lock, the thread is woken and joined, and only then is
// the connection used from this thread to destroy the window; XSync waits until the server has
// processed that.
ClipboardOwner::~ClipboardOwner() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    const uint64_t one = 1;
    if (write(state_->wakeFd, &one, sizeof one) != sizeof one) {
        VLOG_ERROR("clipboard", "cannot wake the clipboard thread: %s", std::strerror(errno));
    }
    state_->thread.join();
    XDestroyWindow(state_->connection->display(), state_->window);
    XSync(state_->connection->display(), False);
    close(state_->wakeFd);
}

// Blocks the caller until the thread answers this serial or stops; it returns false when stopping
// came first or ownership of CLIPBOARD was not confirmed.
bool ClipboardOwner::SetText(std::string utf8) {
    std::unique_lock lock(state_->mutex);
    const uint64_t serial = ++state_->requestSerial;
    state_->requestedText = std::move(utf8);
    const uint64_t one = 1;
    if (write(state_->wakeFd, &one, sizeof one) != sizeof one) {
        VLOG_ERROR("clipboard", "cannot wake the clipboard thread: %s", std::strerror(errno));
        return false;
    }
    state_->answered.wait(lock, [&] { return state_->answeredSerial >= serial || state_->stopping; });
    return state_->answeredSerial >= serial && state_->lastResult;
}

void ClipboardOwner::State::Run() {
    Display* display = connection->display();
    for (;;) {
        // XPending flushes output and reads whatever the server has sent, so queued selection
        // requests are answered before a new text is served.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            HandleEvent(event);
        }
        std::string text;
        uint64_t serial = 0;
        {
            std::lock_guard lock(mutex);
            if (stopping) {
                answered.notify_all();
                return;
            }
            // Takes only the newest text; older pending texts are dropped.
            if (answeredSerial < requestSerial) {
                serial = requestSerial;
                text = std::move(requestedText);
            }
        }
        if (serial != 0) {
            const bool result = TakeOwnership(std::move(text));
            std::lock_guard lock(mutex);
            answeredSerial = serial;
            lastResult = result;
            answered.notify_all();
            // Loops back without polling so events that arrived during TakeOwnership are handled
            // and any newer request is served.
            continue;
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            VLOG_ERROR("clipboard", "poll failed: %s", std::strerror(errno));
            return;
        }
        // Reading resets the eventfd counter, so poll does not keep waking on the same signal.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wakeFd, &count, sizeof count);
        }
    }
}

// Selection ownership needs a real server timestamp rather than CurrentTime. This blocks in
// XNextEvent until its own stamped PropertyNotify arrives, and meanwhile handles other events so
// requests are not lost.
Time ClipboardOwner::State::ServerTime() {
    Display* display = connection->display();
    // A zero-length append makes the server send a PropertyNotify stamped with its time.
    XChangeProperty(display, window, stampProperty, XA_STRING, 8, PropModeAppend, nullptr, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == window && event.xproperty.atom == stampProperty) {
            return event.xproperty.time;
        }
        HandleEvent(event);
    }
}

// Claims both selections with the same timestamp, then asks the server who owns them to confirm.
// Only CLIPBOARD decides the result; losing PRIMARY is not a failure.
bool ClipboardOwner::State::TakeOwnership(std::string newText) {
    Display* display = connection->display();
    offered = std::move(newText);
    ownedSince = ServerTime();
    XSetSelectionOwner(display, clipboard, window, ownedSince);
    XSetSelectionOwner(display, XA_PRIMARY, window, ownedSince);
    ownsClipboard = XGetSelectionOwner(display, clipboard) == window;
    ownsPrimary = XGetSelectionOwner(display, XA_PRIMARY) == window;
    if (!ownsClipboard) VLOG_WARN("clipboard", "the X server did not make the helper the clipboard owner");
    return ownsClipboard;
}

void ClipboardOwner::State::HandleEvent(XEvent& event) {
    // Another client took the selection; later requests for it are refused in Answer.
    if (event.type == SelectionClear) {
        if (event.xselectionclear.selection == clipboard) ownsClipboard = false;
        if (event.xselectionclear.selection == XA_PRIMARY) ownsPrimary = false;
    } else if (event.type == SelectionRequest) {
        Answer(event.xselectionrequest);
    }
}

void ClipboardOwner::State::Answer(const XSelectionRequestEvent& request) {
    Display* display = connection->display();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;

    // A request is served only for a selection still held, and only when it is stamped CurrentTime
    // or at least ownedSince.
    const bool owned =
        (request.selection == clipboard && ownsClipboard) || (request.selection == XA_PRIMARY && ownsPrimary);
    const bool inTime = request.time == CurrentTime || request.time >= ownedSince;
    // Obsolete clients name no property: the target's name is used instead.
    const Atom property = request.property != None ? request.property : request.target;
    long maxRequest = XExtendedMaxRequestSize(display);
    if (maxRequest == 0) maxRequest = XMaxRequestSize(display);
    // Largest request in 4-byte units, less a margin for the request header: 65535 units allow
    // 65535*4-64 = 262076 bytes. No incremental transfer is made, so longer text is refused.
    const size_t maxBytes = static_cast<size_t>(maxRequest) * 4 - 64;

    if (owned && inTime) {
        if (request.target == targets) {
            // Format-32 property data is passed to Xlib as an array of longs, which Atom values
            // are.
            const Atom list[] = {targets, utf8, text, XA_STRING, timestamp};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 5);
            reply.xselection.property = property;
        } else if (request.target == timestamp) {
            // Held in a long for the same reason: Xlib reads format-32 data as longs.
            const long stamp = static_cast<long>(ownedSince);
            XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&stamp), 1);
            reply.xselection.property = property;
        } else if (request.target == utf8 || request.target == text || request.target == XA_STRING) {
            const bool latin1 = request.target == XA_STRING;
            // UTF8_STRING and TEXT both receive the UTF-8 text typed UTF8_STRING; only STRING gets
            // Latin-1.
            const std::string data = latin1 ? ToLatin1(offered) : offered;
            if (data.size() <= maxBytes) {
                XChangeProperty(display, request.requestor, property, latin1 ? XA_STRING : utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
                reply.xselection.property = property;
            } else {
                VLOG_WARN("clipboard", "a clipboard text of %zu bytes is too long for one property", data.size());
            }
        }
    }
    // A reply is sent in every case, with property None for a refusal, so the requestor never
    // waits for one; the flush matters because the thread may next block in poll.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

}  // namespace vantric::platform::x11
