/*
 * Sends bytes down a serial line and compares the commands that the remote on its other end hands
 * on. The tests cover how a stream is cut into lines whatever blocks it comes in, remotes that are
 * off or name an unknown port, and a line that grows past the limit.
 */
#include <gtest/gtest.h>

#include "Instance/SocatLine.h"
#include "modules/SerialRemotes/SerialRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class SerialRemoteTest : public SerialRemoteTestBase {};

}  // namespace

TEST_F(SerialRemoteTest, EveryLineEndedByCRIsOneCommand) {
  const struct {
    const char* Name;
    std::vector<std::string> Blocks;
    std::vector<std::string> Commands;
  } cases[] = {
      {"CR LF in one block", {"PLAYER 1-1 START\r\n"}, {"PLAYER 1-1 START"}},
      {"split after the CR", {"PLAYER 1-2 START\r", "\nPLAYER 1-3 START\r"}, {"PLAYER 1-2 START", "PLAYER 1-3 START"}},
      {"LF alone is no line end", {"SYSTEMLOG a\nb\r"}, {"SYSTEMLOG a\nb"}},
      {"empty lines", {"\r\r\r\n"}, {}},
      {"a line in pieces", {"PLAY", "ER 1-4 ", "STOP\rPLAYER"}, {"PLAYER 1-4 STOP"}},
      {"8-bit text", {"SYSTEMLOG \xe9t\xe9\r"}, {"SYSTEMLOG \xc3\xa9t\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto remote = AddRemote<TSerialRemote>({{"Port", "COM3"}});
    ASSERT_TRUE(remote->GetActive());
    // Commands pile up over the cases, so each case looks only at those after this count.
    const size_t before = Commands().size();
    for (const auto& block : c.Blocks) {
      fLine.Write(block);
      // Each block its own read on the port, as a device sends it.
      WaitForNetwork([] { return false; }, 0.03, fClock.get());
    }
    std::vector<std::string> got = NewCommands(before, c.Commands.size());
    // The controller trims each command; "SYSTEMLOG a\nb" keeps its inner LF.
    EXPECT_EQ(got, c.Commands);
    // A new remote for each case starts with no partial line: the PLAYER left without a CR in the
    // pieces case must not run into the next one.
    remote->SetActive(false);
    fController->Remove(remote);
  }
}

TEST_F(SerialRemoteTest, OffRemotesAndUnknownPortsHearNothing) {
  auto remote = AddRemote<TSerialRemote>({{"Port", "COM3"}});
  EXPECT_EQ(remote->GetCaption(), "Serial port (" + fLine.PortDevice() + ")");  // named by its device
  remote->SetActive(false);
  fLine.Write("PLAYER 1-1 START\r");
  EXPECT_EQ(NewCommands(0, 0), std::vector<std::string>{});

  auto missing = AddRemote<TSerialRemote>({{"Port", "COM9"}});
  EXPECT_FALSE(missing->GetActive());
  EXPECT_TRUE(LogHas("Invalid serial port: COM9"));
}

TEST_F(SerialRemoteTest, ALineThatNeverEndsIsDroppedNotKept) {
  auto remote = AddRemote<TSerialRemote>({{"Port", "COM3"}});
  fLine.Write(std::string(TSerialRemote::kMaxLineLength + 10, 'x'));
  ASSERT_TRUE(WaitForNetwork([&] { return LogHas("line without an end"); }, 10, fClock.get()));
  // Sent only after the log shows the drop, this line has to arrive whole, with no x left in front
  // of it.
  fLine.Write("PLAYER 1-1 START\r");
  EXPECT_EQ(CommandsAfter(1), std::vector<std::string>{"PLAYER 1-1 START"});
}
