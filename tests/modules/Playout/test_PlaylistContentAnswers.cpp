// The playlist content as the REST endpoints answer it, JSON and XML, text
// for text: a list with a played, a playing, a linked and a skipped item.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "Instance/services/RemoteInterfaces.h"
#include "PlaybackTestSupport.h"
#include "Playlist/Actions.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/REST/PlaylistRESTPlugin.h"

namespace skarvel::test {
namespace {

constexpr TDateTime kTenPastTen = 46000 + (10.0 + 10.0 / 60) / 24;

class PlaylistContentAnswers : public PlaybackLogicTest {
protected:
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    MakeList();
  }
  // A new control with the list every test starts from.
  void MakeList() {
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

// A song whose values, once held, are written out only when the test lets
// them: a client's read stands still inside the item's save.
class THeldSong : public TTestSong {
  SKARVEL_CLASS(THeldSong, TTestSong)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HeldSong").Description("Song"); }
  using TTestSong::TTestSong;
  std::atomic<bool> Hold{false};
  std::promise<void> Saving, Release;
  // Raised from the save of its JSON values when set: an item that cannot be written.
  std::string SaveFailure;

protected:
  IPersistentObjectPtr DoSave(uint32_t iFilter) override {
    if (!SaveFailure.empty()) throw Exception(SaveFailure);
    Wait();
    return TTestSong::DoSave(iFilter);
  }
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override {
    Wait();
    TTestSong::DoSaveXMLData(iElement, iFilter);
  }

private:
  void Wait() {
    if (!Hold.exchange(false)) return;
    Saving.set_value();
    Release.get_future().wait();
  }
};

// A client reading the list never holds the playout up while the items'
// values are written out: the playback control's lock is free meanwhile,
// for the JSON and the XML answer alike, and the answer still holds the item.
TEST_F(PlaylistContentAnswers, ItemsAreSavedOutsideThePlaybackControlsLock) {
  for (const bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "XML" : "JSON");
    auto held = CreateInstanceObject<THeldSong>(*fInstance);
    held->SetTitle("Held");
    held->SetItemType(pitMusic);
    fControl->Add(held);
    Refresh();
    held->Hold = true;
    std::string answer;
    std::thread reader([&] {
      answer = xml ? PlaylistContentXML(Instance(), fControl, 0) : PlaylistContentJSON(fControl, 0);
    });
    held->Saving.get_future().wait();
    // Real time here: how long the lock is held is what is measured.
    const bool free = fControl->BeginUpdateWithTimeout(2000);
    if (free) fControl->EndUpdate();
    held->Release.set_value();
    reader.join();
    EXPECT_TRUE(free) << "the read held the playback control's lock while saving an item";
    EXPECT_NE(answer.find("Held"), std::string::npos) << answer;
    fControl->Remove(held);
  }
}

// A client reading while the playout holds the list in an update bracket
// is answered at once, with the list as the last bracket left it; once the
// bracket ends, the next answer shows what it changed. The changes are made
// of rows (one metadata), of the order and of the list's own members.
struct THeldBracketCase {
  const char* Name;
  std::function<void(TPlaybackControl&)> Change;
  std::function<bool(const std::string&)> Shows;  // the change, in an answer
  bool InXML = true;                               // the XML answer shows it too
};

TEST_F(PlaylistContentAnswers, AReadDuringAHeldBracketAnswersTheLastSettledList) {
  const std::vector<THeldBracketCase> cases = {
      {"the list's title", [](TPlaybackControl& c) { c.SetTitle("Evening show"); },
       [](const std::string& a) { return a.find("Evening show") != std::string::npos; }, false},
      {"an item added",
       [this](TPlaybackControl& c) { c.Add(Song("Added late")); },
       [](const std::string& a) { return a.find("Added late") != std::string::npos; }},
      {"a skipped item waiting again", [](TPlaybackControl& c) { c.SetItemState(c.GetItem(2), pisNormal); },
       [](const std::string& a) { return a.find("skipped") == std::string::npos; }},
      {"a played item's start",
       [](TPlaybackControl& c) { c.GetMetadata(0)->SetStartTime(sttReal, kTenPastTen + 10.0 / (24 * 60)); },
       [](const std::string& a) { return a.find("10:20:00") != std::string::npos; }},
      {"an item removed", [](TPlaybackControl& c) { c.Delete(2); },
       [](const std::string& a) { return a.find("Skipped") == std::string::npos; }},
  };
  for (const THeldBracketCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeList();
    const std::string settledJSON = PlaylistContentJSON(fControl, 0);
    const std::string settledXML = PlaylistContentXML(Instance(), fControl, 0);
    ASSERT_FALSE(c.Shows(settledJSON));
    fControl->BeginUpdate();
    c.Change(*fControl);
    // Real time only as a guard: a read that waited for the lock would not
    // end while the test holds it.
    auto reading = std::async(std::launch::async, [&] {
      return std::make_pair(PlaylistContentJSON(fControl, 0), PlaylistContentXML(Instance(), fControl, 0));
    });
    const bool answered = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    fControl->EndUpdate();
    ASSERT_TRUE(answered) << "the read waited for the bracket to end";
    const auto [heldJSON, heldXML] = reading.get();
    EXPECT_EQ(heldJSON, settledJSON);
    EXPECT_EQ(heldXML, settledXML);
    Refresh();
    const std::string after = PlaylistContentJSON(fControl, 0);
    EXPECT_TRUE(c.Shows(after)) << after;
    if (c.InXML) {
      EXPECT_TRUE(c.Shows(PlaylistContentXML(Instance(), fControl, 0)));
    }
  }
}

// A list loaded in place of the control's is made ready without the
// control's lock and taken in as Assign takes it: the item on air stays, the
// new entries' metadata is the control's own (its lock, its look-ups), a
// unique ID already taken is replaced and the start times are unset.
TEST_F(PlaylistContentAnswers, ALoadedListIsMadeReadyWithoutTheControlsLock) {
  IPlaylistPtr loaded = Factory().CreatePlaylist();
  for (const char* title : {"One", "Two"}) loaded->Add(Song(title));
  loaded->GetMetadata(0)->SetState(pisPlayed);
  loaded->GetMetadata(0)->SetStartTime(sttReal, kTenPastTen);
  const std::string onAirID = fControl->GetMetadata(3)->GetUniqueID();
  loaded->GetMetadata(1)->SetUniqueID(onAirID);
  fControl->BeginUpdate();
  auto preparing =
      std::async(std::launch::async, [&] { return TPlaybackControl::PrepareLoaded(Instance(), loaded); });
  // Real time: a preparation waiting for the lock would not end while the test holds it.
  const bool ready = preparing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  fControl->EndUpdate();
  ASSERT_TRUE(ready) << "preparing the loaded list waited for the control's lock";
  TBaseList::TPreparedEntries prepared = preparing.get();
  ASSERT_EQ(prepared.Metadata.size(), 2u);
  const std::vector<IInterfacePtr> made = prepared.Metadata;
  {
    TUpdateScope update(*fControl);
    fControl->AssignPrepared(loaded, prepared);
    update.End();
  }
  fClock->RunUntilIdle();
  ASSERT_EQ(fControl->GetCount(), 3);
  EXPECT_EQ(fControl->GetItem(0)->GetTitle(), "Linked one");
  EXPECT_EQ(Loaded().substr(0, 18), "Linked one:Playing");
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    IPlaylistItemMetadataPtr metadata = fControl->GetMetadata(i);
    EXPECT_EQ(std::dynamic_pointer_cast<IInterface>(metadata), made[static_cast<size_t>(i - 1)]);
    EXPECT_TRUE(std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(metadata));
    EXPECT_EQ(std::dynamic_pointer_cast<TPlaylistItemMetadata>(metadata)->MutexPtr(), fControl->MutexPtr());
    EXPECT_EQ(fControl->FindByMetadataID(metadata->GetObjectID()),
              std::dynamic_pointer_cast<IObservable>(fControl->GetItem(i)));
    EXPECT_EQ(metadata->GetStartTime(sttReal), -1.0);
    EXPECT_FALSE(metadata->GetUniqueID().empty());
    EXPECT_NE(metadata->GetUniqueID(), onAirID);
  }
  EXPECT_EQ(State(1), pisPlayed);
  EXPECT_EQ(fControl->GetMetadata(0)->GetUniqueID(), onAirID);
}

// The answer as the list's own value tree writes it: the whole list saved
// with each entry's metadata, each entry given its state of play as the
// control tells it item by item.
std::string ContentAsValueTree(TPlaybackControl& iControl, uint32_t iFilter) {
  TReadScope read(iControl);
  IPersistentObjectPtr root = iControl.Save(iFilter);
  IPersistentArrayPtr items = root->FindArrayOrEmpty("Items");
  IPlaybackControlPtr control = std::dynamic_pointer_cast<IPlaybackControl>(iControl.Ref<IInterface>());
  for (int i = 0; i < items->GetCount(); ++i) {
    IPersistentObjectPtr object = items->GetItem(i)->AsObject();
    const TPlaybackInfo info = TPlaylistReadRESTPlugin::GetPlaybackInfo(control, i);
    object->SetNumber("Version", static_cast<double>(iControl.GetItem(i)->GetUpdateState()));
    object->SetString("State", info.StateText);
    object->SetString("Time", info.Time);
    if (info.Linked) object->SetBoolean("Linked", true);
    if (info.PlayerIndex >= 0) object->SetNumber("Player", info.PlayerIndex);
    if (info.PlaybackPosition >= 0) {
      object->SetString("PlaybackPosition", TimeValueToStr(info.PlaybackPosition));
      object->SetString("PlaybackEnd", TimeValueToStr(info.PlaybackEnd));
      object->SetString("DisplayEnd", TimeValueToStr(info.DisplayEnd));
    }
  }
  root->SetBoolean("Automation", false);
  return root->AsJSon(true, true);
}

// Items of every kind and state, in a list long enough that its entries are
// written on several threads: the answer is, text for text, what the value
// tree of the list writes, whatever the filter.
TEST_F(PlaylistContentAnswers, EveryKindOfEntryIsWrittenAsTheValueTreeWritesIt) {
  struct TKind {
    const char* Name;
    std::function<IPlaylistItemPtr(int)> Make;
  };
  const std::vector<TKind> kinds = {
      {"song", [this](int i) { return Song("Song " + std::to_string(i)); }},
      {"file with markers and levels",
       [this](int i) {
         auto file = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
         file->SetFilename("/music/f\u00e9te " + std::to_string(i) + ".mp3");
         file->SetTitle("F\u00eate \"" + std::to_string(i) + "\"");
         file->SetDuration(200 + i);
         file->SetCuePosition(ptCueIn, 1.5);
         file->SetCuePosition(ptFadeOut, 190.25);
         file->SetCuePosition(ptRamp2, 12);
         return file;
       }},
      {"stream",
       [this](int i) {
         auto stream = CreateInstanceObject<TStreamPlaylistItem>(*fInstance);
         stream->SetURL("http://radio.example/" + std::to_string(i));
         stream->SetTitle("Stream");
         stream->SetDuration(60);
         return stream;
       }},
      {"song with start actions",
       [this](int i) {
         IPlaylistItemPtr song = Song("Acting " + std::to_string(i));
         auto action = CreateInstanceObject<TActionListAction>(*fInstance);
         action->GetActions()->Add(CreateInstanceObject<TActionListAction>(*fInstance));
         song->GetStartActions()->Add(action);
         return song;
       }},
      {"container",
       [this](int i) {
         auto container = CreateInstanceObject<TContainerPlaylistItem>(*fInstance);
         container->SetTitle("Block " + std::to_string(i));
         container->GetPlaylist()->Add(Song("Inner one"));
         container->GetPlaylist()->Add(Song("Inner two"));
         return container;
       }},
      {"linked song",
       [this](int i) {
         IPlaylistItemPtr song = Song("Linked " + std::to_string(i));
         song->SetOptions({pioLinked});
         return song;
       }},
  };
  NewControl();
  fControl->SetTitle("Long show");
  // 2,400 entries: more than the answer writes ahead of the one it sends,
  // so that the texts of entries sent are written over by later ones.
  constexpr int kRounds = 400;
  {
    TUpdateScope update(*fControl);
    for (int round = 0; round < kRounds; ++round)
      for (const TKind& kind : kinds) fControl->Add(kind.Make(round));
  }
  // Played (with and without a real start), skipped, playing, buffered.
  const int count = fControl->GetCount();
  {
    TUpdateScope update(*fControl);
    for (int i = 0; i < count; i += 7) fControl->SetItemState(fControl->GetItem(i), pisPlayed);
    for (int i = 3; i < count; i += 11) fControl->GetMetadata(i)->SetStartTime(sttReal, kTenPastTen);
    for (int i = 5; i < count; i += 13) fControl->SetItemState(fControl->GetItem(i), pisSkipped);
  }
  Refresh();
  for (auto& player : fPlayers)
    if (player->GetItem()) {
      player->Start();
      break;
    }
  Refresh();
  ASSERT_NE(Loaded().find("Playing"), std::string::npos) << Loaded();
  for (const uint32_t filter : {0u, ITEMFILTER_MARKERS | ITEMFILTER_TITLE, ITEMFILTER_METADATA | ITEMFILTER_URL}) {
    SCOPED_TRACE(filter);
    const std::string answer = PlaylistContentJSON(fControl, filter);
    const std::string expected = ContentAsValueTree(*fControl, filter);
    ASSERT_EQ(answer.size(), expected.size());
    EXPECT_TRUE(answer == expected);
    for (const char* part : {"Markers", "played", "skipped", "playing", "Inner two", "Actions", "radio.example"})
      EXPECT_EQ(answer.find(part) != std::string::npos, expected.find(part) != std::string::npos) << part;
  }
  // Each kind shows what sets it apart.
  const std::string whole = PlaylistContentJSON(fControl, 0);
  for (const char* part : {"\"Markers\"", "\"State\": \"played\"", "\"State\": \"skipped\"", "\"State\": \"playing\"",
                           "Inner two", "radio.example", "\"Linked\": true", "F\\u00EAte \\\"3\\\""})
    EXPECT_NE(whole.find(part), std::string::npos) << part;
}

size_t Occurrences(const std::string& iText, const std::string& iWhat) {
  size_t count = 0;
  for (size_t at = iText.find(iWhat); at != std::string::npos; at = iText.find(iWhat, at + iWhat.size())) ++count;
  return count;
}

// An entry that cannot be written ends the answer with its error, whether
// the reader writes the entries itself (a short list) or workers write them
// ahead of it (a long one): what was handed out before is the start of the
// answer, without the failed entry; a reader that gives up half-way (its
// client gone) leaves no worker behind, and the next answer is whole.
TEST_F(PlaylistContentAnswers, AnEntryThatCannotBeWrittenEndsTheAnswer) {
  struct TCase {
    const char* Name;
    int Count, Failing;
  };
  for (const TCase& c : {TCase{"short list", 12, 7}, TCase{"long list", 5000, 4321}}) {
    SCOPED_TRACE(c.Name);
    NewControl();
    auto failing = CreateInstanceObject<THeldSong>(*fInstance);
    failing->SetTitle("Unwritable");
    {
      TUpdateScope update(*fControl);
      for (int i = 0; i < c.Count; ++i) fControl->Add(i == c.Failing ? failing : Song("Entry " + std::to_string(i)));
    }
    Refresh();
    failing->SaveFailure = "disk on fire";
    try {
      PlaylistContentJSON(fControl, 0);
      ADD_FAILURE() << "the answer was made whole";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "disk on fire");
    }
    auto produce = PlaylistContentJSONProducer(fControl, 0);
    std::string sent;
    char piece[4096];
    try {
      while (const size_t size = produce(piece, sizeof piece)) sent.append(piece, size);
      ADD_FAILURE() << "the answer ended as if whole";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "disk on fire");
    }
    produce = nullptr;

