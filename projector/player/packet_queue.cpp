/*
 * Implements the queue with one mutex guarding the deque, the byte count, the serial and the
 * finished and aborted flags, and one condition variable that Put, Finish and Abort wake. Flush
 * frees every held packet and counts up the serial, so a packet taken later carries the new
 * serial.
 */
#include "projector/player/packet_queue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace vantric::projector {

PacketQueue::~PacketQueue() { Flush(); }

void PacketQueue::Put(AVPacket* packet) {
    {
        std::lock_guard guard(lock_);
        bytes_ += packet->size;
        packets_.push_back(packet);
    }
    changed_.notify_all();
}

AVPacket* PacketQueue::Take(int& serial) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return aborted_ || !packets_.empty() || finished_; });
    // Abort wins over packets still queued; after Finish, the queued packets are still handed out,
    // and null comes only once the queue is empty.
    if (aborted_ || packets_.empty()) return nullptr;
    AVPacket* packet = packets_.front();
    packets_.pop_front();
    bytes_ -= packet->size;
    serial = serial_;
    return packet;
}

void PacketQueue::Flush() {
    std::lock_guard guard(lock_);
    for (AVPacket* packet : packets_) av_packet_free(&packet);
    packets_.clear();
    bytes_ = 0;
    ++serial_;
}

void PacketQueue::Finish() {
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

void PacketQueue::Abort() {
    {
        std::lock_guard guard(lock_);
        aborted_ = true;
    }
    changed_.notify_all();
}

int64_t PacketQueue::Bytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

int PacketQueue::Serial() const {
    std::lock_guard guard(lock_);
    return serial_;
}

}  // namespace vantric::projector
