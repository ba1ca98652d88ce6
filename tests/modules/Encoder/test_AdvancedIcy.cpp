// The advanced-ICY connection against a small server written from the
// protocol: the handshake, chunk sizes and bitrate offsets, metadata groups,
// and every bitrate's MP3 decoded by ffmpeg.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include <poll.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "EncoderTestSupport.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Encoder/AdvancedIcy.h"
#include "support/PlayoutModuleDoubles.h"

namespace skarvel::test {
namespace {

// Accepts sources one after another; answers the head with iStatus and reads
// the chunked body, keeping each chunk's header line and body.
class TAdvancedIcySimulator {
public:
  // Header is the size line without its CR LF, extensions included. Body holds exactly the number
  // of bytes that line announces, without the CR LF that follows them.
  struct TChunk {
    std::string Header;
    std::string Body;
  };
  explicit TAdvancedIcySimulator(std::string iStatus) : fStatus(std::move(iStatus)) {
    // Port 0 lets the system pick a free port, which Port() then reports. Listening before the
    // thread starts means a client can connect as soon as the constructor returns.
    fListen.Listen("127.0.0.1", 0);
    fThread = std::thread([this] { Serve(); });
  }
  // The join has to come before the members go, because Serve() uses them until it returns. Both
  // loops look at fStop between their waits, so the thread ends by itself once the flag is set.
  ~TAdvancedIcySimulator() {
    fStop = true;
    fThread.join();
  }
  int Port() const { return fListen.Port(); }
  // Returns a copy taken under the lock, since tests poll this while the server thread is still
  // appending.
  std::vector<std::string> Heads() {
    std::lock_guard lock(fMutex);
    return fHeads;
  }
  std::vector<TChunk> Chunks() {
    std::lock_guard lock(fMutex);
    return fChunks;
  }
  // Stays true once a last chunk was read, also when another source connects later.
  bool SawLastChunk() { return fLastChunk; }

private:
  // Handles one source at a time. The head is stored before the answer goes out, so a source that
  // is then turned away still counts in Heads(), which is how a retry becomes visible.
  void Serve() {
    while (!fStop) {
      const int fd = fListen.Accept(100);
      // No connection within the wait: going round again gives the loop its chance to see fStop.
      if (fd < 0) continue;
      TStreamSocket socket(fd);
      std::string head;
      if (!socket.ReadHead(head, 5000)) continue;
      {
        std::lock_guard lock(fMutex);
        fHeads.push_back(head);
      }
      // Only a status with " 100 " invites the source to send its body. With "HTTP/1.1 200 OK" the
      // socket goes out of scope here and the loop accepts the next source.
      if (!socket.SendAll(fStatus, 5000) || fStatus.find(" 100 ") == std::string::npos) continue;
      ReadChunks(socket);
    }
  }
  // Takes chunks out of the buffer before it receives more, so several chunks arriving in one
  // recv() are all stored, and one split over several calls is put together first.
  void ReadChunks(TStreamSocket& iSocket) {
    std::string buffer;
    char data[65536];
    while (!fStop) {
      // One whole chunk: header line, body, CR LF.
      const auto lineEnd = buffer.find("\r\n");
      if (lineEnd != std::string::npos) {
        const std::string header = buffer.substr(0, lineEnd);
        // The size is the hexadecimal number before the first semicolon: "12C;AR-CBRO=0,100" gives
        // 300. Without extensions find() returns npos and the whole line is taken.
        const size_t size = std::stoul(header.substr(0, header.find(';')), nullptr, 16);
        // A size of 0 ends a chunked body. Returning here lets Serve() accept the next source.
        if (size == 0) {
          fLastChunk = true;
          return;
        }
        // For "12C" the line end is at 3, so the chunk is complete with 3 + 2 + 300 + 2 = 307
        // bytes. With fewer the code falls through to recv(), and the header line is parsed again
        // on the next round.
        if (buffer.size() >= lineEnd + 2 + size + 2) {
          std::lock_guard lock(fMutex);
          fChunks.push_back({header, buffer.substr(lineEnd + 2, size)});
          buffer.erase(0, lineEnd + 2 + size + 2);
          continue;
        }
      }
      // Waiting at most 100 ms keeps a silent source from blocking the destructor's join.
      pollfd p{iSocket.Fd(), POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(iSocket.Fd(), data, sizeof data, 0);
      // The source closed or the read failed. An incomplete chunk is discarded and fLastChunk
      // stays as it was, so a broken connection can be told from a body that was ended properly.
      if (n <= 0) return;
      buffer.append(data, static_cast<size_t>(n));
    }
  }

  std::string fStatus;
  TListenSocket fListen;
  // Assigned in the constructor's body rather than in its initializer list: Serve() uses the
  // members declared below, which must exist before the thread runs.
  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fLastChunk{false};
  // Guards fHeads and fChunks. The two flags are atomic and need no lock.
  std::mutex fMutex;
  std::vector<std::string> fHeads;
  std::vector<TChunk> fChunks;
};

// The value of one extension of a chunk header line (empty when absent).
std::string AdvancedIcyExtension(const std::string& iHeader, const std::string& iName) {
  // Searching with the leading ";" and the trailing "=" keeps a name from matching a longer one:
  // "AR-CNIR" does not find "AR-CNIRv".
  const auto at = iHeader.find(";" + iName + "=");
  if (at == std::string::npos) return {};
  // The 2 stands for ";" and "=". In ";AR-CTTNI=5" the name has 8 characters, so the value starts
  // at 10.
  const auto start = at + iName.size() + 2;
  // An empty value at the end of the line makes start equal to the length. Indexing there yields
  // the null character, so the code goes on to the unquoted branch and returns an empty string.
  if (iHeader[start] == '"') {
    std::string value;
    for (size_t i = start + 1; i < iHeader.size() && iHeader[i] != '"'; ++i) {
      // Undoes an escape by dropping the backslash and keeping the next character. That restores
      // quotes, semicolons and backslashes, but an escaped line break comes out as the letters "r"
      // and "n", so tests for line breaks must look at the raw header.
      if (iHeader[i] == '\\' && i + 1 < iHeader.size()) ++i;
      value += iHeader[i];
    }
    return value;
  }
  // An unquoted value runs to the next semicolon or, for the last extension, to the end of the
  // line.
  const auto end = iHeader.find(';', start);
  return iHeader.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Turns "0,100" into {0, 100}. A header without the extension gives an empty vector, which callers
// have to tell apart from a single stream.
std::vector<size_t> AdvancedIcyOffsets(const std::string& iHeader) {
  std::vector<size_t> offsets;
  std::stringstream text(AdvancedIcyExtension(iHeader, "AR-CBRO"));
  for (std::string part; std::getline(text, part, ',');) offsets.push_back(std::stoul(part));
  return offsets;
}

TEST(AdvancedIcyText, EscapesWhatCouldEndAValueOrTheLine) {
  EXPECT_EQ(EscapeAdvancedIcyText("plain"), "plain");
  // Quotes, semicolons and backslashes get a backslash in front, while CR and LF become the
  // two-character forms \r and \n, so no real line end remains in the header line.
  EXPECT_EQ(EscapeAdvancedIcyText("a \"b\"; c\\d\r\ne"), "a \\\"b\\\"\\; c\\\\d\\r\\ne");
  // The size is written as upper-case hexadecimal without a prefix. With a single offset there is
  // nothing to split, and AR-CBRO is left out.
  EXPECT_EQ(AdvancedIcyChunkHeader(0x1A2B, {0}, ""), "1A2B");
  // 300 is 12C. The offsets follow the size, and the prepared extension text is appended after
  // them with its own leading semicolon.
  EXPECT_EQ(AdvancedIcyChunkHeader(300, {0, 100}, ";AR-CTTNI=5"), "12C;AR-CBRO=0,100;AR-CTTNI=5");
}

TEST(AdvancedIcyRing, KeepsOrderAndDropsWhatDoesNotFit) {
  TAdvancedIcyRing ring(8);
  const uint8_t in[] = {1, 2, 3, 4, 5, 6};
  ring.Push(in, 6);
  uint8_t out[6] = {};
  // Leaves 5 and 6 in the ring, so the next six bytes have to run past the end of the storage.
  ASSERT_TRUE(ring.Pop(out, 4));
  EXPECT_THAT(out, ::testing::ElementsAre(1, 2, 3, 4, 0, 0));
  ring.Push(in, 6);  // 2 + 6 fill the 8 bytes, wrapping
  ring.Push(in, 2);  // no room
  // Dropped() counts bytes, not calls: one refused push of 2 bytes gives 2. The bytes already
  // stored stay untouched.
  EXPECT_EQ(ring.Dropped(), 2u);
  EXPECT_EQ(ring.Available(), 8u);
  // Asks for 10 bytes while 8 are held. The pop has to be refused whole, without taking anything
  // or writing to out, which has room for only 6; the next pop shows that the order is intact.
  EXPECT_FALSE(ring.Pop(out, 9 - 3 + 4));
  ASSERT_TRUE(ring.Pop(out, 6));
  EXPECT_THAT(out, ::testing::ElementsAre(5, 6, 1, 2, 3, 4));
}

// Puts a 440 Hz tone on a stereo bus at 48 kHz and lets the connection under test encode it, so a
// decoded stream can be judged by its frequency alone.
class AdvancedIcyTest : public EncoderEngineFixture {
protected:
  std::unique_ptr<TTestBus> fBus;
  TToneSource fTone{{440.0, 440.0}};
  std::shared_ptr<TARAICYPEncoderConnection> fConnection;

  void SetUp() override {
    // The base class comes first, because the bus is built on its Instance().
    EncoderEngineFixture::SetUp();
    fBus = std::make_unique<TTestBus>(Instance(), NoAudioMixer(), 1, 2, 48000);
    fBus->Add(fTone.Create());
  }
  void TearDown() override {
    // The connection was given the bus's sink, so it is released before the bus, and the bus
    // before the engine it was built on.
    fConnection.reset();
    fBus.reset();
    EncoderEngineFixture::TearDown();
  }
  // Host and port go in first, so a test's own settings can add to or override them. The sinks are
  // handed over before SetActive(true), and only the first of the five is filled. Tests then wait
  // for chunks with RunRealTime().
  void Connect(int iPort, const std::vector<std::pair<std::string, std::string>>& iSettings) {
    fConnection = CreateInstanceObject<TARAICYPEncoderConnection>(Instance());
    ApplyConnectionSettings(*fConnection, {{"Host", "127.0.0.1"}, {"Port", std::to_string(iPort)}});
    ApplyConnectionSettings(*fConnection, iSettings);
    fConnection->SetBusAudioSinks({fBus->Sink, nullptr, nullptr, nullptr, nullptr});
    fConnection->SetActive(true);
  }
  // Each bitrate's MP3 bytes, from the chunks' offsets.
  std::vector<std::string> SplitByBitrate(const std::vector<TAdvancedIcySimulator::TChunk>& iChunks, size_t iCount) {
    std::vector<std::string> streams(iCount);
    for (const auto& chunk : iChunks) {
      // A single bitrate is sent without AR-CBRO, so its one offset of 0 is supplied here.
      auto offsets = iCount > 1 ? AdvancedIcyOffsets(chunk.Header) : std::vector<size_t>{0};
      EXPECT_EQ(offsets.size(), iCount) << chunk.Header;
      // The expectation above does not stop the test. Skipping the chunk keeps the slicing below
      // from indexing past the offsets.
      if (offsets.size() != iCount) continue;
      // The body's size closes the last slice: offsets {0, 100} with a body of 300 bytes become
      // {0, 100, 300}, giving 100 bytes to the first stream and 200 to the second.
      offsets.push_back(chunk.Body.size());
      for (size_t i = 0; i < iCount; ++i) streams[i] += chunk.Body.substr(offsets[i], offsets[i + 1] - offsets[i]);
    }
    return streams;
  }
  // The tone each MP3 stream decodes to, the decoders running side by side.
  std::vector<double> DecodedFrequencies(const std::vector<std::string>& iMP3s, const std::string& iName) {
    std::vector<std::unique_ptr<TChild>> decoders;
    for (size_t i = 0; i < iMP3s.size(); ++i) {
      const auto mp3 = fRoot / (iName + std::to_string(i) + ".mp3");
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before ffmpeg opens it.
      std::ofstream(mp3, std::ios::binary) << iMP3s[i];
      // Each decoder writes mono 32-bit floats at 48 kHz whatever the rate of its MP3, so one
      // frequency estimate with one sample rate fits every stream.
      decoders.push_back(std::make_unique<TChild>(
          std::vector<std::string>{"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", mp3.string(), "-f",
                                   "f32le", "-ac", "1", "-ar", "48000", (fRoot / (iName + std::to_string(i) + ".raw")).string()},
          (fRoot / (iName + std::to_string(i) + ".log")).string()));
    }
    std::vector<double> frequencies;
    for (size_t i = 0; i < decoders.size(); ++i) {
      // Waits up to 500 times 10 ms, so 5 s, for each decoder in turn. The others go on meanwhile,
      // and a later one has often finished when its turn comes.
      for (int t = 0; t < 500 && decoders[i]->Running(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto samples = ReadFileFloats(fRoot / (iName + std::to_string(i) + ".raw"));
      // Less than half a second of audio (24000 samples) counts as 0 Hz and so fails the caller's
      // comparison with 440. The first 4800 samples, 100 ms, are left out because an MP3's start
      // holds codec delay and settling.
      frequencies.push_back(samples.size() < 24000 ? 0.0
                                                   : EstimateFrequency(std::vector<float>(samples.begin() + 4800,
                                                                                          samples.end()),
                                                                       48000));
    }
    return frequencies;
  }
};

TEST_F(AdvancedIcyTest, OneBitrateStreamsChunksThatDecodeToTheTone) {
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  Connect(server.Port(), {{"Mountpoint", "live"}, {"User", "src"}, {"Password", "pw"}, {"StationName", "Skarvel FM"}});
  // Eight blocks of 504 ms are about 4 s of audio, well above the half second DecodedFrequencies()
  // asks for.
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 8; }))
      << ::testing::PrintToString(LogLines(lcError));
  EXPECT_EQ(fConnection->GetState(), ecsConnected);
  const auto head = server.Heads().at(0);
  EXPECT_THAT(head, ::testing::StartsWith("PUT /live HTTP/1.1\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("Authorization: Basic c3JjOnB3\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("Transfer-Encoding: chunked\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("Expect: 100-continue\r\n"));
  EXPECT_THAT(head, ::testing::HasSubstr("AR-Meta-Station-Name: Skarvel FM\r\n"));
  // The list of bitrates is announced only when there is more than one to choose from, just as the
  // chunks then carry no offsets.
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("AR-CTRL-Available-Bit-Rates")));
  EXPECT_TRUE(LogHas(lcInfo, "Encoder connecting to 127.0.0.1:" + std::to_string(server.Port()) + "live"));
  // One copy serves the checks below, while the server goes on receiving.
  const auto chunks = server.Chunks();
  for (const auto& chunk : chunks) EXPECT_EQ(chunk.Header.find("AR-CBRO"), std::string::npos);
  // 504 ms of 128 kbit/s: about 8 kB per chunk.
  EXPECT_NEAR(static_cast<double>(chunks[4].Body.size()), 128000 / 8 * 0.504, 600);
  EXPECT_NEAR(DecodedFrequencies(SplitByBitrate(chunks, 1), "one").at(0), 440.0, 5.0);

  // The state changes at once, but the closing chunk still has to reach the server, which is why
  // the last check waits.
  fConnection->SetActive(false);
  EXPECT_EQ(fConnection->GetState(), ecsDisconnected);
  EXPECT_TRUE(RunRealTime(3000, [&] { return server.SawLastChunk(); }));  // the last chunk "0" ends the body
}

// Sends many bitrates through one connection at a time, so the offsets have to cut each body
// correctly: a slice that is off would mix the frames of neighbouring streams and spoil the
// decoding.
TEST_F(AdvancedIcyTest, EveryBitrateDecodes) {
  // MPEG-2 at 24 kHz carries 8 to 160 kbit/s, MPEG-1 at 48 kHz 32 to 320: each bitrate where it exists.
  struct RateCase {
    int Samplerate;
    std::vector<int> Bitrates;
  };
  const RateCase cases[] = {{24000, {8, 16, 24, 32, 40, 48, 64, 80, 96, 112, 128, 160}},
                            {48000, {160, 192, 224, 256, 320}}};
  for (const auto& c : cases) {
    // A new server for each sample rate, so that chunks of the first round cannot count towards
    // the second.
    TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
    // 128 kbit/s is on unless switched off, as the single-bitrate test shows. Without "off" here
    // the 48 kHz round would carry a sixth stream that its list does not name.
    std::vector<std::pair<std::string, std::string>> settings = {
        {"Samplerate", std::to_string(c.Samplerate)}, {"Bitrate128Enabled", "off"}, {"BlockDuration", "200"}};
    std::string list;
    for (int b : c.Bitrates) {
      settings.push_back({"Bitrate" + std::to_string(b) + "Enabled", "on"});
      // Built in the order of the bitrates, so for 48 kHz it reads "160,192,224,256,320", the
      // order in which the head must list them.
      list += (list.empty() ? "" : ",") + std::to_string(b);
    }
    Connect(server.Port(), settings);
    ASSERT_TRUE(RunRealTime(15000, [&] { return server.Chunks().size() >= 10; }))
        << c.Samplerate << ::testing::PrintToString(LogLines(lcError));
    EXPECT_THAT(server.Heads().at(0), ::testing::HasSubstr("AR-CTRL-Available-Bit-Rates: " + list + "\r\n"));
    const auto chunks = server.Chunks();
    for (const auto& chunk : chunks) {
      const auto offsets = AdvancedIcyOffsets(chunk.Header);
      ASSERT_EQ(offsets.size(), c.Bitrates.size()) << chunk.Header;
      EXPECT_EQ(offsets[0], 0u);
      // Rising offsets are what SplitByBitrate() relies on when it subtracts neighbours. Equal
      // ones are allowed and mean a stream without bytes in that block.
      EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    }
    const auto frequencies =
        DecodedFrequencies(SplitByBitrate(chunks, c.Bitrates.size()), "rate" + std::to_string(c.Samplerate) + "-");
    for (size_t i = 0; i < frequencies.size(); ++i)
      EXPECT_NEAR(frequencies[i], 440.0, 6.0) << c.Bitrates[i] << " kbit/s at " << c.Samplerate;
    // The connection is stopped and released while its server still exists; the server goes at the
    // end of this round.
    fConnection->SetActive(false);
    fConnection.reset();
  }
}

// With "DumpStream" each bitrate's MP3 also grows in a file of the root
// folder, byte for byte what was sent; the next start writes new files.
TEST_F(AdvancedIcyTest, DumpStreamKeepsEachBitratesBytesInAFileOfItsStart) {
  const std::filesystem::path root = Instance().GetRootFolder();
  auto dumps = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(root))
      if (entry.path().filename().string().rfind("Ybrid-", 0) == 0) found.push_back(entry.path());
    // Directory order is unspecified. After sorting, names that agree up to the bitrate stand with
    // "-128" before "-192", and files[0] and files[1] below depend on that.
    std::sort(found.begin(), found.end());
    return found;
  };
  // Reads the file in binary mode, because the comparison is byte for byte.
  auto content = [](const std::filesystem::path& iFile) {
    std::ifstream in(iFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
    // 128 kbit/s is on by default, so adding 192 makes two streams and two files.
    Connect(server.Port(), {{"DumpStream", "on"}, {"Bitrate192Enabled", "on"}, {"BlockDuration", "200"}});
    ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 6; }))
        << ::testing::PrintToString(LogLines(lcError));
    fConnection->SetActive(false);
    // Waiting for the last chunk makes sure that everything sent has arrived; otherwise the files
    // could hold more than the server has seen.
    ASSERT_TRUE(RunRealTime(3000, [&] { return server.SawLastChunk(); }));
    const auto files = dumps();
    ASSERT_EQ(files.size(), 2u);
    // "Ybrid-<yyyymmdd-hhnnss>-<GUID>-<kbit/s>.mp3"
    EXPECT_THAT(files[0].filename().string(),
                ::testing::MatchesRegex("Ybrid-[0-9]{8}-[0-9]{6}-\\{[0-9A-F-]{36}\\}-128\\.mp3"));
    EXPECT_THAT(files[1].filename().string(), ::testing::EndsWith("-192.mp3"));
    const auto sent = SplitByBitrate(server.Chunks(), 2);
    ASSERT_GT(sent[0].size(), 1000u);
    // Compared inside EXPECT_TRUE, so a mismatch prints the two sizes instead of the binary
    // contents.
    EXPECT_TRUE(content(files[0]) == sent[0]) << content(files[0]).size() << " bytes kept, " << sent[0].size() << " sent";
    EXPECT_TRUE(content(files[1]) == sent[1]) << content(files[1]).size() << " bytes kept, " << sent[1].size() << " sent";
  }
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  // The same connection object starts again with nothing but its port changed, so the dump setting
  // and both bitrates still apply.
  ApplyConnectionSettings(*fConnection, {{"Port", std::to_string(server.Port())}});
  fConnection->SetActive(true);
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 2; }));
  // Two files of the first start are still there, and two new ones have joined them.
  EXPECT_EQ(dumps().size(), 4u);
}

