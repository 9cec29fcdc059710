/*
 * Stores the process-wide pipe message handler atomically, so server workers may load it while
 * another thread replaces it.
 */
#include "common/pipe/pipe_handler.h"

#include <atomic>

namespace vantric {
namespace {

std::atomic<PipeMessageHandler> pipeMessageHandler{nullptr};

}  // namespace

void SetPipeMessageHandler(PipeMessageHandler handler) { pipeMessageHandler.store(handler); }

PipeMessageHandler GetPipeMessageHandler() { return pipeMessageHandler.load(); }

}  // namespace vantric
