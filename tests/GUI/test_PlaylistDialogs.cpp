/*
 * Runs the ways playlists enter and leave the program, by open and save dialogs and by drag and
 * drop, without a dialog on the screen. SetUp installs a file dialog runner that records each
 * request in fRequests and returns fAnswer, so a test sets fAnswer first, makes the call and then
 * looks at the request. The files lie under fRoot and are read by TLineImporter, which logs its
 * calls in fImports; message boxes are collected in fDialogs. The remembered filter rows live in
 * the instance's configuration and carry over from one call to the next within a test.
 */
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <functional>

#include "Classes/core/AsyncExecution.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FilePlaylistItem.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUIFixtures.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistFiles.h"
#include "support/RecordingProgress.h"

namespace skarvel::test {
namespace {

// One entry per DoLoadPlaylist call. The registered importers share one C++ class, so ClassID is
// what tells them apart.
struct TImportRecord {
  std::string ClassID;
  std::string Filename;
  IItemLookupPtr Lookup;
};

// Reads one break item per line of the file, titled with the line; a line
// "!" is damage: what follows it is lost.
class TLineImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TLineImporter, TBasePlaylistImporter)
public:
  TLineImporter(IInstanceData& iInstance, std::string iClassID, std::vector<TImportRecord>& ioLog)
      : TBasePlaylistImporter(iInstance), fClassID(std::move(iClassID)), fLog(ioLog) {}

protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) override {
    // Logged before the file is read, so a damaged file is on record as well.
    fLog.push_back({fClassID, iFilename, fItemLookup});
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    std::ifstream in(iFilename);
    // getline gives no extra line after a final newline: "a\nb\n" makes two items.
    for (std::string line; std::getline(in, line);) {
      if (line == "!") {
        // The last argument is the number of items read so far. For "4a\n!\n4b\n" it is 1, which
        // the message reports as "items after the first 1 are lost". The break keeps "4a" in the
        // list that is returned.
        NoteDamage(iFilename, "unreadable line", playlist->GetCount());
        break;
      }
      auto item = Instance().GetFactory().CreateBreakPlaylistItem();
      item->SetTitle(line);
      playlist->Add(item);
    }
    return playlist;
  }

private:
  std::string fClassID;
  // Refers to the fixture's fImports, so an importer must not be used after the fixture is gone,
  // even though the import results hold on to it.
  std::vector<TImportRecord>& fLog;
};

// Puts its class ID before each title, so the written file itself shows which exporter was chosen,
// as in "CustomText:News".
class TNamedExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TNamedExporter, TBasePlaylistExporter)
public:
  TNamedExporter(IInstanceData& iInstance, std::string iClassID) : TBasePlaylistExporter(iInstance), fClassID(std::move(iClassID)) {}
  // Returns the registered ID instead of one fixed for the C++ class; the save dialog finds the
  // row of the current exporter by it.
  std::string GetObjectClassID() const override { return fClassID; }
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename, const IProgressIndicatorPtr&) override {
    std::ofstream out(iFilename);
    for (int i = 0; i < iPlaylist->GetCount(); ++i) out << fClassID << ":" << iPlaylist->GetItem(i)->GetTitle() << "\n";
  }

private:
  std::string fClassID;
};

class PlaylistDialogsTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  std::vector<TImportRecord> fImports;
  std::vector<TFileDialogRequest> fRequests;
  // Holds for each dialog until a test changes it: whether the user accepted, the chosen files,
  // and the filter row counted from 1.
  TFileDialogAnswer fAnswer;
  TDialogServiceScope fDialogs;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    TFactoryRegistry playlistClasses;
    RegisterPlaylistClasses(playlistClasses);
    RegisterPlaylistItemClasses(playlistClasses);
    // Just the classes of these two interfaces go from the local registry into the instance's
    // factory. The importers and exporters are those the tests add, which keeps the filter rows
    // predictable.
    for (const TGUID& guid : {IPlaylist::IID, IPlaylistItem::IID})
      for (const auto& c : playlistClasses.GetClasses(guid)) fInstance->GetFactory().RegisterClass(guid, c, 0);
    // The order of registration sets the filter rows: "Playlist" becomes row 2 and "M3U Playlist"
    // row 3, after the row for all supported files.
    AddImporter("SKP", "Playlist", {"skp"});
    AddImporter("M3U", "M3U Playlist", {"m3u"});
    SetFileDialogRunner([this](const TFileDialogRequest& iRequest) {
      fRequests.push_back(iRequest);
      return fAnswer;
    });
  }
  void TearDown() override {
    // The runner captures this fixture and is held outside it, so it has to go before the fixture
    // does. The wait that follows lets running threads end while the instance still exists.
    SetFileDialogRunner(nullptr);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // The creator runs long after this method has returned, so it copies iID; fImports is reached
  // through this and outlives the factory's use of it.
  void AddImporter(const std::string& iID, const std::string& iDescription, std::vector<std::string> iExtensions) {
    fInstance->GetFactory().RegisterClass(
        PLAYLIST_IMPORTER_GUID,
        std::make_shared<TPlaylistStorageClass>(iID, iDescription, std::move(iExtensions), [this, iID](IInstanceData& i) {
          return CreateInstanceObject<TLineImporter>(i, iID, fImports);
        }),
        0);
  }
  // As AddImporter, but the ID goes into the exporter itself, which reports it as its class ID.
  // Each extension gets a filter row of its own in the save dialog.
  void AddExporter(const std::string& iID, const std::string& iDescription, std::vector<std::string> iExtensions) {
    fInstance->GetFactory().RegisterClass(
        IPlaylistExporter::IID,
        std::make_shared<TPlaylistStorageClass>(iID, iDescription, std::move(iExtensions),
                                                [iID](IInstanceData& i) { return CreateInstanceObject<TNamedExporter>(i, iID); }),
        0);
  }
  std::string File(const std::string& iName, const std::string& iContent) {
    const std::string path = (fRoot / iName).string();
    // The temporary stream closes at the end of the statement, so the content is on disk before an
    // importer opens the path.
    std::ofstream(path) << iContent;
    return path;
  }
  // Lists the top level alone; the items inside a container do not appear.
  std::vector<std::string> Titles(const IPlaylistPtr& iPlaylist) {
    std::vector<std::string> titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles.push_back(iPlaylist->GetItem(i)->GetTitle());
    return titles;
  }
};

TEST_F(PlaylistDialogsTest, TheChosenRowDecidesTheImporter) {
  const std::string skp = File("morning.skp", "a\nb\n");
  const std::string odd = File("list.txt", "c\n");
  struct TCase {
    std::string File;
    int Row;
    const char* Importer;
  };
  // Row 1 "All supported files", rows 2 and 3 the importers, row 4 "All files".
  const TCase cases[] = {{skp, 1, "SKP"}, {skp, 4, "SKP"}, {odd, 3, "M3U"}, {skp, 3, "M3U"}};
  // Under rows 1 and 4 the extension decides, so morning.skp goes to SKP. Row 3 names M3U outright
  // and wins over the extension, both for list.txt, which no importer claims, and for morning.skp.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File + " row " + std::to_string(c.Row));
    fImports.clear();
    fAnswer = {true, {c.File}, c.Row};
    TImportedPlaylistInfoArray infos;
    ASSERT_TRUE(SelectAndImportPlaylists(*fInstance, "Open Playlist", false, nullptr, nullptr, infos));
    ASSERT_EQ(fImports.size(), 1u);
    EXPECT_EQ(fImports[0].ClassID, c.Importer);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].Filename, c.File);
    EXPECT_TRUE(infos[0].Importer);
    // An accepted dialog stores its row, so the last case leaves 3 behind for the next request.
    EXPECT_EQ(fInstance->GetConfig()->ReadInteger("preferences", "OpenPlaylist", "FilterIndex", 0), c.Row);
  }
  // The row chosen last is offered next time, with every importer in the filter.
  EXPECT_EQ(fRequests.back().FilterIndex, 3);
  // The combined row has its extensions in alphabetical order, while the importers' own rows keep
  // the order of registration.
  EXPECT_EQ(fRequests.back().Filter,
            "All supported files|*.m3u;*.skp|Playlist|*.skp|M3U Playlist|*.m3u|All files|*.*");
  EXPECT_FALSE(fRequests.back().Save);
  // A file of no known type under "All supported files" names its extension.
  fAnswer = {true, {odd}, 1};
  TImportedPlaylistInfoArray infos;
  // The same list.txt loaded under row 3 above; with row 1 there is just its extension to go by,
  // and that leads to no importer.
  EXPECT_THROW(SelectAndImportPlaylists(*fInstance, "Open", false, nullptr, nullptr, infos), EMessage);
}