// Without a 100 status the source must not send its body. The connection reports the status line
// it got, stays in the connecting state and tries again.
TEST_F(AdvancedIcyTest, AFinalStatusIsAHandshakeErrorAndIsRetried) {
  TAdvancedIcySimulator server("HTTP/1.1 200 OK\r\n\r\n");
  Connect(server.Port(), {{"Mountpoint", "/live"}});
  EXPECT_TRUE(RunRealTime(5000, [&] { return LogHas(lcError, "Handshake error on"); }));
  EXPECT_TRUE(LogHas(lcError, "HTTP/1.1 200 OK"));
  EXPECT_EQ(fConnection->GetState(), ecsConnecting);
  // The wait before a retry is measured on the test's clock, so moving that clock 5000 ms on
  // replaces a real wait.
  fDriver->Advance(5000);  // the retry waits on the clock
  // The server stores a head before it answers, so a second head proves a second attempt even
  // though that one is refused too.
  EXPECT_TRUE(RunRealTime(5000, [&] { return server.Heads().size() >= 2; }));
}

TEST_F(AdvancedIcyTest, ABlockThatEncodesToNothingSendsNoChunk) {
  // 96 ms at 8 kHz is less than one MP3 frame: the first block gives no bytes.
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  Connect(server.Port(),
          {{"Samplerate", "8000"}, {"BlockDuration", "50"}, {"Bitrate128Enabled", "off"}, {"Bitrate8Enabled", "on"}});
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 5; }))
      << ::testing::PrintToString(LogLines(lcError));
  // A block without bytes, if written as a chunk, would have size 0 and so end the body. The
  // server would then have stopped reading.
  EXPECT_FALSE(server.SawLastChunk());
  for (const auto& chunk : server.Chunks()) EXPECT_FALSE(chunk.Body.empty());
}

