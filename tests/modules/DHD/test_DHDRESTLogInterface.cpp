// The DHD REST now-playing output against a console's HTTP interface
// simulated on loopback: one GET per global label with a template, in label
// order, the texts UTF-8 and URL-encoded; album art decoded, fit into a square
// when larger and uploaded as PNG in a multipart form (or the default
// picture); nothing for items that are no files; failures raise without the
// token in their text.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <fstream>
#include <thread>

#include "DHDHTTPConsole.h"
#include "Instance/RemoteCommandFixture.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/Playlist.h"
#include "MetadataFixtures.h"
#include "PlayoutTestSupport.h"
#include "modules/BassAudio/NativeTagsWriter.h"
#include "modules/DHD/DHDPicture.h"
#include "modules/DHD/DHDRESTLogInterface.h"

namespace skarvel {

// The output with its writing open to the tests.
class TTestDHDRESTLogInterface : public TDHDRESTLogInterface {
  SKARVEL_CLASS(TTestDHDRESTLogInterface, TDHDRESTLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestDHDREST"); }
  using TDHDRESTLogInterface::TDHDRESTLogInterface;
  using TDHDRESTLogInterface::DoLog;
};

namespace test {
namespace {

// The picture's size from a PNG's header.
std::pair<int, int> DHDPNGSize(const std::string& iPNG) {
  // In a PNG the signature takes 8 bytes, then come the header chunk's length and type with 4
  // bytes each, so the width starts at byte 16 and the height at byte 20, and 24 bytes are the
  // least needed. Anything else gives 0 by 0, a size no test expects, so an empty upload fails the
  // comparison rather than reading past the end.
  if (iPNG.size() < 24 || iPNG.compare(1, 3, "PNG") != 0) return {0, 0};
  // PNG numbers are big-endian. The casts to uint8_t keep a byte above 127 from being
  // sign-extended where char is signed. The bytes 00 00 02 58 give 2 << 8 | 88 = 600.
  const auto word = [&](size_t i) {
    return static_cast<int>(static_cast<uint8_t>(iPNG[i]) << 24 | static_cast<uint8_t>(iPNG[i + 1]) << 16 |
                            static_cast<uint8_t>(iPNG[i + 2]) << 8 | static_cast<uint8_t>(iPNG[i + 3]));
  };
  return {word(16), word(20)};
}

// Every byte is 200, the alpha too, so a picture's own pixels can be told from transparent
// padding, whose alpha is 0.
TRGBAPicture DHDTestPicture(int iWidth, int iHeight) {
  TRGBAPicture picture;
  picture.Width = iWidth;
  picture.Height = iHeight;
  picture.Pixels.assign(static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight) * 4, 200);
  return picture;
}

// The file part of a multipart body.
std::string DHDFilePart(const std::string& iBody) {
  // The content lies between the blank line that ends the part's headers and the line break before
  // the next boundary. The 4 skips that blank line's own "\r\n\r\n". A body without a file field
  // gives an empty string.
  const size_t header = iBody.find("name=\"file\"");
  if (header == std::string::npos) return {};
  const size_t start = iBody.find("\r\n\r\n", header) + 4;
  const size_t end = iBody.find("\r\n--", start);
  return iBody.substr(start, end - start);
}

TEST(DHDPictureTest, APictureLargerThanTheSquareIsFitAndCentredAndASmallOneStays) {
  const std::string png = EncodeDHDPNG(DHDTestPicture(600, 300));
  EXPECT_EQ(DHDPNGSize(png), (std::pair<int, int>{600, 300}));
  TRGBAPicture decoded;
  ASSERT_TRUE(DecodeDHDPicture(png, decoded));
  // The longer side decides the scale: 600 goes to 512, so 300 goes to 256. The canvas is still
  // the full square, which leaves 128 empty rows above the picture and 128 below it.
  const TRGBAPicture fit = FitDHDPicture(decoded, 512);
  EXPECT_EQ(fit.Width, 512);
  EXPECT_EQ(fit.Height, 512);
  // 512 x 256 in the middle: transparent above, the picture in the centre
  EXPECT_EQ(fit.Pixels[(10 * 512 + 256) * 4 + 3], 0);
  // Four bytes make a pixel and the fourth is alpha. Row 256 lies within the picture's rows 128 to
  // 383, while row 10, checked before, lies in the padding.
  EXPECT_EQ(fit.Pixels[(256 * 512 + 256) * 4 + 3], 200);
  EXPECT_EQ(FitDHDPicture(DHDTestPicture(300, 300), 512).Width, 300);
  EXPECT_FALSE(DecodeDHDPicture("not a picture", decoded));
  // Forty bytes still hold the signature and the complete header chunk, 33 bytes together, so a
  // decoder that looked only at the header would accept this.
  EXPECT_FALSE(DecodeDHDPicture(png.substr(0, 40), decoded));
  EXPECT_FALSE(DecodeDHDPicture(std::string("\xFF\xD8\xFF\xE0") + std::string(50, '\0'), decoded));
}

class DHDRESTLogInterfaceTest : public RemoteCommandTestBase {
protected:
  TDHDHTTPConsole fConsole;
  // The initializer reads the port of fConsole, so fConsole has to stay declared before this
  // member. The token holds "&" and "=", characters with a meaning in a query string, so that a
  // missing encoding shows up in the request target.
  std::shared_ptr<TTestDHDRESTLogInterface> fOutput = [this] {
    auto output = CreateInstanceObject<TTestDHDRESTLogInterface>(fInstance);
    output->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(fConsole.Port())}, {"Token", "a&b=c"}}));
    return output;
  }();

  // A null item leaves the playlist empty and the event's item null, which is how the tests
  // present an event with nothing playing.
  TInternalLoggingEvent Event(const IPlaylistItemPtr& iItem) {
    TInternalLoggingEvent event;
    event.Event.Item = iItem;
    event.Items = CreateInstanceObject<TPlaylist>(fInstance);
    if (iItem) event.Items->Add(iItem);
    return event;
  }
  std::shared_ptr<TFilePlaylistItem> Item(const std::string& iTitle, const std::string& iFile = "") {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetTitle(iTitle);
    item->SetFilename(iFile);
    return item;
  }
};

