// Demuxed packets waiting for their decoder: the reader appends, one consumer takes. A take
// waits while the queue is empty; it gives nothing once the player quits, or once the
// reader has finished and the queue is empty. A flush (after a seek) counts up the serial,
// so the consumer knows to reset its decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

struct AVPacket;

namespace vantric::projector {

class PacketQueue {
public:
    ~PacketQueue();

    void Put(AVPacket* packet);  // takes the packet
    // The next packet (the caller frees it) and the serial it belongs to; null at the end.
    AVPacket* Take(int& serial);
    void Flush();
    void Finish();  // the reader has no more packets
    void Abort();   // the player quits
    int64_t Bytes() const;
    // The serial of packets put from now on: a consumer holding an older one is behind a seek.
    int Serial() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<AVPacket*> packets_;
    int64_t bytes_ = 0;
    int serial_ = 0;
    bool finished_ = false;
    bool aborted_ = false;
};

}  // namespace vantric::projector