TEST_F(PlaylistDialogsTest, SeveralFilesGiveOneEntryAndSubIndicatorEach) {
  const std::string one = File("one.skp", "1a\n1b\n");
  const std::string two = File("two.skp", "2a\n");
  const std::string three = File("three.m3u", "3a\n");
  fAnswer = {true, {one, two, three}, 1};
  auto progress = std::make_shared<TRecordingProgress>();
  TImportedPlaylistInfoArray infos;
  ASSERT_TRUE(SelectAndImportPlaylists(*fInstance, "Open", true, nullptr, progress, infos));
  EXPECT_TRUE(fRequests.back().MultiSelect);
  // The total is set once, to the number of files and not of items: three files hold four items,
  // and the count is 3.
  EXPECT_EQ(progress->Counts, std::vector<int64_t>{3});
  EXPECT_EQ(progress->RateMode, rmNumber);
  EXPECT_EQ(progress->SubTitles(), (std::vector<std::string>{"one.skp", "two.skp", "three.m3u"}));
  for (const auto& sub : progress->Subs) {
    EXPECT_TRUE(sub.AllowSubIndicator);
    EXPECT_EQ(sub.AutoClose, acNever);
  }
  // The results keep the order of the selection, so index 2 is three.m3u. The size is asserted
  // first because the next line indexes into the array.
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(Titles(infos[2].Playlist), (std::vector<std::string>{"3a"}));

  // Joined into one playlist: the first file's items, then the second's; no file name, no importer.
  fAnswer = {true, {one, two}, 1};
  TImportedPlaylistInfo joined;
  ASSERT_TRUE(SelectAndImportPlaylist(*fInstance, "Open", true, nullptr, nullptr, joined));
  EXPECT_EQ(Titles(joined.Playlist), (std::vector<std::string>{"1a", "1b", "2a"}));
  EXPECT_EQ(joined.Filename, "");
  EXPECT_FALSE(joined.Importer);

  auto target = fInstance->GetFactory().CreatePlaylist();
  fAnswer = {true, {two}, 1};
  // This variant fills a playlist the caller already has instead of handing back a new one.
  ASSERT_TRUE(SelectAndLoadPlaylist(*fInstance, target, "Open", nullptr, nullptr, false));
  EXPECT_EQ(Titles(target), (std::vector<std::string>{"2a"}));
}

