/*
 * Opens connected AF_UNIX pairs, either streams or records, with both ends close-on-exec and each
 * end handed to a SocketHandle.
 */
#include "platform/net/local_pair.h"

#include <sys/socket.h>

#include <cerrno>

namespace vantric::platform {
namespace {

int OpenPair(int type, SocketHandle& first, SocketHandle& second) {
    int fds[2];
    // On failure, first and second keep whatever they held before.
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds) != 0) return errno;
    first = SocketHandle(fds[0]);
    second = SocketHandle(fds[1]);
    return 0;
}

}  // namespace

int OpenStreamPair(SocketHandle& first, SocketHandle& second) { return OpenPair(SOCK_STREAM, first, second); }

int OpenRecordPair(SocketHandle& first, SocketHandle& second) { return OpenPair(SOCK_SEQPACKET, first, second); }

}  // namespace vantric::platform
