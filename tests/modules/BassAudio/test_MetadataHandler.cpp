// The metadata handler on real files: a tone encoded into every container
// whose tags the engine reads, tagged through TagLib, imported in the
// handler's reader order; writes that keep the audio stream as it was.
#include <gtest/gtest.h>

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/aifffile.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "Classes/text/Tools.h"
#include "Playlist/ItemSourceServices.h"
#include "modules/BassAudio/MetadataFixtures.h"
#include "modules/BassAudio/NativeTagsWriter.h"

namespace skarvel::test {
namespace {

using TagLib::String;

// TagLib reads a std::string as Latin-1 unless told otherwise; naming UTF-8 here keeps any
// non-ASCII test text intact.
String U(const std::string& iText) { return String(iText, String::UTF8); }

// Writes the values that the mp3 row of ContainerCases expects back, some in a changed form: the
// padded title returns trimmed, and two artists return as "First, Second". The reference cast
// throws std::bad_cast if the file is not an MPEG file.
bool TagMP3(TagLib::File& iFile) {
  auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
  // The argument true creates the ID3v2 tag when the file has none, so the pointer can be used at
  // once.
  TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
  tag->setTitle(U(" MP3 Title "));
  auto* artists = new TagLib::ID3v2::TextIdentificationFrame("TPE1", String::UTF8);
  artists->setText(TagLib::StringList(U("First")).append(U("Second")));
  // The tag takes ownership of each frame added to it, so the frames made with new here are not
  // deleted by this function.
  tag->addFrame(artists);
  tag->setAlbum(U("MP3 Album"));
  auto* comment = new TagLib::ID3v2::CommentsFrame(String::UTF8);
  comment->setText(U("MP3 comment"));
  tag->addFrame(comment);
  tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(U("REPLAYGAIN_TRACK_GAIN"), {U("-7.10 dB")}));
  tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(U("REPLAYGAIN_TRACK_PEAK"), {U("1.2")}));
  // Milliseconds: the row expects ptRamp1 at 1500 / 1000 = 1.5 s. Without a cue value beside it,
  // the intro counts from the start of the file.
  tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(U("Intro"), {U("1500")}));
  auto* popularity = new TagLib::ID3v2::PopularimeterFrame();
  // The popularimeter scale runs from 0 to 255; the row expects 200 to come back as the attribute
  // Rating with the value "4".
  popularity->setRating(200);
  tag->addFrame(popularity);
  auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
  picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  picture->setMimeType("image/png");
  // The bytes only have to come back unchanged, so they need not be a real image. The length is
  // given explicitly and must match the text.
  picture->setPicture(TagLib::ByteVector("PNGDATA", 7));
  tag->addFrame(picture);
  // ID3v1 says otherwise; ID3v2 comes first and supplies the general part.
  mpeg.ID3v1Tag(true)->setTitle("v1 title");
  mpeg.ID3v1Tag(true)->setArtist("v1 artist");
  // DoNotDuplicate stops TagLib from filling gaps in one tag from the other, so the ID3v1 and
  // ID3v2 tags hold just what was set above. Version 2.4 is the one that allows the UTF-8 text
  // used in the frames.
  return mpeg.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate);
}

// Shared by TagFLAC and TagOgg, so the flac and ogg rows expect the same texts. DESCRIPTION has to
// arrive as the item's comment and MOOD as an attribute; a change to a value here must be made in
// both rows.
void XiphFields(TagLib::Ogg::XiphComment* iTag) {
  iTag->addField("TITLE", U("Xiph Title"));
  iTag->addField("ARTIST", U("Xiph Artist"));
  iTag->addField("ALBUM", U("Xiph Album"));
  iTag->addField("DESCRIPTION", U("Xiph comment"));
  iTag->addField("REPLAYGAIN_TRACK_GAIN", U("-3.5 dB"));
  iTag->addField("MOOD", U("calm"));
  iTag->addField("SERATO_MARKERS", U("ignored"));
}

bool TagFLAC(TagLib::File& iFile) {
  auto& flac = dynamic_cast<TagLib::FLAC::File&>(iFile);
  XiphFields(flac.xiphComment(true));
  auto* picture = new TagLib::FLAC::Picture();
  picture->setMimeType("image/png");
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setData(TagLib::ByteVector("FLACPNG", 7));
  // The file takes ownership of the picture. In FLAC it lies in a metadata block of its own,
  // outside the Xiph comment that holds the text fields.
  flac.addPicture(picture);
  return flac.save();
}

bool TagOgg(TagLib::File& iFile) {
  auto& ogg = dynamic_cast<TagLib::Ogg::Vorbis::File&>(iFile);
  XiphFields(ogg.tag());
  return ogg.save();
}

