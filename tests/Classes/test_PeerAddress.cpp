// How servers name the address at each end of a socket.
#include "Classes/core/PeerAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace skarvel::test {
namespace {

// The socket address the system would fill in for iIP (IPv4 or IPv6 text) and iPort.
sockaddr_storage PeerAddressFor(const std::string& iIP, int iPort, socklen_t& oLength) {
  // Zeroed first, so that fields not set below, such as the IPv6 scope and flow label, are 0. The
  // type is large enough for either family.
  sockaddr_storage storage{};
  if (std::string(iIP).find(':') == std::string::npos) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(iPort));
    EXPECT_EQ(::inet_pton(AF_INET, iIP.c_str(), &v4->sin_addr), 1) << iIP;
    // The exact size of the family's structure, not of the storage. The tests for shortened
    // addresses rely on this size being the smallest complete one.
    oLength = sizeof(sockaddr_in);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(iPort));
    EXPECT_EQ(::inet_pton(AF_INET6, iIP.c_str(), &v6->sin6_addr), 1) << iIP;
    oLength = sizeof(sockaddr_in6);
  }
  return storage;
}

TEST(PeerAddress, NamesIPv4IPv6AndMappedAddressesAlike) {
  const struct {
    const char* Address;
    int Port;
    const char* Named;
  } cases[] = {
      {"192.0.2.7", 5000, "192.0.2.7"},
      {"127.0.0.1", 1, "127.0.0.1"},
      {"0.0.0.0", 0, "0.0.0.0"},
      {"255.255.255.255", 65535, "255.255.255.255"},
      {"2001:db8:0:0:0:0:0:1", 443, "2001:db8::1"},
      {"::1", 9300, "::1"},
      {"fe80::a:b", 80, "fe80::a:b"},
      // An IPv4 client of a listener on "::" is the IPv4 computer it is.
      {"::ffff:10.1.2.3", 41000, "10.1.2.3"},
      {"::ffff:127.0.0.1", 41001, "127.0.0.1"},
      {"0:0:0:0:0:ffff:c000:0207", 2, "192.0.2.7"},
      // Not mapped: the old IPv4-compatible form and an address that only ends alike.
      {"::10.1.2.3", 3, "::10.1.2.3"},
      {"64:ff9b::10.1.2.3", 4, "64:ff9b::a01:203"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Address);
    socklen_t length = 0;
    const sockaddr_storage address = PeerAddressFor(c.Address, c.Port, length);
    const TSocketAddress named = DescribeSocketAddress(reinterpret_cast<const sockaddr*>(&address), length);
    EXPECT_EQ(named.IP, c.Named);
    EXPECT_EQ(named.Port, c.Port);
  }
}

TEST(PeerAddress, WhatIsNoIPAddressHasNoName) {
  // Only there to satisfy PeerAddressFor; each case below states its own length.
  socklen_t length = 0;
  const sockaddr_storage v6 = PeerAddressFor("::ffff:10.1.2.3", 80, length);
  const sockaddr_storage v4 = PeerAddressFor("10.1.2.3", 80, length);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::strcpy(local.sun_path, "/tmp/socket");
  const struct {
    const char* Name;
    const sockaddr* Address;
    socklen_t Length;
  } cases[] = {
      {"no address", nullptr, 0},
      {"a local socket", reinterpret_cast<const sockaddr*>(&local), sizeof local},
      {"an IPv6 address cut short", reinterpret_cast<const sockaddr*>(&v6), sizeof(sockaddr_in6) - 1},
      {"an IPv4 address cut short", reinterpret_cast<const sockaddr*>(&v4), sizeof(sockaddr_in) - 1},
      {"only a family", reinterpret_cast<const sockaddr*>(&v4), sizeof(sa_family_t)},
  };
  // Both shortened cases point at complete addresses, so the length alone has to make them
  // nameless. The answer is an empty IP with port 0, not an exception.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TSocketAddress named = DescribeSocketAddress(c.Address, c.Length);
    EXPECT_EQ(named.IP, "");
    EXPECT_EQ(named.Port, 0);
  }
  // -1 is no open descriptor, so the system has no peer to report.
  EXPECT_EQ(PeerAddressOf(-1).IP, "");
}

