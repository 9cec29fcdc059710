// A phone transport. The operations that a transport does not support return 0 and do
// nothing (see the subclasses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"

namespace vantric::service {

class CNetwork {
public:
    virtual ~CNetwork() = default;

    // One send on the connected socket; the send call's result.
    virtual int SendCounted(const void* buffer, uint32_t length, uint32_t& sent);
    // Sends to the peer: the bytes sent, or -1.
    virtual int Send(const void* buffer, uint32_t length);
    // A send whose completion WaitSendComplete collects (a blocking send here).
    virtual int SendOverlapped(const void* buffer, uint32_t length);
    virtual int WaitSendComplete(uint32_t& bytes);
    // One receive on the given socket; 0 or the socket error.
    virtual int ReceiveOnSocket(int socket, void* buffer, uint32_t length, uint32_t& received);
    // One receive; 0 or the socket error. UDP fills source with the sender.
    virtual int Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address* source = nullptr);
    // One frame body: 0, kStreamTooLong, or kStreamReadFailed.
    virtual int ReceiveMessage(void* buffer, uint32_t capacity, uint32_t& length);
    // Receives one named file into folder; 0 with the written path, or an error code.
    virtual int ReceiveFile(const std::string& folder, std::string& path);
    virtual std::string GetPeerAddressText();
    // Closes the transport's sockets (waking their threads first).
    virtual void Close();
    // The peer's IPv4 address, network order.
    virtual uint32_t GetPeerIPv4();
    // This side's address text, at most capacity characters; 1.
    virtual int GetLocalAddressText(std::u16string& text, size_t capacity);
    // 0 accepted, 1 a client is already connected (the new one is closed), 2 accept failed.
    virtual int Accept();
    virtual TransportKind GetKind() const = 0;

    // Four bytes big-endian through Send.
    int SendU32(uint32_t value);
    // SendU32 of the UTF-16 byte length (at most maxChars characters), then the UTF-16LE bytes.
    int SendString(std::u16string_view text, size_t maxChars);
};

}  // namespace vantric::service