// Goes through the property map for the common fields and through named items for the gain and the
// cover. The m4a row expects the full date 2018-03-04 to be cut down to the attribute Year "2018",
// and the signed "+2.25 dB" to be read as 2.25.
bool TagMP4(TagLib::File& iFile) {
  auto& mp4 = dynamic_cast<TagLib::MP4::File&>(iFile);
  TagLib::PropertyMap properties;
  properties["TITLE"] = U("MP4 Title");
  properties["ARTIST"] = U("MP4 Artist");
  properties["ALBUM"] = U("MP4 Album");
  properties["COMMENT"] = U("MP4 comment");
  properties["DATE"] = U("2018-03-04");
  // Setting the map replaces the file's properties as a whole, so the single items are added after
  // it.
  mp4.setProperties(properties);
  mp4.tag()->setItem("----:com.apple.iTunes:REPLAYGAIN_TRACK_GAIN", TagLib::MP4::Item(TagLib::StringList(U("+2.25 dB"))));
  mp4.tag()->setItem("covr", TagLib::MP4::CoverArtList().append(
                                 TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector("MP4PNG", 6))));
  return mp4.save();
}

bool TagWAV(TagLib::File& iFile) {
  auto& wav = dynamic_cast<TagLib::RIFF::WAV::File&>(iFile);
  TagLib::RIFF::Info::Tag* info = wav.InfoTag();
  info->setFieldText("INAM", U("WAV Title"));
  info->setFieldText("IART", U("WAV Artist"));
  info->setFieldText("ICMT", U("WAV comment"));
  info->setFieldText("IALB", U("WAV Album"));
  info->setFieldText("IMED", U("500"));
  info->setFieldText("BFAD", U("-1"));
  // Saves the INFO list alone and strips no other tag; the wav row expects tdtRiffInfo as the only
  // tag type found.
  return wav.save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
}

bool TagWavPack(TagLib::File& iFile) {
  auto& wv = dynamic_cast<TagLib::WavPack::File&>(iFile);
  TagLib::APE::Tag* tag = wv.APETag(true);
  tag->addValue("Cue", U("250"));
  tag->addValue("Intro", U("1000"));
  tag->addValue("Category", U("Oldies"));
  return wv.save();
}

// Sets no comment and no gain, so the wma row expects an empty comment and an untouched
// amplification.
bool TagWMA(TagLib::File& iFile) {
  auto& wma = dynamic_cast<TagLib::ASF::File&>(iFile);
  wma.tag()->setTitle(U("WMA Title"));
  wma.tag()->setArtist(U("WMA Artist"));
  wma.tag()->setAttribute("WM/AlbumTitle", TagLib::ASF::Attribute(U("WMA Album")));
  wma.tag()->setAttribute("WM/Year", TagLib::ASF::Attribute(U("2001")));
  return wma.save();
}

// An AIFF file's tag in TagLib is an ID3v2 tag, which is why the aiff row expects tdtID3v2 as its
// type.
bool TagAIFF(TagLib::File& iFile) {
  auto& aiff = dynamic_cast<TagLib::RIFF::AIFF::File&>(iFile);
  aiff.tag()->setTitle(U("AIFF Title"));
  aiff.tag()->setArtist(U("AIFF Artist"));
  aiff.tag()->setAlbum(U("AIFF Album"));
  return aiff.save();
}

// One row per container: Tag writes the metadata into a copy of the tone, and the fields after it
// are what the import must make of it. The rows are filled by position, so a new field has to be
// added at the same place in each row.
struct TContainerCase {
  std::string Extension;
  std::function<bool(TagLib::File&)> Tag;
  // The title "(unchanged)" is a sentinel: the item must keep the title it had before the import.
  std::string Title, Artist, Album, Comment;
  double Amplification;  // NAN: not touched
  // Compared only when MarkerPosition is a number; rows without a marker carry ptCueIn here as a
  // filler.
  TCuePositionType Marker;
  double MarkerPosition;  // NAN: no marker
  // An empty ExtraName skips the check of an additional attribute.
  std::string ExtraName, ExtraValue;
  // Compared as an exact set, so a tag type found beyond these fails the row just as a missing one
  // does.
  TTagDataTypes Types;
  std::string PictureMime;  // "": no picture
  // Decides alone whether ReadAlbumArt must succeed. The mp3 row expects picture bytes together
  // with an empty MIME type.
  std::string Picture;
};

