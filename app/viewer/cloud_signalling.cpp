/*
 * Runs a client websocket over TLS to the sync server on a private io_context and thread. Start
 * has Connection::Prepare check the address and configure the TLS context and stream. Run then
 * chains resolve, TCP connect, TLS handshake and websocket handshake, and starts the I/O thread.
 * Once the socket is open, a read loop hands each frame to onMessage and queued frames are written
 * one at a time. Calls from other threads are posted onto the io_context, so the queue and flags
 * change only on the I/O thread. Finish waits a bounded time for that thread to run dry.
 */
#include "app/viewer/cloud_signalling.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/json_util.h"
#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::viewer {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr const char* kLog = "viewer signalling";
// How long Finish waits for the I/O thread to end after asking for a close, before stopping the
// io_context outright.
constexpr auto kCloseWait = std::chrono::seconds(3);

// "host" or "host:port" (port 443 by default); false for anything else.
bool SplitAddress(const std::string& address, std::string& host, std::string& port) {
    // The last colon splits host from port. "a.b:8443" gives "a.b" and "8443", and "a.b" (colon
    // npos) keeps the whole text as host with port "443".
    const size_t colon = address.rfind(':');
    host = address.substr(0, colon);
    port = colon == std::string::npos ? "443" : address.substr(colon + 1);
    // Refuses an empty host (":443"), an empty port ("a.b:") and ports of more than five
    // characters.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return true;
}

}  // namespace

std::string AddressSignal(std::string_view text, const std::string& targetHostId) {
    // Unparsable text or JSON that is not an object gives empty text, which SendSignal treats as
    // nothing to send. An existing "targetHostId" is overwritten.
    std::optional<Json::Value> json = ParseJson(text);
    if (!json || !json->isObject()) return {};
    (*json)["targetHostId"] = targetHostId;
    return WriteCompactJson(*json);
}

struct CloudSignalling::Connection {
    Connection(std::string address, std::string caFile, Handlers handlers)
        : address(std::move(address)), caFile(std::move(caFile)), handlers(std::move(handlers)) {}

