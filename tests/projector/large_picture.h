// Large pictures that are cheap to make and slow to decode, and a look at the projector's
// threads, for the tests that quit the projector while it decodes one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vantric::test {

// A PNG of width x height black 8-bit grey pixels: a few hundred kilobytes whose pixels take
// width x height bytes and more once decoded.
std::vector<uint8_t> BlackGreyPng(uint32_t width, uint32_t height);

// Waits until a thread of this name runs in the process; false at the deadline.
bool WaitForThread(pid_t pid, const std::string& name, std::chrono::milliseconds timeout);

}  // namespace vantric::test