TEST_F(AdvancedIcyTest, ItemStartsTravelAsEscapedMetadata) {
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  Connect(server.Port(), {});
  // Some chunks have to pass first, so that there is a block before the described one to look at.
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 2; }));
  auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
  item->SetTitle("Say \"hi\"; now");
  item->SetArtist("Line\r\nBreak");
  item->SetItemType(pitMusic);
  auto sweeper = CreateInstanceObject<TDummyPlaylistItem>(Instance());
  sweeper->SetItemType(pitSweeper);  // not mapped: no event
  TLoggingEvent event;
  event.Scope = lsoOnStart;
  event.Item = sweeper;
  Instance().GetLogger()->Inject(event);
  event.Item = item;
  Instance().GetLogger()->Inject(event);
  Settle();
  // The description arrives with a later block than the event, so the wait is for its header and
  // not for a number of chunks.
  ASSERT_TRUE(RunRealTime(10000, [&] {
    for (const auto& chunk : server.Chunks())
      if (chunk.Header.find("AR-MITy") != std::string::npos) return true;
    return false;
  }));
  const auto chunks = server.Chunks();
  size_t described = 0;
  while (chunks[described].Header.find("AR-MITy") == std::string::npos) ++described;
  // Guards the described - 1 below, which would wrap around for the first chunk.
  ASSERT_GT(described, 0u);
  // The block in which the item began says only where; the next one describes it.
  EXPECT_FALSE(AdvancedIcyExtension(chunks[described - 1].Header, "AR-CTTNI").empty())
      << chunks[described - 1].Header;
  EXPECT_EQ(chunks[described - 1].Header.find("AR-MITi"), std::string::npos);
  const auto& header = chunks[described].Header;
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-MITy"), "MUSIC");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-MITi"), "Say \"hi\"; now");
  // Checked on the raw header, because AdvancedIcyExtension() would turn the escaped line break
  // into plain letters.
  EXPECT_THAT(header, ::testing::HasSubstr("AR-MIA=\"Line\\r\\nBreak\""));
  EXPECT_EQ(header.find('\r'), std::string::npos);
  size_t groups = 0;
  // The comparison adds 1 for each header with the group, so an event for the sweeper would show
  // as a second one.
  for (const auto& chunk : chunks) groups += chunk.Header.find("AR-MITy") != std::string::npos;
  EXPECT_EQ(groups, 1u);  // the sweeper gave none
}