    bool Prepare() {
        if (!SplitAddress(address, host, port)) {
            VLOG_ERROR(kLog, "the sync server address \"%s\" is not host[:port]", address.c_str());
            return false;
        }
        beast::error_code error;
        // Turns off SSLv2, SSLv3, TLS 1.0 and TLS 1.1, so only later TLS versions can be
        // negotiated.
        tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                        asio::ssl::context::single_dh_use);
        if (caFile.empty()) {
            tls.set_default_verify_paths(error);
        } else {
            tls.load_verify_file(caFile, error);
        }
        if (error) {
            VLOG_ERROR(kLog, "no trusted certificates for the sync server: %s", error.message().c_str());
            return false;
        }
        // Peer verification together with host_name_verification makes the handshake fail unless
        // the chain is trusted and the certificate names this host.
        tls.set_verify_mode(asio::ssl::verify_peer);
        // The stream is built only after the context is configured, because its SSL object is
        // created from the context here.
        stream.emplace(io, tls);
        stream->next_layer().set_verify_callback(asio::ssl::host_name_verification(host));
        // The server name for servers that hold several certificates.
        if (!SSL_set_tlsext_host_name(stream->next_layer().native_handle(), host.c_str())) {
            VLOG_ERROR(kLog, "the server name cannot be set for %s", host.c_str());
            return false;
        }
        stream->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        return true;
    }

    void Run() {
        // Each step starts the next only on success. Failed logs the error and ends the chain, and
        // with no work left, io.run returns.
        resolver.async_resolve(host, port, [this](beast::error_code error, tcp::resolver::results_type results) {
            if (Failed(error, "resolving")) return;
            beast::get_lowest_layer(*stream).async_connect(results, [this](beast::error_code error,
                                                                           const tcp::endpoint&) {
                if (Failed(error, "connecting")) return;
                stream->next_layer().async_handshake(asio::ssl::stream_base::client, [this](beast::error_code error) {
                    if (Failed(error, "the TLS handshake")) return;
                    stream->async_handshake(host, "/", [this](beast::error_code error) {
                        if (Failed(error, "the websocket handshake")) return;
                        Opened();
                    });
                });
            });
        });
        // Started after async_resolve has queued work; an io_context with no work would make run
        // return at once. finished, under lock, lets Finish see the thread end.
        thread = platform::StartThread("viewer websocket", [this] {
            io.run();
            std::lock_guard guard(lock);
            finished = true;
            changed.notify_all();
        });
    }

    bool Failed(const beast::error_code& error, const char* step) {
        if (!error) return false;
        // While closing, errors from the cancelled operations are expected and not logged.
        if (!closing) VLOG_WARN(kLog, "%s with %s failed: %s", step, address.c_str(), error.message().c_str());
        return true;
    }

    // open is set before WriteNext so that frames queued during connecting go out now.
    void Opened() {
        open = true;
        if (handlers.onOpen) handlers.onOpen();
        Read();
        WriteNext();
    }

    // Exactly one read is outstanding. It is re-armed after each frame, and an error clears open
    // so WriteNext stops sending.
    void Read() {
        stream->async_read(incoming, [this](beast::error_code error, size_t) {
            if (error) {
                open = false;
                if (error != websocket::error::closed) Failed(error, "reading");
                return;
            }
            const std::string text = beast::buffers_to_string(incoming.data());
            // Emptied after copying, so the next frame starts in an empty buffer.
            incoming.consume(incoming.size());
            if (handlers.onMessage) handlers.onMessage(text);
            Read();
        });
    }

    void Queue(std::string text) {
        // If the size becomes 1, no write is in flight, because a frame being written stays at the
        // front until its completion. Before open, WriteNext returns and Opened sends it later.
        asio::post(io, [this, text = std::move(text)]() mutable {
            outgoing.push_back(std::move(text));
            if (outgoing.size() == 1) WriteNext();
        });
    }

    void WriteNext() {
        if (!open || writing || outgoing.empty()) return;
        writing = true;
        stream->text(true);
        // The buffer points into the front string. push_back on a deque leaves existing elements
        // in place, and the string is popped only after completion.
        stream->async_write(asio::buffer(outgoing.front()), [this](beast::error_code error, size_t) {
            writing = false;
            outgoing.pop_front();
            // After a send error, the frames still queued are not written.
            if (Failed(error, "sending")) return;
            WriteNext();
        });
    }

    void CloseSoon() {
        asio::post(io, [this] {
            closing = true;
            // Not open means still connecting or already closed. Cancelling the resolver and
            // closing the socket make pending handlers finish with errors, so io.run runs out of
            // work.
            if (!open) {
                resolver.cancel();
                beast::error_code ignored;
                beast::get_lowest_layer(*stream).socket().close(ignored);  // ends a connect in progress
                return;
            }
            open = false;
            // Sends close code 1001. The pending read then ends with the closed error.
            stream->async_close(websocket::close_reason(websocket::close_code::going_away),
                                [this](beast::error_code) {});
        });
    }

    void Finish() {
        // The thread is not joinable when Start failed or was never called, so there is nothing to
        // stop.
        if (!thread.joinable()) return;
        CloseSoon();
        {
            std::unique_lock guard(lock);
            // When the thread has not finished within kCloseWait, io.stop forces run to return so
            // the join cannot hang.
            if (!changed.wait_for(guard, kCloseWait, [this] { return finished; })) io.stop();
        }
        thread.join();
    }

    const std::string address;
    const std::string caFile;
    const Handlers handlers;
    std::string host;
    std::string port;
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    tcp::resolver resolver{io};
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> stream;
    beast::flat_buffer incoming;
    std::deque<std::string> outgoing;  // I/O thread only
    bool open = false;                 // I/O thread only
    bool writing = false;              // I/O thread only
    bool closing = false;              // I/O thread only
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
};

CloudSignalling::CloudSignalling(std::string address, std::string caFile, Handlers handlers)
    : connection_(std::make_unique<Connection>(std::move(address), std::move(caFile), std::move(handlers))) {}

CloudSignalling::~CloudSignalling() { connection_->Finish(); }

bool CloudSignalling::Start() {
    if (!connection_->Prepare()) return false;
    connection_->Run();
    return true;
}

void CloudSignalling::SendSignal(std::string_view text, const std::string& targetHostId) {
    std::string frame = AddressSignal(text, targetHostId);
    // An empty frame means the text was not a JSON object, and nothing is queued.
    if (!frame.empty()) connection_->Queue(std::move(frame));
}

void CloudSignalling::Close() { connection_->CloseSoon(); }

}  // namespace vantric::viewer