TEST_F(DHDRESTLogInterfaceTest, OneRequestPerLabelWithATemplateInLabelOrderAndOnlyThoseStored) {
  TDHDRESTLogInterfaceGlobalLabelConfig labels{};
  // Label 10 is filled before label 3, so the order of the requests can only come from the label
  // numbers. The labels left empty must cause no request, hence exactly two.
  labels[10] = "next: %b";
  labels[3] = "%b";
  fOutput->SetGlobalLabelConfig(labels);
  fOutput->DoLog(Event(Item("Grüße & Küsse")));
  const auto requests = fConsole.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Method, "GET");
  // The "&" in the token must become %26 or it would end the parameter, while "=" stays as it is.
  // In the title, "ü" is the two UTF-8 bytes C3 BC, and a space becomes %20, not "+".
  EXPECT_EQ(requests[0].Target, "/action/setgloballabel?Token=a%26b=c&ObjectID=3&Name=Gr%C3%BC%C3%9Fe%20%26%20K%C3%BCsse");
  EXPECT_EQ(requests[1].Target.substr(0, requests[1].Target.find("&Name=")), "/action/setgloballabel?Token=a%26b=c&ObjectID=10");
  const IConfigValuesPtr saved = fOutput->GetConfig();
  EXPECT_EQ(saved->ReadString("GlobalLabel3", ""), "%b");
  EXPECT_EQ(saved->ReadString("GlobalLabel10", ""), "next: %b");
  // A negative index means the name is absent: a label without a template is left out of the
  // settings, not written as an empty value.
  EXPECT_LT(saved->IndexOfName("GlobalLabel4"), 0);
  EXPECT_NE(saved->ReadString("Token", ""), "a&b=c") << "the token was stored in clear";
  auto copy = CreateInstanceObject<TTestDHDRESTLogInterface>(fInstance);
  copy->SetConfig(saved);
  EXPECT_TRUE(copy->GetGlobalLabelConfig() == labels);
  // HTTPS keeps the port it is given
  copy->SetField("UseSSL", true);
  copy->SetField("Port", 80);
  // The 24 characters end with the first letter of the token parameter, so the comparison covers
  // scheme, host, port and path but not the token's value.
  EXPECT_EQ(copy->RequestURL("/x", {}).substr(0, 24), "https://127.0.0.1:80/x?T");
}

