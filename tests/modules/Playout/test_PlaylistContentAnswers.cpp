// The playlist content as the REST endpoints answer it, JSON and XML, text
// for text: a list with a played, a playing, a linked and a skipped item.
#include <gtest/gtest.h>

#include "PlaybackTestSupport.h"
#include "modules/REST/PlaylistRESTPlugin.h"

namespace skarvel::test {
namespace {

constexpr TDateTime kTenPastTen = 46000 + (10.0 + 10.0 / 60) / 24;

class PlaylistContentAnswers : public PlaybackLogicTest {
protected:
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    NewControl();
    fControl->SetTitle("Morning show");
    auto played = Song("Morning \"News\"", 120);
    auto playing = Song("Second", 200);
    auto linked = Song("Linked one");
    linked->SetOptions({pioLinked});
    auto skipped = Song("Skipped");
    for (const auto& item : {played, playing, skipped, linked}) fControl->Add(item);
    fControl->SetItemState(played, pisPlayed);
    fControl->GetMetadata(0)->SetStartTime(sttReal, kTenPastTen);
    fControl->SetItemState(skipped, pisSkipped);
    Refresh();
    Player(0).Start();
    Refresh();
  }
  // The expected text with "$V<i>" the update counter of item i and "$L" that of the list.
  std::string Expected(std::string iText) {
    auto replace = [&](const std::string& iWhat, const std::string& iBy) {
      for (size_t at = iText.find(iWhat); at != std::string::npos; at = iText.find(iWhat, at + iBy.size()))
        iText.replace(at, iWhat.size(), iBy);
    };
    replace("$L", std::to_string(fControl->GetUpdateState()));
    for (int i = 0; i < fControl->GetCount(); ++i) {
      replace("$V" + std::to_string(i), std::to_string(fControl->GetItem(i)->GetUpdateState()) + ".0");
      replace("$I" + std::to_string(i), fControl->GetMetadata(i)->GetUniqueID());
    }
    // The answers end their lines with CR LF.
    replace("\n", "\r\n");
    return iText;
  }
};

// Text for text as a client receives it: the item's own members, its state
// of play, its start time, the player and the link; the list's version on
// every XML item, each item's own version in JSON.
TEST_F(PlaylistContentAnswers, AnswerTheListAsItStands) {
  ASSERT_EQ(Loaded(), "Linked one:Playing Second:Loaded");
  EXPECT_EQ(PlaylistContentJSON(fControl, 0), Expected(R"({
  "Title": "Morning show",
  "Items": [
    {
      "Title": "Morning \"News\"",
      "Type": "Music",
      "Duration": 120.0,
      "Class": "TestSong",
      "ID": "$I0",
      "State": "played",
      "Version": $V0,
      "Time": "10:10:00"
    },
    {
      "Title": "Second",
      "Type": "Music",
      "Duration": 200.0,
      "Class": "TestSong",
      "ID": "$I1",
      "State": "buffered",
      "Version": $V1,
      "Time": "00:00:00",
      "Player": 1.0
    },
    {
      "Title": "Skipped",
      "Type": "Music",
      "Duration": 180.0,
      "Class": "TestSong",
      "ID": "$I2",
      "State": "skipped",
      "Version": $V2,
      "Time": ""
    },
    {
      "Title": "Linked one",
      "Type": "Music",
      "Duration": 180.0,
      "Options": [
        "Linked"
      ],
      "Class": "TestSong",
      "ID": "$I3",
      "State": "playing",
      "Version": $V3,
      "Time": "12:00:00",
      "Linked": true,
      "Player": 0.0
    }
  ],
  "Automation": false
})"));
  EXPECT_EQ(PlaylistContentXML(Instance(), fControl, 0), Expected(R"(<Playlist Version="$L" Automation="false">
  <PlaylistItem Class="TestSong" Version="$L" State="played" Time="10:10:00">
    <Title>Morning "News"</Title>
    <Type>Music</Type>
    <Duration>120.000</Duration>
  </PlaylistItem>
  <PlaylistItem Class="TestSong" Version="$L" State="buffered" Time="00:00:00" Player="1">
    <Title>Second</Title>
    <Type>Music</Type>
    <Duration>200.000</Duration>
  </PlaylistItem>
  <PlaylistItem Class="TestSong" Version="$L" State="skipped" Time="">
    <Title>Skipped</Title>
    <Type>Music</Type>
    <Duration>180.000</Duration>
  </PlaylistItem>
  <PlaylistItem Class="TestSong" Version="$L" State="playing" Time="12:00:00" Linked="true" Player="0">
    <Title>Linked one</Title>
    <Type>Music</Type>
    <Duration>180.000</Duration>
    <Options>
      <Linked/>
    </Options>
  </PlaylistItem>
</Playlist>)"));
}

// An empty list still answers whole documents.
TEST_F(PlaylistContentAnswers, AnEmptyListAnswersEmptyDocuments) {
  NewControl();
  fControl->SetTitle("Morning show");
  EXPECT_EQ(PlaylistContentJSON(fControl, 0), Expected(R"({
  "Title": "Morning show",
  "Items": [
  ],
  "Automation": false
})"));
  EXPECT_EQ(PlaylistContentXML(Instance(), fControl, 0), Expected(R"(<Playlist Version="$L" Automation="false"/>)"));
}

}  // namespace
}  // namespace skarvel::test
