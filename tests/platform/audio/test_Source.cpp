// Streams from file procedures, and raw tag blocks.
#include <cstring>
#include <fstream>

#include "AudioTestSupport.h"
#include "FedFile.h"

namespace skarvel::audio::test {
namespace {

// The finished file, decoded by name, is the reference. The growing one must give exactly the same
// samples, since the vectors are compared with plain equality and no tolerance.
TEST(FileProcTest, DecodesAFileThatIsStillBeingWritten) {
  ASSERT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 grow.wav synth 2 sine 440 vol 0.5 && "
                              "lame --quiet -b 128 grow.wav grow.mp3"));
  const std::string whole = ReadWholeFile((FixtureDir() / "grow.mp3").string());
  HSTREAM ref = StreamCreateFile((FixtureDir() / "grow.mp3").string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(ref, 0u);
  auto expected = ReadAll(ref);
  StreamFree(ref);

  FedFile file;
  // This cut and the feeder's must fall at the same offset: a gap or an overlap in the bytes would
  // change the decoded samples.
  file.Append(whole.substr(0, 8192), false);
  // Each piece arrives while a read waits for it.
  Feeder feeder(file, whole.substr(8192), 4096);
  // Opening reads ahead too; it waits for the writer like every other read.
  HSTREAM h = file.Open();
  // A handle of 0 is not read; the assertion below then reports why the open failed.
  auto got = h ? ReadAll(h) : std::vector<float>();
  ASSERT_NE(h, 0u) << ErrorGetCode();
  EXPECT_EQ(got, expected);
  // Equal samples alone would also come out if all bytes had arrived in time, so this proves that
  // reads really had to wait.
  EXPECT_GT(file.BlockedReads(), 0) << "the reader never waited for the writer";
  StreamFree(h);
}

// Decoded where it is read, for analysis: the same samples as read ahead,
// no thread of its own, and never where it could render.
TEST(FileProcTest, AStreamReadOnTheCallersThreadDecodesTheSameAndIsNeverRendered) {
  ASSERT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 caller.wav synth 2 sine 440 vol 0.5 && "
                              "lame --quiet -b 128 caller.wav caller.mp3"));
  const std::string whole = ReadWholeFile((FixtureDir() / "caller.mp3").string());
  // Both streams take the same bytes through a FedFile, so a difference in the samples can come
  // only from how they are opened.
  FedFile ahead(whole);
  const HSTREAM reference = ahead.Open();
  ASSERT_NE(reference, 0u) << ErrorGetCode();
  const auto expected = ReadAll(reference);
  StreamFree(reference);

  FedFile file(whole);
  const HSTREAM h = file.Open(STREAM_DECODE | SAMPLE_FLOAT, STREAMFILE_ONCALLER);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  // The length is known before anything is read. It counts bytes, while expected holds single
  // samples of both channels, hence the factor.
  EXPECT_EQ(ChannelGetLength(h, POS_BYTE), expected.size() * sizeof(float));
  const HSTREAM mixer = MixerStreamCreate(44100, 2, SAMPLE_FLOAT | STREAM_DECODE);
  // Mixing and splitting are refused even though this mixer and the split would themselves only
  // decode.
  EXPECT_FALSE(MixerStreamAddChannel(mixer, h, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  EXPECT_EQ(SplitStreamCreate(h, STREAM_DECODE, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  StreamFree(mixer);
  // Read only after the refused calls, which must not have moved or used up anything: every sample
  // from the first on is still due.
  EXPECT_EQ(ReadAll(h), expected);
  // Comparing the whole set, not just looking for this thread in it, also fails when a second
  // thread took part.
  EXPECT_EQ(file.Threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  StreamFree(h);
  file.Freed();
  EXPECT_EQ(file.Closes(), 1) << "closed when freed";
  EXPECT_EQ(file.CallsAfterFree(), 0);

  // A stream that could play is never read on its caller's thread.
  FedFile playable(whole);
  // Without STREAM_DECODE the combination of flags is itself wrong, hence ERROR_ILLPARAM here and
  // not the ERROR_NOTAVAIL of the refusals above.
  EXPECT_EQ(playable.Open(SAMPLE_FLOAT, STREAMFILE_ONCALLER), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
}

TEST(FileProcTest, FailingReadsGiveAnErrorNotACrash) {
  // The null first procedure is accepted, as the error below is ERROR_FILEOPEN and not
  // ERROR_ILLPARAM. The read returns the largest DWORD, which must be taken as a failure and not
  // as a count of bytes delivered.
  FileProcs procs{nullptr, [](void*) -> QWORD { return 100000; },
                  [](void*, DWORD, void*) -> DWORD { return 0xFFFFFFFFu; },
                  [](QWORD, void*) { return true; }};
  EXPECT_EQ(StreamCreateFileUser(STREAMFILE_NOBUFFER, STREAM_DECODE, procs, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
  // The empty braces leave every procedure null; that is refused as a bad parameter.
  FileProcs missing{};
  EXPECT_EQ(StreamCreateFileUser(STREAMFILE_NOBUFFER, STREAM_DECODE, missing, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
}

// Splits a block of 0-ended texts.
std::vector<std::string> Texts(const char* iBlock) {
  std::vector<std::string> out;
  // An empty text ends the block: "a\0bc\0\0" gives "a" and "bc", with p moving on by 2 and then
  // by 3. A null block gives an empty list, so a tag that is not there fails in HasText instead of
  // crashing here.
  for (const char* p = iBlock; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

// Compares whole texts without regard to case, in the value as well as the key: the FLAC file
// below is written with TITLE and looked up as title.
bool HasText(const std::vector<std::string>& iTexts, const std::string& iWanted) {
  for (const auto& t : iTexts)
    if (strcasecmp(t.c_str(), iWanted.c_str()) == 0) return true;
  return false;
}

TEST(TagTest, RawBlocksOfEachKind) {
  ASSERT_TRUE(RunInFixtureDir(
      "sox -n -r 44100 -c 2 -b 16 tags.wav synth 1 sine 440 vol 0.5 && "
      "lame --quiet --add-id3v2 --tt 'Song Title' --ta 'The Artist' tags.wav tags.mp3 && "
      "oggenc -Q -t 'Ogg Title' -a 'Ogg Artist' tags.wav -o tags.ogg"));
  HSTREAM mp3 = StreamCreateFile((FixtureDir() / "tags.mp3").string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(mp3, 0u);
  DWORD len = 0;
  const char* v2 = ChannelGetTags(mp3, TAG_ID3V2, &len);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(std::string(v2, 3), "ID3");
  // The title is stored in two bytes a character, low byte first. Its 10 characters take 20 bytes:
  // 19 are spelled out and the literal's own end supplies the last zero. The explicit lengths keep
  // both strings from stopping at the first zero.
  EXPECT_NE(std::string(v2, len).find(std::string("S\0o\0n\0g\0 \0T\0i\0t\0l\0e", 20)), std::string::npos);
  const char* v1 = ChannelGetTags(mp3, TAG_ID3, &len);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(len, 128u);
  // An ID3v1 tag has fixed places: 3 bytes of mark, 30 of title, then the artist at 3 + 30 = 33.
  EXPECT_EQ(std::string(v1 + 3, 10), "Song Title");
  EXPECT_EQ(std::string(v1 + 33, 10), "The Artist");
  StreamFree(mp3);

  HSTREAM ogg = StreamCreateFile((FixtureDir() / "tags.ogg").string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(ogg, 0u);
  auto comments = Texts(ChannelGetTags(ogg, TAG_OGG));
  EXPECT_TRUE(HasText(comments, "title=Ogg Title"));
  EXPECT_TRUE(HasText(comments, "artist=Ogg Artist"));
  EXPECT_EQ(ChannelGetTags(ogg, TAG_ID3), nullptr);
  StreamFree(ogg);
  EXPECT_TRUE(RunInFixtureDir("flac -s -f -T TITLE='Flac Title' tags.wav -o tags.flac"));
  HSTREAM flac = StreamCreateFile((FixtureDir() / "tags.flac").string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(flac, 0u);
  EXPECT_TRUE(HasText(Texts(ChannelGetTags(flac, TAG_OGG)), "title=Flac Title"));
  StreamFree(flac);

  // A WAV with INFO and bext chunks around its data, written by hand.
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // 16-bit mono PCM: 8000 frames a second of 2 bytes each make the 16000 bytes a second.
  std::string fmt = std::string("fmt ") + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000) +
                    std::string("\x02\x00\x10\x00", 4);
  // A chunk's size leaves out the byte that pads it to an even length: "Name" and its 0 count as 5
  // but take 6 bytes. "A comment" and its 0 make 10 and need no padding.
  std::string info = "INFO" + std::string("INAM") + le32(5) + std::string("Name\0\0", 6) + "ICMT" + le32(10) +
                     std::string("A comment\0", 10);
  std::string bext = "bext" + le32(12) + "Description!";
  std::string data = "data" + le32(1600) + std::string(1600, '\0');
  // The INFO list stands after the samples, so it is found only by a reader that goes on past the
  // data chunk.
  std::string body = "WAVE" + fmt + bext + data + "LIST" + le32(static_cast<uint32_t>(info.size())) + info;
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before it is opened below.
  std::ofstream(FixtureDir() / "tagsinfo.wav", std::ios::binary) << "RIFF" << le32(static_cast<uint32_t>(body.size())) << body;
  HSTREAM wav = StreamCreateFile((FixtureDir() / "tagsinfo.wav").string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(wav, 0u) << ErrorGetCode();
  auto texts = Texts(ChannelGetTags(wav, TAG_RIFF_INFO));
  EXPECT_TRUE(HasText(texts, "INAM=Name"));
  EXPECT_TRUE(HasText(texts, "ICMT=A comment"));
  const char* b = ChannelGetTags(wav, TAG_RIFF_BEXT, &len);
  ASSERT_NE(b, nullptr);
  // This block is handed out raw with its length, not as a list of key=value texts.
  EXPECT_EQ(std::string(b, len), "Description!");
  StreamFree(wav);
}

TEST(TagTest, Mp4MetadataBlock) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 mp4.wav synth 1 sine 440 vol 0.5 && "
                              "ffmpeg -nostdin -v error -y -i mp4.wav -c:a aac -metadata title='Mp4 Title' tags.m4a"));
  HSTREAM h = StreamCreateFile((FixtureDir() / "tags.m4a").string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  EXPECT_TRUE(HasText(Texts(ChannelGetTags(h, TAG_MP4)), "title=Mp4 Title"));
  EXPECT_EQ(ChannelGetTags(h, TAG_OGG), nullptr);
  StreamFree(h);
}

TEST(TagTest, DecodableExtensionsComeFromTheDecoders) {
  // With a separator at both ends the first and last names match like the others, and a name is
  // found only as a whole.
  std::string ext = ";" + DecodableExtensions() + ";";
  for (const char* e : {";mp3;", ";flac;", ";wav;", ";ogg;", ";opus;", ";mp2;"})
    EXPECT_NE(ext.find(e), std::string::npos) << e;
}

}  // namespace
}  // namespace skarvel::audio::test