// The table is built on the first call and then shared by reference, so the import test and the
// round-trip test run over the same rows.
const std::vector<TContainerCase>& ContainerCases() {
  static const std::vector<TContainerCase> cases = {
      {"mp3", TagMP3, "MP3 Title", "First, Second", "MP3 Album", "MP3 comment", -7.1, ptRamp1, 1.5, "Rating", "4",
       {tdtID3v1, tdtID3v2}, "", "PNGDATA"},
      {"flac", TagFLAC, "Xiph Title", "Xiph Artist", "Xiph Album", "Xiph comment", -3.5, ptCueIn, NAN, "MOOD", "calm",
       {tdtOgg}, "image/png", "FLACPNG"},
      {"ogg", TagOgg, "Xiph Title", "Xiph Artist", "Xiph Album", "Xiph comment", -3.5, ptCueIn, NAN, "MOOD", "calm",
       {tdtOgg}, "", ""},
      {"m4a", TagMP4, "MP4 Title", "MP4 Artist", "MP4 Album", "MP4 comment", 2.25, ptCueIn, NAN, "Year", "2018",
       {tdtMP4}, "image/png", "MP4PNG"},
      // IMED 500 ms before the end with BFAD -1: start next at duration - 0.5 s.
      {"wav", TagWAV, "WAV Title", "WAV Artist", "WAV Album", "WAV comment", NAN, ptStartNext, 1.5, "", "",
       {tdtRiffInfo}, "", ""},
      // APE tags give markers and the category, nothing general.
      {"wv", TagWavPack, "(unchanged)", "", "", "", NAN, ptRamp1, 1.25, "Category", "Oldies", {tdtAPE}, "", ""},
      {"wma", TagWMA, "WMA Title", "WMA Artist", "WMA Album", "", NAN, ptCueIn, NAN, "Year", "2001", {tdtWMA}, "",
       ""},
      {"aiff", TagAIFF, "AIFF Title", "AIFF Artist", "AIFF Album", "", NAN, ptCueIn, NAN, "", "", {tdtID3v2}, "", ""},
  };
  return cases;
}

// An empty subclass gives this suite its own name in the test output while it uses the common
// fixture.
class MetadataHandlerTest : public MetadataFixture {};

// For each container the audio hash is taken before and after tagging, then a new item is filled
// by the duration reader and the native tag reader in turn, and the result is compared with the
// row. SCOPED_TRACE names the container in any failure.
TEST_F(MetadataHandlerTest, EveryContainerImportsItsNativeTagsAndKeepsItsAudio) {
  for (const TContainerCase& c : ContainerCases()) {
    SCOPED_TRACE(c.Extension);
    const std::string file = FreshCopy(ToneFixture(c.Extension), "native." + c.Extension);
    const std::string audioBefore = AudioStreamMD5(file);
    // Two empty hashes would compare equal below, so a failed hash has to stop the test here.
    ASSERT_FALSE(audioBefore.empty());
    WriteFileTagsAtomically(file, c.Tag);
    EXPECT_EQ(AudioStreamMD5(file), audioBefore);

    auto item = Item(file);
    // Taken before the import, so that the wv row needs no assumption about the title a new item
    // starts with.
    const std::string titleBefore = item->GetTitle();
    auto handler = Handler(item);
    // Both sets say what is still wanted. A reader takes out what it has supplied, and whatever
    // remains is left for the readers after it; the checks on parts and markers below rest on
    // this.
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    // The duration comes first: the wav row expects a marker measured back from the end, at 2.0 -
    // 0.5 = 1.5 s.
    handler->ReadDurationEx(parts, markers);
    handler->ReadNativeTagsEx(parts, markers);
    EXPECT_EQ(handler->GetState(), hsOK);
    // The tone is 2 s long; the tolerance leaves room for the padding that lossy encoders add.
    EXPECT_NEAR(item->GetDuration(), 2.0, 0.06);
    EXPECT_FALSE(parts.Contains(mpDuration));
    EXPECT_EQ(handler->GetCollectedTags().Types, c.Types);
    EXPECT_EQ(item->GetTitle(), c.Title == "(unchanged)" ? titleBefore : c.Title);
    EXPECT_EQ(item->GetArtist(), c.Artist);
    EXPECT_EQ(Attribute(item, "Album"), c.Album);
    EXPECT_EQ(item->GetComment(), c.Comment);
    // NAN is unequal even to itself, so only isnan can recognize it. Without a gain in the tags
    // the amplification stays 0.0 and mpNormalization stays wanted, which leaves it open to a
    // later source.
    if (std::isnan(c.Amplification)) {
      EXPECT_EQ(item->GetAmplification(), 0.0);
      EXPECT_TRUE(parts.Contains(mpNormalization));
    } else {
      EXPECT_NEAR(item->GetAmplification(), c.Amplification, 1e-6);
      EXPECT_FALSE(parts.Contains(mpNormalization));
    }
    if (!std::isnan(c.MarkerPosition)) {
      // As wide as the duration's tolerance, because the wav marker is derived from the duration
      // and shares its error.
      EXPECT_NEAR(item->GetCuePosition(c.Marker), c.MarkerPosition, 0.06);
      EXPECT_FALSE(markers.Contains(c.Marker));
    }
    if (!c.ExtraName.empty()) {
      EXPECT_EQ(Attribute(item, c.ExtraName), c.ExtraValue);
    }
    std::string mime;
    TBytes picture;
    // When no picture is expected, the call must return false and leave both outputs as empty as
    // they were.
    EXPECT_EQ(handler->ReadAlbumArt(mime, picture), !c.Picture.empty());
    EXPECT_EQ(std::string(picture.begin(), picture.end()), c.Picture);
    EXPECT_EQ(mime, c.PictureMime);
    // Every reader worked from one opening of the file.
    EXPECT_EQ(handler->GetOpenCount(), 1);
  }
}