// A damaged file gives the items before the damage and the damage itself,
// shown as the error of its line in the progress; the list holds no stand-in
// item, and the whole file beside it loads as ever.
TEST_F(PlaylistDialogsTest, ADamagedFileShowsItsDamageOnItsProgressLine) {
  const std::string cut = File("cut.skp", "4a\n!\n4b\n");
  const std::string whole = File("whole.skp", "5a\n");
  // Both files are chosen in one dialog, so the damage in the first must not keep the second from
  // loading.
  fAnswer = {true, {cut, whole}, 1};
  auto progress = std::make_shared<TRecordingProgress>();
  TImportedPlaylistInfoArray infos;
  ASSERT_TRUE(SelectAndImportPlaylists(*fInstance, "Open", true, nullptr, progress, infos));
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(Titles(infos[0].Playlist), (std::vector<std::string>{"4a"}));
  ASSERT_TRUE(infos[0].Damage);
  // The damage names the file, the importer's reason and the number of items before it: "4a" was
  // read, so 1.
  EXPECT_EQ(*infos[0].Damage, (TPlaylistFileDamage{cut, "unreadable line", 1}));
  EXPECT_EQ(Titles(infos[1].Playlist), (std::vector<std::string>{"5a"}));
  EXPECT_FALSE(infos[1].Damage);
  ASSERT_EQ(progress->Subs.size(), 2u);
  // The error belongs to the indicator of the damaged file; the one of the whole file stays empty.
  EXPECT_EQ(progress->Subs[0].Progress->Errors,
            std::vector<std::string>{"Damaged playlist file " + cut + ", items after the first 1 are lost: unreadable line"});
  EXPECT_TRUE(progress->Subs[1].Progress->Errors.empty());
}

// The ways files reach a window's list: a damaged playlist file gives what
// could be read, the whole files beside it go in whole, and the window tells
// the user once, as a warning, what was lost; no item stands for the damage.
TEST_F(PlaylistDialogsTest, DamagedFilesReachingAWindowGiveWhatCouldBeReadAndTheUserIsToldOnce) {
  const std::string cut = File("cut.skp", "4a\n!\n4b\n");
  const std::string whole = File("whole.skp", "5a\n");
  const std::string told = "Damaged playlist file " + cut + ", items after the first 1 are lost: unreadable line";
  // Sets the tasks for imports that are not handed any. The window handler's drop below comes out
  // unpacked as "4a 5a", while a drop directly on a list keeps one container per file.
  fInstance->RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  IStringsPtr files = TStringsAdapter::Create();
  files->AddStringArray({cut, whole});
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(cut)), QUrl::fromLocalFile(QString::fromStdString(whole))});
  // Writes a list as one line with the content of containers in brackets: a container "cut"
  // holding "4a" gives "cut [4a]". It is a std::function because the lambda calls itself, which an
  // auto variable does not allow in its own initializer.
  std::function<std::string(const IPlaylistPtr&)> outline = [&](const IPlaylistPtr& iList) {
    std::string text;
    for (int i = 0; i < iList->GetCount(); ++i) {
      text += (text.empty() ? "" : " ") + iList->GetItem(i)->GetTitle();
      if (auto embedded = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iList->GetItem(i)))
        text += " [" + outline(embedded->GetPlaylist()) + "]";
    }
    return text;
  };
  // Makes a list with one item already in it, so the outline shows where dropped items land.
  auto listOf = [&](const char* iTitle) {
    IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
    auto item = fInstance->GetFactory().CreateBreakPlaylistItem();
    item->SetTitle(iTitle);
    list->Add(item);
    return list;
  };
  // Insert is stored and run later in the loop, after the message boxes of the previous case are
  // cleared.
  struct TCase {
    std::string Name;
    std::function<std::string()> Insert;  // the outline of what the window got
    std::string Outline;
  } cases[] = {
      {"files read for a window",
       [&] {
         std::vector<TPlaylistFileDamage> damages;
         // Passing &damages makes the call collect the damage and return what it could read.
         // Without it, as at the end of this test, the same files raise EDamagedPlaylistFile.
         IPlaylistPtr read = CreatePlaylistFromFiles(*fInstance, files, {fitUnpackPlaylists}, nullptr, &damages);
         EXPECT_EQ(damages, std::vector<TPlaylistFileDamage>{(TPlaylistFileDamage{cut, "unreadable line", 1})});
         // Reading the files shows no box by itself, so this call produces the one warning the
         // loop expects. The two drop cases show theirs without help.
         ShowPlaylistFileDamage(damages);
         return outline(read);
       },
       "4a 5a"},
      {"files dropped on a list",
       [&] {
         IPlaylistPtr list = listOf("x");
         // The result counts what was inserted at the top level, two containers; position 0 puts
         // them before "x".
         EXPECT_EQ(TPlaylistDropTarget::Drop(*list, 0, data), 2);
         return outline(list);
       },
       "cut [4a] whole [5a] x"},
      {"files dropped through a window's handler",
       [&] {
         TPlaylistDropHandler handler(*fInstance, nullptr);
         std::string looked, dropped;
         // DragEnter passes the dragged items here for a decision, and ioAccept carries the answer
         // back. At this stage the files are still wrapped in containers; OnDrop receives them
         // unpacked.
         handler.OnCanDrop = [&](const IPlaylistPtr& iItems, bool& ioAccept) {
           looked = outline(iItems);
           ioAccept = true;
         };
         handler.OnDrop = [&](const IPlaylistPtr& iItems) { dropped = outline(iItems); };
         EXPECT_TRUE(handler.DragEnter(data));
         // A drag passing over says nothing yet.
         EXPECT_EQ(looked, "cut [4a] whole [5a]");
         EXPECT_TRUE(fDialogs->MessageBoxes.empty());
         EXPECT_TRUE(handler.Drop(data));
         DrainEvents();  // the import's progress window goes while the instance lives
         return dropped;
       },
       "4a 5a"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cleared for each case, so the size of 1 below proves that this way told the user once,
    // neither silently nor twice.
    fDialogs->MessageBoxes.clear();
    EXPECT_EQ(c.Insert(), c.Outline);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, told);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiWarning);
  }
  // Nothing lost, nothing told; a caller that cannot take the damage gets it raised.
  fDialogs->MessageBoxes.clear();
  ShowPlaylistFileDamage({});
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  // A try block rather than EXPECT_THROW, because the text of the exception has to match the
  // warning shown to the user.
  try {
    CreatePlaylistFromFiles(*fInstance, files, {fitUnpackPlaylists}, nullptr);
    ADD_FAILURE() << "the damage was lost";
  } catch (const EDamagedPlaylistFile& e) {
    EXPECT_EQ(std::string(e.what()), told);
  }
}