TEST_F(DHDRESTLogInterfaceTest, TheDefaultPictureGoesForAFileWithoutArtworkAndNothingForOtherItems) {
  const std::string picture = EncodeDHDPNG(DHDTestPicture(20, 10));
  const std::string file = fInstance.GetRootFolder() + "default.png";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // the output reads the file.
  std::ofstream(file, std::ios::binary) << picture;
  // No label has a template in this test, so any request the console sees comes from the album
  // art.
  fOutput->SetField("AlbumArtEnabled", true);
  fOutput->SetField("AlbumArtObject", 7);
  // no file item: nothing goes, not even the default picture
  fOutput->DoLog(Event(nullptr));
  EXPECT_TRUE(fConsole.Requests().empty());
  // a file without artwork (no audio engine here to read any) and no default picture: nothing
  fOutput->DoLog(Event(Item("Plain", "/nonexistent.mp3")));
  EXPECT_TRUE(fConsole.Requests().empty());
  fOutput->SetField("AlbumArtDefaultFile", file);
  fOutput->DoLog(Event(Item("Plain", "/nonexistent.mp3")));
  const auto requests = fConsole.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Target, "/action/updatepic");
  EXPECT_NE(requests[0].ContentType.find("multipart/form-data; boundary="), std::string::npos);
  // A form field is not URL-encoded, so the token appears here with its plain "&", unlike in the
  // target of a label request.
  EXPECT_NE(requests[0].Body.find("name=\"Token\"\r\n\r\na&b=c\r\n"), std::string::npos);
  EXPECT_NE(requests[0].Body.find("name=\"ObjectID\"\r\n\r\n7\r\n"), std::string::npos);
  EXPECT_EQ(DHDFilePart(requests[0].Body), picture);
}

TEST_F(DHDRESTLogInterfaceTest, AFailedRequestEndsTheEventAndItsTextHoldsNoToken) {
  TDHDRESTLogInterfaceGlobalLabelConfig labels{};
  labels[1] = "%b";
  labels[2] = "%b";
  fOutput->SetGlobalLabelConfig(labels);
  // The output is pointed away from the simulated console to a free port, so that the connection
  // is refused.
  fOutput->SetField("Port", FreeTestPort());
  try {
    fOutput->DoLog(Event(Item("x")));
    ADD_FAILURE() << "a refused request went unnoticed";
  } catch (const EMessage& e) {
    // The URL carries the token encoded and the settings hold it plain, so the error text is
    // searched for both forms.
    EXPECT_EQ(std::string(e.what()).find("a%26b"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("a&b"), std::string::npos) << e.what();
  }
}

// With the audio engine, artwork embedded in the file is read, fit and sent as PNG.
class DHDRESTAlbumArtTest : public PlayoutFixture {
protected:
  TDHDHTTPConsole fConsole;

  std::string FileWithArtwork(const std::string& iName, int iWidth, int iHeight) {
    const std::string file = (fRoot / iName).string();
    // The tone fixture is copied first because the artwork is written into the file itself.
    // Replacing an existing copy lets a name be used again.
    std::filesystem::copy_file(ToneFixture("mp3"), file,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string png = EncodeDHDPNG(DHDTestPicture(iWidth, iHeight));
    WriteFileTagsAtomically(file, [&](TagLib::File& iFile) {
      auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
      // The tag takes ownership of the frame in addFrame, so it must not be deleted here.
      auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
      picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
      picture->setMimeType("image/png");
      picture->setPicture(TagLib::ByteVector(png.data(), static_cast<unsigned>(png.size())));
      // Passing true creates the ID3v2 tag when the file has none. Without it the call could
      // return null.
      mpeg.ID3v2Tag(true)->addFrame(picture);
      return mpeg.save();
    });
    return file;
  }
  std::string Upload(const std::string& iFile) {
    auto output = CreateInstanceObject<TTestDHDRESTLogInterface>(Instance());
    IConfigValuesPtr values = TConfigStringList::Create();
    values->WriteString("Host", "127.0.0.1");
    values->WriteInteger("Port", fConsole.Port());
    values->WriteString("AlbumArtEnabled", "on");
    output->SetConfig(values);
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetFilename(iFile);
    TInternalLoggingEvent event;
    event.Event.Item = item;
    event.Items = CreateInstanceObject<TPlaylist>(Instance());
    event.Items->Add(item);
    output->DoLog(event);
    const auto requests = fConsole.Requests();
    // The last request is taken, so an earlier upload in the same test does not get in the way.
    // When nothing was sent the result is empty, which DHDPNGSize turns into 0 by 0.
    return requests.empty() ? std::string() : DHDFilePart(requests.back().Body);
  }
};

TEST_F(DHDRESTAlbumArtTest, EmbeddedArtworkIsFitIntoTheSquareWhenLargerAndSentAsIsWhenNot) {
  // Only the width exceeds 512 here, yet the uploaded picture is 512 by 512 and not 512 by 256,
  // since the fitted picture is padded to the square.
  EXPECT_EQ(DHDPNGSize(Upload(FileWithArtwork("large.mp3", 600, 300))), (std::pair<int, int>{512, 512}));
  EXPECT_EQ(DHDPNGSize(Upload(FileWithArtwork("small.mp3", 300, 300))), (std::pair<int, int>{300, 300}));
}

}  // namespace
}  // namespace test
}  // namespace skarvel
