// The item properties pages of live feeds, streams and containers: each kind
// shows its own pages, the pages edit the working copy, OK writes it into the
// item in one change and Cancel leaves the item as it was; the region tabs
// tell each region's length against the longest; fillers and imaging items
// are taken by drop.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QHeaderView>
#include <QtTest/QTest>

#include <set>

#include "GUI/Framework/CheckList.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUIFixtures.h"
#include "PlayoutTestSupport.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/RegionContainerPlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

// Drives the real edit dialog and its kind-specific pages on a playout instance, through the
// widgets a user would touch. The fixture registers the page classes, opens the dialog without a
// modal loop and hands out a page by its ID; a test then changes widgets or the page's own lists
// and ends with OK, Cancel or a direct ApplyChanges. What the item holds is read back afterwards,
// often by comparing its XML with a snapshot taken before. Queued events have to be drained after
// showing or answering a dialog, before results are read. The dialog runners are shared by the
// whole process, so one that captures a test's locals has to be reset.
const std::set<std::string> kKindPages = {"LiveFeed",          "Stream",        "Container",
                                          "AutoHookContainer", "MultiTrackContainer", "NewsContainer",
                                          "AutoFileContainer", "RegionContainer"};

class ItemKindPagesTest : public PlayoutFixture {
protected:
  // The base set-up comes first because the page classes go into the factory of its instance. Both
  // descriptions are gathered in one local module description, so the general pages stand beside
  // the kind pages in the dialogs, as the item box test needs when it expects "General" to be
  // active.
  void SetUp() override {
    PlayoutFixture::SetUp();
    TModuleDescription pages;
    DescribeItemPages(pages);
    DescribeItemKindPages(pages);
    for (const auto& c : pages.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  void TearDown() override {
    // The runner is static and may hold references to locals of a test that has ended, so it must
    // not outlive the test.
    TPlaylistItemEdit::SetDialogRunner(nullptr);
    // Events still queued are delivered while the instance and its items exist, before the base
    // takes them down.
    DrainEvents();
    PlayoutFixture::TearDown();
  }
  template <class T>
  std::shared_ptr<T> Make(const std::string& iTitle) {
    auto item = CreateInstanceObject<T>(Instance());
    item->SetTitle(iTitle);
    return item;
  }
  // An item with a length, which the dialog's checks want of a stream or feed.
  template <class T>
  static std::shared_ptr<T> Timed(std::shared_ptr<T> iItem) {
    // The length is in seconds, so this is one hour.
    iItem->SetDuration(3600);
    return iItem;
  }
  // The dialog is shown rather than executed, so the test keeps control and can act on it line by
  // line. The caller owns it: a click on OK or Cancel leaves the object in place until the pointer
  // goes, so its pages can still be read after the answer.
  std::unique_ptr<TEditPlaylistItemForm> Open(const IPlaylistItemPtr& iItem) {
    auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), iItem, omFirst, false, false, false);
    dialog->show();
    DrainEvents();
    return dialog;
  }
  // Finds a page by its ID and checks with the cast that the ID belongs to the expected class. The
  // page belongs to the dialog, so the reference must not be used once that dialog is gone.
  template <class P>
  P& Page(TEditPlaylistItemForm& iDialog, const std::string& iID) {
    auto* page = dynamic_cast<P*>(iDialog.FindPage(iID));
    EXPECT_NE(page, nullptr) << iID;
    return *page;
  }
  // The item's XML serves as a snapshot: comparing two of them notices a change in whatever the
  // XML holds, without naming the fields.
  static std::string Stored(const IPlaylistItemPtr& iItem) { return iItem->GetFilteredXML(0); }
  // What the item looks like after the edit and OK, or after Cancel.
  // A container's own list tells its change apart, after the item's.
  void EditOKAndCancel(const IPlaylistItemPtr& iItem, const std::function<void(TEditPlaylistItemForm&)>& iEdit,
                       const std::function<void()>& iCheckSaved) {
    // A plain item must report exactly one change on OK. A container may report more, because its
    // list sends its own change as well, so there the count is only a lower bound.
    const bool hasContent = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iItem) != nullptr;
    // What the item's own lists still have to tell is told first.
    Settle();
    DrainEvents();
    // Taken after settling, so late changes from building the item are in the snapshot and are not
    // blamed on the dialog.
    const std::string before = Stored(iItem);
    {
      // The counter is declared before the dialog and so outlives it, which counts changes sent
      // while the dialog closes too. The block ends both before the OK pass starts.
      TChangeCounter changes(Instance(), iItem, MSG_PLAYLISTITEM_CHANGE);
      auto dialog = Open(iItem);
      iEdit(*dialog);
      QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
      DrainEvents();
      EXPECT_EQ(Stored(iItem), before) << "Cancel writes nothing";
      EXPECT_EQ(changes.Count(), 0);
    }
    // A fresh counter starts at zero for the OK pass. The edit runs a second time from the same
    // starting state, which holds because Cancel left the item untouched; an edit may therefore
    // rely on what it finds, such as a number of rows.
    TChangeCounter changes(Instance(), iItem, MSG_PLAYLISTITEM_CHANGE);
    auto dialog = Open(iItem);
    iEdit(*dialog);
    QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
    DrainEvents();
    iCheckSaved();
    if (hasContent) {
      EXPECT_GE(changes.Count(), 1);
    } else {
      EXPECT_EQ(changes.Count(), 1) << "OK writes the copy in one change";
    }
  }
};