TEST_F(PlaylistDialogsTest, CancelImportsNothingAndKeepsTheRememberedRow) {
  fInstance->GetConfig()->WriteInteger("preferences", "OpenPlaylist", "FilterIndex", 2);
  // The cancelled answer still carries row 3, which differs from the stored 2; if the row were
  // saved without checking for acceptance, the last read would give 3.
  fAnswer = {false, {}, 3};
  TImportedPlaylistInfoArray infos;
  EXPECT_FALSE(SelectAndImportPlaylists(*fInstance, "Open", false, nullptr, nullptr, infos));
  EXPECT_EQ(fRequests.back().FilterIndex, 2);
  EXPECT_TRUE(fImports.empty());
  EXPECT_EQ(fInstance->GetConfig()->ReadInteger("preferences", "OpenPlaylist", "FilterIndex", 0), 2);
  auto target = fInstance->GetFactory().CreatePlaylist();
  // Cancel is reported as false here too, not as an exception, so a caller can tell it from a
  // failed import.
  EXPECT_FALSE(SelectAndLoadPlaylist(*fInstance, target, "Open", nullptr, nullptr, false));
}

TEST_F(PlaylistDialogsTest, TheSaveDialogOffersEveryExporterRowAndPreselectsTheCurrentClass) {
  AddExporter("SKP", "Playlist", {"skp"});
  // Two extensions make two rows. The offered rows are skp 1, html 2, htm 3 and txt 4.
  AddExporter("HTML", "Printable HTML", {"html", "htm"});
  AddExporter("CustomText", "Custom Text File", {"txt"});
  // The current exporter is an object of its own, matched to a registered class by its ID "HTML".
  // The rows of that class are 2 and 3; the last is preselected, and its extension "htm" becomes
  // the default.
  auto current = CreateInstanceObject<TNamedExporter>(*fInstance, "HTML");
  fAnswer = {true, {(fRoot / "out.txt").string()}, 4};
  std::string filename;
  IPlaylistExporterPtr exporter;
  ASSERT_TRUE(SelectPlaylistExporter(*fInstance, "Save Playlist", current, filename, exporter, "Morning"));
  const auto& request = fRequests.back();
  EXPECT_TRUE(request.Save);
  EXPECT_EQ(request.Filter,
            "Playlist (*.skp)|*.skp|Printable HTML (*.html)|*.html|Printable HTML (*.htm)|*.htm|"
            "Custom Text File (*.txt)|*.txt");
  EXPECT_EQ(request.FilterIndex, 3);  // the last row of the current exporter's class
  EXPECT_EQ(request.DefaultExtension, "htm");
  EXPECT_EQ(request.DefaultName, "Morning");
  EXPECT_EQ(filename, (fRoot / "out.txt").string());
  // The chosen row 4 decides the exporter, not the current one that was passed in. The cast
  // reaches the interface that reports the class ID.
  EXPECT_EQ(std::dynamic_pointer_cast<IUpdateObject>(exporter)->GetObjectClassID(), "CustomText");
  EXPECT_EQ(fInstance->GetConfig()->ReadInteger("preferences", "SavePlaylist", "FilterIndex", 0), 4);

  // Without a current exporter the remembered row is offered; a row no longer there gives no extension.
  ASSERT_TRUE(SelectPlaylistExporter(*fInstance, "Save Playlist", nullptr, filename, exporter));
  EXPECT_EQ(fRequests.back().FilterIndex, 4);
  EXPECT_EQ(fRequests.back().DefaultExtension, "txt");
  // There are four rows, so 9 is a remembered row that no longer exists, as after an exporter has
  // been removed. The dialog must still open, with no default extension.
  fInstance->GetConfig()->WriteInteger("preferences", "SavePlaylist", "FilterIndex", 9);
  fAnswer = {false, {}, 1};
  EXPECT_FALSE(SelectPlaylistExporter(*fInstance, "Save Playlist", nullptr, filename, exporter));
  EXPECT_EQ(fRequests.back().DefaultExtension, "");
  // A dialog that reports a row it was not offered gives no exporter.
  fAnswer = {true, {(fRoot / "out.x").string()}, 9};
  EXPECT_THROW(SelectPlaylistExporter(*fInstance, "Save Playlist", nullptr, filename, exporter), ERangeError);
}