// Tags each file twice and compares the audio with its state before the first write. The second
// write changes only the title, so the album from the first must survive it.
TEST_F(MetadataHandlerTest, ATagWriteRoundTripsInEveryContainerWithTheAudioUntouched) {
  for (const TContainerCase& c : ContainerCases()) {
    SCOPED_TRACE(c.Extension);
    const std::string file = FreshCopy(ToneFixture(c.Extension), "roundtrip." + c.Extension);
    const std::string audioBefore = AudioStreamMD5(file);
    WriteFileTagsAtomically(file, c.Tag);
    // A second write replaces the title through the container's generic tag.
    WriteFileTagsAtomically(file, [](TagLib::File& iFile) {
      // A WAV file's own tag is its ID3v2 chunk; the import reads RIFF INFO.
      if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&iFile)) {
        wav->InfoTag()->setTitle(U("Replaced Title"));
        return wav->save(TagLib::RIFF::WAV::File::Info, TagLib::File::StripNone);
      }
      iFile.tag()->setTitle(U("Replaced Title"));
      return iFile.save();
    });
    EXPECT_EQ(AudioStreamMD5(file), audioBefore);
    auto item = Item(file);
    Handler(item)->ReadNativeTags();
    // APE tags carry no general part for the import: only the lookup shows the write there.
    if (c.Extension != "wv") {
      EXPECT_EQ(item->GetTitle(), "Replaced Title");
    }
    // This holds for the wv row too, whose expected album is empty.
    EXPECT_EQ(Attribute(item, "Album"), c.Album);
  }
}

// One item writes itself into the file, and a second item with its own handler reads it back, so
// nothing can pass merely because it was still in memory. The file is tagged by TagMP3 first,
// which gives the write existing frames to replace and others to preserve.
TEST_F(MetadataHandlerTest, TheCustomTagRoundTripsTheItemAndRefreshesTitleAndArtist) {
  const std::string file = FreshCopy(ToneFixture("mp3"), "custom.mp3");
  const std::string audioBefore = AudioStreamMD5(file);
  WriteFileTagsAtomically(file, TagMP3);
  auto item = Item(file);
  item->SetTitle("Custom Title");
  // TagMP3 has put two artists into TPE1; the empty artist shows that the write clears the frame
  // and does not skip an empty value.
  item->SetArtist("");
  item->SetComment("kept in the tag");
  item->SetCuePosition(ptFadeOut, 1.75);
  item->GetAttributes()->SetValue("Mood", "bright");
  Handler(item)->WriteCustomTag();
  EXPECT_EQ(AudioStreamMD5(file), audioBefore);

  auto reread = Item(file);
  auto handler = Handler(reread);
  TMetadataParts parts = ALL_METADATA_PARTS;
  TCuePositionTypes markers = AllCueMarkers();
  handler->ReadCustomTagEx(parts, markers);
  // A custom tag that loads supplies the whole item, so both sets end empty and the readers after
  // it have nothing left to fill in.
  EXPECT_TRUE(parts.Empty());
  EXPECT_TRUE(markers.Empty());
  EXPECT_EQ(reread->GetFilename(), file);
  EXPECT_EQ(reread->GetTitle(), "Custom Title");
  EXPECT_EQ(reread->GetComment(), "kept in the tag");
  EXPECT_NEAR(reread->GetCuePosition(ptFadeOut), 1.75, 1e-9);
  EXPECT_EQ(Attribute(reread, "Mood"), "bright");
  // Other programs see the same title; the empty artist leaves the lead artist frame empty.
  EXPECT_EQ(handler->GetTagData("TIT2"), "Custom Title");
  EXPECT_EQ(handler->GetTagData("TPE1"), "");
  // The other frames of the tag stay.
  EXPECT_EQ(handler->GetTagData("TALB"), "MP3 Album");
}

