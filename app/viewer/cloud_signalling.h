// The cloud half of the viewer's signalling: a TLS websocket to the sync server
// ("wss://" + host[:port]) whose certificate chain and host name are verified, with its own
// I/O thread. Texts from the server are handed on unchanged; texts to it name the host
// they are for.
//
// Threads: every socket operation and both handlers run on the I/O thread; Start, SendSignal,
// Close and the destructor may be called from any other thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantric::viewer {

class CloudSignalling {
public:
    struct Handlers {
        std::function<void()> onOpen;                     // the websocket handshake completed
        std::function<void(std::string_view)> onMessage;  // one text frame
    };

    // caFile: PEM file of trusted CAs in place of the system's (tests); empty: the system's.
    CloudSignalling(std::string address, std::string caFile, Handlers handlers);
    // Closes the connection (1001) when open and waits for the I/O thread.
    ~CloudSignalling();
    CloudSignalling(const CloudSignalling&) = delete;
    CloudSignalling& operator=(const CloudSignalling&) = delete;

    // Starts connecting on the I/O thread; false (logged) when the address is not
    // host[:port] or the TLS set-up fails.
    bool Start();
    // Parses text as a JSON object, sets "targetHostId" and sends it compactly as one text
    // frame; anything else is dropped.
    void SendSignal(std::string_view text, const std::string& targetHostId);
    // Closes with code 1001 (going away) and an empty reason when open.
    void Close();

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;  // outlives its I/O thread
};

// "targetHostId" set in a JSON object text, written compactly; empty when text is not an object.
std::string AddressSignal(std::string_view text, const std::string& targetHostId);

}  // namespace vantric::viewer
