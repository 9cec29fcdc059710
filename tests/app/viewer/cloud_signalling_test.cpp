// The viewer's cloud signalling against a TLS websocket server in the test, whose certificate
// comes from a CA made at run time.
#include "app/viewer/cloud_signalling.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/https_test_server.h"

namespace vantric::viewer {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One websocket connection served over TLS: it sends `greeting` after the handshake and keeps
// every text frame and the close code it receives.
class WebSocketServer {
public:
    WebSocketServer(const test::TestCertificateAuthority& ca, std::string greeting) : greeting_(std::move(greeting)) {
        X509* certificate = nullptr;
        EVP_PKEY* key = nullptr;
        ca.IssueServerCertificate(certificate, key);
        SSL_CTX_use_certificate(tls_.native_handle(), certificate);
        SSL_CTX_use_PrivateKey(tls_.native_handle(), key);
        X509_free(certificate);
        EVP_PKEY_free(key);
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        thread_ = std::thread([this] { Serve(); });
    }
    // Closes the acceptor, ignoring any error, before joining the serving thread.
    ~WebSocketServer() {
        beast::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }

    // The port chosen at bind time, which the client needs for its address.
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // frames holds the text frames in arrival order; closeCode stays -1 until the read loop ends;
    // handshakeFailed is set when the TLS or websocket handshake fails.
    struct State {
        std::vector<std::string> frames;
        int closeCode = -1;
        bool handshakeFailed = false;
    };
    // Waits until done(state) holds; the state then.
    State WaitFor(const std::function<bool(const State&)>& done, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return done(state_); });
        return state_;
    }

private:
    // Serves exactly one connection; if accept fails the state stays unchanged.
    void Serve() {
        beast::error_code error;
        tcp::socket socket(io_);
        acceptor_.accept(socket, error);
        if (error) return;
        websocket::stream<beast::ssl_stream<tcp::socket>> stream(std::move(socket), tls_);
        // The websocket accept runs only after a successful TLS handshake; a failure in either
        // marks handshakeFailed.
        stream.next_layer().handshake(asio::ssl::stream_base::server, error);
        if (!error) stream.accept(error);
        if (error) {
            Record([this] { state_.handshakeFailed = true; });
            return;
        }
        stream.text(true);
        stream.write(asio::buffer(greeting_), error);
        // Reads until an error, including the end that follows the client's close, and stores each
        // message.
        for (;;) {
            beast::flat_buffer buffer;
            stream.read(buffer, error);
            if (error) break;
            std::string text = beast::buffers_to_string(buffer.data());
            Record([&] { state_.frames.push_back(text); });
        }
        // reason() holds the close code the client sent, recorded once the loop ends.
        Record([&] { state_.closeCode = stream.reason().code; });
    }
    // Applies a change under the mutex and wakes every WaitFor.
    void Record(const std::function<void()>& change) {
        std::lock_guard guard(mutex_);
        change();
        changed_.notify_all();
    }

    const std::string greeting_;
    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    tcp::acceptor acceptor_{io_};
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_;
};

// What the handlers saw, guarded by the mutex because the test reads it from its own thread.
struct Received {
    std::mutex mutex;
    bool opened = false;
    std::vector<std::string> messages;
};

// The first handler marks the connection open; the second keeps each inbound text.
CloudSignalling::Handlers Recording(Received& received) {
    return {[&received] {
                std::lock_guard guard(received.mutex);
                received.opened = true;
            },
            [&received](std::string_view text) {
                std::lock_guard guard(received.mutex);
                received.messages.emplace_back(text);
            }};
}

TEST(CloudSignallingTest, TextsCrossUnchangedInwardAndAddressedOutwardThenTheCloseSaysGoingAway) {
    test::TestCertificateAuthority ca;
    test::TempDir folder;
    const std::string caFile = ca.WriteCaFile(folder.path() + "/ca.pem");
    WebSocketServer server(ca, "{\"sdp\":\"answer\", \"type\":1}");
    Received received;
    {
        CloudSignalling signalling("localhost:" + std::to_string(server.port()), caFile, Recording(received));
        ASSERT_TRUE(signalling.Start());
        // Only JSON objects are forwarded; "not json" and "[1,2]" are dropped.
        signalling.SendSignal("{\"type\":\"offer\",\"sdp\":\"v=0\"}", "HOST-1");
        signalling.SendSignal("not json", "HOST-1");
        signalling.SendSignal("[1,2]", "HOST-1");
        signalling.SendSignal("{\"candidate\":\"c\"}", "HOST-1");
        // Exactly two frames before the close confirms that the two non-objects were dropped.
        ASSERT_EQ(server.WaitFor([](const auto& s) { return s.frames.size() >= 2; }, 20s).frames.size(), 2u);
        signalling.Close();
        server.WaitFor([](const auto& s) { return s.closeCode != -1; }, 20s);
    }
    // A predicate that always holds, with a zero timeout, returns the state after the signalling
    // object is gone.
    const WebSocketServer::State state = server.WaitFor([](const auto&) { return true; }, 0s);
    // Forwarded frames gain targetHostId, with keys in sorted order, and end with a newline.
    EXPECT_EQ(state.frames,
              (std::vector<std::string>{"{\"sdp\":\"v=0\",\"targetHostId\":\"HOST-1\",\"type\":\"offer\"}\n",
                                        "{\"candidate\":\"c\",\"targetHostId\":\"HOST-1\"}\n"}));
    // 1001 is the websocket going-away close code.
    EXPECT_EQ(state.closeCode, 1001);
    std::lock_guard guard(received.mutex);
    EXPECT_TRUE(received.opened);
    // The greeting reaches the handler byte for byte, space included.
    EXPECT_EQ(received.messages, std::vector<std::string>{"{\"sdp\":\"answer\", \"type\":1}"});
}

TEST(CloudSignallingTest, AServerWithoutATrustedCertificateIsRefused) {
    test::TestCertificateAuthority ca;
    test::TestCertificateAuthority otherCa;
    test::TempDir folder;
    const std::string otherCaFile = otherCa.WriteCaFile(folder.path() + "/other.pem");
    struct Case {
        const char* name;
        std::string caFile;
    };
    // The server's certificate comes from `ca`, which neither the other CA's file nor an empty
    // caFile, taken here as the system's CAs, trusts.
    for (const Case& c : {Case{"another CA", otherCaFile}, Case{"the system's CAs", ""}}) {
        SCOPED_TRACE(c.name);
        WebSocketServer server(ca, "{}");
        Received received;
        {
            CloudSignalling signalling("localhost:" + std::to_string(server.port()), c.caFile, Recording(received));
            // Start still succeeds because it only begins connecting; the refusal shows up at the
            // server.
            ASSERT_TRUE(signalling.Start());
            EXPECT_TRUE(server.WaitFor([](const auto& s) { return s.handshakeFailed; }, 20s).handshakeFailed);
        }
        std::lock_guard guard(received.mutex);
        // Neither the open handler nor the message handler ran.
        EXPECT_FALSE(received.opened);
        EXPECT_TRUE(received.messages.empty());
    }
}

TEST(CloudSignallingTest, OnlyHostAndPortAreTakenAsTheServerAddress) {
    Received received;
    // Refused: empty, empty port, non-numeric port, a path, a space in the host, and an empty
    // host.
    for (const char* address : {"", "sync.example:", "sync.example:44x", "sync.example/path", "a b:443", ":443"}) {
        SCOPED_TRACE(address);
        CloudSignalling signalling(address, "", Recording(received));
        EXPECT_FALSE(signalling.Start());
    }
}

}  // namespace
}  // namespace vantric::viewer