TEST_F(ItemKindPagesTest, EachKindShowsItsOwnPages) {
  struct Case {
    const char* Name;
    IPlaylistItemPtr Item;
    std::vector<std::string> Pages;  // of this file's pages, in tab order
  };
  // A kind may share a page or have two: the hook container has just the general container page,
  // the auto-hook container adds its own to it, and the advertising region container uses the
  // region page. The file item has an empty list, which proves that kind pages stay away from
  // ordinary items.
  const std::vector<Case> cases = {
      {"file", SineItem(400, 1.0), {}},
      {"live feed", Make<TFiniteLiveFeedPlaylistItem>("Studio B"), {"LiveFeed"}},
      {"stream", Timed(Make<TStreamPlaylistItem>("Web Radio")), {"Stream"}},
      {"container", Make<TContainerPlaylistItem>("Block"), {"Container"}},
      {"hook container", Make<THookContainerPlaylistItem>("Hooks"), {"Container"}},
      {"auto-hook container", Make<TAutoHookContainerPlaylistItem>("Auto Hooks"), {"Container", "AutoHookContainer"}},
      {"multi-track container", Make<TMultiTrackContainerPlaylistItem>("Tracks"), {"MultiTrackContainer"}},
      {"news container", Make<TNewsContainerPlaylistItem>("News"), {"NewsContainer"}},
      {"automatic file container", Make<TAutoFileContainerPlaylistItem>("Folder"), {"AutoFileContainer"}},
      {"region container", Make<TRegionContainerPlaylistItem>("Regions"), {"RegionContainer"}},
      {"advertising region container", Make<TAdRegionContainerPlaylistItem>("Ads"), {"RegionContainer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open(c.Item);
    // Pages outside kKindPages, such as the general ones, are dropped here. Both lists are then
    // sorted, so the comparison is about which pages are shown, whatever the order of their tabs.
    std::vector<std::string> pages;
    for (auto* page : dialog->VisiblePages())
      if (kKindPages.count(page->PageID())) pages.push_back(page->PageID());
    std::sort(pages.begin(), pages.end());
    std::vector<std::string> expected = c.Pages;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pages, expected);
  }
}

TEST_F(ItemKindPagesTest, TheLiveFeedPageKeepsAnUnsetDeviceAndShowsTheDelayShort) {
  struct Case {
    const char* Name;
    int Device;
    double Delay;
    int ShownRow;
    const char* ShownDelay;
    std::function<void(TLiveFeedEditPlaylistItemPageForm&)> Edit;
    int SavedDevice;
    double SavedDelay;
  };
  // Devices count from 1 with 0 for unset, while rows count from 0, so the row is the device less
  // one: device 3 shows row 2, row 15 saves device 16, and 0 gives row -1, no selection. An
  // untouched unset device must be saved as 0 again, not as the first input. A delay of 0 shows as
  // an empty field.
  const std::vector<Case> cases = {
      {"unset device, no delay", 0, 0, -1, "", [](auto&) {}, 0, 0},
      {"third input", 3, 2.5, 2, "2.5", [](auto&) {}, 3, 2.5},
      {"a row chosen", 0, 0.125, -1, "0.125", [](auto& p) { p.RecordDeviceBox()->setCurrentIndex(15); }, 16, 0.125},
      {"delay typed with a comma", 1, 0, 0, "",
       [](auto& p) {
         // A comma is taken as the decimal sign, so this is saved as 1.25.
         p.DelayEdit()->setText("1,25");
         p.FadeInEdit()->setText("3");
       },
       1, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new feed for each case keeps one case's saved values out of the next. It needs a length
    // here because ApplyChanges runs the dialog's checks.
    auto feed = Timed(Make<TFiniteLiveFeedPlaylistItem>("Studio B"));
    feed->SetRecordDeviceIndex(c.Device);
    feed->SetDelay(c.Delay);
    auto dialog = Open(feed);
    auto& page = Page<TLiveFeedEditPlaylistItemPageForm>(*dialog, "LiveFeed");
    EXPECT_EQ(page.RecordDeviceBox()->count(), 16);
    EXPECT_EQ(page.RecordDeviceBox()->itemText(0), "Live Feed Input 1");
    EXPECT_EQ(page.RecordDeviceBox()->currentIndex(), c.ShownRow);
    EXPECT_EQ(page.DelayEdit()->text().toStdString(), c.ShownDelay);
    c.Edit(page);
    // Called directly instead of clicking OK, so that a refusal by the checks stops the test here
    // and not at a puzzling value below.
    ASSERT_TRUE(dialog->ApplyChanges());
    EXPECT_EQ(feed->GetRecordDeviceIndex(), c.SavedDevice);
    EXPECT_DOUBLE_EQ(feed->GetDelay(), c.SavedDelay);
  }
}

TEST_F(ItemKindPagesTest, BoundPagesWriteOnOKAndNothingOnCancel) {
  struct Case {
    const char* Name;
    IPlaylistItemPtr Item;
    std::function<void(TEditPlaylistItemForm&)> Edit;
    std::function<void(const IPlaylistItemPtr&)> Check;
  };
  // Gives the lambdas in the table a name for the fixture, whose Page method they call.
  auto& self = *this;
  const std::vector<Case> cases = {
      {"stream", Timed(Make<TStreamPlaylistItem>("Web Radio")),
       [&self](TEditPlaylistItemForm& d) {
         auto& p = self.Page<TStreamEditPlaylistItemPageForm>(d, "Stream");
         p.URLEdit()->setText("https://streams.example.org/live");
         // Zero is a value of its own here and must come back as 0, not as a default.
         p.TimeoutEdit()->setValue(0);
         p.FadeInEdit()->setText("4");
         p.SilenceDetectionEdit()->setText("12");
       },
       [](const IPlaylistItemPtr& i) {
         auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(i);
         EXPECT_EQ(stream->GetURL(), "https://streams.example.org/live");
         EXPECT_EQ(stream->GetTimeout(), 0);
         EXPECT_EQ(stream->GetFadeIn(), 4);
         EXPECT_EQ(stream->GetSilenceDetection(), 12);
       }},
      {"auto-hook container", Make<TAutoHookContainerPlaylistItem>("Auto Hooks"),
       [&self](TEditPlaylistItemForm& d) {
         self.Page<TAutoHookContainerEditPlaylistItemPageForm>(d, "AutoHookContainer").CountEdit()->setValue(7);
       },
       [](const IPlaylistItemPtr& i) {
         EXPECT_EQ(std::dynamic_pointer_cast<IAutoHookContainerPlaylistItem>(i)->GetCount(), 7);
       }},
      {"automatic file container", Make<TAutoFileContainerPlaylistItem>("Folder"),
       [&self](TEditPlaylistItemForm& d) {
         auto& p = self.Page<TAutoFileContainerEditPlaylistItemPageForm>(d, "AutoFileContainer");
         p.FolderEdit()->setText("/srv/music/news");
         p.PatternEdit()->setText("*.mp3");
         p.ItemCountEdit()->setText("5");
         // The enum value is used as the row number, so the rows of this box must keep the order
         // of the enum. The sort order box below relies on the same rule.
         p.SortKeyBox()->setCurrentIndex(skName);
         p.SortOrderBox()->setCurrentIndex(soAscending);
         // The list takes the ordinals of the set. The check compares the whole set, so a task
         // left ticked beside these two would fail it.
         p.ImportTasksList()->SetChecked(TFileImportTasks{fitTags, fitDuration}.Ordinals());
       },
       [](const IPlaylistItemPtr& i) {
         auto folder = std::dynamic_pointer_cast<IAutoFileContainerPlaylistItem>(i);
         EXPECT_EQ(folder->GetFolder(), "/srv/music/news");
         EXPECT_EQ(folder->GetPattern(), "*.mp3");
         EXPECT_EQ(folder->GetItemCount(), 5);
         EXPECT_EQ(folder->GetSortKey(), skName);
         EXPECT_EQ(folder->GetSortOrder(), soAscending);
         EXPECT_EQ(folder->GetImportTasks(), (TFileImportTasks{fitTags, fitDuration}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EditOKAndCancel(c.Item, c.Edit, [&] { c.Check(c.Item); });
  }
}

// A limit of 0 means none. It is shown as an empty field rather than "0", and an empty field is
// read back as 0.
TEST_F(ItemKindPagesTest, AnEmptyItemLimitShowsEmptyAndSavesAsNone) {
  auto folder = Make<TAutoFileContainerPlaylistItem>("Folder");
  folder->SetItemCount(0);
  auto dialog = Open(folder);
  auto& page = Page<TAutoFileContainerEditPlaylistItemPageForm>(*dialog, "AutoFileContainer");
  EXPECT_EQ(page.ItemCountEdit()->text(), "");
  page.ItemCountEdit()->setText("");
  ASSERT_TRUE(dialog->ApplyChanges());
  EXPECT_EQ(folder->GetItemCount(), 0);
}

TEST_F(ItemKindPagesTest, RegionTabsTellEachLengthAgainstTheLongest) {
  struct Case {
    const char* Name;
    bool Empty;
    double Duration, Longest;
    std::string Caption;
  };
  // Within the grace period a tab shows the region's own length, cut to whole seconds: 179.5 gives
  // 2:59. Beyond it the tab shows what is missing: 180 - 120 = 60 gives "- 1:00", and 180 - 178.9
  // = 1.1 gives "- 0:01". An empty region shows just its name, not a shortfall of three minutes.
  const std::vector<Case> cases = {
      {"the longest", false, 180, 180, "Region 1 (3:00)"},
      {"within the grace period", false, 179.5, 180, "Region 1 (2:59)"},
      {"short by a minute", false, 120, 180, "Region 1 (- 1:00)"},
      {"just outside the grace period", false, 178.9, 180, "Region 1 (- 0:01)"},
      {"empty", true, 0, 180, "Region 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The last argument is the grace period, one second.
    EXPECT_EQ(RegionTabCaption("Region 1", c.Empty, c.Duration, c.Longest, 1.0), c.Caption);
  }

  // On the page: one tab per region with content, the captions following the lists.
  auto regions = Make<TRegionContainerPlaylistItem>("Regions");
  // The first three lengths of the table again, now through real lists. Regions count from 1,
  // hence the r - 1 below, and region r has its tab at index r - 1.
  const double lengths[] = {180, 179.5, 120};
  for (int r = 1; r <= 3; ++r) {
    auto song = SineItem(300 + 100 * r, 1.0);
    // Overrides the one second of the generated tone, so long regions need no long audio.
    song->SetDuration(lengths[r - 1]);
    regions->GetContent(static_cast<uint8_t>(r))->Add(song);
  }
  auto dialog = Open(regions);
  auto& page = Page<TRegionContainerEditPlaylistItemPageForm>(*dialog, "RegionContainer");
  ASSERT_EQ(page.Tabs()->count(), 3);
  EXPECT_EQ(page.Tabs()->tabText(0), "Region 1 (3:00)");
  EXPECT_EQ(page.Tabs()->tabText(1), "Region 2 (2:59)");
  EXPECT_EQ(page.Tabs()->tabText(2), "Region 3 (- 1:00)");
  // This is the page's list of region 3, not the item's. Emptying it keeps the tab and takes the
  // length off its caption.
  page.RegionContent(3)->Clear();
  // The caption is renewed through the event loop, so the test waits for it instead of reading it
  // right after the change.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.Tabs()->tabText(2) == "Region 3"; })) << "the captions follow the lists";
  page.Tabs()->setCurrentIndex(1);
  // One view serves the regions: choosing the tab at index 1 puts the list of region 2 into it.
  EXPECT_EQ(page.ContentView()->Model().Playlist(), page.RegionContent(2));
  ASSERT_TRUE(dialog->ApplyChanges());
  // Once applied, the emptied list reaches the item's region 3, while region 1 keeps its song.
  EXPECT_EQ(regions->GetContent(3)->GetCount(), 0);
  EXPECT_EQ(regions->GetContent(1)->GetCount(), 1);
}

TEST_F(ItemKindPagesTest, TheFillerIsACopyOfOneDroppedItem) {
  auto regions = Make<TRegionContainerPlaylistItem>("Regions");
  auto dialog = Open(regions);
  auto& page = Page<TRegionContainerEditPlaylistItemPageForm>(*dialog, "RegionContainer");
  EXPECT_EQ(page.FillerEdit()->text(), "(Drag and drop an item here)");
  // With no filler there is nothing to edit or clear, so both buttons start disabled.
  EXPECT_FALSE(page.FillerEditButton()->isEnabled());
  EXPECT_FALSE(page.FillerClearButton()->isEnabled());

  auto bed = SineItem(400, 1.0);
  bed->SetTitle("Music Bed");
  IPlaylistPtr two = Instance().GetFactory().CreatePlaylist();
  two->Add(bed);
  two->Add(SineItem(500, 1.0));
  // A drop must hold exactly one item. With two the page refuses instead of picking the first, and
  // the filler stays unset.
  EXPECT_FALSE(page.DropFiller(two)) << "two items are refused";
  EXPECT_EQ(page.Filler(), nullptr);

  IPlaylistPtr one = Instance().GetFactory().CreatePlaylist();
  one->Add(bed);
  ASSERT_TRUE(page.DropFiller(one));
  EXPECT_EQ(page.FillerEdit()->text(), "Music Bed");
  EXPECT_TRUE(page.FillerClearButton()->isEnabled());
  // Compares pointers: the page must hold another object than the dropped one. The title change
  // below then shows that the two share no title.
  EXPECT_NE(page.Filler(), bed) << "the filler is a copy";
  page.Filler()->SetTitle("Edited Filler");
  EXPECT_EQ(bed->GetTitle(), "Music Bed");
  page.AutoFillBox()->setCurrentIndex(afmFillerFadeOut);
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  DrainEvents();
  // The filler and its edited title reach the item on OK, together with the fill method.
  ASSERT_NE(regions->GetFiller(), nullptr);
  EXPECT_EQ(regions->GetFiller()->GetTitle(), "Edited Filler");
  EXPECT_EQ(regions->GetAutoFillMethod(), afmFillerFadeOut);
}

TEST_F(ItemKindPagesTest, AnImagingItemGoesIntoTheWorkingCopyAtOnce) {
  auto news = Make<TNewsContainerPlaylistItem>("News at Nine");
  auto opener = SineItem(400, 1.0);
  opener->SetTitle("News Opener");
  opener->SetArtist("Station Voice");
  news->SetItem(ncirOpener, opener);
  news->GetContent()->Add(SineItem(500, 1.0));
  // Taken once the opener and the content are in place, as the state that Cancel has to preserve.
  const std::string before = Stored(news);
  auto dialog = Open(news);
  auto& page = Page<TNewsContainerEditPlaylistItemPageForm>(*dialog, "NewsContainer");
  // The working copy is read directly, because this page writes imaging items into it before the
  // dialog is answered.
  auto copy = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(dialog->WorkingCopy());
  // A filled box shows artist and title joined by a dash.
  EXPECT_EQ(page.ImagingBox(ncirOpener)->text(), "Station Voice - News Opener");
  EXPECT_TRUE(page.ImagingBox(ncirOpener)->ClearButton()->isEnabled());
  EXPECT_FALSE(page.ImagingBox(ncirCloser)->EditButton()->isEnabled());

  auto closer = SineItem(600, 1.0);
  closer->SetTitle("News Closer");
  IPlaylistPtr dropped = Instance().GetFactory().CreatePlaylist();
  dropped->Add(closer);
  dropped->Add(SineItem(700, 1.0));
  // Unlike the region filler, an imaging box accepts a list of several items, takes the first and
  // ignores the rest.
  ASSERT_TRUE(page.ImagingBox(ncirCloser)->TakeFirstOf(dropped));
  // Compares pointers: the dropped item itself goes into the copy, where the region page would
  // make a copy of it.
  EXPECT_EQ(copy->GetItem(ncirCloser), closer) << "written into the copy before OK";
  QTest::mouseClick(page.ImagingBox(ncirOpener)->ClearButton(), Qt::LeftButton);
  EXPECT_EQ(copy->GetItem(ncirOpener), nullptr);
  EXPECT_EQ(page.EditedContent()->GetCount(), 1);
  EXPECT_EQ(Stored(news), before) << "the item itself waits for OK";

  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  DrainEvents();
  EXPECT_EQ(Stored(news), before);
  // The very same opener object is still in place, although its box was cleared in the working
  // copy.
  EXPECT_EQ(news->GetItem(ncirOpener), opener);

  // The new dialog is opened first and the old one destroyed by the assignment. The earlier page
  // reference ends with it, which is why the page is fetched again under another name.
  dialog = Open(news);
  auto& again = Page<TNewsContainerEditPlaylistItemPageForm>(*dialog, "NewsContainer");
  again.ImagingBox(ncirCloser)->TakeFirstOf(dropped);
  // Empties the page's list; the item's content keeps its one entry until OK.
  again.EditedContent()->Clear();
  EXPECT_EQ(news->GetContent()->GetCount(), 1) << "the content is a list of the page's own";
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  DrainEvents();
  ASSERT_NE(news->GetItem(ncirCloser), nullptr);
  EXPECT_EQ(news->GetItem(ncirCloser)->GetTitle(), "News Closer");
  EXPECT_EQ(news->GetContent()->GetCount(), 0);
}

TEST_F(ItemKindPagesTest, TheItemBoxEditsItsItemInTheDialogAndTellsAfterOK) {
  TPlaylistItemEdit box(nullptr, Instance());
  int changes = 0;
  box.OnItemChange = [&] { ++changes; };
  auto song = SineItem(400, 1.0);
  song->SetTitle("Promo");
  box.SetItem(song);
  EXPECT_EQ(changes, 0) << "setting from code tells nothing";
  EXPECT_EQ(box.text(), "Promo");
  struct Case {
    bool OK;
    int Changes;
    std::string Title;
  };
  // The Cancel case has to come first: it expects the title "Promo", which the OK case then
  // changes for good in the same song.
  for (const Case& c : {Case{false, 0, "Promo"}, Case{true, 1, "Promo Edited"}}) {
    SCOPED_TRACE(c.OK ? "OK" : "Cancel");
    // Stands in for the modal run of the dialog. The click on the edit button calls it and returns
    // with its answer, so the results can be read right after the click.
    TPlaylistItemEdit::SetDialogRunner([&](TEditPlaylistItemForm& d) {
      EXPECT_EQ(d.ActivePage()->PageID(), "General");
      d.WorkingCopy()->SetTitle("Promo Edited");
      // No OK button is pressed in here, so the runner writes the working copy into the item
      // itself before it answers Accepted.
      if (c.OK) d.ApplyChanges();
      return c.OK ? QDialog::Accepted : QDialog::Rejected;
    });
    // Reset so that the count belongs to this pass alone.
    changes = 0;
    QTest::mouseClick(box.EditButton(), Qt::LeftButton);
    EXPECT_EQ(changes, c.Changes);
    EXPECT_EQ(song->GetTitle(), c.Title);
    EXPECT_EQ(box.text().toStdString(), c.Title);
  }
  QTest::mouseClick(box.ClearButton(), Qt::LeftButton);
  EXPECT_EQ(box.Item(), nullptr);
  EXPECT_EQ(box.text(), "");
  EXPECT_FALSE(box.EditButton()->isEnabled());
}

TEST_F(ItemKindPagesTest, ContainerContentIsEditedInTheCopyOnly) {
  auto container = Make<TContainerPlaylistItem>("Block");
  container->GetPlaylist()->Add(SineItem(400, 1.0));
  container->GetPlaylist()->Add(SineItem(500, 1.0));
  EditOKAndCancel(
      container,
      [this](TEditPlaylistItemForm& d) {
        auto& page = Page<TContainerEditPlaylistItemPageForm>(d, "Container");
        // An ASSERT inside a lambda leaves just the lambda, not the test, so the steps after the
        // dialog's answer still run.
        ASSERT_NE(page.ContainerContent(), nullptr);
        // The edit runs once for Cancel and once for OK. Two rows the second time show that the
        // deletion of the first pass did not reach the item.
        EXPECT_EQ(page.ContainerContent()->Model().rowCount(), 2);
        // Removes the 400 Hz tone from the copy's list, so the entry left after OK is the one
        // titled "500 Hz".
        page.ContainerContent()->Model().Playlist()->Delete(0);
      },
      [&] {
        ASSERT_EQ(container->GetPlaylist()->GetCount(), 1);
        EXPECT_EQ(container->GetPlaylist()->GetItem(0)->GetTitle(), "500 Hz");
      });
}

// The content lists keep their columns under their sections between dialogs.
TEST_F(ItemKindPagesTest, ContentListsKeepTheirColumnsBetweenDialogs) {
  auto container = Make<TContainerPlaylistItem>("Block");
  container->GetPlaylist()->Add(SineItem(400, 1.0));
  auto regions = Make<TRegionContainerPlaylistItem>("Regions");
  regions->GetContent(1)->Add(SineItem(500, 1.0));
  auto news = Make<TNewsContainerPlaylistItem>("News");
  news->GetContent()->Add(SineItem(600, 1.0));
  struct Case {
    // The configuration section under which the list stores its columns; each of the three lists
    // has its own.
    const char* Section;
    IPlaylistItemPtr Item;
    std::function<QTreeView*(TEditPlaylistItemForm&)> View;
  };
  const std::vector<Case> cases = {
      {"ContainerContentPlaylist", container,
       [this](TEditPlaylistItemForm& d) { return Page<TContainerEditPlaylistItemPageForm>(d, "Container").ContainerContent(); }},
      {"RegionContainerContentPlaylist", regions,
       [this](TEditPlaylistItemForm& d) { return Page<TRegionContainerEditPlaylistItemPageForm>(d, "RegionContainer").ContentView(); }},
      {"NewsContainerEdit", news,
       [this](TEditPlaylistItemForm& d) { return Page<TNewsContainerEditPlaylistItemPageForm>(d, "NewsContainer").ContentView(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Section);
    {
      auto dialog = Open(c.Item);
      QTreeView* view = c.View(*dialog);
      ASSERT_NE(view, nullptr);
      view->header()->resizeSection(colTitle, 321);
      // moveSection takes visual positions, so the logical column is translated first; artist then
      // stands at the far left.
      view->header()->moveSection(view->header()->visualIndex(colArtist), 0);
      // Cancel is chosen on purpose: the column layout belongs to the view and is kept even when
      // the edit is discarded.
      QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
      DrainEvents();
    }
    // Read after the block has destroyed the first dialog, so the layout must have been written by
    // then. The second dialog below can have its columns from nowhere but what was kept.
    EXPECT_FALSE(Instance().GetConfig()->ReadString("preferences", c.Section, "ColumnWidths", "").empty());
    auto dialog = Open(c.Item);
    QTreeView* view = c.View(*dialog);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->header()->sectionSize(colTitle), 321);
    // logicalIndex(0) names the column at the first visual position, which must be artist again.
    EXPECT_EQ(view->header()->logicalIndex(0), colArtist);
  }
}

TEST_F(ItemKindPagesTest, EditingAPlayingContainerKeepsItsToneOnAir) {
  AddPlayerNodes(0, 2);
  auto control = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  auto container = Make<TContainerPlaylistItem>("Block");
  // The first tone has to outlast the whole test: 0.5 seconds before the dialogs and one second
  // after each of the two answers make 2.5 of its 6 seconds.
  container->GetPlaylist()->Add(SineItem(400, 6.0));
  container->GetPlaylist()->Add(SineItem(600, 2.0));
  control->Add(container);
  Settle();
  control->SetAutomation(true);
  control->AutomationPlay();
  Play(500);
  ASSERT_EQ(control->GetPlayer(0)->GetState(), psPlaying);
  Settle();
  DrainEvents();
  // Taken while the container plays and after things have settled, so changes made by starting
  // playback are part of the snapshot.
  const std::string before = Stored(container);
  // Cancel goes first and leaves both tones in the container, so the OK pass again finds an entry
  // at index 1 to delete.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto dialog = Open(container);
    auto& page = Page<TContainerEditPlaylistItemPageForm>(*dialog, "Container");
    // Deletes the tone that is waiting, not the one on air, so playback has no reason to change.
    page.ContainerContent()->Model().Playlist()->Delete(1);
    // Throws away the audio gathered so far, so the timeline below covers just the time from the
    // click on.
    fAir->Take();
    QTest::mouseClick(ok ? dialog->OKButton() : dialog->CancelButton(), Qt::LeftButton);
    DrainEvents();
    if (ok) {
      EXPECT_EQ(container->GetPlaylist()->GetCount(), 1) << "the second tone left the content";
    } else {
      EXPECT_EQ(Stored(container), before);
    }
    // The container's first tone plays on through the answer, without a gap.
    Play(1000);
    EXPECT_EQ(control->GetPlayer(0)->GetState(), psPlaying);
    const auto heard = Timeline(fAir->Take(), {400});
    // A gap would split the tone into two stretches. One stretch of about a second, within two
    // tone blocks, means that it ran through.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
  }
  // Automation is stopped and left to settle before the locals and the fixture go.
  control->AutomationStop();
  Settle();
}

TEST_F(ItemKindPagesTest, LoadingContentThatIsCancelledChangesNothing) {
  auto container = Make<TContainerPlaylistItem>("Block");
  container->GetPlaylist()->Add(SineItem(400, 1.0));
  auto dialog = Open(container);
  auto& page = Page<TContainerEditPlaylistItemPageForm>(*dialog, "Container");
  std::vector<TFileDialogRequest> asked;
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    // An empty answer is what the page receives when the user cancels the file dialog.
    return TFileDialogAnswer{};
  });
  page.LoadContent();
  // Reset at once, because the runner refers to the local list of requests.
  SetFileDialogRunner(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Load Playlist Content");
  EXPECT_FALSE(asked[0].MultiSelect);
  // The working copy is checked, not the item: a cancelled load must not empty the list before
  // there is something to put in it.
  EXPECT_EQ(std::dynamic_pointer_cast<IContainerLikePlaylistItem>(dialog->WorkingCopy())->GetPlaylist()->GetCount(), 1);
}

TEST_F(ItemKindPagesTest, MultiTrackRowsStartAtTheirOffsetAfterTheCueIn) {
  auto tracks = Make<TMultiTrackContainerPlaylistItem>("Tracks");
  auto voice = SineItem(400, 4.0);
  voice->SetCuePosition(ptCueIn, 0.5);
  auto bed = SineItem(500, 4.0);
  // The row's start is the offset plus the cue-in: 2.0 + 0.5 = 2.5 seconds, converted to a
  // date-time value for the comparison below.
  tracks->GetPlaylist()->AddItem(voice, 2.0, false, 0, 0, nullptr);
  // Differs from the voice in its offset of 0 and in the 1 before the last argument; it is the
  // nested entry of the last check, for which the view answers -1 instead of a time.
  tracks->GetPlaylist()->AddItem(bed, 0.0, false, 0, 1, nullptr);
  auto dialog = Open(tracks);
  auto& page = Page<TMultiTrackContainerEditPlaylistItemPageForm>(*dialog, "MultiTrackContainer");
  ASSERT_NE(page.ContainerContent(), nullptr);
  TMultiPlaylistTreeView& view = *page.ContainerContent();
  ASSERT_EQ(view.Model().rowCount(), 2);
  EXPECT_DOUBLE_EQ(view.GetNodeStartTime(view.ItemAt(0)), TimeValueToDateTime(2.5));
  EXPECT_DOUBLE_EQ(view.GetNodeStartTime(view.ItemAt(1)), -1) << "a nested entry shows no time";
}

}  // namespace
}  // namespace skarvel::test
