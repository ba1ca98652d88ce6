#pragma once
// The address at either end of a socket as text, the one way every server
// of the program names its peers (in its logs, in its bounds per address,
// in its loopback checks): IPv4 dotted, IPv6 in its short form, and an IPv4
// address that arrives mapped into IPv6 ("::ffff:192.0.2.1", a listener on
// "::" taking an IPv4 client) as the IPv4 address it is, so that one
// computer has one name whichever listener it reached.
#include <sys/socket.h>

#include <string>

namespace skarvel {

struct TSocketAddress {
  std::string IP;  // empty: not an IP address, or not known
  int Port = 0;
};

// The address the system filled in iAddress (iLength bytes of it).
TSocketAddress DescribeSocketAddress(const sockaddr* iAddress, socklen_t iLength);
// The far end of a connected socket.
TSocketAddress PeerAddressOf(int iSocket);
// The socket's own end (the port a listener got, the address a peer reached).
TSocketAddress LocalAddressOf(int iSocket);

}  // namespace skarvel