// ---------------------------------------------------------------- next-item announcements

// The first playlist as the connection reads it: a timed playlist whose next index the test sets.
class TNextItemControl : public TPlaylist, public virtual IPlaybackControl, public virtual IPlaybackAutomation {
  SKARVEL_CLASS(TNextItemControl, TPlaylist)

public:
  using TPlaylist::TPlaylist;
  // This and the empty overrides below only satisfy the interfaces; the tests steer through
  // GetNextIndex().
  IPlaylistPtr GetNextItems() override { return nullptr; }
  bool IsPlaying() override { return true; }
  int GetNextIndex() override { return NextIndex; }
  void SetAutomation(bool) override {}
  void AutomationPlay() override {}
  void AutomationNext() override {}
  void AutomationStop() override {}
  // Set by the test while the connection is running. Being atomic, it may be read from another
  // thread.
  std::atomic<int> NextIndex{0};
};

// The chunks' headers that carry a next-item group.
std::vector<std::string> NextItemHeaders(const std::vector<TAdvancedIcySimulator::TChunk>& iChunks) {
  std::vector<std::string> found;
  // An item without a database ID still carries AR-CNII with an empty value, so the search is for
  // the name, not for a value.
  for (const auto& chunk : iChunks)
    if (chunk.Header.find(";AR-CNII=") != std::string::npos) found.push_back(chunk.Header);
  return found;
}