// Puts hand-made frames into the tag and reads them. The description matches in any letter case,
// the last whole frame decides, and each broken one counts as a problem without stopping the
// search.
TEST_F(MetadataHandlerTest, CustomTagFramesOfOtherProgramsAndBrokenOnes) {
  struct TFrameCase {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Frames;  // description, value, in tag order
    std::string Title;
    bool Loaded;
    size_t Problems;
  };
  // The %s is a plain placeholder for ReplaceAll, not a printf format.
  const std::string item = "<PlaylistItem Class=\"File\"><Title>%s</Title></PlaylistItem>";
  auto xml = [&](const std::string& iTitle) { return ReplaceAll(item, "%s", iTitle); };
  const TFrameCase cases[] = {
      {"without a declaration", {{"Skarvel", xml("Plain")}}, "Plain", true, 0},
      {"with a declaration", {{"Skarvel", "<?xml version=\"1.0\"?>" + xml("Declared")}}, "Declared", true, 0},
      {"upper case, the last one decides", {{"SKARVEL", xml("Older")}, {"Skarvel", xml("Newer")}}, "Newer", true, 0},
      // A broken frame is reported and skipped; the sets stay for the later readers.
      {"broken", {{"Skarvel", "<PlaylistItem><Title>Half"}}, "", false, 1},
      {"broken and whole", {{"Skarvel", "<PlaylistItem"}, {"skarvel", xml("Whole")}}, "Whole", true, 1}};
  for (const TFrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case takes the same file name again, so it depends on a fresh copy to start without the
    // frames of the case before.
    const std::string file = FreshCopy(ToneFixture("mp3"), "frames.mp3");
    WriteFileTagsAtomically(file, [&](TagLib::File& iFile) {
      auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
      for (const auto& [description, value] : c.Frames)
        mpeg.ID3v2Tag(true)->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(U(description), {U(value)}));
      return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
    });
    auto reread = Item(file);
    const std::string before = reread->GetTitle();
    auto handler = Handler(reread);
    TMetadataParts parts = ALL_METADATA_PARTS;
    TCuePositionTypes markers = AllCueMarkers();
    handler->ReadCustomTagEx(parts, markers);
    // When nothing could be loaded, the item must keep its earlier title, not end up with an empty
    // or half-read one.
    EXPECT_EQ(reread->GetTitle(), c.Loaded ? c.Title : before);
    EXPECT_EQ(parts.Empty(), c.Loaded);
    EXPECT_EQ(handler->GetProblems().size(), c.Problems);
    EXPECT_EQ(reread->GetFilename(), file);
  }
}

// Reading ignores the case of the description but writing must not: the item's own frame is
// replaced on each write, while SKARVEL stays beside it.
TEST_F(MetadataHandlerTest, WritingKeepsAnotherProgramsUpperCaseFrame) {
  const std::string file = FreshCopy(ToneFixture("mp3"), "foreign-frame.mp3");
  WriteFileTagsAtomically(file, [](TagLib::File& iFile) {
    auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
    mpeg.ID3v2Tag(true)->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
        U("SKARVEL"), {U("<PlaylistItem Class=\"File\"><Title>Foreign</Title></PlaylistItem>")}));
    return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
  });
  // Two writes are needed to show that the second replaces the first one's frame.
  for (const std::string title : {"Ours", "Ours again"}) {
    auto item = Item(file);
    item->SetTitle(title);
    Handler(item)->WriteCustomTag();
  }
  auto reread = Item(file);
  auto handler = Handler(reread);
  handler->ReadCustomTag();
  int frames = 0;
  // Each comparison adds 0 or 1. The total must be 2, the foreign frame and the item's own: 3
  // would mean that the second write appended a frame, 1 that the foreign frame was overwritten.
  for (const TID3v2Frame& frame : handler->GetCollectedTags().ID3v2) frames += frame.ID == "TXXX";
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(reread->GetTitle(), "Ours again");
}

// The three targets separate the conditions: an upper-case extension is accepted, a local file of
// another format is refused, and so is an MP3 name on a remote host.
TEST_F(MetadataHandlerTest, TheCustomTagIsWrittenOnlyIntoLocalMP3Files) {
  struct TCustomTagTarget {
    std::string Name;
    bool Allowed;
  };
  const TCustomTagTarget targets[] = {{"upper.MP3", true}, {"tone.flac", false}, {"http://host/a.mp3", false}};
  for (const TCustomTagTarget& t : targets) {
    SCOPED_TRACE(t.Name);
    // The URL is used as it stands, while the two local names are swapped for real files below.
    std::string file = t.Name;
    if (t.Name == "upper.MP3") file = FreshCopy(ToneFixture("mp3"), t.Name);
    if (t.Name == "tone.flac") file = FreshCopy(ToneFixture("flac"), "notmp3.flac");
    auto item = Item(file);
    item->SetTitle("T");
    const std::string failure = FailureText([&] { Handler(item)->WriteCustomTag(); });
    EXPECT_EQ(failure, t.Allowed ? "no failure" : "Writing file tag not supported for this file type or location.");
  }
}

