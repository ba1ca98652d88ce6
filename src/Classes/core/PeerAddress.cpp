/*
 * Turns either end of a socket into address text and a port. PeerAddressOf and LocalAddressOf
 * fetch the raw address from the system and pass it to DescribeSocketAddress, which chooses the
 * text form by family. A failure at any step yields an empty IP and port 0 instead of an
 * exception.
 */
#include "Classes/core/PeerAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace skarvel {

TSocketAddress DescribeSocketAddress(const sockaddr* iAddress, socklen_t iLength) {
  TSocketAddress result;
  // The family field may be read only if the length covers it.
  if (!iAddress || iLength < sizeof(sa_family_t)) return result;
  char text[INET6_ADDRSTRLEN] = {};
  if (iAddress->sa_family == AF_INET && iLength >= sizeof(sockaddr_in)) {
    sockaddr_in v4{};
    std::memcpy(&v4, iAddress, sizeof v4);
    if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return result;
    // Ports are stored high byte first: bytes 0x1F 0x90 give 8080.
    result.Port = ntohs(v4.sin_port);
  } else if (iAddress->sa_family == AF_INET6 && iLength >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, iAddress, sizeof v6);
    const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr);
    // The last four bytes of a mapped address are the IPv4 address.
    const bool written = mapped ? ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text) != nullptr
                                : ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr;
    if (!written) return result;
    result.Port = ntohs(v6.sin6_port);
  } else {
    // Other families, such as Unix sockets, and addresses too short for their family end here.
    return result;
  }
  result.IP = text;
  return result;
}

TSocketAddress PeerAddressOf(int iSocket) {
  sockaddr_storage address{};
  // Passed in as the room available and returned as the address's length, which
  // DescribeSocketAddress checks.
  socklen_t length = sizeof address;
  if (::getpeername(iSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return DescribeSocketAddress(reinterpret_cast<const sockaddr*>(&address), length);
}

TSocketAddress LocalAddressOf(int iSocket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return DescribeSocketAddress(reinterpret_cast<const sockaddr*>(&address), length);
}

}  // namespace skarvel