// Adds a fake playout engine whose controls the connection looks through for the next item. The
// playlist stays unseen until Publish() hands it over, so a test can decide whether the connection
// or the playlist comes first.
class AdvancedIcyNextItemTest : public AdvancedIcyTest {
protected:
  TModuleClassListScope fPlayoutModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TFakePlayoutModuleClass>()}};
  std::shared_ptr<TNextItemControl> fControl;

  void SetUp() override {
    // The engine is a static member and would otherwise carry over from an earlier test. It is
    // cleared before the base class sets up the instance and filled afterwards, since creating an
    // engine needs that instance.
    TFakePlayoutModuleClass::Engine = nullptr;
    AdvancedIcyTest::SetUp();
    TFakePlayoutModuleClass::Engine = CreateInstanceObject<TFakePlayoutEngine>(Instance());
    fControl = CreateInstanceObject<TNextItemControl>(Instance());
  }
  void TearDown() override {
    // The connection goes first, while the engine and playlist it reads still exist. Both of those
    // are released before the base class takes the instance down.
    fConnection.reset();
    TFakePlayoutModuleClass::Engine.reset();
    fControl.reset();
    AdvancedIcyTest::TearDown();
  }
  std::shared_ptr<TDummyPlaylistItem> Item(const std::string& iTitle, TPlaylistItemType iType, double iSeconds) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
    item->SetTitle(iTitle);
    item->SetItemType(iType);
    item->SetDuration(iSeconds);
    return item;
  }
  // The playlist starts iSeconds from now, its items one after another.
  void Fill(const std::vector<std::shared_ptr<TDummyPlaylistItem>>& iItems, double iSeconds) {
    // Brackets the clearing, the new base time and the added items as one update, which End()
    // closes.
    TUpdateScope update(*fControl);
    fControl->Clear();
    // Times are counted in days, so seconds are divided by 86400: a start in 30 s adds about
    // 0.000347.
    fControl->SetBaseTime(Instance().FakeNow() + iSeconds / 86400.0);
    for (const auto& item : iItems) fControl->Add(item);
    update.End();
  }
  void Publish() { TFakePlayoutModuleClass::Engine->Controls = {fControl}; }
  bool RunUntilNextItemHeaders(TAdvancedIcySimulator& iServer, size_t iCount, int64_t iRealMs = 8000) {
    return RunRealTime(iRealMs, [&] { return NextItemHeaders(iServer.Chunks()).size() >= iCount; });
  }
};