// A failed opening has to be remembered: the duration, the native tags, the tag lookup and the
// album art are all asked for, yet the open count stays at 1.
TEST_F(MetadataHandlerTest, AFileThatCannotBeOpenedSuppliesNothingAndIsOpenedOnce) {
  const std::string file = (audio::test::FixtureDir() / "not-audio.mp3").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // item is created.
  std::ofstream(file) << "this is no audio at all";
  auto item = Item(file);
  // Set beforehand to show that a failed read does not replace a known duration.
  item->SetDuration(12.5);
  auto handler = Handler(item);
  TMetadataParts parts = ALL_METADATA_PARTS;
  TCuePositionTypes markers = AllCueMarkers();
  handler->ReadDurationEx(parts, markers);
  handler->ReadNativeTagsEx(parts, markers);
  EXPECT_EQ(handler->GetState(), hsError);
  EXPECT_EQ(item->GetDuration(), 12.5);
  // Both sets must come back complete, so that other readers may still supply everything.
  EXPECT_EQ(parts, ALL_METADATA_PARTS);
  EXPECT_EQ(markers, AllCueMarkers());
  EXPECT_EQ(handler->GetTagData("TIT2"), "");
  std::string mime;
  TBytes data;
  EXPECT_FALSE(handler->ReadAlbumArt(mime, data));
  EXPECT_EQ(handler->GetOpenCount(), 1);
}

// A lookup key is a frame identifier, for comments followed by a comma and the description.
// "COMM," asks for the comment with an empty description, and a frame that does not exist gives an
// empty string.
TEST_F(MetadataHandlerTest, TheTagLookupFindsFramesByIdentifierAndDescription) {
  const std::string file = FreshCopy(ToneFixture("mp3"), "lookup.mp3");
  WriteFileTagsAtomically(file, [](TagLib::File& iFile) {
    auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
    tag->setTitle(U("Looked Up"));
    auto* plain = new TagLib::ID3v2::CommentsFrame(String::UTF8);
    plain->setText(U("plain comment"));
    tag->addFrame(plain);
    auto* described = new TagLib::ID3v2::CommentsFrame(String::UTF8);
    described->setDescription(U("notes"));
    described->setText(U("described comment"));
    tag->addFrame(described);
    return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
  });
  auto handler = Handler(Item(file));
  struct TLookup {
    std::string Tag, Value;
  };
  const TLookup lookups[] = {
      {"TIT2", "Looked Up"}, {"COMM,", "plain comment"}, {"COMM,notes", "described comment"}, {"TPE4", ""}};
  for (const TLookup& l : lookups) EXPECT_EQ(handler->GetTagData(l.Tag), l.Value) << l.Tag;
}

// The lowest byte comes first whatever the byte order of the machine: 3601 is 0x0E11 and becomes
// 11 0E 00 00. The cast to unsigned keeps the shifts free of sign extension.
std::string LittleEndian32(int32_t iValue) {
  std::string bytes(4, '\0');
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<char>((static_cast<uint32_t>(iValue) >> (8 * b)) & 0xFF);
  return bytes;
}

// A Radiohost trailer: its head (ticks of 50 ms counted from 1), in the short
// form or in the long one with an intro field, then the closing mark.
std::string RadiohostTrailer(bool iLong, int iIntroTicks) {
  std::string head = "HEAD";
  // A tick value n stands for (n - 1) * 50 ms, so 21 is 1 s, 3601 is 180 s, 1 is zero, 101 is 5 s
  // and 41 is 2 s.
  for (int32_t ticks : {21, 3601, 1, 101, 41}) head += LittleEndian32(ticks);
  // Pads the 24 bytes written so far with spaces to the length of the chosen form. This has to
  // come before the intro is placed, since replace throws when its position lies beyond the end of
  // the string.
  head.resize(iLong ? 118 : 75, ' ');
  if (iLong) {
    // Eight digits and the terminating zero; only the digits are copied into the head.
    char intro[9];
    std::snprintf(intro, sizeof intro, "%08d", iIntroTicks);
    head.replace(107, 8, intro);
  }
  // The length is given because the mark contains zero bytes, at which a plain C string would end.
  return head + std::string("xTCH\0\0\0\0", 8);
}

void AppendBytes(const std::string& iFile, const std::string& iBytes) {
  std::ofstream(iFile, std::ios::binary | std::ios::app) << iBytes;
}