// A socket and its listener, each end named from the other.
class PeerAddressSocketTest : public ::testing::Test {
protected:
  // Closes the sockets here because a failed ASSERT leaves the test body at once and would skip
  // any closing done there.
  ~PeerAddressSocketTest() override {
    for (int fd : fOpen) ::close(fd);
  }
  // A listener on iAddress (any port), or -1 when this computer has no such address.
  int Listen(int iFamily, const std::string& iAddress, bool iOnlyV6) {
    // Recorded before bind and listen are tried, so a socket that fails there is still closed by
    // the destructor.
    const int fd = Open(::socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    // Port 0 lets the system pick a free port, which the test reads back with LocalAddressOf.
    sockaddr_storage address = PeerAddressFor(iAddress, 0, length);
    // The option has to be set before bind. Switched off, it lets a listener on "::" take IPv4
    // clients too, whose addresses then arrive in the mapped ::ffff: form.
    if (iFamily == AF_INET6) {
      const int only = iOnlyV6 ? 1 : 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) return -1;
    return fd;
  }
  int Connect(int iFamily, const std::string& iAddress, int iPort) {
    const int fd = Open(::socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    sockaddr_storage address = PeerAddressFor(iAddress, iPort, length);
    // The system completes the connection from the listener's queue before accept is called, so
    // one thread can connect first and accept afterwards.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return -1;
    return fd;
  }
  // Takes no address from accept, so the peer's name can only come from PeerAddressOf.
  int Accept(int iListener) { return Open(::accept(iListener, nullptr, nullptr)); }
  // Passes a failed descriptor through unrecorded, so the caller still sees the -1.
  int Open(int iFd) {
    if (iFd >= 0) fOpen.push_back(iFd);
    return iFd;
  }

private:
  std::vector<int> fOpen;
};

TEST_F(PeerAddressSocketTest, EachEndNamesTheOther) {
  const struct {
    const char* Name;
    int ListenFamily;
    const char* ListenAddress;
    int ClientFamily;
    const char* ClientAddress;
    const char* Named;
  } cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1", "127.0.0.1"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1", "::1"},
      {"an IPv4 client of a listener on every IPv6 and IPv4 address", AF_INET6, "::", AF_INET, "127.0.0.1",
       "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Compares as std::string, since == on two char pointers would compare addresses and not text.
    const int listener = Listen(c.ListenFamily, c.ListenAddress, std::string(c.ListenAddress) == "::1");
    // Reports the row and goes on with the next, while the ASSERT checks below end the whole test.
    if (listener < 0) {
      ADD_FAILURE() << "this computer cannot listen on " << c.ListenAddress;
      continue;
    }
    const int port = LocalAddressOf(listener).Port;
    ASSERT_GT(port, 0);
    const int client = Connect(c.ClientFamily, c.ClientAddress, port);
    ASSERT_GE(client, 0);
    const int accepted = Accept(listener);
    ASSERT_GE(accepted, 0);
    const TSocketAddress peer = PeerAddressOf(accepted);
    EXPECT_EQ(peer.IP, c.Named);
    // The client never bound a port, so the system chose one. It must be the same seen from the
    // accepted socket and from the client itself.
    EXPECT_EQ(peer.Port, LocalAddressOf(client).Port);
    EXPECT_EQ(PeerAddressOf(client).Port, port);
    // Both ends are on the loopback address, so the accepted socket's own address carries the same
    // name as its peer, also where the system reports it in mapped form.
    EXPECT_EQ(LocalAddressOf(accepted).IP, c.Named);
  }
}

}  // namespace
}  // namespace skarvel::test