// The next item travels with its fields; every block then counts down to its
// start; an unchanged playlist announces nothing more, another item in the
// next place is announced at the next check.
TEST_F(AdvancedIcyNextItemTest, TheNextItemIsAnnouncedOnceAndCountedDownToUntilItChanges) {
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  Connect(server.Port(), {});
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 2; }))
      << ::testing::PrintToString(LogLines(lcError));
  // NextIndex is 0 and so points at this item, but its pioNoLogging option makes the announcement
  // pass over it to the one behind.
  auto unlogged = Item("Unlogged", pitMusic, 20);
  unlogged->SetOptions({pioNoLogging});
  auto next = Item("Say \"hi\"", pitMusic, 180);
  next->SetArtist("Band");
  next->SetDatabaseID("db-7");
  next->GetAttributes()->SetValue("ARAIC_REPLACEABLE", "yes");
  // An attribute that is present but empty counts as false, whereas "yes" above and "1" below
  // count as true.
  next->GetAttributes()->SetValue("ARAIC_REMOVABLE", "");
  auto sweeper = Item("Whoosh", pitSweeper, 5);
  sweeper->GetAttributes()->SetValue("ARAIC_REMOVABLE", "1");
  Fill({unlogged, next, sweeper}, 30);
  Publish();
  ASSERT_TRUE(RunUntilNextItemHeaders(server, 1)) << ::testing::PrintToString(LogLines(lcError));

  auto headers = NextItemHeaders(server.Chunks());
  const std::string header = headers.at(0);
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNII"), "db-7") << header;
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNIT"), "Say \"hi\"");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNIA"), "Band");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNITy"), "MUSIC");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNIR"), "true");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNIRv"), "false");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNID"), "180000");
  // The unlogged item plays 20 s from 30 s on: the next item starts in 50 s less what passed
  // until the check, seen from the start of the block the check fell into.
  const int left = std::stoi(AdvancedIcyExtension(header, "AR-CTTNI"));
  // Allows up to 2600 ms to pass between filling the playlist and the check that finds it.
  EXPECT_GT(left, 50000 - 2600);
  // The count is taken from the start of a block, which can lie up to 504 ms before the check, so
  // the value may exceed 50000 by that much.
  EXPECT_LT(left, 50000 + 504);

  // From then on each block counts down by its own duration.
  auto blocksAfter = [&](size_t iCount) {
    const auto chunks = server.Chunks();
    size_t at = 0;
    while (at < chunks.size() && chunks[at].Header != header) ++at;
    // If the header has not been found, at equals the number of chunks and the result is false.
    // Otherwise iCount chunks must follow it.
    return chunks.size() >= at + 1 + iCount;
  };
  ASSERT_TRUE(RunRealTime(8000, [&] { return blocksAfter(3); }));
  const auto chunks = server.Chunks();
  size_t at = 0;
  while (chunks[at].Header != header) ++at;
  for (size_t i = at + 1; i < at + 4; ++i) {
    // The countdown has to be exact. If the announcement said 49000, the next three blocks say
    // 48496, 47992 and 47488.
    EXPECT_EQ(std::stoi(AdvancedIcyExtension(chunks[i].Header, "AR-CTTNI")), left - 504 * static_cast<int>(i - at))
        << chunks[i].Header;
    EXPECT_EQ(chunks[i].Header.find("AR-CNII"), std::string::npos);
  }
  RunRealTime(3000);  // two more checks of an unchanged playlist
  EXPECT_EQ(NextItemHeaders(server.Chunks()).size(), 1u);

  // Another item in the next place: an unmapped type is announced as "UNDEFINED".
  fControl->NextIndex = 2;
  ASSERT_TRUE(RunUntilNextItemHeaders(server, 2, 4000));
  const std::string changed = NextItemHeaders(server.Chunks()).at(1);
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNIT"), "Whoosh") << changed;
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNITy"), "UNDEFINED");
  // This item was given no database ID. The field is still present, since NextItemHeaders() found
  // the header by it.
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNII"), "");
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNIR"), "false");
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNIRv"), "true");
  EXPECT_EQ(AdvancedIcyExtension(changed, "AR-CNID"), "5000");
}

