// Fifty clients streaming storage files from the database server at once,
// while a playout runs on the same computer: every file arrives whole, and
// the playout keeps its timing. The server runs "below normal" and the
// clients, which stand in for other computers, yield too: on one computer
// otherwise fifty clients and the server's threads share the cores with the
// playout as equals. A few seconds in the suite;
// SKARVEL_LOAD_SECONDS=60 asks for the long form. The numbers (throughput,
// the lateness of the playout's item starts and of its update loop's
// passes) go to the test's output.
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "DBServerTestSupport.h"
#include "Instance/HeadlessPlayoutSupport.h"
#include "Instance/ProgramRunSupport.h"
#include "Net/CurlTls.h"
#include "modules/TCPRemote/RemoteProgram.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

constexpr int kDBServerLoadClients = 50;
constexpr int kDBServerLoadFiles = 5;
constexpr size_t kDBServerLoadFileSize = 8 << 20;
constexpr int kDBServerLoadClientNice = 10;

struct TDBServerLoadClient {
  int64_t Bytes = 0;  // every byte received, also of unfinished files
  int Files = 0;      // files received whole with 200
  std::vector<std::string> Errors;
};

size_t DBServerLoadReceive(char*, size_t iSize, size_t iCount, void* iBytes) {
  *static_cast<int64_t*>(iBytes) += static_cast<int64_t>(iSize * iCount);
  return iSize * iCount;
}

// Fetches the files in turn until iEnd; a file under way at iEnd is finished.
void DBServerLoadRun(const std::string& iBase, int iFirst, std::chrono::steady_clock::time_point iEnd,
                     TDBServerLoadClient& ioClient) {
  // The clients stand in for other computers: they yield to the programs.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDBServerLoadClientNice);
  CURL* curl = curl_easy_init();
  if (!curl) {
    ioClient.Errors.push_back("no curl handle");
    return;
  }
  for (int n = iFirst; std::chrono::steady_clock::now() < iEnd; ++n) {
    const std::string url = iBase + "/api/v1/storages/1/files/f" + std::to_string(n % kDBServerLoadFiles) + ".bin";
    int64_t bytes = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, "dj:pw");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DBServerLoadReceive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    ioClient.Bytes += bytes;
    if (rc != CURLE_OK || status != 200 || bytes != static_cast<int64_t>(kDBServerLoadFileSize)) {
      ioClient.Errors.push_back(url + ": " + curl_easy_strerror(rc) + ", status " + std::to_string(status) + ", " +
                                std::to_string(bytes) + " bytes");
      continue;
    }
    ++ioClient.Files;
  }
  curl_easy_cleanup(curl);
}

class DBServerLoadTest : public test::HeadlessPlayoutFixture {};

TEST_F(DBServerLoadTest, FiftyClientsStreamWhileThePlayoutKeepsItsTiming) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "a load and timing measure: under ThreadSanitizer it measures the sanitizer";
#endif
  const char* asked = std::getenv("SKARVEL_LOAD_SECONDS");
  const int seconds = asked ? std::max(1, std::atoi(asked)) : 3;
  ASSERT_TRUE(EnsureCurlInitialised());

  // The server on a root folder of its own.
  const fs::path serverRoot = fRoot / "server";
  const int port = test::FreeLoopbackPort();
  WriteServedTestDatabase(serverRoot, fRoot / "music.skdb", fRoot / "storage", port);
  // A file server beside a playout runs "below normal", as its settings allow.
  std::ofstream(serverRoot / "config" / "Skarvel.ini") << "[Options]\nPriorityClass=4\n";
  for (int i = 0; i < kDBServerLoadFiles; ++i) {
    std::string data(kDBServerLoadFileSize, '\0');
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 131 + static_cast<size_t>(i)) & 0xFF);
    std::ofstream(fRoot / "storage" / ("f" + std::to_string(i) + ".bin"), std::ios::binary) << data;
  }
  test::TRemoteProgram server(serverRoot);
  server.Start("dbserver");
  ASSERT_TRUE(server.WaitFor("HTTP Server started", 60)) << server.Log();
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(server.Pid())), 10);

  WritePlayout(seconds + 10);
  test::TRemoteProgram playout(fRoot);
  playout.Start();
  ASSERT_TRUE(playout.WaitFor("Playlist 1: playing \\\"t1\\\"")) << playout.Log();

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::vector<TDBServerLoadClient> clients(kDBServerLoadClients);
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  for (int i = 0; i < kDBServerLoadClients; ++i)
    threads.emplace_back(DBServerLoadRun, base, i, end, std::ref(clients[static_cast<size_t>(i)]));
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  int64_t bytes = 0;
  int files = 0;
  for (const auto& client : clients) {
    bytes += client.Bytes;
    files += client.Files;
    for (const auto& error : client.Errors) ADD_FAILURE() << error;
    EXPECT_GE(client.Files, 1);  // each client was served, none starved
  }

  // The items are one second long: how far their starts strayed from that
  // while the clients ran. The log may be written a little behind.
  const std::string lastItem = "Playlist 1: playing \\\"t" + std::to_string(seconds + 2) + "\\\"";
  EXPECT_TRUE(playout.WaitFor(lastItem, 30)) << "the playout fell behind";
  const std::vector<int64_t> starts = test::OneSecondPlayoutStarts(playout.Log());
  const int64_t worst = test::OneSecondPlayoutWorstLateness(starts);
  std::vector<int64_t> lateness = test::OneSecondPlayoutLateness(starts);
  std::sort(lateness.begin(), lateness.end());
  const auto over100 = std::count_if(lateness.begin(), lateness.end(), [](int64_t l) { return l > 100; });
  EXPECT_GE(starts.size(), static_cast<size_t>(seconds + 3));
  EXPECT_LT(worst, 250);
  // The playout logs how late its update loop's passes ran when it stops.
  EXPECT_TRUE(playout.Stop());
  const std::string log = playout.Log();
  std::smatch loop;
  const bool logged = std::regex_search(log, loop, std::regex("Playlist 1: update loop ran ([0-9]+) timed passes, "
                                                              "lateness median ([0-9]+) ms, 99th percentile ([0-9]+) "
                                                              "ms, worst ([0-9]+) ms"));
  EXPECT_TRUE(logged) << "no update loop lateness in the playout's log";
  const long long passes = logged ? std::stoll(loop[1]) : 0;
  std::printf("dbserver load: %d clients, %d files (%.0f MiB) in %.1f s = %.1f MiB/s; %zu item starts, "
              "lateness median %lld ms, worst %lld ms, %lld over 100 ms; update loop %lld passes, lateness "
              "median %s ms, 99th percentile %s ms, worst %s ms\n",
              kDBServerLoadClients, files, bytes / 1048576.0, elapsed, bytes / 1048576.0 / elapsed, starts.size(),
              static_cast<long long>(lateness.empty() ? 0 : lateness[lateness.size() / 2]),
              static_cast<long long>(worst), static_cast<long long>(over100), passes,
              logged ? loop[2].str().c_str() : "-", logged ? loop[3].str().c_str() : "-",
              logged ? loop[4].str().c_str() : "-");
  // While it plays the loop has a timed duty at least once a second: the
  // playout ran, and its loop was measured, at least as long as the load.
  EXPECT_GE(passes, std::max(1LL, seconds / 2LL));
  EXPECT_TRUE(server.Stop());
}

}  // namespace
}  // namespace skarvel
