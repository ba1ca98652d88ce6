// The rules of the native tag import on collected tags (which tag kind wins,
// which option decides what, how markers and ReplayGain are computed), and
// tag writes that fail half-way.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cmath>

#include "modules/BassAudio/MetadataFixtures.h"
#include "modules/BassAudio/NativeTags.h"
#include "modules/BassAudio/NativeTagsWriter.h"

namespace skarvel::test {
namespace {

// Base of the text-like frames: UserText and Comment call it with their own ID and then fill in
// the description. The strings are moved in as they are, so a frame may hold several values or one
// empty string.
TID3v2Frame Text(const std::string& iID, std::vector<std::string> iTexts) {
  TID3v2Frame frame;
  frame.ID = iID;
  frame.Kind = fkText;
  frame.Texts = std::move(iTexts);
  return frame;
}
// The description carries the field's name and the single text its value; the marker cases below
// depend on that pairing.
TID3v2Frame UserText(const std::string& iDescription, const std::string& iValue) {
  TID3v2Frame frame = Text("TXXX", {iValue});
  frame.Description = iDescription;
  return frame;
}
// The kind has to be changed after the call, since Text sets fkText and a comment frame is
// fkContent. The description decides whether the comment is imported at all.
TID3v2Frame Comment(const std::string& iDescription, const std::string& iText) {
  TID3v2Frame frame = Text("COMM", {iText});
  frame.Kind = fkContent;
  frame.Description = iDescription;
  return frame;
}
// Carries its value in Number alone; Kind and Texts keep their defaults.
TID3v2Frame Popularity(uint32_t iRating) {
  TID3v2Frame frame;
  frame.ID = "POPM";
  frame.Number = iRating;
  return frame;
}

class NativeTagsTest : public MetadataFixture {
protected:
  // Parts and Markers start out full and lose what the import has settled. Contains() returning
  // false therefore means "dealt with", which is not the same as "a value was set".
  struct TResult {
    IFilePlaylistItemPtr Item;
    TMetadataParts Parts;
    TCuePositionTypes Markers;
  };
  // The tags applied to a new item of 180 s with everything wanted.
  TResult Apply(const TCollectedTags& iTags, TFileImportOptions iOptions) {
    // The options are not an argument of ApplyNativeTags, so they have to be set before it runs.
    SetOptions(iOptions);
    TResult r{Item("/music/any.mp3"), ALL_METADATA_PARTS, AllCueMarkers()};
    // Markers given as a distance from the end are counted back from this length: 5 s before the
    // end is 180 - 5 = 175. Changing it changes the expected positions below.
    r.Item->SetDuration(180);
    TMetadataTarget target(Instance(), r.Item);
    // Works in place: the values reach r.Item through the target, and settled entries leave
    // r.Parts and r.Markers.
    ApplyNativeTags(iTags, target, r.Parts, r.Markers);
    return r;
  }
};

TEST_F(NativeTagsTest, ID3v2WinsOverID3v1ForTheGeneralPartEvenWithAnEmptyTitle) {
  TCollectedTags tags;
  tags.Types = {tdtID3v2, tdtID3v1};
  tags.ID3v2 = {Text("TIT2", {""}), Text("TPE1", {" One ", "Two", "Three"})};
  tags.ID3v1.Title = "v1 title";
  tags.ID3v1.Artist = "v1 artist";
  auto r = Apply(tags, {fioStripWhitespace});
  // The blanks around "One" go because of fioStripWhitespace; several texts of one frame are
  // joined with a comma and a space.
  EXPECT_EQ(r.Item->GetArtist(), "One, Two, Three");
  // Checks only that the ID3v1 title did not step in for the empty one, not which title the item
  // has instead.
  EXPECT_NE(r.Item->GetTitle(), "v1 title");
  EXPECT_FALSE(r.Parts.Contains(mpGeneral));
}

TEST_F(NativeTagsTest, TheCommentComesOnlyWithItsOption) {
  TCollectedTags tags;
  tags.Types = {tdtID3v2, tdtID3v1};
  tags.ID3v2 = {Comment("notes", "described"), Comment("", "plain")};
  tags.ID3v1.Comment = "v1 comment";
  auto without = Apply(tags, {});
  EXPECT_EQ(without.Item->GetComment(), "");
  // The comment is empty in both runs, so only the set of wanted parts tells them apart: without
  // the option the part stays open.
  EXPECT_TRUE(without.Parts.Contains(mpComment));
  // Only the first comment frame counts, and only when its description is empty.
  auto with = Apply(tags, {fioImportComment});
  EXPECT_EQ(with.Item->GetComment(), "");
  // With the option the part is settled although nothing was imported, and the ID3v1 comment does
  // not fill the gap.
  EXPECT_FALSE(with.Parts.Contains(mpComment));
}

// The pairs sit on edges of the steps: 31 is still 1 and 32 is 2, 159 is still 3 and 160 is 4.
// Zero gives an empty rating, not the lowest step.
TEST_F(NativeTagsTest, PopularimeterRatingsFallIntoFiveSteps) {
  const std::pair<uint32_t, std::string> ratings[] = {{0, ""}, {1, "1"}, {31, "1"}, {32, "2"}, {159, "3"},
                                                      {160, "4"}, {224, "5"}, {255, "5"}};
  for (const auto& [rating, expected] : ratings) {
    TCollectedTags tags;
    tags.Types = {tdtID3v2};
    tags.ID3v2 = {Popularity(rating), Text("TCON", {"(17)", "Surf"}), Text("TDRC", {"1999-04-01"})};
    auto r = Apply(tags, {fioImportTags});
    EXPECT_EQ(Attribute(r.Item, "Rating"), expected) << rating;
    // "(17)" is decoded to its name before the two texts are joined.
    EXPECT_EQ(Attribute(r.Item, "Genre"), "Rock, Surf");
    EXPECT_EQ(Attribute(r.Item, "Year"), "1999");
  }
}

TEST_F(NativeTagsTest, ReplayGainFollowsTheAlbumAndClippingOptions) {
  struct TGainCase {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Lines;
    TFileImportOptions Options;
    double Amplification;  // NAN: untouched and still wanted
  };
  const TFileImportOptions base{fioImportReplayGain};
  // The peak sets a ceiling of 20 * log10(1 / peak), about -1.58 dB for 1.2, and the lower of gain
  // and ceiling wins: -7.1 stays, +3 is cut to -1.58. With the album option a track gain alone is
  // not used as a substitute. Names match in either case, and a decimal comma is read like a
  // point.
  const TGainCase cases[] = {
      {"track gain", {{"REPLAYGAIN_TRACK_GAIN", "-7.10 dB"}}, base, -7.1},
      {"album option without album gain", {{"REPLAYGAIN_TRACK_GAIN", "-7.10 dB"}}, {fioImportReplayGain, fioReplayGainAlbum}, NAN},
      {"album gain", {{"replaygain_album_gain", "-4,5 dB"}, {"REPLAYGAIN_TRACK_GAIN", "-7"}},
       {fioImportReplayGain, fioReplayGainAlbum}, -4.5},
      {"peak limit above the gain", {{"REPLAYGAIN_TRACK_GAIN", "-7.1 dB"}, {"REPLAYGAIN_TRACK_PEAK", "1.2"}},
       {fioImportReplayGain, fioReplayGainPreventClipping}, -7.1},
      {"peak limit below the gain", {{"REPLAYGAIN_TRACK_GAIN", "+3 dB"}, {"REPLAYGAIN_TRACK_PEAK", "1.2"}},
       {fioImportReplayGain, fioReplayGainPreventClipping}, 20 * std::log10(1 / 1.2f)},
      {"no number", {{"REPLAYGAIN_TRACK_GAIN", "loud"}}, base, NAN},
      {"without the option", {{"REPLAYGAIN_TRACK_GAIN", "-7.10 dB"}}, {}, NAN}};
  for (const TGainCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCollectedTags tags;
    tags.Types = {tdtOgg};
    tags.Lines = c.Lines;
    auto r = Apply(tags, c.Options);
    // NAN compares unequal even to itself, so the marker value needs isnan. The part must also
    // still be wanted, because an amplification of 0 could equally be an imported one.
    if (std::isnan(c.Amplification)) {
      EXPECT_EQ(r.Item->GetAmplification(), 0.0);
      EXPECT_TRUE(r.Parts.Contains(mpNormalization));
    } else {
      EXPECT_NEAR(r.Item->GetAmplification(), c.Amplification, 1e-4);
      EXPECT_FALSE(r.Parts.Contains(mpNormalization));
    }
  }
}

TEST_F(NativeTagsTest, VorbisDatesAndUnknownNames) {
  struct TDateCase {
    std::string Date;
    TFileImportOptions Options;
    std::string Year, DateAttribute;
  };
  // With the option the year is found anywhere in the text, and Date is kept only when it says
  // more than the year: "2019" leaves it empty, "May 2019" does not. Without the option the whole
  // text goes to Date and Year stays empty.
  const TDateCase cases[] = {{"2019-05-01", {fioVorbisDateAsYear}, "2019", "2019-05-01"},
                             {"2019", {fioVorbisDateAsYear}, "2019", ""},
                             {"May 2019", {fioVorbisDateAsYear}, "2019", "May 2019"},
                             {"2019-05-01", {}, "", "2019-05-01"}};
  for (const TDateCase& c : cases) {
    SCOPED_TRACE(c.Date);
    TCollectedTags tags;
    tags.Types = {tdtOgg};
    // An unknown name such as Mood becomes an attribute of that name, while SERATO_AUTOGAIN must
    // not appear among the attributes.
    tags.Lines = {{"DATE", c.Date}, {"Mood", "calm"}, {"SERATO_AUTOGAIN", "x"}};
    auto r = Apply(tags, c.Options);
    EXPECT_EQ(Attribute(r.Item, "Year"), c.Year);
    EXPECT_EQ(Attribute(r.Item, "Date"), c.DateAttribute);
    EXPECT_EQ(Attribute(r.Item, "Mood"), "calm");
    EXPECT_EQ(r.Item->GetAttributes()->IndexOfName("SERATO_AUTOGAIN"), -1);
  }
}

TEST_F(NativeTagsTest, MarkerBlocksOfTheirKinds) {
  struct TMarkerCase {
    std::string Name;
    // Fills in only the fields of the case's own tag kind; the rest keep their defaults.
    std::function<void(TCollectedTags&)> Fill;
    TFileImportOptions Options;
    TCuePositionType Marker;
    double Position;  // NAN: not set
    bool StillWanted;
  };
  const TMarkerCase cases[] = {
      {"RIFF medium with BFAD -1", [](TCollectedTags& t) {
         t.Types = {tdtRiffInfo};
         // 5000 ms before the end gives 175. BFAD only chooses the marker: -1 means start next,
         // the 0 of the next case fade-out.
         t.Lines = {{"IMED", "5000"}, {"BFAD", "-1"}};
       }, {}, ptStartNext, 175, false},
      {"RIFF medium with another BFAD", [](TCollectedTags& t) {
         t.Types = {tdtRiffInfo};
         t.Lines = {{"IMED", "5000"}, {"BFAD", "0"}};
       }, {}, ptFadeOut, 175, false},
      {"secondary tone with no fade", [](TCollectedTags& t) {
         t.Types = {tdtID3v2};
         // 180 - 4 = 176; the extra NO FADE field turns the fade-out into a start-next marker. The
         // lower-case name here and the upper-case one below are both recognised.
         t.ID3v2 = {UserText("sec tone", "4000"), UserText("NO FADE", "1")};
       }, {}, ptStartNext, 176, false},
      {"secondary tone", [](TCollectedTags& t) {
         t.Types = {tdtID3v2};
         t.ID3v2 = {UserText("SEC TONE", "4000")};
       }, {}, ptFadeOut, 176, false},
      {"Digas outro as fade-out", [](TCollectedTags& t) {
         t.Types = {tdtDigas};
         // Frame number times frame length: 100 * 0.024 = 2.4 s.
         t.Digas = {{100, 4}};
         t.DigasFrameLength = 0.024;
       }, {fioMP2OutroAsFadeOut}, ptFadeOut, 2.4, false},
      {"Digas outro", [](TCollectedTags& t) {
         t.Types = {tdtDigas};
         // The first entry has the same second value but must be passed over, so that the position
         // comes from frame 100.
         t.Digas = {{0x80000000u, 4}, {100, 4}};
         t.DigasFrameLength = 0.024;
       }, {}, ptOutro, 2.4, false},
      {"Radiohost overlap of one tick", [](TCollectedTags& t) {
         t.Types = {tdtRadiohost};
         // Settles the marker without setting a position, hence NAN together with false.
         t.RadiohostHead = {21, 3601, 1, 1, 1};
       }, {}, ptStartNext, NAN, false},
      {"Radiohost cut end", [](TCollectedTags& t) {
         t.Types = {tdtRadiohost};
         // Differs from the case above only in the fourth value, 101 for 1, which puts the
         // fade-out 5 s before the end.
         t.RadiohostHead = {21, 3601, 1, 101, 1};
       }, {}, ptFadeOut, 175, false},
      {"MusicIP list", [](TCollectedTags& t) {
         t.Types = {tdtID3v2};
         // The expected fade-out is 170 + 3 = 173, unaffected by the values for the start.
         t.ID3v2 = {UserText("MusicIP PUID", "sta=1,5&fin=2&xta=170&fou=3")};
       }, {}, ptFadeOut, 173, false},
      {"APE intro after the cue", [](TCollectedTags& t) {
         t.Types = {tdtAPE};
         // The intro counts from the cue, not from the start of the file: 1.5 + 2 = 3.5.
         t.Lines = {{"cue", "1500"}, {"Intro", "2000"}};
       }, {}, ptRamp1, 3.5, false}};
  for (const TMarkerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCollectedTags tags;
    c.Fill(tags);
    auto r = Apply(tags, c.Options);
    // A marker that is not set reads as 0, so NAN is compared as 0.
    EXPECT_NEAR(r.Item->GetCuePosition(c.Marker), std::isnan(c.Position) ? 0 : c.Position, 1e-6);
    EXPECT_EQ(r.Markers.Contains(c.Marker), c.StillWanted);
  }
}

TEST_F(NativeTagsTest, ATagWriteThatFailsHalfWayLeavesTheFileAsItWas) {
  const std::string file = FreshCopy(ToneFixture("mp3"), "half-way.mp3");
  const std::string before = ReadFileBytes(file);
  std::string failure;
  {
    // The new tag's picture makes the file larger than the limit allows.
    TFileSizeLimit limit(before.size() + 1000);
    // The picture's 20000 bytes go well past the 1000 spare ones, so the write fails after it has
    // begun.
    failure = FailureText([&] {
      WriteFileTagsAtomically(file, [](TagLib::File& iFile) {
        auto& mpeg = dynamic_cast<TagLib::MPEG::File&>(iFile);
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
        picture->setPicture(TagLib::ByteVector(20000, 'p'));
        // The tag takes ownership of the frame, so it is not deleted here; passing true creates an
        // ID3v2 tag if the file has none.
        mpeg.ID3v2Tag(true)->addFrame(picture);
        return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
      });
    });
  }
  // Proves that the limit really struck; after a successful write the comparison below would say
  // nothing about failures.
  EXPECT_NE(failure, "no failure");
  EXPECT_EQ(ReadFileBytes(file), before);
  // No temporary copy stays behind.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
    EXPECT_EQ(entry.path().string().find("half-way.mp3."), std::string::npos) << entry.path();
}

TEST_F(NativeTagsTest, GenresDecodeTheirNumbers) {
  // A name after the bracketed number replaces the number's own name, and a plain name passes
  // through unchanged.
  const std::pair<std::string, std::string> genres[] = {
      {"17", "Rock"}, {"(17)", "Rock"}, {"(17)Surf Rock", "Surf Rock"}, {"Jazz", "Jazz"}, {"(RX)", "Remix"}};
  for (const auto& [entry, name] : genres) EXPECT_EQ(DecodeID3v2Genre(entry), name) << entry;
}

}  // namespace
}  // namespace skarvel::test