// While the connection is off the next item is noted, not queued: after
// switching on it is announced only once it changes.
TEST_F(AdvancedIcyNextItemTest, ANextItemSeenWhileOffIsAnnouncedOnlyWhenItChanges) {
  Fill({Item("First", pitMusic, 60), Item("Second", pitNews, 60)}, 10);
  Publish();
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  // Built by hand, because Connect() would switch the connection on at once and leave no time for
  // a check while it is off.
  fConnection = CreateInstanceObject<TARAICYPEncoderConnection>(Instance());
  ApplyConnectionSettings(*fConnection, {{"Host", "127.0.0.1"}, {"Port", std::to_string(server.Port())}});
  fConnection->SetBusAudioSinks({fBus->Sink, nullptr, nullptr, nullptr, nullptr});
  RunRealTime(2500);  // one check while the connection is off
  fConnection->SetActive(true);
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 2; }));
  // The playlist stays the same during this wait, so an item wrongly queued while off would have
  // time to show up.
  RunRealTime(4500);
  EXPECT_TRUE(NextItemHeaders(server.Chunks()).empty());
  fControl->NextIndex = 1;
  ASSERT_TRUE(RunUntilNextItemHeaders(server, 1, 4000));
  EXPECT_EQ(AdvancedIcyExtension(NextItemHeaders(server.Chunks()).at(0), "AR-CNITy"), "NEWS");
}

