// Two connected local sockets (AF_UNIX), for feeding bytes to code that reads a socket.
#pragma once

#include "platform/net/socket_handle.h"

namespace vantric::platform {

// A byte stream (SOCK_STREAM); 0 or errno.
int OpenStreamPair(SocketHandle& first, SocketHandle& second);
// Records kept whole, as the message sockets carry them (SOCK_SEQPACKET); 0 or errno.
int OpenRecordPair(SocketHandle& first, SocketHandle& second);

}  // namespace vantric::platform
