// The multipart output's album art, read from a file's tags by the audio
// engine's metadata handler.
#include <cstdlib>

#include "NowPlayingTestSupport.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/BassAudio/BassAudioModule.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Runs one now-playing output end to end to show that a picture embedded in an audio file reaches
// the web server unchanged. ffmpeg builds an MP3 with a PNG cover, the item is started, and the
// posted body is compared with the PNG on disk. A second start, of a stream item with no file
// behind it, shows that the cover field is then left out altogether.
class AlbumArtTest : public NowPlayingCaptureFixture {
protected:
  // A member is constructed before SetUp runs, so the audio engine's module class is already
  // listed by then.
  TModuleClassListScope fEngineModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TNowPlayingModule>()}};

  // ffmpeg makes the picture and a short MP3 that carries it.
  void MakeFiles() {
    // "-c:v copy" puts the PNG bytes into the tag without encoding them again, which is what
    // allows the byte comparison with cover.png later. The second ffmpeg call runs only if the
    // first succeeds.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=red:s=8x8 -frames:v 1 '" +
                                Path("cover.png").string() + "' && ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                                "sine=frequency=400:duration=1 -i '" + Path("cover.png").string() +
                                "' -map 0 -map 1 -c:a libmp3lame -c:v copy -id3v2_version 3 -disposition:v "
                                "attached_pic '" + Path("song.mp3").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make the test files";
  }
};

}  // namespace

TEST_F(AlbumArtTest, AFileItemSendsItsPictureAndAStreamNone) {
  MakeFiles();
  ConfigureOutputs({"Type=HTTPPOSTMultipart\nBaseURL=" + fServer->URL("/art") +
                    "\nParam0=title\nValue0=%b\nParam1=cover\nValue1=%ALBUMART\n"});
  auto file = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
  file->SetFilename(Path("song.mp3").string());
  file->SetTitle("With art");
  Start(file);
  Settle();
  Start(Item("Live", "No art", pitStream));
  Settle();
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string picture = ReadFile(Path("cover.png"));
  ASSERT_FALSE(picture.empty());
  const std::string& withArt = requests[0].Body;
  const std::string header = "Content-Disposition: form-data; name=\"cover\"; filename=\"albumart.png\"\r\n"
                             "Content-Type: image/png; charset=UTF-8\r\nContent-Transfer-Encoding: binary\r\n\r\n";
  const size_t at = withArt.find(header);
  ASSERT_NE(at, std::string::npos) << withArt;
  // The two extra bytes are the line end after the part, so a picture with bytes added at its end
  // fails too.
  EXPECT_EQ(withArt.substr(at + header.size(), picture.size() + 2), picture + "\r\n");
  EXPECT_EQ(requests[1].Body.find("name=\"cover\""), std::string::npos);
  EXPECT_NE(requests[1].Body.find("No art"), std::string::npos);
}
