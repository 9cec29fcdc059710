#include "service/remote/peers/peer_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "platform/sync/wait_any.h"

namespace vantric::service {
namespace {

int CopyDescriptor(int fd) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) VLOG_ERROR("peers", "cannot copy a peer's event: %s", strerror(errno));
    return copy;
}

}  // namespace

PeerSession::PeerSession(RtcPeer* p)
    : peer(p),
      peerId(p->peerId),
      clientId(p->clientId),
      dataEvent(CopyDescriptor(p->dataEvent)),
      endEvent(CopyDescriptor(p->endEvent)) {}

bool PeerSession::PeerEnded() const {
    return endEvent < 0 || platform::WaitAny({platform::WaitItem::Descriptor(endEvent)}, 0) == 0;
}

PeerSession::~PeerSession() {
    if (dataEvent >= 0) close(dataEvent);
    if (endEvent >= 0) close(endEvent);
}

}  // namespace vantric::service