// A RIFF chunk appended to a WAVE file, its size counted into the RIFF header.
void AppendRiffChunk(const std::string& iFile, const std::string& iID, const std::string& iData) {
  std::string bytes = ReadFileBytes(iFile);
  // The chunk's size field counts the data alone, without the padding byte that may follow.
  bytes += iID + LittleEndian32(static_cast<int32_t>(iData.size())) + iData;
  // RIFF chunks start at even offsets, so data of odd length gets one more byte.
  if (iData.size() % 2) bytes += '\0';
  // The RIFF size leaves out the first 8 bytes, the identifier and the size itself. It is computed
  // after the padding so that the padding is counted.
  bytes.replace(4, 4, LittleEndian32(static_cast<int32_t>(bytes.size() - 8)));
  std::ofstream(iFile, std::ios::binary | std::ios::trunc) << bytes;
}

// Each case builds a file, names the blocks that must be found in it, and checks what they gave
// the item.
TEST_F(MetadataHandlerTest, BroadcastBlocksAreFoundWhereTheirFormatsPutThem) {
  struct TBlockCase {
    std::string Name;
    std::function<std::string()> Make;
    TTagDataTypes Types;
    std::function<void(const IFilePlaylistItemPtr&, const TCollectedTags&)> Check;
  };
  const TBlockCase cases[] = {
      {"broadcast wave with DISP",
       [] {
         // Called only for its effect: the ffmpeg command below reads tone.wav.
         ToneFixture("wav");
         const std::string file = MadeFixture("bext.wav",
                                              "ffmpeg -v error -i tone.wav -write_bext 1 -metadata "
                                              "description='Bext Title' -metadata originator='Bext Artist' bext.wav");
         const std::string copy = FreshCopy(file, "bext-disp.wav");
         AppendRiffChunk(copy, "DISP", LittleEndian32(1) + std::string("Shown Title") + '\0');
         return copy;
       },
       {tdtBEXT, tdtRiffDisp, tdtRiffInfo},
       [](const IFilePlaylistItemPtr& i, const TCollectedTags& t) {
         // The title comes from the bext block although DISP offers another; the DISP text is
         // still collected.
         EXPECT_EQ(i->GetTitle(), "Bext Title");
         EXPECT_EQ(i->GetArtist(), "Bext Artist");
         EXPECT_EQ(t.RiffDisp, "Shown Title");
       }},
      {"Radiohost trailer, short form",
       [] {
         const std::string copy = FreshCopy(ToneFixture("mp3"), "radiohost-short.mp3");
         AppendBytes(copy, RadiohostTrailer(false, 0));
         return copy;
       },
       {tdtRadiohost},
       [](const IFilePlaylistItemPtr& i, const TCollectedTags&) {
         // The cue-in and cue-out are counted from the start: (21 - 1) * 0.05 = 1 s and (3601 - 1)
         // * 0.05 = 180 s. They lie far beyond the 2 s tone and are expected without being cut to
         // its length.
         EXPECT_NEAR(i->GetCuePosition(ptCueIn), 1.0, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptCueOut), 180.0, 1e-9);
         // The fade-out and the start of the next item are counted back from the cue-out: 180 - 5
         // = 175 s and 180 - 2 = 178 s.
         EXPECT_NEAR(i->GetCuePosition(ptFadeOut), 175.0, 1e-9);
         EXPECT_NEAR(i->GetCuePosition(ptStartNext), 178.0, 1e-9);
         EXPECT_EQ(i->GetCuePosition(ptRamp1), 0.0);
       }},
      {"Radiohost trailer, long form with an intro",
       [] {
         const std::string copy = FreshCopy(ToneFixture("mp3"), "radiohost-long.mp3");
         AppendBytes(copy, RadiohostTrailer(true, 21));
         return copy;
       },
       {tdtRadiohost},
       [](const IFilePlaylistItemPtr& i, const TCollectedTags&) {
         // The intro field holds "00000021", which by the same tick rule is (21 - 1) * 0.05 = 1 s.
         EXPECT_NEAR(i->GetCuePosition(ptRamp1), 1.0, 1e-9);
       }},
      {"Digas block",
       [] {
         // Header at the start, the block and its marker list after the audio.
         const std::string audio = ReadFileBytes(ToneFixture("mp3"));
         std::string header(84, '\0');
         header.replace(0, 8, "MusiFile");
         header.replace(36, 15, "Digas Ver  1.00");
         header.replace(24, 4, LittleEndian32(200));  // frames in the file
         header[52] = 1;
         // The block follows the 84-byte header and the audio, so its offset is their combined
         // length. The pieces must be written in exactly this order for the stored offsets to
         // hold.
         const auto blockAt = static_cast<int32_t>(84 + audio.size());
         header.replace(54, 4, LittleEndian32(blockAt));
         std::string block(66, '\0');
         // Points to the marker list, which begins directly after the 66 bytes of the block.
         block.replace(58, 4, LittleEndian32(blockAt + 66));
         std::string list = std::string("\x01\0", 2) + "ww" + std::string(2 * 260 + 8, '\0');
         list += std::string("\x02\0", 2);
         // Frame and type of the two markers; the checks below expect type 1 as ptRamp1 and type 4
         // as ptOutro.
         for (const auto& [frame, type] : {std::pair{50, 1}, std::pair{150, 4}}) {
           std::string marker(44, '\0');
           marker.replace(0, 4, LittleEndian32(frame));
           marker[6] = static_cast<char>(type);
           list += marker;
         }
         const std::string file = (audio::test::FixtureDir() / "digas.mp3").string();
         std::ofstream(file, std::ios::binary | std::ios::trunc) << header << audio << block << list;
         return file;
       },
       {tdtDigas},
       [](const IFilePlaylistItemPtr& i, const TCollectedTags& t) {
         // 200 frames over the file's length: markers at a quarter and at three quarters of it.
         ASSERT_GT(t.DigasFrameLength, 0);
         // The item keeps whole milliseconds.
         EXPECT_NEAR(i->GetCuePosition(ptRamp1), 50 * t.DigasFrameLength, 0.0006);
         // Rounding to whole milliseconds shifts a position by at most 0.0005 s, which the
         // tolerance just covers.
         EXPECT_NEAR(i->GetCuePosition(ptOutro), 150 * t.DigasFrameLength, 0.0006);
         // With 200 frames over about 2 s, one frame lasts about 0.01 s, which puts the markers
         // near 0.5 s and 1.5 s.
         EXPECT_NEAR(t.DigasFrameLength * 200, 2.0, 0.1);
       }},
      {"an MP3 file has no RIFF blocks",
       [] {
         const std::string copy = FreshCopy(ToneFixture("mp3"), "plain.mp3");
         // The bytes look like a complete bext chunk, with a size that matches its data, but they
         // must not count outside a RIFF file.
         AppendBytes(copy, "bext" + LittleEndian32(412) + std::string(412, 'b'));
         return copy;
       },
       {}, [](const IFilePlaylistItemPtr&, const TCollectedTags&) {}}};
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = c.Make();
    auto item = Item(file);
    auto handler = Handler(item);
    handler->ReadNativeTags();
    ASSERT_EQ(handler->GetState(), hsOK);
    TTagDataTypes blocks = handler->GetCollectedTags().Types;
    // ID3 and APE tags may be in the MP3 copies whatever the case adds, so only the remaining
    // types are compared. The set is a copy, which leaves the handler's own untouched for Check.
    for (TTagDataType kind : {tdtID3v1, tdtID3v2, tdtAPE}) blocks.Exclude(kind);
    EXPECT_EQ(blocks, c.Types);
    c.Check(item, handler->GetCollectedTags());
  }
}

