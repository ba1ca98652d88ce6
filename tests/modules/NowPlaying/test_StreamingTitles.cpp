// Title updates on a real icecast2 fed by ffmpeg: its own metadata
// interface and the Shoutcast-style one of its shoutcast-compatible mount.
#include <unistd.h>

#include "IcecastTestSupport.h"
#include "NowPlayingTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class StreamingTitlesTest : public NowPlayingFixture {
protected:
  TIcecastServer fIcecast = TIcecastServer::FromEnvironment();

  void SetUp() override {
    NowPlayingFixture::SetUp();
    if (fIcecast.Port == 0) GTEST_SKIP() << TIcecastServer::SkipReason();
  }
  std::string TitleOf(const std::string& iMount) {
    auto source = fIcecast.Source(iMount);
    return source ? source->FindString("title", "") : std::string("<no source>");
  }
  // The server shows a new title once the next block of the stream passed
  // (real time: the peers run outside the program's clock); the last one seen.
  std::string WaitTitle(const std::string& iMount, const std::string& iTitle) {
    std::string title;
    for (int i = 0; i < 50 && (title = TitleOf(iMount)) != iTitle; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return title;
  }
};

}  // namespace

TEST_F(StreamingTitlesTest, Icecast2SetsTheTitleOfTheMount) {
  const std::string mount = "/np-" + std::to_string(::getpid()) + ".mp3";
  TIcecastSource source(fIcecast, mount);
  ASSERT_TRUE(source.WaitListed(true)) << "ffmpeg did not connect to " << mount;
  ConfigureOutputs({"Type=Icecast2\nURL=" + fIcecast.URL("") + "\nMount=" + mount.substr(1) +
                    "\nUser=admin\nPassword=" + fIcecast.AdminPassword + "\nLogFormat=%a - %b\n",
                    // A wrong password changes nothing and reports nothing.
                    "Type=Icecast2\nURL=" + fIcecast.URL("") + "\nMount=" + mount +
                        "\nUser=admin\nPassword=wrong\nLogFormat=intruder\n"});
  Start(Item("Anna", "Caf\xC3\xA9 & Song"));
  Settle();
  EXPECT_EQ(WaitTitle(mount, "Anna - Caf\xC3\xA9 & Song"), "Anna - Caf\xC3\xA9 & Song");
  Start(Item("Ben", "Second"));
  Settle();
  EXPECT_EQ(WaitTitle(mount, "Ben - Second"), "Ben - Second");
}

TEST_F(StreamingTitlesTest, ShoutcastUpdinfoReachesTheShoutcastCompatibleMount) {
  TIcecastSource source(fIcecast, "/shoutcast", 440, NowPlayingServerScript("shoutcast_source.py"));
  ASSERT_TRUE(source.WaitListed(true)) << "ffmpeg did not connect to /shoutcast";
  ConfigureOutputs({"Type=Shoutcast\nURL=127.0.0.1:" + std::to_string(fIcecast.Port) + "/ignored/path\nPassword=" +
                    fIcecast.SourcePassword + "\nLogFormat=%a - %b\n"});
  Start(Item("Carl", "Shout"));
  Settle();
  EXPECT_EQ(WaitTitle("/shoutcast", "Carl - Shout"), "Carl - Shout");
}
