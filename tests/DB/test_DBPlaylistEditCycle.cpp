// Two editors on one stored hour: the second save over a stale version is
// refused, and the merge with the stored copy resolves it as the user says.
#include <gtest/gtest.h>

#include <functional>

#include "DB/DBPlaylistEditCycle.h"
#include "DB/DBPlaylists.h"
#include "DBAccessTestSupport.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/AutoMix/AutoMixRules.h"

namespace skarvel {
namespace {

// A news item whose text is new each time its dynamic content is refreshed.
class TEditCycleDynamicItem : public TDummyPlaylistItem {
  SKARVEL_CLASS(TEditCycleDynamicItem, TDummyPlaylistItem)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EditCycleDynamicItem"); }
  using TDummyPlaylistItem::TDummyPlaylistItem;
  bool UpdateDynamicContent() override {
    SetTitle("news " + std::to_string(++Refreshes));
    return true;
  }
  static inline int Refreshes = 0;
};

using TEdit = std::function<void(IPlaylist&)>;

TEdit RetitleRow(int iIndex, const std::string& iTitle) {
  return [=](IPlaylist& l) { l.GetItem(iIndex)->SetTitle(iTitle); };
}
TEdit RemoveRow(int iIndex) {
  return [=](IPlaylist& l) { l.DeleteRange(iIndex, iIndex); };
}

struct TEditCycleCase {
  const char* Name;
  TEdit First;   // saved first
  TEdit Second;  // saved over the stale version
  bool Asked;
  TMergeConflictAnswer Answer;
  bool Saved;
  const char* Stored;  // afterwards; each case starts from "a b c"
};

// Every case on its own hour of one database per engine.
const TEditCycleCase EditCycleCases[] = {
    {"DifferentRowsMergeWithoutAQuestion", RetitleRow(0, "a1"), RetitleRow(2, "c2"), false, mcaCancel, true,
     "a1 b c2"},
    {"SameRowKeepBoth", RetitleRow(1, "b1"), RetitleRow(1, "b2"), true, mcaKeepBoth, true, "a b2 b1 c"},
    {"SameRowSaveAnyway", RetitleRow(1, "b1"), RetitleRow(1, "b2"), true, mcaSaveAnyway, true, "a b2 c"},
    {"SameRowDiscardMine", RetitleRow(1, "b1"), RetitleRow(1, "b2"), true, mcaDiscardMine, true, "a b1 c"},
    {"SameRowCancelSavesNothing", RetitleRow(1, "b1"), RetitleRow(1, "b2"), true, mcaCancel, false, "a b1 c"},
    {"DeletedWhatTheOtherEditedKeepsTheEdit", RemoveRow(1), RetitleRow(1, "b2"), true, mcaSaveAnyway, true,
     "a b2 c"},
    {"DeletedWhatTheOtherEditedDiscardMine", RetitleRow(1, "b1"), RemoveRow(1), true, mcaDiscardMine, true,
     "a b1 c"},
    {"BothDeletedOtherRows", RemoveRow(0), RemoveRow(2), false, mcaCancel, true, "b"},
};

class DBPlaylistEditCycle : public DBAccessOnEngine {
protected:
  TDateTime Hour(int iCase) {
    TDateTime slot = 0;
    EXPECT_TRUE(TryEncodeDateTime({2026, 12, 14, 0, 0, 0, 0}, slot));
    return slot + iCase / 24.0;
  }
  TDBPlaylistVersionInfo StoreHour(int iCase, const std::vector<std::string>& iTitles) {
    auto list = fInstance.GetFactory().CreatePlaylist();
    for (const std::string& title : iTitles) {
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename("/music/" + title + ".mp3");
      item->SetTitle(title);
      list->Add(item);
    }
    TDBPlaylistVersionInfo version;
    AdminAccess()->SavePlaylistEx("1", Hour(iCase), 0, list, version, true);
    return version;
  }
  static std::string Titles(const IPlaylistPtr& iList) {
    std::string result;
    for (int i = 0; i < iList->GetCount(); ++i) result += (i ? " " : "") + iList->GetItem(i)->GetTitle();
    return result;
  }
  std::string StoredTitles(int iCase) {
    TDBPlaylistVersionInfo version;
    return Titles(AdminAccess()->GetPlaylist(Hour(iCase), "1", 0, version));
  }
  std::unique_ptr<TDBPlaylistEditCycle> Editor(int iCase) {
    auto editor = std::make_unique<TDBPlaylistEditCycle>(fInstance, AdminAccess(), "1");
    // Twenty minutes past: the slot is the nearest whole hour.
    editor->Load(Hour(iCase) + 20.0 / (24 * 60), 0);
    EXPECT_EQ(editor->GetSlot(), Hour(iCase));
    return editor;
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, DBPlaylistEditCycle, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBPlaylistEditCycle, ASaveOverAStaleVersionIsRefusedAndMergedAsAnswered) {
  int index = 0;
  for (const TEditCycleCase& c : EditCycleCases) {
    SCOPED_TRACE(c.Name);
    const int hour = index++;
    StoreHour(hour, {"a", "b", "c"});
    auto first = Editor(hour), second = Editor(hour);
    c.First(*first->GetContent());
    c.Second(*second->GetContent());
    ASSERT_TRUE(first->GetChanged());
    first->Save();
    EXPECT_FALSE(first->GetChanged());

    // The second editor's version is stale: refused, nothing changes on either side.
    const std::string before = Titles(second->GetContent());
    try {
      second->Save();
      ADD_FAILURE() << "saved over another version";
    } catch (const EDBBackendException& e) {
      EXPECT_EQ(e.GetCode(), 409);
      EXPECT_STREQ(e.what(), "The playlist was modified by another user.");
    }
    EXPECT_TRUE(second->GetChanged());
    EXPECT_EQ(Titles(second->GetContent()), before);

    std::string question;
    const bool saved = second->SaveMerging([&](const std::string& iText, TPlaylistMerger& ioMerger) {
      question = iText;
      EXPECT_GT(ioMerger.ConflictCount(icItem), 0);
      return c.Answer;
    });
    EXPECT_EQ(saved, c.Saved);
    EXPECT_EQ(!question.empty(), c.Asked) << question;
    if (c.Asked) {
      EXPECT_NE(question.find("The playlist was modified by another user.\r\rUser: " + GetLocalUserName() +
                              "\rComputer: " + GetLocalComputerName() + "\r"),
                std::string::npos)
          << question;
      EXPECT_NE(question.find("\rVersion: " + first->GetVersionInfo().Version + "\r"), std::string::npos);
    }
    EXPECT_EQ(StoredTitles(hour), c.Stored);
    EXPECT_EQ(second->GetChanged(), !c.Saved);
    if (c.Saved) {
      EXPECT_NE(second->GetVersionInfo().Version, first->GetVersionInfo().Version);
    }
  }
}

// The merge window sets each row's resolution itself; rows it leaves open fail the merge.
TEST_P(DBPlaylistEditCycle, RowsResolvedByHandAndAMergeStillOpenSaysWhy) {
  StoreHour(0, {"a", "b", "c"});
  auto first = Editor(0), second = Editor(0);
  RetitleRow(0, "a1")(*first->GetContent());
  RetitleRow(1, "b1")(*first->GetContent());
  first->Save();
  RetitleRow(0, "a2")(*second->GetContent());
  RetitleRow(1, "b2")(*second->GetContent());
  EXPECT_THROW(
      second->MergeWithStored([](const std::string&, TPlaylistMerger&) { return mcaResolvedManually; }),
      Exception);
  EXPECT_EQ(Titles(second->GetContent()), "a2 b2 c");
  ASSERT_TRUE(second->MergeWithStored([](const std::string&, TPlaylistMerger& ioMerger) {
    for (int i = 0; i < ioMerger.GetCount(); ++i) {
      TDiffItem& row = ioMerger.GetRow(i);
      if (row.Conflict[icItem]) row.Resolution[icItem] = i == 0 ? crTheirs : crOurs;
    }
    return mcaResolvedManually;
  }));
  EXPECT_EQ(Titles(second->GetContent()), "a1 b2 c");
  EXPECT_EQ(Titles(second->GetOrigContent()), "a1 b1 c");  // the next merge's base
  EXPECT_TRUE(second->GetChanged());
  second->Save();
  EXPECT_EQ(StoredTitles(0), "a1 b2 c");

  // An editor who changed nothing takes the stored version as it is: nothing left to save.
  auto third = Editor(0);
  third->GetMainPlaylist()->SetBacktimingOptions(TBacktimingOptions{btoWaitHard});
  RetitleRow(2, "c1")(*second->GetContent());
  second->Save();
  ASSERT_TRUE(third->MergeWithStored(nullptr));
  EXPECT_EQ(Titles(third->GetContent()), "a1 b2 c1");
  EXPECT_FALSE(third->GetChanged());
  // The edited playlist stays the same one, with its fixed-time waits.
  EXPECT_EQ(third->GetMainPlaylist()->GetBacktimingOptions(), TBacktimingOptions{btoWaitHard});
  EXPECT_EQ(third->GetContent()->GetBaseTime(), Hour(0));
}

// A loaded hour comes with its dynamic content refreshed and, while the
// edited hour mixes itself, mixed by the station's rules; the content and the
// merge's base are both that hour, so the load leaves nothing to save.
TEST_P(DBPlaylistEditCycle, ALoadedHourIsRefreshedAndMixedAsTheEditedHourMixes) {
  {
    TFactoryRegistry classes;
    classes.RegisterClass<TEditCycleDynamicItem>(IPlaylistItem::IID);
    classes.RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
    for (const TGUID& guid : {IPlaylistItem::IID, IAutoMixRule::IID})
      for (const auto& c : classes.GetClasses(guid)) fInstance.GetFactory().RegisterClass(guid, c, 0);
  }
  // Station 1 lays a jingle over the intro of the song after it; station 2 has no rules.
  auto admin = AdminAccess();
  {
    auto rules = CreateInstanceObject<TAutoMixRuleList>(fInstance);
    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(fInstance);
    rule->SetItem1Types({pitJingle});
    rule->SetItem2Types({pitMusic});
    rules->Add(rule);
    admin->SetStationConfigValue("1", "AutoMixRules", rules->Save()->AsJSon(false, false));
  }
  // A news item refreshed on each load, a three-second jingle and a song with an intro of eight.
  auto hour = fInstance.GetFactory().CreatePlaylist();
  {
    auto news = CreateInstanceObject<TEditCycleDynamicItem>(fInstance);
    news->SetTitle("news");
    news->SetOptions({pioDynamicContent});
    hour->Add(news);
    const std::pair<TPlaylistItemType, TTimeValue> items[] = {{pitJingle, 3}, {pitMusic, 180}};
    for (const auto& [type, duration] : items) {
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename("/music/" + std::to_string(duration) + ".mp3");
      item->SetTitle(type == pitJingle ? "jingle" : "song");
      item->SetItemType(type);
      item->SetDuration(duration);
      if (type == pitMusic) item->SetCuePosition(ptRamp2, 8);
      hour->Add(item);
    }
  }
  for (const char* station : {"1", "2"}) {
    TDBPlaylistVersionInfo version;
    admin->SavePlaylistEx(station, Hour(0), 0, hour, version, true);
  }

  struct TCase {
    const char* Name;
    std::string Station;
    bool MixesItself;
    bool Mixed;  // the jingle laid over the song's intro: five seconds of padding
  } cases[] = {
      {"station with rules, mixing itself", "1", true, true},
      {"station with rules, not mixing itself", "1", false, false},
      {"station without rules", "2", true, false},
  };
  int refreshes = TEditCycleDynamicItem::Refreshes;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDBPlaylistEditCycle editor(fInstance, AdminAccess(), c.Station);
    editor.GetContent()->SetAutoAutoMix(c.MixesItself);
    editor.Load(Hour(0), 0);
    EXPECT_EQ(TEditCycleDynamicItem::Refreshes, ++refreshes) << "refreshed once by the load";
    for (const IPlaylistPtr& list : {editor.GetContent(), editor.GetOrigContent()}) {
      ASSERT_EQ(list->GetCount(), 3);
      EXPECT_EQ(list->GetItem(0)->GetTitle(), "news " + std::to_string(refreshes));
      EXPECT_EQ(list->GetItem(1)->HasSnapshot(), c.Mixed);
      EXPECT_NEAR(list->GetItem(1)->GetPadding(), c.Mixed ? 5 : 0, 1e-6);
    }
    EXPECT_FALSE(editor.GetChanged()) << "a load is not a change";
  }
  EXPECT_EQ(StoredTitles(0), "news jingle song") << "nothing stored";
}

TEST(DBPlaylistConflictQuestion, TellsWhoSavedTheOtherVersionAndWhen) {
  TDBPlaylistVersionInfo theirs;
  theirs.Version = "7";
  theirs.EditUser = "anna";
  theirs.EditComputer = "studio-2";
  ASSERT_TRUE(TryEncodeDateTime({2026, 12, 14, 9, 30, 15, 0}, theirs.EditTime));
  EXPECT_EQ(TDBPlaylistEditCycle::ConflictQuestionText(theirs),
            "The playlist was modified by another user.\r\rUser: anna\rComputer: studio-2\r"
            "Date/time: Monday, 14 December 2026 09:30:15\rVersion: 7\r\r"
            "Some items where modified by both parties. How do you want to handle these changes?");
  // A window gives the time as its user's locale writes it.
  const std::string text = TDBPlaylistEditCycle::ConflictQuestionText(
      theirs, [](TDateTime iTime) { return FormatDateTimeText("dd.mm.yyyy hh:nn", iTime); });
  EXPECT_NE(text.find("\rDate/time: 14.12.2026 09:30\rVersion: 7\r"), std::string::npos) << text;
}

}  // namespace
}  // namespace skarvel