// Gives each source its own title, so the imported title tells which one won.
TEST_F(MetadataHandlerTest, TheImportLetsTheSidecarWinOverTheCustomTagAndTheCustomTagOverNativeTags) {
  struct TSourceCase {
    std::string Name;
    bool Sidecar, CustomTag;
    std::string Title;
  };
  const TSourceCase cases[] = {{"native tags only", false, false, "MP3 Title"},
                               {"custom tag", false, true, "From the custom tag"},
                               {"sidecar and custom tag", true, true, "From the sidecar"}};
  for (const TSourceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The address difference is the row's index, so each row gets its own file name and cannot
    // pick up a sidecar written for another.
    const std::string file = FreshCopy(ToneFixture("mp3"), "import-" + std::to_string(&c - cases) + ".mp3");
    WriteFileTagsAtomically(file, TagMP3);
    if (c.CustomTag) {
      auto writer = Item(file);
      writer->SetTitle("From the custom tag");
      Handler(writer)->WriteCustomTag();
    }
    if (c.Sidecar) {
      auto writer = Item(file);
      writer->SetTitle("From the sidecar");
      Handler(writer)->WriteSMD();
    }
    // The sources are listed in order of precedence, and what an earlier one supplies is no longer
    // taken from a later one.
    IFilePlaylistItemPtr item = Instance().RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(
        file, {fitSMD, fitTags, fitDuration, fitNativeTags});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetTitle(), c.Title);
    EXPECT_EQ(item->GetFilename(), file);
    // A custom tag supplies the whole item as its writer held it, and that writer never had a
    // duration or album set, so these two are checked only where the file itself provides them.
    if (!c.CustomTag) {
      EXPECT_NEAR(item->GetDuration(), 2.0, 0.06);
      EXPECT_EQ(Attribute(item, "Album"), "MP3 Album");
    }
  }
}

}  // namespace
}  // namespace skarvel::test