    failing->SaveFailure.clear();
    produce = PlaylistContentJSONProducer(fControl, 0);
    EXPECT_GT(produce(piece, sizeof piece), 0u);
    produce = nullptr;
    const std::string whole = PlaylistContentJSON(fControl, 0);
    const IPersistentArrayPtr items = JSONToPersistentStorage(whole)->AsObject()->FindArrayOrEmpty("Items");
    ASSERT_EQ(items->GetCount(), c.Count);
    EXPECT_EQ(items->GetItem(c.Failing)->AsObject()->FindString("Title", ""), "Unwritable");
    EXPECT_EQ(items->GetItem(c.Count - 1)->AsObject()->FindString("Title", ""), "Entry " + std::to_string(c.Count - 1));

    EXPECT_EQ(whole.compare(0, sent.size(), sent), 0) << "what was sent is not the start of the answer";
    EXPECT_EQ(sent.find("Unwritable"), std::string::npos);
    if (c.Count > 1000) {
      EXPECT_GT(Occurrences(sent, "\"Title\": \"Entry "), 1000u)
          << "the entries before the failed one were not sent as they were made";
    }
  }
}

// "PLAYLIST 1 LOAD" of a long list while clients read the content: the
// file is a pipe, so the command's reading of it waits until the test
// writes it. Every answer, JSON or XML, before, during and after the new
// list replaces the old one, holds one of the two lists whole.
TEST_F(PlaylistContentAnswers, AReadDuringALoadAnswersTheOldOrTheNewListWhole) {
  fInstance->GetFactory().RegisterClass(
      IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
  constexpr size_t kOld = 4, kNew = 3000;
  IPlaylistPtr list = Factory().CreatePlaylist();
  for (size_t i = 0; i < kNew; ++i) list->Add(Song("New " + std::to_string(i)));
  list->SaveToFile((fRoot / "long.skp").string());
  std::stringstream text;
  text << std::ifstream(fRoot / "long.skp").rdbuf();
  const std::string pipe = (fRoot / "pipe.skp").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("PLAYLIST 1 LOAD " + pipe);
  // Items, and items of the new list, in each answer; a half list would
  // show other counts.
  std::vector<std::pair<size_t, size_t>> counts;
  auto read = [&](bool iXML) {
    const std::string answer = iXML ? PlaylistContentXML(Instance(), fControl, 0) : PlaylistContentJSON(fControl, 0);
    counts.emplace_back(Occurrences(answer, iXML ? "<PlaylistItem " : "\"Class\": \"TestSong\""),
                        Occurrences(answer, "New "));
  };
  // The command is held at its reading: the old list answers.
  read(false);
  read(true);
  std::thread reader([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool xml = false;
    while (fControl->GetCount() < static_cast<int>(kNew) && std::chrono::steady_clock::now() < limit) {
      read(xml);
      xml = !xml;
    }
  });
  std::ofstream(pipe) << text.str();
  reader.join();
  fClock->RunUntilIdle();
  read(false);
  read(true);
  // The new list, and the item still playing, which no load takes off the air.
  const size_t now = static_cast<size_t>(fControl->GetCount());
  EXPECT_EQ(now, kNew + 1);
  EXPECT_EQ(Loaded().substr(0, 18), "Linked one:Playing");
  ASSERT_GE(counts.size(), 4u);
  EXPECT_EQ(counts.front(), std::make_pair(kOld, size_t{0}));
  EXPECT_EQ(counts.back(), std::make_pair(now, kNew));
  for (const auto& [count, fresh] : counts)
    EXPECT_TRUE((count == kOld && fresh == 0) || (count == now && fresh == kNew))
        << count << " items, " << fresh << " of them new, in an answer";
}

}  // namespace
}  // namespace skarvel::test