TEST_F(PlaylistDialogsTest, ExportWritesThePlaylistWithTheChosenExporter) {
  AddExporter("SKP", "Playlist", {"skp"});
  AddExporter("CustomText", "Custom Text File", {"txt"});
  auto playlist = fInstance->GetFactory().CreatePlaylist();
  auto item = fInstance->GetFactory().CreateBreakPlaylistItem();
  item->SetTitle("News");
  playlist->Add(item);
  const std::string out = (fRoot / "out.txt").string();
  // With one extension per exporter, row 2 is "CustomText".
  fAnswer = {true, {out}, 2};
  ASSERT_TRUE(SelectAndExportPlaylist(*fInstance, playlist, "Export", nullptr));
  // The file is read right after the call, so the export has to be finished and the file closed by
  // the time it returns.
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "CustomText:News");
}

TEST_F(PlaylistDialogsTest, DroppedSidecarsAreLeftOut) {
  QMimeData data;
  // The files with the endings smd and DBX are left out whatever their case, and so is the web
  // address, which is no local file. The others keep their order and spelling. None of these paths
  // has to exist.
  data.setUrls({QUrl::fromLocalFile("/music/song.mp3"), QUrl::fromLocalFile("/music/song.smd"),
                QUrl::fromLocalFile("/music/SONG.DBX"), QUrl("http://example.org/x.mp3"),
                QUrl::fromLocalFile("/music/jingle.WAV")});
  EXPECT_EQ(GetDroppedFileList(data)->ToStringArray(), (std::vector<std::string>{"/music/song.mp3", "/music/jingle.WAV"}));
}

