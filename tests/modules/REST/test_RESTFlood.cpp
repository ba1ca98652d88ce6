// A minute of bad requests at 734 a second through the REST server of an
// instance that keeps its log on disk, the clock moved by the test: the
// daily file stays small, says how many it summed up, and still holds
// everything else that was logged meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "RESTTestSupport.h"

namespace skarvel {
namespace {

class RESTFloodTest : public test::RESTInstanceFixture {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46368.5);  // 2026-12-12 12:00
  TClockScope fClockScope{fClock};

  void SetUp() override {
    std::filesystem::remove_all(fRoot);
    std::filesystem::create_directories(fRoot / "config");
    TInstanceSettings settings;
    settings.RootFolder = fRoot.string();
    settings.Config.SystemLogConfig.PersistencyEnabled = true;
    fInstance = std::make_shared<TInstanceData>(settings);
    fInstance->Initialize();
  }

  // The "Message" members of the daily file's lines.
  std::vector<std::string> DailyMessages() {
    std::vector<std::string> messages;
    std::ifstream in(fRoot / "Log" / "2026-12-12.log", std::ios::binary);
    for (std::string line; std::getline(in, line);)
      messages.push_back(JSONToPersistentStorage(line)->AsObject()->FindString("Message", "<none>"));
    return messages;
  }
};

// One keep-alive connection posting commands; each answer is read before the next goes.
class TCommandPoster {
public:
  explicit TCommandPoster(int iPort) : fSocket(iPort) {}
  int Post(const std::string& iCommand) {
    const std::string body = "command=" + iCommand;
    fSocket.Send("POST /execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return fSocket.ReadResponse().Status;
  }

private:
  testnet::TTestSocket fSocket;
};

TEST_F(RESTFloodTest, AMinuteOfBadRequestsCostsUnderAMegabyteOfLog) {
  constexpr int kPerSecond = 734;
  constexpr int kPosters = 4;
  constexpr int kSeconds = 60;
  fRemote = StartRemote([](TRESTRemote& r) { r.fLoopbackWithoutLogin = true; });
  const int port = fRemote->GetBoundPort();
  std::vector<std::unique_ptr<TCommandPoster>> posters;
  for (int i = 0; i < kPosters; ++i) posters.push_back(std::make_unique<TCommandPoster>(port));
  // Commands no one serves, as long as those of the report (165 MB for 44,040 of them).
  const std::string padding(3700, 'x');
  std::atomic<int> refused{0}, otherAnswers{0};
  std::vector<std::string> checkpoints;
  for (int second = 0; second < kSeconds; ++second) {
    std::vector<std::thread> threads;
    for (int p = 0; p < kPosters; ++p)
      threads.emplace_back([&, p] {
        for (int i = p; i < kPerSecond; i += kPosters) {
          const int status = posters[static_cast<size_t>(p)]->Post("NOSUCH" + std::to_string(second * kPerSecond + i) +
                                                                   "+" + padding);
          (status == 400 ? refused : otherAnswers)++;
        }
      });
    for (auto& thread : threads) thread.join();
    if (second % 10 == 5) {
      checkpoints.push_back("checkpoint at second " + std::to_string(second));
      EXPECT_EQ(posters[0]->Post("SYSTEMLOG+" + checkpoints.back()), 200);
    }
    fClock->Advance(1000);
  }
  EXPECT_EQ(refused.load(), kSeconds * kPerSecond);
  EXPECT_EQ(otherAnswers.load(), 0);
  fClock->Advance(1000);  // the minute of the first bad command is over

  // Each bad command is a line of its own or counted in the summary.
  size_t written = 0;
  std::vector<std::string> rest;
  static const std::regex summary(R"(Unknown command "\.\.\." \(and ([0-9,]+) more like this in the last minute\))");
  int64_t summed = -1;
  for (const auto& message : DailyMessages()) {
    std::smatch match;
    if (message.rfind("Unknown command \"NOSUCH", 0) == 0) {
      ++written;
    } else if (std::regex_match(message, match, summary)) {
      std::string digits = match[1];
      digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
      summed = std::stoll(digits);
    } else if (message.rfind("checkpoint", 0) == 0) {
      rest.push_back(message);
    }
  }
  EXPECT_GT(written, 0u);
  EXPECT_EQ(summed, kSeconds * kPerSecond - static_cast<int64_t>(written));
  EXPECT_EQ(rest, checkpoints);
  const auto bytes = std::filesystem::file_size(fRoot / "Log" / "2026-12-12.log");
  std::printf("a minute of %d bad requests: %ju bytes of log, %zu of them as lines, %lld summed up\n",
              kSeconds * kPerSecond, static_cast<uintmax_t>(bytes), written, static_cast<long long>(summed));
  EXPECT_LT(bytes, 1u << 20);
}

}  // namespace
}  // namespace skarvel