// An item start that moves the next item on: the block in which it starts
// gives only where; the next block describes the started item and then the
// new next item, and counts down to that item's start.
TEST_F(AdvancedIcyNextItemTest, AStartAnnouncesTheNewNextItemFromTheSamePlace) {
  auto current = Item("Current", pitMusic, 40);
  auto following = Item("Following", pitJingle, 8);
  Fill({current, following}, 0);
  Publish();
  TAdvancedIcySimulator server("HTTP/1.1 100 Continue\r\n\r\n");
  Connect(server.Port(), {});
  ASSERT_TRUE(RunRealTime(10000, [&] { return server.Chunks().size() >= 2; }));
  RunRealTime(2500);  // the first item is noted as next (and announced)
  Settle();
  // The first item starts now: the jingle is next, 40 s from now. No time passes in between.
  Fill({current, following}, 0);
  // Moved on before the start event is injected, so the event already finds the jingle as the next
  // item.
  fControl->NextIndex = 1;
  TLoggingEvent event;
  event.Scope = lsoOnStart;
  event.Item = current;
  Instance().GetLogger()->Inject(event);
  Settle();
  ASSERT_TRUE(RunRealTime(10000, [&] {
    for (const auto& chunk : server.Chunks())
      if (chunk.Header.find("AR-MITy") != std::string::npos) return true;
    return false;
  }));
  const auto chunks = server.Chunks();
  size_t described = 0;
  while (chunks[described].Header.find("AR-MITy") == std::string::npos) ++described;
  ASSERT_GT(described, 0u);
  const auto& startBlock = chunks[described - 1].Header;
  const auto& header = chunks[described].Header;
  EXPECT_EQ(startBlock.find("AR-CNII"), std::string::npos) << startBlock;
  // Where in its block the item began, in milliseconds. With a start 200 ms into the block this is
  // 200, and the next header's countdown must be 200 + 40000 - 504 = 39696, give or take 2.
  const int offset = std::stoi(AdvancedIcyExtension(startBlock, "AR-CTTNI"));
  EXPECT_GT(offset, 0);
  EXPECT_LT(offset, 504);
  // Started item first, next item after it.
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-MITi"), "Current") << header;
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-MIDu"), "40000");
  ASSERT_NE(header.find("AR-CNII"), std::string::npos) << header;
  // Both groups share one header line, so their order shows in the positions of their first
  // fields.
  EXPECT_LT(header.find("AR-MITy"), header.find("AR-CNII"));
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNIT"), "Following");
  EXPECT_EQ(AdvancedIcyExtension(header, "AR-CNITy"), "JINGLE");
  // 40 s after the start, seen from the block after the start's.
  EXPECT_NEAR(std::stoi(AdvancedIcyExtension(header, "AR-CTTNI")), offset + 40000 - 504, 2);
}

}  // namespace
}  // namespace skarvel::test