TEST_F(PlaylistDialogsTest, DropModifiersTurnItemsIntoATypeOrWrapThemInAContainer) {
  // The entry's name is the key that DropShiftStateKey builds from the held modifiers, and its
  // value is the name of an item type.
  fInstance->GetConfig()->WriteString("gui", "ShiftStateItemTypes", "CtrlShift", "Jingle");
  fInstance->GetConfig()->WriteString("gui", "ShiftStateItemTypes", "Alt", "NoSuchType");
  // Builds a new list for each case, because ApplyDropShiftState changes the playlist it is given.
  auto dropped = [&] {
    auto playlist = fInstance->GetFactory().CreatePlaylist();
    for (const char* title : {"a", "b"}) {
      auto item = fInstance->GetFactory().CreateBreakPlaylistItem();
      item->SetTitle(title);
      item->SetItemType(pitMusic);
      playlist->Add(item);
    }
    return playlist;
  };
  struct TCase {
    Qt::KeyboardModifiers Modifiers;
    TPlaylistItemType Type;  // of both items, when not wrapped
    bool Wrapped;
  };
  // A configured combination changes the type of both items. Shift alone wraps them in a
  // container; Shift with Alt has no entry and does nothing, so the wrapping depends on Shift
  // being the one modifier held.
  const TCase cases[] = {
      {Qt::NoModifier, pitMusic, false},
      {Qt::ControlModifier | Qt::ShiftModifier, pitJingle, false},
      {Qt::ControlModifier, pitMusic, false},        // nothing configured, not Shift alone
      {Qt::AltModifier, pitMusic, false},            // no type of that name
      {Qt::ShiftModifier, pitMusic, true},
      {Qt::ShiftModifier | Qt::AltModifier, pitMusic, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DropShiftStateKey(c.Modifiers));
    auto playlist = dropped();
    ApplyDropShiftState(*fInstance, playlist, c.Modifiers);
    if (c.Wrapped) {
      ASSERT_EQ(playlist->GetCount(), 1);
      auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(playlist->GetItem(0));
      // Asserted because the next lines use the pointer. The items inside keep their order, "a"
      // before "b".
      ASSERT_TRUE(container);
      EXPECT_EQ(container->GetTitle(), "Container");
      EXPECT_EQ(Titles(container->GetPlaylist()), (std::vector<std::string>{"a", "b"}));
    } else {
      ASSERT_EQ(playlist->GetCount(), 2);
      EXPECT_EQ(playlist->GetItem(0)->GetItemType(), c.Type);
      EXPECT_EQ(playlist->GetItem(1)->GetItemType(), c.Type);
    }
  }
  // The names come in the fixed order Ctrl, Alt, Shift however the modifiers are combined, so an
  // entry has to be written in that order to be found.
  EXPECT_EQ(DropShiftStateKey(Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier), "CtrlAltShift");
}

TEST_F(PlaylistDialogsTest, TheErrorCheckTellsHowManyErrorsItFound) {
  auto playlist = fInstance->GetFactory().CreatePlaylist();
  // An empty playlist is a valid input and still gets its message, with zero errors.
  ErrorCheckPlaylistWithMessage(playlist, nullptr);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Error check completed, no errors found");
  auto file = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
  // No file of this name is created, so the item is the one error that the second check finds.
  file->SetFilename((fRoot / "missing.wav").string());
  playlist->Add(file);
  ErrorCheckPlaylistWithMessage(playlist, nullptr);
  // The boxes add up over the test: the second check appends its own at index 1 instead of
  // replacing the first.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "Error check completed, 1 errors found");
}

}  // namespace
}  // namespace skarvel::test
