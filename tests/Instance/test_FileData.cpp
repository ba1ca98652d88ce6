/*
 * Checks the stores that hold file data, one in memory and one over a stream, together with the
 * file streams and the adapter around a stream. Most tests append or write bytes, read them back
 * at chosen offsets and compare them with what went in. Larger inputs come from a seeded
 * generator, so a mismatch repeats on the next run. The fixtures supply a test instance, whose
 * root folder holds the files and the pipe that the stream tests create.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <cstring>
#include <numeric>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Classes/TestInstance.h"
#include "Instance/files/FileData.h"
#include "Instance/files/Streams.h"

namespace skarvel {
namespace {

constexpr int MiB = 1048576;

// A linear congruential generator: the same size and seed give the same bytes, and the unsigned
// arithmetic wraps by definition. Bits 16 to 23 are taken because the lowest bits of such a
// generator repeat after very short periods, which could hide a read from the wrong offset.
std::vector<uint8_t> Pattern(size_t iSize, uint32_t iSeed = 7) {
  std::vector<uint8_t> bytes(iSize);
  uint32_t x = iSeed;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

class MemoryFileDataTest : public ::testing::Test {
protected:
  test::TTestInstance fInstance;
  // Initialised from fInstance, so it must stay declared after it.
  std::shared_ptr<TMemoryFileData> fData = CreateInstanceObject<TMemoryFileData>(fInstance);

  // Hands the raw result to oRead and trims the returned bytes to it. Both sizes are clamped at
  // zero, so a negative count or result gives an empty vector instead of a huge allocation.
  std::vector<uint8_t> ReadBack(int64_t iOffset, int iCount, int& oRead) {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::max(iCount, 0)));
    oRead = fData->Read(iOffset, buffer.data(), iCount);
    buffer.resize(static_cast<size_t>(std::max(oRead, 0)));
    return buffer;
  }
};

TEST_F(MemoryFileDataTest, ChunksFillToOneMiBBeforeANewOneStarts) {
  const auto bytes = Pattern(MiB + 1);
  EXPECT_EQ(fData->Append(bytes.data(), MiB), MiB);
  EXPECT_EQ(fData->ChunkCount(), 1u);
  // The first append filled the chunk exactly and left the count at 1; this single extra byte is
  // what opens the second.
  EXPECT_EQ(fData->Append(bytes.data() + MiB, 1), 1);
  EXPECT_EQ(fData->ChunkCount(), 2u);
  EXPECT_EQ(fData->GetSize(), MiB + 1);
  EXPECT_EQ(fData->GetDownloadPosition(), MiB + 1);
  EXPECT_FALSE(fData->IsIncomplete());
}

TEST_F(MemoryFileDataTest, ReadsReturnTheAppendedBytesAcrossChunkBorders) {
  // Uneven blocks so that appends straddle the borders too.
  const auto bytes = Pattern(3 * MiB + 100);
  for (size_t pos = 0; pos < bytes.size();) {
    const int n = static_cast<int>(std::min<size_t>(333333, bytes.size() - pos));
    ASSERT_EQ(fData->Append(bytes.data() + pos, n), n);
    pos += static_cast<size_t>(n);
  }
  struct TCase {
    int64_t Offset;
    int Count;
    int Expected;
  };
  const int64_t size = static_cast<int64_t>(bytes.size());
  // The third case starts on the last byte of the first chunk and takes 1 + 2 * MiB + 1 bytes, so
  // it touches all four chunks. Offsets at or past the end give 0, and 100 bytes asked for 30
  // before the end give 30.
  for (const TCase& c : {TCase{0, 16, 16}, TCase{MiB - 10, 20, 20}, TCase{MiB - 1, 2 * MiB + 2, 2 * MiB + 2},
                         TCase{size, 10, 0}, TCase{size + 5, 10, 0}, TCase{size - 30, 100, 30},
                         TCase{0, 3 * MiB + 100, 3 * MiB + 100}}) {
    SCOPED_TRACE(std::to_string(c.Offset) + "+" + std::to_string(c.Count));
    int read = -1;
    const auto got = ReadBack(c.Offset, c.Count, read);
    ASSERT_EQ(read, c.Expected);
    // With an offset past the end, bytes.begin() + c.Offset would itself be an invalid iterator,
    // so empty reads skip the comparison.
    if (read > 0) {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + c.Offset));
    }
  }
}

TEST_F(MemoryFileDataTest, AReaderBesideAWriterSeesOnlyWholeAppendedBytes) {
  const auto bytes = Pattern(4 * MiB);
  std::thread writer([&] {
    for (size_t pos = 0; pos < bytes.size(); pos += 65536) fData->Append(bytes.data() + pos, 65536);
  });
  std::vector<uint8_t> buffer(200000);
  int64_t offset = 0;
  // When the reader has caught up, a read of 0 bytes compares an empty range, leaves the offset
  // alone and tries again. The loop ends once all 4 MiB have been seen.
  while (offset < static_cast<int64_t>(bytes.size())) {
    const int n = fData->Read(offset, buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, bytes.begin() + offset));
    offset += n;
  }
  writer.join();
  EXPECT_EQ(fData->GetSize(), static_cast<int64_t>(bytes.size()));
}

class StreamFileDataTest : public ::testing::Test {
protected:
  test::TTestInstance fInstance;
  std::string fFile = fInstance.GetRootFolder() + "data.bin";
};

TEST_F(StreamFileDataTest, ReadsAtOffsetsAndAppendsAtTheEnd) {
  // The raw pointer is kept to move the position behind the store's back; the store owns the
  // stream, so it is valid only while data lives.
  auto* stream = new TMemoryStream;
  auto data = CreateInstanceObject<TStreamFileData>(fInstance, stream, true);
  EXPECT_EQ(data->Append("hello ", 6), 6);
  stream->SetPosition(0);  // a stray position must not move the next append
  EXPECT_EQ(data->Append("world", 5), 5);
  EXPECT_EQ(data->GetSize(), 11);
  char buffer[16] = {};
  EXPECT_EQ(data->Read(6, buffer, 16), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(data->Read(11, buffer, 4), 0);
}

TEST_F(StreamFileDataTest, OwnershipDecidesWhetherTheStreamOutlivesTheStore) {
  auto stream = std::make_unique<TTempFileStream>(fFile, fomCreate);
  {
    auto data = CreateInstanceObject<TStreamFileData>(fInstance, stream.get(), false);
    data->Append("abc", 3);
  }
  EXPECT_EQ(stream->GetSize(), 3);  // still open and usable
  {
    // release() gives up the unique_ptr's claim, leaving the store as the sole owner and
    // preventing a second delete.
    auto data = CreateInstanceObject<TStreamFileData>(fInstance, stream.release(), true);
    EXPECT_TRUE(std::filesystem::exists(fFile));
  }
  EXPECT_FALSE(std::filesystem::exists(fFile));  // the owned temporary stream went with its store
}

TEST_F(StreamFileDataTest, ADenyWriteOpeningKeepsWritersOutUntilItCloses) {
  std::ofstream(fFile) << "audio";
  {
    TFileStream holder(fFile, fomRead, fsmDenyWrite);
    EXPECT_THROW(TFileStream(fFile, fomReadWrite), EFileError);
    EXPECT_THROW(TFileStream(fFile, fomCreate), EFileError);
    TFileStream reader(fFile, fomRead);  // reading stays allowed
    // Still 5 bytes, so the refused fomCreate did not truncate the file either.
    EXPECT_EQ(reader.GetSize(), 5);
  }
  EXPECT_NO_THROW(TFileStream(fFile, fomReadWrite));
  EXPECT_THROW(TFileStream(fInstance.GetRootFolder() + "missing.bin", fomRead), EFileError);
}

TEST_F(StreamFileDataTest, ANamedPipeIsRefusedAtOnceNotWaitedFor) {
  // Nobody writes to it: an open that waited for a writer would never return.
  const std::string pipe = fInstance.GetRootFolder() + "pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The open runs on its own thread so that the test can put a time limit on it.
  auto opening = std::async(std::launch::async, [&] {
    try {
      TFileStream stream(pipe, fomRead);
      return std::string("opened");
    } catch (const EFileError& e) {
      return std::string(e.what());
    }
  });
  // A bound for the fault only: the refusal comes at once.
  if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Let the waiting open go, so that the test ends with its failure.
    const int writer = ::open(pipe.c_str(), O_WRONLY);
    ADD_FAILURE() << "the open of a named pipe waits for a writer";
    // The writer stays open until the task has finished. Returning earlier would not help, since
    // the destructor of a future from std::async blocks until its task ends.
    opening.wait();
    if (writer >= 0) ::close(writer);
    return;
  }
  const std::string result = opening.get();
  EXPECT_NE(result.find("It is a named pipe, not a file"), std::string::npos) << result;
  EXPECT_NE(result.find(pipe), std::string::npos) << result;
  // A plain file still reads as before, waiting for its data as files do.
  const std::string file = fInstance.GetRootFolder() + "file.mp3";
  std::ofstream(file) << "audio";
  TFileStream stream(file, fomRead);
  // Zero-filled and longer than the text, so the 5 bytes read are already terminated for the
  // string comparison.
  char text[8] = {};
  EXPECT_EQ(stream.Read(text, sizeof(text)), 5);
  EXPECT_STREQ(text, "audio");
}

// Counts the reads that CopyFrom makes.
class TCountingSource : public IStream {
public:
  explicit TCountingSource(size_t iSize) : fBytes(Pattern(iSize, 3)) {}
  void Lock() override {}
  void Unlock() override {}
  // Ignores its arguments, so this source can only be read once from front to back.
  int64_t Seek(int64_t, TSeekOrigin) override { return fPosition; }
  int Read(void* iBuffer, int iCount) override {
    ++Reads;
    const size_t n = std::min<size_t>(static_cast<size_t>(iCount), fBytes.size() - fPosition);
    std::memcpy(iBuffer, fBytes.data() + fPosition, n);
    fPosition += n;
    return static_cast<int>(n);
  }
  int64_t GetSize() override { return static_cast<int64_t>(fBytes.size()); }
  int Reads = 0;
  std::vector<uint8_t> fBytes;
  size_t fPosition = 0;
};

TEST(SkarvelStreamAdapterTest, CopyFromReadsUntilAShortBlock) {
  struct TCase {
    size_t Size;
    int Reads;
  };
  // A full block calls for another read, a short one ends the copy. 2 * MiB therefore needs a
  // third read that returns 0, while 2 * MiB + 5 gets its last 5 bytes in the third; an empty
  // source still costs one read.
  for (const TCase& c : {TCase{2 * MiB, 3}, TCase{2 * MiB + 5, 3}, TCase{10, 1}, TCase{0, 1}}) {
    SCOPED_TRACE(c.Size);
    auto* target = new TMemoryStream;
    TSkarvelStreamAdapter adapter(target, true);
    // This byte moves the position to 1, so the checks below also show that the copy starts at the
    // current position and keeps what precedes it.
    adapter.Write("x", 1);
    auto source = std::make_shared<TCountingSource>(c.Size);
    adapter.CopyFrom(source);
    EXPECT_EQ(source->Reads, c.Reads);
    ASSERT_EQ(adapter.GetSize(), static_cast<int64_t>(c.Size) + 1);
    EXPECT_TRUE(std::equal(source->fBytes.begin(), source->fBytes.end(), target->Memory() + 1));
  }
}

TEST(SkarvelStreamAdapterTest, AppendWritesAtTheEndWhateverThePosition) {
  TMemoryStream stream;
  TSkarvelStreamAdapter adapter(&stream, false);
  adapter.Write("abcdef", 6);
  // Were the position honoured, the append would overwrite "cd" and give "abXYef".
  adapter.Seek(2, soBeginning);
  adapter.Append("XY", 2);
  adapter.Seek(0, soBeginning);
  char buffer[8] = {};
  EXPECT_EQ(adapter.Read(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "abcdefXY");
}

}  // namespace
}  // namespace skarvel
