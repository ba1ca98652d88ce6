// The template windows on a library the test makes: an hour built in the
// hour template editor, previewed in its grid, stored by the manager,
// assigned, generated and then checked rule by rule by a checker of the
// test's own; the grid's rows; a template the database refuses to store; the
// assignment table with its week columns, files and seasons.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QTabWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/DBTools.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Item/PlaylistEditorForm.h"
#include "GUI/DB/DBTemplateItemConfigForm.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Templates/DBManageTemplatesForm.h"
#include "GUI/Templates/DBMusicTemplateEditForms.h"
#include "GUI/Templates/DBMusicTemplateItemForms.h"
#include "GUI/Templates/DBSchedulerAssignmentForm.h"
#include "GUI/Templates/DBSelectTemplatesForm.h"
#include "GUI/Templates/DBTemplateEditForms.h"
#include "GUI/Templates/DBTemplateItemKindForms.h"
#include "GUI/Templates/DBTemplateTreeView.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"

namespace skarvel {
namespace {

// One row of the test library as AddSong stores it and fSongs keeps it. CheckHour reads Tempo from
// here, so it judges a generated song by what the test put in and does not ask the database again.
struct TSong {
  std::string Title, Artist, Tempo;
};

// A drag of iData entering the view's viewport at iAt, moved there and
// dropped, as the window system delivers it; whether the drop was taken.
bool DragAndDrop(QAbstractItemView& ioView, const QMimeData& iData, QPoint iAt) {
  // An item view takes its drag events through the viewport widget, not through the view itself,
  // and iAt is in the viewport's coordinates, the same that visualRect returns.
  QWidget* viewport = ioView.viewport();
  QDragEnterEvent enter(iAt, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once and leaves the event with the caller, so the events can live on the
  // stack and their accepted flag can be read right after the call.
  QCoreApplication::sendEvent(viewport, &enter);
  // A refused enter ends the drag here, so a view that turns the data away sees neither a move nor
  // a drop. The later checks of unchanged items rely on this order.
  if (!enter.isAccepted()) return false;
  QDragMoveEvent move(iAt, Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &move);
  if (!move.isAccepted()) return false;
  QDropEvent drop(QPointF(iAt), Qt::CopyAction, &iData, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(viewport, &drop);
  return drop.isAccepted();
}

// A music template whose writing fails at block 9 once armed, as a broken
// block list would make it.
class TFailingMusicTemplate : public TDBMusicTemplate {
 public:
  using TDBMusicTemplate::TDBMusicTemplate;
  // Blocks other than 9 are served as usual even when armed. A writer that walks the blocks
  // upwards has therefore already changed the lower ones when the exception comes, which is what a
  // test of putting back needs.
  IDBMusicBlockConfigPtr GetBlockConfig(int iBlock) override {
    if (fArmed && iBlock == 9) throw std::runtime_error("block 9 could not be written");
    return TDBMusicTemplate::GetBlockConfig(iBlock);
  }
  // Off at first, so that an editor can be built on the template and load its blocks. A test arms
  // it just before OK and disarms it to let the same editor succeed.
  bool fArmed = false;
};

// Fixture with a small library: twenty songs in two tempos in one folder, three jingles in
// another, and every template class registered with the instance. Helpers build hours as objects
// or as JSON and make the answers that fill in modal dialogs.
class DBTemplateWindows : public test::TDBManagerFixture {
 protected:
  // The base SetUp has to come first: the registrations and inserts below use fInstance and
  // fConnection, which this class does not set up itself.
  void SetUp() override {
    TDBManagerFixture::SetUp();
    TModuleDescription classes;
    DescribeDBTemplateItemClasses(classes);
    // The advertising item is added by hand under the template item interface. The palette's
    // "Advertising" kind and the tests that create TAdvertisingDBTemplateItem depend on it.
    classes.ProvidesClass<TAdvertisingDBTemplateItem>(IDBTemplateItem::IID);
    DescribeDBTemplateForms(classes);
    // The description is only a list until this loop hands its classes to the factory, with their
    // GUID, a fresh adapter and their priority. Item kinds and dialogs are looked up there later.
    for (const auto& c : classes.Classes)
      fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // The folders come before the songs and jingles because AddItem writes the folder's ID into
    // the link row.
    fMusic = AddFolder("Music");
    fJingles = AddFolder("Jingles");
    // Ten songs of each tempo, each with a title and artist of its own: i = 3 gives "Fast 3" by
    // "Runner 3" and "Slow 3" by "Dreamer 3". An hour here asks for two of one tempo at most, so
    // no song has to be repeated.
    for (int i = 0; i < 10; ++i) {
      AddSong({"Fast " + std::to_string(i), "Runner " + std::to_string(i), "Fast"});
      AddSong({"Slow " + std::to_string(i), "Dreamer " + std::to_string(i), "Slow"});
    }
    // Jingles are known to CheckHour by ID alone, so an item added to this folder later by a test
    // is not in fJingleIDs.
    for (int i = 0; i < 3; ++i) fJingleIDs.insert(AddItem("Station ID " + std::to_string(i), "", "Jingle", 6, fJingles));
  }

  std::string AddFolder(const std::string& iName) {
    // The insert returns the new key of column idx. It is turned into text because folder IDs
    // travel as strings through the template items and the JSON bodies.
    auto insert = fConnection->PrepareInsertStatement("idx", "INSERT INTO folders (name) VALUES (:n)");
    insert->SetStringByName("n", iName);
    return std::to_string(insert->ExecuteInsert());
  }
  // Inserts an item and places it in one folder, returning its ID as text. The same duration goes
  // into duration and totalduration, both bound to :d.
  std::string AddItem(const std::string& iTitle, const std::string& iArtist, const std::string& iType,
                      double iDuration, const std::string& iFolder) {
    auto item = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, :ty, :d, :d, "
        "'Dummy')");
    item->SetStringByName("t", iTitle);
    item->SetStringByName("a", iArtist);
    item->SetStringByName("ty", iType);
    item->SetFloatByName("d", iDuration);
    const std::string id = std::to_string(item->ExecuteInsert());
    // The link row is what puts the item into the folder; the items row alone names none. Both
    // values are numbers from our own inserts, so they can be joined into the SQL text.
    Run("INSERT INTO item_folders (item, folder) VALUES (" + id + ", " + iFolder + ")");
    return id;
  }
  // Stores a 200-second song with its tempo as an attribute row, which is what the "Tempo" filters
  // of the slots match. The song is then remembered under its new ID.
  void AddSong(const TSong& iSong) {
    const std::string id = AddItem(iSong.Title, iSong.Artist, "Music", 200, fMusic);
    auto attribute = fConnection->PrepareStatement(
        "INSERT INTO item_attributes (item, name, value) VALUES (:i, 'Tempo', :v)");
    // The ID is text everywhere else in the fixture but is bound as a number here, hence the
    // conversion back.
    attribute->SetIntByName("i", std::stoi(id));
    attribute->SetStringByName("v", iSong.Tempo);
    attribute->ExecuteUpdatePrepared();
    fSongs[id] = iSong;
  }
  // Creates a template of the given kind for station 1 from raw JSON, as a client would, and
  // returns the ID found in the answer. An answer without an ID gives an empty string.
  std::string Post(const std::string& iKind, const std::string& iJSON) {
    return fAccess
        ->ProcessRequestForStation("POST", "/templates/" + iKind + "/items", "1", nullptr,
                                   JSONToPersistentStorage(iJSON))
        ->AsObject()
        ->FindString("ID", "");
  }
  // An hour without any items. Unlike a new template in the editor it has no start or end of the
  // hour, so row 0 of the grid is the first item a test adds.
  IDBTemplatePtr NewHour() {
    auto hour = CreateInstanceObject<TDBTemplate>(fInstance);
    hour->SetName("Test hour");
    return hour;
  }
  // The hour and the caller share the item, and the caller gets it back in its concrete type.
  // Settings made after adding therefore reach the hour, though a grid shows them only once its
  // model is rebuilt.
  template <class T>
  std::shared_ptr<T> AddTo(const IDBTemplatePtr& iHour) {
    auto item = CreateInstanceObject<T>(fInstance);
    iHour->Add(item);
    return item;
  }
  // Reads a column from the model, row by row, as text. Underrun rows are rows of the model too,
  // so an index in the result need not be the index of an item in the hour.
  std::vector<std::string> Column(TDBTemplateTreeView& iView, int iColumn) {
    std::vector<std::string> cells;
    for (int row = 0; row < iView.Model()->rowCount(); ++row) cells.push_back(iView.Model()->CellText(row, iColumn));
    return cells;
  }
  // An answer that fills an item's settings dialog: its duration, then the kind's own controls.
  TAnswer ItemAnswer(int iSeconds, std::function<void(TBaseDBTemplateItemConfigForm&)> iKind) {
    return [iSeconds, iKind](QDialog& ioDialog) {
      // The cast to a reference throws if a dialog of another kind comes up at this point, so
      // answers given in the wrong order do not go unnoticed.
      auto& form = dynamic_cast<TBaseDBTemplateItemConfigForm&>(ioDialog);
      // The duration is entered as a time counted from midnight: 200 seconds become 00:03:20, 90
      // become 00:01:30.
      form.DurationEdit()->setTime(QTime(0, 0).addSecs(iSeconds));
      // A kind with nothing more to fill in, such as the advertising break, passes nullptr.
      if (iKind) iKind(form);
      // OK goes through the dialog's own handler so that its settings are written to the item. The
      // result returned is the one the dialog set, which stays unaccepted if OK was refused.
      form.OkClicked();
      return form.result();
    };
  }
  // A song slot of the music folder with the tempo asked for.
  std::function<void(TBaseDBTemplateItemConfigForm&)> SongSlot(const std::string& iTempo) {
    // The function keeps a pointer to the fixture and reads fMusic only when the dialog opens, so
    // it must not outlive the test.
    return [this, iTempo](TBaseDBTemplateItemConfigForm& ioForm) {
      auto& random = dynamic_cast<TRandomDBTemplateItemConfigForm&>(ioForm);
      random.SetFolder(fMusic);
      // The box is set by the item type's own number, so its entries have to stand in the order of
      // the type enumeration. Other tests here set it the same way.
      random.TypeFilterBox()->setCurrentIndex(pitMusic);
      random.SetAttributeFilter("Tempo", iTempo);
    };
  }

  // An hour built as objects, stored as the manager stores it.
  std::string PostHour(const IDBTemplatePtr& iHour) {
    // Save produces the same kind of object the request takes as its body, so an hour made in code
    // goes through the normal storing path.
    IPersistentObjectPtr body = std::dynamic_pointer_cast<ISerializable>(iHour)->Save();
    // The object's own ID is taken out of the body. The ID that counts from here on is the one in
    // the answer.
    body->DeleteValue("ID");
    return fAccess->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr, body)
        ->AsObject()
        ->FindString("ID", "");
  }
  // A music block entry's dialog: the music folder with the tempo asked for.
  // A new entry is given the folder; a folder dropped in has its own.
  TAnswer BlockEntryAnswer(const std::string& iTempo, bool iPickFolder = true) {
    return [this, iTempo, iPickFolder](QDialog& ioDialog) {
      auto& form = dynamic_cast<TDBMusicBlockConfigItemConfigForm&>(ioDialog);
      // With iPickFolder false the dialog must already know the folder, and the label check that
      // follows proves that it came with the entry.
      if (iPickFolder) form.SetFolder(fMusic);
      EXPECT_EQ(form.FolderLabel()->text().toStdString(), "Music");
      EXPECT_TRUE(form.FolderRadio()->isChecked());
      form.TypeFilterBox()->setCurrentIndex(pitMusic);
      form.SetAttributeFilter("Tempo", iTempo);
      // The attribute filter is set through the dialog and reaches the entry with this OK, not
      // before.
      form.OkClicked();
      return form.result();
    };
  }
  // A transition rule's dialog: a jingle after a song of the tempo.
  TAnswer RuleAnswer(const std::string& iTempo) {
    return [this, iTempo](QDialog& ioDialog) {
      // Fills in the first song's condition and the jingle folder. The second song's attribute is
      // left as it is, so the rule asks nothing of the song after the jingle.
      auto& form = dynamic_cast<TDBTransitionRuleConfigForm&>(ioDialog);
      EXPECT_EQ(form.MusicItemCountBox()->value(), 1);  // a new rule's default
      form.AttributeBox(1)->setCurrentText("Tempo");
      // The attribute is chosen before the value, because the values offered belong to the
      // attribute.
      form.ValueBox(1)->setCurrentText(QString::fromStdString(iTempo));
      form.SetFolder(fJingles);
      form.OkClicked();
      return form.result();
    };
  }
  // What the hour editor hands an item's dialog: its grid's copies of the
  // folders and sub-playlists, as read now.
  TEditDBTemplateData EditorContext(int iColumn, std::vector<std::pair<std::string, std::string>> iNames = {}) {
    // The folders and sub-playlists are read at the time of the call. A test that adds
    // sub-playlists has to insert them first, as the container tests do. iColumn is the grid
    // column the dialog is opened from, which can decide its first page.
    return {fAccess, "1", iColumn, std::move(iNames), ReadDBFolders(*fAccess), fAccess->GetSubPlaylists()};
  }
  // The slot most generating tests use. A TDateTime counts days, so adding 1.0 / 24 moves it on by
  // an hour. The check is an EXPECT because a fatal assertion cannot be used in a function that
  // returns a value.
  TDateTime Monday7() {
    TDateTime slot = 0;
    EXPECT_TRUE(TryEncodeDateTime({2026, 3, 2, 7, 0, 0, 0}, slot));
    return slot;
  }

  // IDs of the two folders as text, set in SetUp and ready to be used in filters, JSON and SQL.
  std::string fMusic, fJingles;
  std::map<std::string, TSong> fSongs;  // by item ID
  // The jingles made in SetUp. CheckHour takes an item for a jingle exactly when its ID is in
  // here.
  std::set<std::string> fJingleIDs;
};

// ------------------------------------------------------------ the rule checker

// What the hour must hold, slot by slot, checked on the generated playlist
// with nothing of the generator: songs of the slot's tempo from the music
// folder, the advertising block in its place, and a jingle exactly between
// two songs in a row whose first one is fast.
struct THourRules {
  // One entry for each song in playing order, while spots that follow one another count as a
  // single "Ads". Jingles and markers do not appear.
  std::vector<std::string> Slots;  // "Fast", "Slow" or "Ads"
  // The number of spots in the whole hour, not of blocks: one block of two spots is 2.
  int AdCount = 0;
  std::string JingleAfter = "Fast";  // the tempo of the song a jingle follows
};

// Returns one line of text per broken rule, and an empty list for an hour that keeps them all. It
// first sorts the items into kinds, then checks the order of the slots, the spots and the jingles
// on that list.
std::vector<std::string> CheckHour(const IPlaylistPtr& iPlaylist, const THourRules& iRules,
                                   const std::map<std::string, TSong>& iSongs, const std::set<std::string>& iJingles) {
  std::vector<std::string> faults;
  struct TPlaced {
    char Kind;  // S song, J jingle, A ad, M marker
    std::string ID, Tempo;
  };
  std::vector<TPlaced> placed;
  // Grows while the playlist is walked, so that the second appearance of a song is the one
  // reported.
  std::set<std::string> songsSeen;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    const std::string id = item->GetDatabaseID();
    if (std::dynamic_pointer_cast<IErrorPlaylistItem>(item)) {
      // An error item is reported but not placed. If it stands where a song should be, the
      // comparison of the slots reports the missing song as well.
      faults.push_back("error item: " + item->GetTitle());
    } else if (auto song = iSongs.find(id); song != iSongs.end()) {
      // A song of the wrong type is still placed below, so this fault does not bring false ones
      // about order or jingles after it.
      if (item->GetItemType() != pitMusic) faults.push_back("song of another type: " + item->GetTitle());
      // insert says in its second value whether the ID was new. A repeated song is reported and
      // then placed as well, since it does fill a slot.
      if (!songsSeen.insert(id).second) faults.push_back("song twice: " + item->GetTitle());
      placed.push_back({'S', id, song->second.Tempo});
    } else if (iJingles.count(id)) {
      placed.push_back({'J', id, ""});
    } else if (item->GetTitle().rfind("Spot ", 0) == 0) {
      // Spots are known by their title, which the test's own ad block gives them. This branch
      // stands before the one for missing IDs, so that a spot without an ID is not taken for a
      // marker.
      placed.push_back({'A', id, ""});
    } else if (id.empty() || id == "0") {
      placed.push_back({'M', id, ""});  // the hour's markers
    } else {
      // What is neither a song, a jingle, a spot nor a marker has an ID the test does not expect
      // in this hour, for example an item picked from the wrong place.
      faults.push_back("item from nowhere: " + item->GetTitle());
    }
  }
  // The slots in order, jingles and markers aside.
  std::vector<std::string> order;
  // Example: Fast, jingle, Slow, spot, spot, Fast becomes Fast, Slow, Ads, Fast. The second spot
  // adds nothing because "Ads" is already the last entry.
  for (const TPlaced& p : placed) {
    if (p.Kind == 'S') order.push_back(p.Tempo);
    // The check for an empty order comes first because back() on an empty vector is undefined. An
    // hour may begin with its advertising.
    if (p.Kind == 'A' && (order.empty() || order.back() != "Ads")) order.push_back("Ads");
  }
  // The whole order is compared at once, so a missing, an extra and a swapped slot all show here,
  // and the message lists what was really found.
  if (order != iRules.Slots) {
    std::string shown;
    for (const auto& s : order) shown += s + " ";
    faults.push_back("slots in the wrong order: " + shown);
  }
  // Spots are counted apart from the order, because the order folds a run of them into one entry
  // and would not notice a block that is too short.
  const auto ads = std::count_if(placed.begin(), placed.end(), [](const TPlaced& p) { return p.Kind == 'A'; });
  if (ads != iRules.AdCount) faults.push_back("advertising block of " + std::to_string(ads) + " spots");
  // Transitions: between two songs with nothing but a jingle between them,
  // a jingle exactly when the first is fast; no jingle anywhere else.
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].Kind == 'J') {
      // Both neighbours have to exist and be songs. The bounds are tested first: i is unsigned, so
      // i - 1 at 0 would run far past the end.
      const bool between = i > 0 && i + 1 < placed.size() && placed[i - 1].Kind == 'S' && placed[i + 1].Kind == 'S';
      // When the jingle does not stand between two songs, the first half of the condition is true
      // and placed[i - 1] is not read at all.
      if (!between || placed[i - 1].Tempo != iRules.JingleAfter)
        faults.push_back("jingle out of rule at " + std::to_string(i));
    }
    // The opposite case: two songs in direct succession whose first has the ruled tempo. Anything
    // between them, be it spot, marker or jingle, lifts the demand, and so does the end of the
    // list.
    if (placed[i].Kind == 'S' && placed[i].Tempo == iRules.JingleAfter && i + 1 < placed.size() &&
        placed[i + 1].Kind == 'S')
      faults.push_back("no jingle after the " + iRules.JingleAfter + " song at " + std::to_string(i));
  }
  return faults;
}

// ------------------------------------------------------------ the hour, built to generated

TEST_F(DBTemplateWindows, AnHourBuiltInTheEditorIsStoredAssignedAndGeneratedByItsRules) {
  // The transition template is stored as JSON before the editor comes into play. Its one rule
  // looks at a single song, asks for Tempo = Fast and takes the jingle from the folder whose ID is
  // spliced in.
  const std::string transitions = Post(
      "transitions", R"({"Name":"Jingle after fast songs","Rules":{"Items":[{"MusicItemCount":1,)"
                     R"("Item1AttributeName":"Tempo","Item1AttributeValue":"Fast","Folder":")" +
                         fJingles + R"("}]}})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  // Filled inside the editor's answer and compared after NewTemplate has returned, when the dialog
  // is no longer there to be read.
  std::vector<std::string> preview, previewTypes, previewSources, previewFilters;

  // The answers stand in the order the dialogs open. The first is the editor's, and while it is
  // still running it opens the four item dialogs that the other answers fill in.
  Answer({
      [&](QDialog& ioDialog) {
        auto& editor = dynamic_cast<TDBAdminTemplateEditForm&>(ioDialog);
        EXPECT_EQ(editor.Tabs()->currentIndex(), 0);  // a new template opens on "General"
        TEditDBTemplateForm* page = editor.ItemPage();
        const IDBTemplatePtr hour = editor.Template();
        EXPECT_EQ(hour->GetCount(), 2);  // start and end of the hour
        // New items go in before the focused one. With the end of the hour focused, the slots line
        // up between start and end.
        page->TreeView()->FocusItem(hour->GetItem(1));
        // Two songs by "Add...", the advertising break from the palette, another song.
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        // The end of the hour has moved one place down with the item just added, so its index is
        // taken from the count again.
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        // A click in the palette inserts the item without asking for settings. The new item is
        // then the selected one, and configuring it opens the dialog that gets the 90 seconds.
        page->PaletteButtons().at(page->ClassIndex("Advertising"))->click();
        EXPECT_TRUE(page->ConfigureSelected());
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        // Brings the grid's rows and start times up to date with the items before the cells are
        // read.
        page->TreeView()->Model()->Rebuild();
        // Seven rows are expected: the start, four slots beginning at 0:00, 3:20, 6:40 and 8:10,
        // then an underrun at 11:30 for the rest, and the end at 1:00:00. The times follow from
        // 200 + 200 + 90 + 200 seconds.
        preview = Column(*page->TreeView(), DBTemplateColumn::colTime);
        previewTypes = Column(*page->TreeView(), DBTemplateColumn::colType);
        previewSources = Column(*page->TreeView(), DBTemplateColumn::colFolderCategory);
        previewFilters = Column(*page->TreeView(), DBTemplateColumn::colFilters);
        editor.NameEdit()->setText("Morning Drive");
        // OK both stores the template through the manager and closes the editor. The result tells
        // whether storing went through.
        editor.OkClicked();
        return editor.result();
      },
      ItemAnswer(200, SongSlot("Fast")),
      ItemAnswer(200, SongSlot("Slow")),
      ItemAnswer(90, nullptr),
      ItemAnswer(200, SongSlot("Fast")),
  });
  // Fatal on failure, since the checks below read captured columns by index and need a stored
  // template.
  ASSERT_TRUE(manager.NewTemplate());
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();

  // The preview: each slot starts where the one before it ends; the hour ends at the top of the next.
  EXPECT_EQ(preview, (std::vector<std::string>{"00:00:00", "00:00:00", "00:03:20", "00:06:40", "00:08:10",
                                               "00:11:30", "01:00:00"}));
  // Row 0 is the start of the hour, so the slots the test added are rows 1 to 4. The advertising
  // break is row 3.
  EXPECT_EQ(previewTypes.at(1), "Random item from folder") << previewTypes.at(1);
  EXPECT_EQ(previewSources.at(1), "Music");
  EXPECT_EQ(previewSources.at(3), "1: Block 1");  // the station names none of its blocks
  EXPECT_EQ(previewFilters.at(1), "Type=Music, Tempo=Fast");
  EXPECT_EQ(previewFilters.at(2), "Type=Music, Tempo=Slow");

  // Stored, listed, then assigned to Monday 7:00 and written by OK.
  const auto listed = manager.ListedTemplates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, "Morning Drive");
  const std::string hourID = listed[0].first;
  // The grid's columns follow the configured first day of the week, so the column of Monday is
  // asked for and not assumed. The row is the hour.
  manager.SelectCells(manager.ColumnOfWeekday(1), 7, manager.ColumnOfWeekday(1), 7);
  manager.AssignToSelection(hourID);
  EXPECT_EQ(manager.CellText(manager.ColumnOfWeekday(1), 7), "Morning Drive");
  EXPECT_TRUE(manager.AssignmentChanged(tkHour, 0));
  // Until this OK the assignment exists only in the manager, which is why it counts as changed one
  // line above.
  ASSERT_TRUE(manager.OkClicked());

  // The generator finds the hour by the stored assignment.
  TAssignmentArray stored;
  // The table is fetched with a request of its own, so what is checked is what the database
  // returns and not what the manager still holds.
  LoadDBTemplateAssignments(
      fAccess->ProcessRequestForStation("GET", "/templates/hour/assignment/0", "1")->AsArray(), stored);
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime({2026, 3, 2, 7, 0, 0, 0}, slot));  // a Monday
  // Left empty: no season takes part, and the default table alone decides.
  TDBSeasonConfigArray seasons;
  ASSERT_EQ(FindAssignedDBTemplate(stored, seasons, false, slot, DBWeekReference("")), hourID);

  TDBGeneratorOptions options;
  // A fixed seed keeps the random picks the same from run to run. The rules checked do not depend
  // on which songs it brings.
  options.Seed = 11;
  // Stands in for the station's advertising: two spots of 30 seconds for whichever block is asked
  // for. Their titles start with "Spot ", the mark CheckHour goes by, and their number is the
  // AdCount given to it.
  options.GetAdBlock = [this](int iBlock, TDateTime) {
    IPlaylistPtr block = fInstance.GetFactory().CreatePlaylist();
    for (int i = 1; i <= 2; ++i) {
      auto spot = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
      spot->SetTitle("Spot " + std::to_string(iBlock) + "." + std::to_string(i));
      spot->SetItemType(pitAdvertising);
      spot->SetDuration(30);
      block->Add(spot);
    }
    return block;
  };
  TDBPlaylistGenerator generator(fInstance, fAccess, "1", slot, "", options);
  // The three IDs are those of the hour, the music and the transition template. An empty one
  // stands for none, so the music rules are left out here. The last argument is the length in
  // seconds.
  IPlaylistPtr generated = generator.GenerateSinglePlaylist(hourID, "", transitions, slot, 3600);
  ASSERT_TRUE(generated);
  // One jingle is due, between the first Fast song and the Slow one. Slow is followed by spots,
  // and the last Fast has no song after it.
  const std::vector<std::string> faults =
      CheckHour(generated, {{"Fast", "Slow", "Ads", "Fast"}, 2}, fSongs, fJingleIDs);
  EXPECT_TRUE(faults.empty()) << faults.front();

  // The checker is no formality: the same hour without the transition rule lacks its jingle.
  IPlaylistPtr plain = generator.GenerateSinglePlaylist(hourID, "", "", slot + 1.0 / 24, 3600);
  // The second hour, an hour later and without transitions, should break exactly one rule. Only
  // the first Fast song is directly followed by another song, so one missing jingle is the whole
  // list.
  const std::vector<std::string> plainFaults =
      CheckHour(plain, {{"Fast", "Slow", "Ads", "Fast"}, 2}, fSongs, fJingleIDs);
  ASSERT_EQ(plainFaults.size(), 1u);
  // rfind with position 0 compares only the beginning of the text. The fault ends with the
  // position in the playlist, which is left open.
  EXPECT_EQ(plainFaults[0].rfind("no jingle after the Fast song", 0), 0u) << plainFaults[0];
}

// ------------------------------------------------------------ the grid

TEST_F(DBTemplateWindows, TheGridShowsUnderrunsAndRowsAsTallAsTheyPlay) {
  // An hour with a hole: 300 seconds of talk and 120 of jingle in front of news fixed at a quarter
  // past. The test reads times, heights and the inserted row, then closes and reopens the hole.
  IDBTemplatePtr hour = NewHour();
  auto talk = AddTo<TDummyDBTemplateItem>(hour);
  talk->SetItemTitle("Breakfast talk");
  talk->SetDuration(300);
  auto jingle = AddTo<TSpecificDBTemplateItem>(hour);
  jingle->SetDuration(120);
  auto news = AddTo<TDummyDBTemplateItem>(hour);
  news->SetItemTitle("News");
  news->SetTiming(timHard);
  // Fixed times are fractions of a day counted from the start of the hour. Fifteen minutes are 15
  // of the day's 1440.
  news->SetFixTime(15.0 / (24 * 60));
  news->SetDuration(180);

  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  view.SetTemplate(hour);
  // 5 + 2 minutes before the news at a quarter past: an 8-minute underrun row in front of it.
  EXPECT_EQ(Column(view, DBTemplateColumn::colType),
            (std::vector<std::string>{"Dummy", "Specific item", "Underrun", "Dummy"}));
  EXPECT_EQ(Column(view, DBTemplateColumn::colTime), (std::vector<std::string>{"00:00:00", "00:05:00", "00:07:00", "00:15:00"}));
  EXPECT_EQ(view.Model()->CellText(2, DBTemplateColumn::colDuration), "00:08:00");
  EXPECT_EQ(view.Model()->RowHeight(0), 30);  // a pixel per ten seconds
  // By the scale of a pixel per ten seconds, 120 seconds would be 12 pixels. The default height is
  // the least a row gets, so that its text stays readable.
  EXPECT_EQ(view.Model()->RowHeight(1), DBTemplateDefaultRowHeight);
  // The underrun row follows the same scale as an item: eight minutes are 480 seconds, hence 48
  // pixels.
  EXPECT_EQ(view.Model()->RowHeight(2), 48);
  EXPECT_EQ(Column(view, DBTemplateColumn::colFolderCategory)[0], "Breakfast talk");

  // Filling the gap removes its row; opening it again brings exactly one back.
  talk->SetDuration(780);
  // 780 + 120 seconds are exactly the 15 minutes before the news. A gap of zero has no row, so the
  // three items are left.
  view.Model()->Rebuild();
  EXPECT_EQ(view.Model()->rowCount(), 3);
  // 600 + 120 seconds leave a gap of three minutes, and 500 + 120 after it a wider one. The model
  // is rebuilt while a gap row is already there, which must replace that row and not add a second.
  talk->SetDuration(600);
  view.Model()->Rebuild();
  talk->SetDuration(500);
  view.Model()->Rebuild();
  EXPECT_EQ(Column(view, DBTemplateColumn::colType),
            (std::vector<std::string>{"Dummy", "Specific item", "Underrun", "Dummy"}));

  // A replacement title stands in the time column.
  jingle->SetReplaceTitle("Sponsor");
  view.Model()->Rebuild();
  EXPECT_EQ(view.Model()->CellText(1, DBTemplateColumn::colTime), "Sponsor");
}

// Column widths are compared with text widths the test measures itself. The filters are made
// longer step by step, first to see the column grow and then to see it stop.
TEST_F(DBTemplateWindows, TheKindAndFilterColumnsShowTheirCaptionsAndLongestTextsWhole) {
  IDBTemplatePtr hour = NewHour();
  auto random = AddTo<TRandomDBTemplateItem>(hour);
  random->SetItemType(pitMusic);
  // The list belongs to the item, so values added to it later in the test change the item's filter
  // text at the next rebuild.
  IStringsPtr attributes = random->GetAttributes();
  ASSERT_NE(attributes, nullptr);
  attributes->AddValue("Tempo", "Fast");
  AddTo<TIncludeDBTemplateItem>(hour);
  AddTo<TDummyDBTemplateItem>(hour);

  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  // The view gets a fixed width before it is given the template. How far a column may grow depends
  // on the room there is.
  view.resize(1000, 500);
  view.SetTemplate(hour);
  const QFontMetrics metrics = view.fontMetrics();
  // Measures the widest text of a column with the view's own font. It reads the cells anew at each
  // call, so it follows the filters as they are added.
  const auto widestText = [&](int iColumn) {
    int widest = 0;
    for (const std::string& text : Column(view, iColumn))
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
    return widest;
  };
  // Guards the checks below: with an empty filter text they would hold for a column of almost any
  // width.
  ASSERT_NE(Column(view, DBTemplateColumn::colFilters)[0], "");
  // The kind's text stands beside its colour strip.
  EXPECT_GT(view.columnWidth(DBTemplateColumn::colType), widestText(DBTemplateColumn::colType) + 16);
  EXPECT_GT(view.columnWidth(DBTemplateColumn::colFilters), widestText(DBTemplateColumn::colFilters));
  // The caption needs its room too, even where the cells' texts are shorter. sectionSizeHint is
  // what the header asks for to show it whole.
  for (int column : {DBTemplateColumn::colType, DBTemplateColumn::colFilters})
    EXPECT_GE(view.columnWidth(column), view.header()->sectionSizeHint(column)) << column;

  // A longer filter entered later widens its column too.
  const int before = view.columnWidth(DBTemplateColumn::colFilters);
  // The width was noted before this. The column has to grow on Rebuild alone, without the view
  // being resized or given its template again.
  attributes->AddValue("Mood", "Happy");
  view.Model()->Rebuild();
  EXPECT_GT(view.columnWidth(DBTemplateColumn::colFilters), before);
  EXPECT_GT(view.columnWidth(DBTemplateColumn::colFilters), widestText(DBTemplateColumn::colFilters));

  // An overlong one stops short of taking the folder's room; its tip holds it whole.
  attributes->AddValue("Era", "Eighties and nineties, the summer hits of every year");
  view.Model()->Rebuild();
  // The column is now narrower than its text on purpose. The folder column keeps more than a
  // quarter of the filter column's width.
  EXPECT_LT(view.columnWidth(DBTemplateColumn::colFilters), widestText(DBTemplateColumn::colFilters));
  EXPECT_GT(view.columnWidth(DBTemplateColumn::colFolderCategory), view.columnWidth(DBTemplateColumn::colFilters) / 4);
  // Where the cell cuts the text off, the tool tip is the place to read it, so it has to equal the
  // cell's full text.
  const QModelIndex cell = view.model()->index(0, DBTemplateColumn::colFilters);
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().toStdString(), Column(view, DBTemplateColumn::colFilters)[0]);
}

// Sets a reference that was left open against one that leads nowhere: the first shows an empty
// cell, the second a question mark. A maintainer must keep the two apart, as an empty cell would
// hide a lost template.
TEST_F(DBTemplateWindows, UnknownReferencesShowAQuestionMark) {
  const std::string kept = Post("hour", R"({"Name":"Top of the hour"})");
  IDBTemplatePtr hour = NewHour();
  // No template has been chosen here, so there is nothing to look up and the cell stays empty.
  auto none = AddTo<TIncludeDBTemplateItem>(hour);
  auto existing = AddTo<TIncludeDBTemplateItem>(hour);
  existing->SetTemplateID(kept);
  auto deleted = AddTo<TIncludeDBTemplateItem>(hour);
  // An ID that no stored template has, as after a deletion. Row 3 does the same with a
  // sub-playlist number the database does not list.
  deleted->SetTemplateID("999");
  auto sub = AddTo<TNextFromSubPlaylistDBTemplateItem>(hour);
  sub->SetSubPlaylist(5);
  auto folder = AddTo<TRandomDBTemplateItem>(hour);
  folder->SetFolder(fJingles);
  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  view.SetTemplate(hour);
  EXPECT_EQ(Column(view, DBTemplateColumn::colFolderCategory),
            (std::vector<std::string>{"", "Top of the hour", "?", "?", "Jingles"}));
  // Managers change the folder in place; included templates are not cells to edit.
  EXPECT_TRUE(view.Model()->CanEditCell(4, DBTemplateColumn::colFolderCategory));
  // The cell can be edited although its sub-playlist is unknown, which is how a user gets rid of
  // the question mark.
  EXPECT_TRUE(view.Model()->CanEditCell(3, DBTemplateColumn::colFolderCategory));
  EXPECT_FALSE(view.Model()->CanEditCell(1, DBTemplateColumn::colFolderCategory));
  EXPECT_FALSE(view.Model()->CanEditCell(4, DBTemplateColumn::colType));
}

// The text is the block's number followed by its configured name, or by "Block" and the number
// when there is none. The cases run from a named block to a configuration that cannot be read.
TEST_F(DBTemplateWindows, AdvertisingItemsShowTheirBlockByTheStationsName) {
  // Blocks are counted from 1, so the first entry is block 1. The second has an empty name and
  // gets the general one.
  const std::string named = R"({"Blocks":[{"Name":"Quarter past break"},{"Name":""}]})";
  struct TCase {
    std::string Config;  // the station's advertising configuration
    int Block;
    std::string Shown;
  };
  const TCase cases[] = {
      {named, 1, "1: Quarter past break"},
      {named, 2, "2: Block 2"},  // configured without a name
      {named, 3, "3: Block 3"},  // beyond the configured blocks
      {"", 1, "1: Block 1"},     // nothing configured
      {"{Blocks:", 2, "2: Block 2"},
  };
  for (const TCase& c : cases) {
    // The configuration is set before the view is made, and every case gets an hour and a view of
    // its own, so no names are left over from the case before.
    fAccess->SetStationConfigValue("1", "AdvertisingConfig", c.Config);
    IDBTemplatePtr hour = NewHour();
    AddTo<TAdvertisingDBTemplateItem>(hour)->SetBlock(c.Block);
    TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
    view.SetTemplate(hour);
    EXPECT_EQ(Column(view, DBTemplateColumn::colFolderCategory), std::vector<std::string>{c.Shown})
        << c.Config << " block " << c.Block;
  }
  // Another station's blocks are its own.
  fAccess->SetStationConfigValue("1", "AdvertisingConfig", named);
  IDBTemplatePtr hour = NewHour();
  AddTo<TAdvertisingDBTemplateItem>(hour)->SetBlock(1);
  // The same hour, seen by station 2, for which no configuration was set. The name "Quarter past
  // break" belongs to station 1 and must not show here.
  TDBTemplateTreeView other(nullptr, "2", fAccess, fInstance);
  other.SetTemplate(hour);
  EXPECT_EQ(other.Model()->CellText(0, DBTemplateColumn::colFolderCategory), "1: Block 1");
}

// Compares the icons in the time column picture by picture, and checks that the other columns have
// none. Three fixed times with gaps before them give three underrun rows among the four items.
TEST_F(DBTemplateWindows, TheTimeColumnShowsEachItemsTimingAndTheUnderrunsWarning) {
  IDBTemplatePtr hour = NewHour();
  auto talk = AddTo<TDummyDBTemplateItem>(hour);
  talk->SetDuration(120);
  auto soft = AddTo<TDummyDBTemplateItem>(hour);
  soft->SetTiming(timSoft);
  // Five minutes past the hour as a fraction of a day.
  soft->SetFixTime(5.0 / (24 * 60));
  soft->SetDuration(60);
  auto news = AddTo<TDummyDBTemplateItem>(hour);
  news->SetTiming(timHard);
  news->SetFixTime(15.0 / (24 * 60));
  news->SetDuration(180);
  auto sponsor = AddTo<TDummyDBTemplateItem>(hour);
  sponsor->SetTiming(timHard);
  sponsor->SetFixTime(20.0 / (24 * 60));
  // This item has a hard time as well, but its replacement title takes the cell, and the icon goes
  // with the time it replaces.
  sponsor->SetReplaceTitle("Sponsor");
  // The rows come out as talk 0:00 to 2:00, gap to 5:00, soft item to 6:00, gap to 15:00, news to
  // 18:00, gap to 20:00 and the sponsor. That makes seven rows, with gaps at 1, 3 and 5.
  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  view.SetTemplate(hour);
  // Draws the expected icon from the same cache and at the same 16 pixels, so that both pictures
  // can be compared pixel by pixel as images.
  auto icon = [](const std::string& iCategory, const std::string& iName) {
    return TSVGCache::Instance().GetSVG(iCategory, iName, false)->Pixmap(16).toImage();
  };
  // A cell without a decoration returns an invalid value, which converts to a null pixmap and then
  // to a null image. That is how the absence of an icon is told.
  auto image = [&](int iRow, int iColumn) {
    return view.Model()->data(view.Model()->index(iRow, iColumn), Qt::DecorationRole).value<QPixmap>().toImage();
  };
  struct TCase {
    int Row;
    std::string Type;
    QImage Icon;  // null: none
  };
  const TCase cases[] = {
      {0, "Dummy", icon("timing", "normal")},
      {1, "Underrun", icon("database", "underrun")},  // the soft time leaves three minutes open
      {2, "Dummy", icon("timing", "soft")},
      {3, "Underrun", icon("database", "underrun")},
      {4, "Dummy", icon("timing", "hard")},
      {5, "Underrun", icon("database", "underrun")},
      {6, "Dummy", QImage()},  // a replacement title stands in the time's place, without an icon
  };
  ASSERT_EQ(view.Model()->rowCount(), 7);
  for (const TCase& c : cases) {
    EXPECT_EQ(view.Model()->CellText(c.Row, DBTemplateColumn::colType), c.Type) << "row " << c.Row;
    const QImage shown = image(c.Row, DBTemplateColumn::colTime);
    // First whether there is an icon at all, then its content, so that a missing and a wrong icon
    // give different messages.
    EXPECT_EQ(shown.isNull(), c.Icon.isNull()) << "row " << c.Row;
    if (!c.Icon.isNull()) {
      EXPECT_TRUE(shown == c.Icon) << "row " << c.Row;
    }
    // The time column is the one left out of this list. An icon in any other column would be a
    // mistake in the model's decoration.
    for (int column : {DBTemplateColumn::colNumber, DBTemplateColumn::colDuration, DBTemplateColumn::colType,
                       DBTemplateColumn::colFolderCategory, DBTemplateColumn::colFilters})
      EXPECT_TRUE(image(c.Row, column).isNull()) << "row " << c.Row << " column " << column;
  }
  // The icon follows the item's timing.
  talk->SetTiming(timBacktimed);
  view.Model()->Rebuild();
  // The row is looked up by its item, because the underrun rows make row numbers differ from
  // positions in the hour.
  EXPECT_TRUE(image(view.Model()->RowOfItem(talk), DBTemplateColumn::colTime) == icon("timing", "backtimed"));
}

// A folder picked or a sub-playlist chosen in a cell of the grid, then OK
// at once: what the cell's editor holds is stored, not lost with it.
TEST_F(DBTemplateWindows, OkStoresWhatACellEditorStillHolds) {
  // The two new rows come on top of what the list already has, so at least three entries are
  // expected below, and the last one differs from entry 0.
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional'), (2, 'Weekend')");
  const auto subPlaylists = fAccess->GetSubPlaylists();
  ASSERT_GE(subPlaylists.size(), 3u);
  IDBTemplatePtr hour = NewHour();
  auto random = AddTo<TRandomDBTemplateItem>(hour);
  random->SetFolder(fMusic);
  auto sub = AddTo<TNextFromSubPlaylistDBTemplateItem>(hour);
  sub->SetSubPlaylist(0);
  // The position in the list is also the sub-playlist's number here: the case chooses this index
  // in the box and expects the item to hold the same value.
  const int lastSub = static_cast<int>(subPlaylists.size()) - 1;
  auto lost = AddTo<TNextFromSubPlaylistDBTemplateItem>(hour);
  // A number beyond the rows inserted above. It is the case in which the editor finds nothing to
  // select.
  lost->SetSubPlaylist(5);

  // Edit works on the widget open in the cell, and Stored looks at the item behind it. The loop
  // asks Stored before and after OK, so the moment of writing is tested and not just the outcome.
  struct TCase {
    std::string Name;
    IDBTemplateItemPtr Item;
    std::function<void(QWidget&)> Edit;
    std::function<bool()> Stored;
  };
  const TCase cases[] = {
      {"folder", random,
       [&](QWidget& ioEditor) {
         // The answer is queued just before the button is clicked, so it is there when the folder
         // dialog opens inside click().
         Answer({[](QDialog& d) {
           auto& picker = dynamic_cast<TDBSelectFolderForm&>(d);
           const auto found = picker.Tree()->findItems("Jingles", Qt::MatchExactly | Qt::MatchRecursive);
           EXPECT_EQ(found.size(), 1);
           // Ends the dialog by cancelling instead of calling front() on an empty list. The check
           // above has already recorded the failure.
           if (found.size() != 1) return static_cast<int>(QDialog::Rejected);
           picker.Tree()->setCurrentItem(found.front());
           picker.OkButton()->click();
           return picker.result();
         }});
         auto* button = ioEditor.findChild<QToolButton*>();
         ASSERT_TRUE(button);
         EXPECT_EQ(button->text().toStdString(), "...");
         auto* label = ioEditor.findChild<QLabel*>();
         ASSERT_TRUE(label);
         EXPECT_EQ(label->text().toStdString(), "Music");
         // click() returns once the folder dialog is closed. The label must then show the new
         // folder, while the item still has the old one.
         button->click();
         EXPECT_EQ(fAnswered, 1u);
         EXPECT_EQ(label->text().toStdString(), "Jingles");
       },
       [&] { return random->GetFolder() == fJingles; }},
      {"sub-playlist", sub,
       [&](QWidget& ioEditor) {
         // For sub-playlists the combo box itself is the cell's editor. For folders the editor is
         // a widget that contains a label and a button.
         auto* combo = qobject_cast<QComboBox*>(&ioEditor);
         ASSERT_TRUE(combo);
         EXPECT_EQ(combo->count(), static_cast<int>(subPlaylists.size()));
         EXPECT_EQ(combo->currentIndex(), 0);
         combo->setCurrentIndex(lastSub);
       },
       [&] { return sub->GetSubPlaylist() == lastSub; }},
      // A sub-playlist the database no longer has: none is chosen, and none is stored.
      {"unknown sub-playlist", lost,
       [&](QWidget& ioEditor) {
         auto* combo = qobject_cast<QComboBox*>(&ioEditor);
         ASSERT_TRUE(combo);
         // The stored number 5 matches no entry, so the box has no selection. On OK that becomes
         // -1 in the item, and the cell goes on showing a question mark.
         EXPECT_EQ(combo->currentIndex(), -1);
       },
       [&] { return lost->GetSubPlaylist() == -1; }},
  };
  for (const TCase& c : cases) {
    // Each case opens a new editor on the same hour, so the values stored by the earlier cases are
    // still in it.
    TDBAdminTemplateEditForm editor(nullptr, false, hour, "1", fAccess, fInstance);
    editor.show();
    TDBTemplateTreeView* tree = editor.ItemPage()->TreeView();
    const QModelIndex cell = tree->Model()->index(tree->Model()->RowOfItem(c.Item), DBTemplateColumn::colFolderCategory);
    // The focus on the cell opens its editor without a second click.
    tree->setCurrentIndex(cell);
    // The editor may open only once events are processed, so the test waits for the widget instead
    // of looking for it at once. The wait is fatal because the next line dereferences the widget.
    ASSERT_TRUE(test::WaitForGUI([&] { return tree->indexWidget(cell) != nullptr; })) << c.Name;
    c.Edit(*tree->indexWidget(cell));
    // The wrong value must still be in the item at this point. Were it stored already, the check
    // after OK would prove nothing about OK.
    EXPECT_FALSE(c.Stored()) << c.Name << ": the editor holds it until the edit ends";
    editor.OkClicked();
    EXPECT_EQ(editor.result(), QDialog::Accepted) << c.Name;
    EXPECT_TRUE(c.Stored()) << c.Name;
    // OK has also closed the cell's editor, so the value was taken over by ending the edit in the
    // regular way.
    EXPECT_EQ(tree->indexWidget(cell), nullptr) << c.Name;
    if (c.Item == lost) {
      EXPECT_EQ(tree->Model()->CellText(cell.row(), cell.column()), "?");
    }
    editor.hide();
  }
  EXPECT_TRUE(fUnexpected.empty());
}

// A cell's pick is not lost either when the item page changes the rows while
// the editor is still open.
TEST_F(DBTemplateWindows, APaletteInsertWhileACellIsEditedKeepsThePick) {
  IDBTemplatePtr hour = NewHour();
  auto random = AddTo<TRandomDBTemplateItem>(hour);
  // The item starts in Music, so Jingles in the end can only come from the pick.
  random->SetFolder(fMusic);
  TEditDBTemplateForm page(nullptr, "1", fAccess, fInstance);
  page.SetList(hour);
  page.show();
  TDBTemplateTreeView* tree = page.TreeView();
  const QModelIndex cell = tree->Model()->index(0, DBTemplateColumn::colFolderCategory);
  tree->setCurrentIndex(cell);
  // The editor is expected to open because the current cell has changed, without a click, and may
  // need the event loop to do so.
  ASSERT_TRUE(test::WaitForGUI([&] { return tree->indexWidget(cell) != nullptr; }));
  Answer({[](QDialog& d) {
    auto& picker = dynamic_cast<TDBSelectFolderForm&>(d);
    const auto found = picker.Tree()->findItems("Jingles", Qt::MatchExactly | Qt::MatchRecursive);
    if (found.size() != 1) return static_cast<int>(QDialog::Rejected);
    picker.Tree()->setCurrentItem(found.front());
    picker.OkButton()->click();
    return picker.result();
  }});
  auto* button = tree->indexWidget(cell)->findChild<QToolButton*>();
  ASSERT_TRUE(button);
  // From here on the cell's editor holds Jingles and the item still Music, with the editor left
  // open on purpose.
  button->click();
  // The new item goes in at position 0 and pushes the edited one from row 0 to row 1. The pick has
  // to be written before the rows change, or it would be lost or land on the wrong row.
  ASSERT_TRUE(page.InsertOfClass(page.ClassIndex("Dummy"), 0));
  EXPECT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(random->GetFolder(), fJingles);
  // Lets the view finish what the changed rows have put off, so that the cell is read in its final
  // state.
  QCoreApplication::processEvents();
  // The edited item is no longer in row 0, so its row is asked for again. The index taken before
  // the insert must not be used here.
  EXPECT_EQ(tree->Model()->CellText(tree->Model()->RowOfItem(random), DBTemplateColumn::colFolderCategory), "Jingles");
}

// Drops are sent as real drag events to the viewport, at places taken from the rows' rectangles.
// Compared are the positions of the items by identity, since two dummies could look alike.
TEST_F(DBTemplateWindows, PaletteKindsDraggedOntoTheGridLandWhereTheyAreDropped) {
  IDBTemplatePtr hour = NewHour();
  auto first = AddTo<TDummyDBTemplateItem>(hour);
  first->SetItemTitle("First");
  auto second = AddTo<TDummyDBTemplateItem>(hour);
  second->SetItemTitle("Second");
  TEditDBTemplateForm page(nullptr, "1", fAccess, fInstance);
  page.SetList(hour);
  // The page is given a size and shown, so that the rows have real rectangles and there is empty
  // space below the last one.
  page.resize(900, 600);
  page.show();
  QCoreApplication::processEvents();
  TDBTemplateTreeView* tree = page.TreeView();
  const int dummy = page.ClassIndex("Dummy");
  // A negative index would mean that the palette does not know the kind, and the drag would then
  // test something else.
  ASSERT_GE(dummy, 0);
  // PaletteMimeData hands over a new object. In a drag run by Qt the drag would own it, but here
  // the test has to delete it.
  const std::unique_ptr<QMimeData> palette(TDBTemplateTreeView::PaletteMimeData(dummy));

  // Dropped on a row: the new item goes in before that row's item and takes the focus.
  const QRect secondRow = tree->visualRect(tree->Model()->index(1, DBTemplateColumn::colFolderCategory));
  ASSERT_TRUE(secondRow.isValid());
  ASSERT_TRUE(DragAndDrop(*tree, *palette, secondRow.center()));
  QCoreApplication::processEvents();
  ASSERT_EQ(hour->GetCount(), 3);
  // Checked by pointer: First stays in front, the new item takes place 1, and Second is moved to 2
  // without being replaced.
  EXPECT_EQ(hour->GetItem(0), first);
  const IDBTemplateItemPtr dropped = hour->GetItem(1);
  EXPECT_NE(dropped, second);
  EXPECT_TRUE(std::dynamic_pointer_cast<TDummyDBTemplateItem>(dropped));
  EXPECT_EQ(hour->GetItem(2), second);
  // The focus is compared by way of the model's row for the item, as the grid may hold rows that
  // are no items.
  EXPECT_EQ(tree->currentIndex().row(), tree->Model()->RowOfItem(dropped));

  // Dropped below the last row: appended.
  const QRect lastRow =
      tree->visualRect(tree->Model()->index(tree->Model()->rowCount() - 1, DBTemplateColumn::colFolderCategory));
  // Thirty pixels under the last row, where no index lies. The next check makes sure the point is
  // still inside the viewport, for otherwise the drop would miss the view.
  const QPoint below(lastRow.center().x(), lastRow.bottom() + 30);
  ASSERT_LT(below.y(), tree->viewport()->height());
  ASSERT_TRUE(DragAndDrop(*tree, *palette, below));
  QCoreApplication::processEvents();
  ASSERT_EQ(hour->GetCount(), 4);
  EXPECT_EQ(hour->GetItem(2), second);
  EXPECT_NE(hour->GetItem(3), second);
  EXPECT_EQ(tree->currentIndex().row(), tree->Model()->RowOfItem(hour->GetItem(3)));

  // Anything but a palette kind is refused as it enters.
  QMimeData text;
  text.setText("Dummy");
  // The text names a palette kind, but plain text is not the palette's own format. The view has to
  // go by the format of the data and not by its content.
  EXPECT_FALSE(DragAndDrop(*tree, text, secondRow.center()));
  EXPECT_EQ(hour->GetCount(), 4);
  EXPECT_TRUE(fDialogs->MessageTexts().empty());
}

// The same kind of drop as in the test above, but on an access logged in as a DJ. The hour holds a
// row to drop on, so the position is no reason for the refusal.
TEST_F(DBTemplateWindows, BelowManagerPaletteDropsAreRefused) {
  // The user is added through the manager's connection, while the form gets a second access to the
  // same database, opened with that user's name.
  AddDBTestUser(fInstance, fConnection, "dj", "pw", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto dj = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                     TDBAuthData::NewCredentials("dj", "pw"), true);
  IDBTemplatePtr hour = NewHour();
  AddTo<TDummyDBTemplateItem>(hour)->SetItemTitle("News");
  TEditDBTemplateForm page(nullptr, "1", dj, fInstance);
  page.SetList(hour);
  page.resize(900, 600);
  page.show();
  QCoreApplication::processEvents();
  TDBTemplateTreeView* tree = page.TreeView();
  const std::unique_ptr<QMimeData> palette(TDBTemplateTreeView::PaletteMimeData(page.ClassIndex("Dummy")));
  const QRect row = tree->visualRect(tree->Model()->index(0, DBTemplateColumn::colFolderCategory));
  // A refusal at the enter, the move or the drop all give false here. The count that follows shows
  // that nothing was inserted along the way.
  EXPECT_FALSE(DragAndDrop(*tree, *palette, row.center()));
  EXPECT_EQ(hour->GetCount(), 1);
}

// Replaces the file dialogs by a runner that notes what it was asked and returns a chosen file. An
// hour is exported, read into another hour, then the import is cancelled and at last sent to a
// missing file.
TEST_F(DBTemplateWindows, ImportAndExportStartInTheConfiguredFoldersAndSayWhyTheyFail) {
  namespace fs = std::filesystem;
  const fs::path root = fInstance.GetRootFolder();
  const fs::path loads = root / "load-templates", saves = root / "save-templates";
  // The folders have to exist: the export writes into one of them, and both are given to the
  // dialogs as the place to start.
  fs::create_directories(loads);
  fs::create_directories(saves);
  IConfigurationPtr config = fInstance.GetConfig();
  // Loading and saving have a key each, so the two requests can be told apart by their folder.
  config->WriteString("defaultdirectories", "DefaultDirectories", "LoadHourTemplate", loads.string());
  config->WriteString("defaultdirectories", "DefaultDirectories", "SaveHourTemplate", saves.string());
  std::vector<TFileDialogRequest> requests;
  std::string answerFile;  // empty: cancelled
  // The runner refers to requests and answerFile on the stack. Setting answerFile before each
  // command decides the answer, and an empty name means that the user cancelled.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    requests.push_back(iRequest);
    TFileDialogAnswer answer;
    answer.Accepted = !answerFile.empty();
    if (answer.Accepted) answer.Files = {answerFile};
    return answer;
  });
  // Takes the runner out again when the test ends, also when a fatal check leaves it early.
  // Without this a later file dialog would call into variables that are gone.
  struct TRunnerReset {
    ~TRunnerReset() { SetFileDialogRunner(nullptr); }
  } reset;

  IDBTemplatePtr hour = NewHour();
  AddTo<TDummyDBTemplateItem>(hour)->SetItemTitle("Breakfast talk");
  TEditDBTemplateForm page(nullptr, "1", fAccess, fInstance);
  page.SetList(hour);
  answerFile = (saves / "morning.xml").string();
  page.ExportAction()->trigger();
  // Fatal, because the lines below read the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].Save);
  EXPECT_EQ(requests[0].Title, "Save Hour Template");
  EXPECT_EQ(requests[0].Folder, saves.string());
  EXPECT_EQ(requests[0].Filter, "XML file (*.xml)|*.xml|All files|*.*");
  EXPECT_EQ(requests[0].DefaultExtension, "ske");
  ASSERT_TRUE(fs::exists(saves / "morning.xml"));

  // Loaded into another template: its items are replaced by the file's.
  IDBTemplatePtr other = NewHour();
  AddTo<TDummyDBTemplateItem>(other)->SetItemTitle("Something else");
  // The page now works on another hour with an item of its own. After the import that item has to
  // be gone, which shows that loading replaces and does not append.
  page.SetList(other);
  answerFile = (saves / "morning.xml").string();
  page.ImportAction()->trigger();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].Save);
  EXPECT_EQ(requests[1].Title, "Load Hour Template");
  EXPECT_EQ(requests[1].Folder, loads.string());
  EXPECT_EQ(requests[1].Filter, "XML file (*.xml)|*.xml|All files|*.*");
  EXPECT_EQ(Column(*page.TreeView(), DBTemplateColumn::colFolderCategory), std::vector<std::string>{"Breakfast talk"});

  // Cancelled: nothing happens; a file that cannot be read says so.
  answerFile.clear();
  // False and no message: cancelling is not an error. The next call returns false as well but has
  // to explain itself.
  EXPECT_FALSE(page.ImportClicked());
  EXPECT_TRUE(fDialogs->MessageTexts().empty());
  answerFile = (loads / "missing.xml").string();
  EXPECT_FALSE(page.ImportClicked());
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  // Only the beginning with the file's name is fixed. The reason after it comes from the failed
  // reading and may differ.
  EXPECT_EQ(texts[0].rfind("Error loading " + answerFile + ": ", 0), 0u) << texts[0];
  // The failed import has left the hour as it was, with the item of the earlier successful one.
  EXPECT_EQ(Column(*page.TreeView(), DBTemplateColumn::colFolderCategory), std::vector<std::string>{"Breakfast talk"});
}

// Everything is tried twice for a DJ: first that the controls are disabled, then that the commands
// behind them refuse when called directly. Reading and exporting have to work all the same.
TEST_F(DBTemplateWindows, BelowManagerAnHourIsBrowsedAndExportedButNeverChanged) {
  AddDBTestUser(fInstance, fConnection, "dj", "pw", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto dj = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                     TDBAuthData::NewCredentials("dj", "pw"), true);
  IDBTemplatePtr hour = NewHour();
  auto random = AddTo<TRandomDBTemplateItem>(hour);
  random->SetFolder(fMusic);
  AddTo<TDummyDBTemplateItem>(hour)->SetItemTitle("News");
  TDBAdminTemplateEditForm editor(nullptr, false, hour, "1", dj, fInstance);
  editor.show();
  TEditDBTemplateForm* page = editor.ItemPage();
  TDBTemplateTreeView* tree = page->TreeView();
  // The cells resolve the folder's name, so the restricted access can still read what the grid
  // needs.
  EXPECT_EQ(Column(*tree, DBTemplateColumn::colFolderCategory), (std::vector<std::string>{"Music", "News"}));
  EXPECT_FALSE(editor.OkButton()->isEnabled());
  EXPECT_FALSE(editor.NameEdit()->isEnabled());
  EXPECT_FALSE(page->AddButton()->isEnabled());
  EXPECT_FALSE(page->ImportAction()->isEnabled());
  EXPECT_TRUE(page->ExportAction()->isEnabled());
  for (QPushButton* button : page->PaletteButtons()) EXPECT_FALSE(button->isEnabled());

  // The folder's cell opens no editor, by focus or otherwise.
  const QModelIndex cell = tree->Model()->index(0, DBTemplateColumn::colFolderCategory);
  // For a manager the focus alone opens the cell's editor. The events are then processed to give
  // it the chance to appear here too, so that its absence means something.
  tree->setCurrentIndex(cell);
  QCoreApplication::processEvents();
  EXPECT_EQ(tree->indexWidget(cell), nullptr);
  EXPECT_FALSE(tree->Model()->CanEditCell(0, DBTemplateColumn::colFolderCategory));
  // Called all the same, the commands change nothing.
  tree->FocusItem(random);
  EXPECT_FALSE(page->ConfigureSelected());
  EXPECT_FALSE(page->AddOfClass(page->ClassIndex("Dummy")));
  // No item comes back, in place of one that was not added.
  EXPECT_EQ(page->InsertOfClass(page->ClassIndex("Dummy"), 0), nullptr);
  const std::string file = fInstance.GetRootFolder() + "browsed.xml";
  EXPECT_TRUE(page->ExportTo(file));
  EXPECT_TRUE(std::filesystem::exists(file));
  // The file was written by the export just above, so it can be read. The refusal is therefore due
  // to the user's rights and not to the file.
  EXPECT_FALSE(page->ImportFrom(file));
  editor.OkClicked();
  // OK does not close the dialog as accepted even when its handler is called past the disabled
  // button.
  EXPECT_NE(editor.result(), QDialog::Accepted);
  EXPECT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(random->GetFolder(), fMusic);
  EXPECT_TRUE(fUnexpected.empty());
}

// ------------------------------------------------------------ storing

TEST_F(DBTemplateWindows, ATemplateTheDatabaseRefusesSaysWhyAndKeepsTheEditorsContent) {
  // Stored with its start and end, so the editor opens on two items and the insert at position 1
  // goes between them.
  const std::string id = Post("hour", R"({"Name":"Evening","Items":[{"Class":"StartOfHour"},{"Class":"EndOfHour"}]})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  ASSERT_TRUE(manager.FocusTemplate(id));
  // The editor exists only during EditTemplate, so what it shows after the refusal is copied out
  // and compared later.
  bool stillOpen = false;
  std::string nameAfterRefusal;
  int itemsAfterRefusal = 0;
  Answer({[&](QDialog& ioDialog) {
    auto& editor = dynamic_cast<TDBAdminTemplateEditForm&>(ioDialog);
    EXPECT_EQ(editor.Tabs()->currentIndex(), 1);  // an existing template opens on its items
    EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Hour Template - Evening");
    editor.ItemPage()->InsertOfClass(editor.ItemPage()->ClassIndex("Dummy"), 1);
    editor.NameEdit()->setText("Late Evening");
    Run("DELETE FROM templates");  // someone else deleted it meanwhile
    // Storing answers with an error because the row is gone. The dialog must stay open then, with
    // the new name and the three items still in it.
    editor.OkClicked();
    stillOpen = editor.result() != QDialog::Accepted;
    nameAfterRefusal = editor.NameEdit()->text().toStdString();
    itemsAfterRefusal = editor.Template()->GetCount();
    // Closes the editor by cancelling, as it would otherwise wait for a result that a refused OK
    // does not give.
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(manager.EditTemplate());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(nameAfterRefusal, "Late Evening");
  EXPECT_EQ(itemsAfterRefusal, 3);
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "The template could not be saved: Not found");
}

// The name consists of blanks, not of nothing, so it has to be trimmed before it is tested. That
// the list stays empty shows the check came before the request.
TEST_F(DBTemplateWindows, AnEmptyNameIsRefusedBeforeAnythingIsStored) {
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  bool stillOpen = false;
  Answer({[&](QDialog& ioDialog) {
    auto& editor = dynamic_cast<TDBAdminTemplateEditForm&>(ioDialog);
    editor.NameEdit()->setText("  ");
    editor.OkClicked();
    // Anything but Accepted means that the user can still correct the name.
    stillOpen = editor.result() != QDialog::Accepted;
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(manager.NewTemplate());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(fDialogs->MessageTexts(), std::vector<std::string>{"You must enter a name."});
  EXPECT_TRUE(manager.ListedTemplates().empty());
}

// ------------------------------------------------------------ assignment

TEST_F(DBTemplateWindows, TheWeekBeginsOnTheDatabasesFirstDayAndFilesKeepTheCondition) {
  Run("INSERT INTO config (name, value) VALUES ('FirstDayOfWeek', '7')");
  // The access read its configuration before the row was inserted. Without the reload the week
  // would still begin on the day known then.
  fAccess->ReloadConfig();
  const std::string a = Post("hour", R"({"Name":"A"})"), b = Post("hour", R"({"Name":"B"})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  EXPECT_EQ(manager.Grid()->horizontalHeaderItem(0)->text().toStdString(), "Sunday");
  // The arguments are the first column and hour, then the last column and hour. Column 0 is Sunday
  // here, so the cell belongs to weekday 7 and is stored at index 6.
  manager.SelectCells(0, 6, 0, 6);
  manager.AssignToSelection(a);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacDefault][6][6], a);  // column 1 is weekday 7

  // The preselection: one template through each column, else none.
  manager.SelectCells(1, 0, 1, 1);
  // Column 1 now has B at hours 0 and 1, and gets A at hour 2 with the next selection. The three
  // cases below are cut from these cells.
  manager.AssignToSelection(b);
  manager.SelectCells(1, 2, 1, 2);
  manager.AssignToSelection(a);
  manager.SelectCells(1, 0, 1, 2);  // B above A in one column
  EXPECT_EQ(manager.PreselectionCandidate(), "");
  manager.SelectCells(0, 0, 1, 6);  // A, then B in the next column
  EXPECT_EQ(manager.PreselectionCandidate(), "");
  manager.SelectCells(0, 0, 1, 1);  // nothing, then B
  // Empty cells do not stand against a candidate: column 0 is empty in this range, and column 1
  // holds nothing but B.
  EXPECT_EQ(manager.PreselectionCandidate(), b);

  const std::string file = (std::filesystem::path(fInstance.GetRootFolder()) / "week.xml").string();
  // Exports the default table, the one filled so far. The check below looks for the weekday in the
  // file and not for the grid's column, so that a week starting on another day reads it alike.
  ASSERT_TRUE(manager.ExportAssignments(file));
  std::ifstream in(file);
  const std::string xml((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(xml.find(R"(<TemplateAssignment Day="7" Hour="6" Template=")" + a + "\"/>"), std::string::npos) << xml;

  // Imported into "Special": "Default" keeps its cells; bad rows are left out.
  std::ofstream(file) << R"(<TemplateAssignments><TemplateAssignment Day="1" Hour="9" Template=")" << b
                      << R"("/><TemplateAssignment Day="8" Hour="1" Template="x"/>)"
                      << R"(<TemplateAssignment Day="2" Hour="24" Template="x"/></TemplateAssignments>)";
  // The import goes to the condition selected at the time, so this must stand before it.
  manager.SetCondition(tacSpecial);
  // True although two of the three rows are left out: weekdays end at 7 and hours at 23. Day 1
  // becomes index 0 of the table.
  ASSERT_TRUE(manager.ImportAssignments(file));
  int special = 0;
  // An empty cell adds 0 and a filled one 1. Counting the whole table shows that the bad rows have
  // not landed in some other cell.
  for (const auto& day : manager.Assignment(tkHour, 0)[tacSpecial])
    for (const auto& cell : day) special += !cell.empty();
  EXPECT_EQ(special, 1);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacSpecial][0][9], b);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacDefault][6][6], a);

  std::ofstream(file) << "<Other/>";
  // The file can be read, so the call is not a failure, but its root is not the expected one. The
  // user is told, and the cells stay as they were.
  EXPECT_TRUE(manager.ImportAssignments(file));
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Invalid input file.");
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacSpecial][0][9], b);
}

// Fills four cells with one template and one cell with another, deletes the first and names a
// season. What OK stored is then read back with requests of the test's own.
TEST_F(DBTemplateWindows, DeletingATemplateClearsItsCellsAndOkWritesTablesAndSeasons) {
  const std::string a = Post("hour", R"({"Name":"A"})"), b = Post("hour", R"({"Name":"B"})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  manager.SelectCells(0, 0, 1, 1);
  manager.AssignToSelection(a);
  manager.SelectCells(2, 0, 2, 0);
  manager.AssignToSelection(b);
  ASSERT_TRUE(manager.FocusTemplate(a));
  // Deleting asks first, and this is the answer the question will get.
  fDialogs->MessageBoxAnswer = mrYes;
  ASSERT_TRUE(manager.DeleteTemplate());
  // The cells are emptied at once in the grid, before OK, while those of the other template stay.
  EXPECT_EQ(manager.CellText(0, 0), "");
  EXPECT_EQ(manager.CellText(2, 0), "B");

  // A season named in its dialog names its condition.
  manager.SetConditionsVisible(true);
  // Seasons are edited for the condition selected, so the second one is chosen before its button
  // is looked at.
  manager.SetCondition(tacSeason2);
  EXPECT_TRUE(manager.EditSeasonButton()->isEnabled());
  // AddPeriod in the first answer opens the period dialog, which takes the second answer while the
  // season dialog is still open.
  Answer({[](QDialog& ioDialog) {
            auto& season = dynamic_cast<TEditDBSeasonConfigForm&>(ioDialog);
            season.NameEdit()->setText("Summer");
            season.AddPeriod();
            return static_cast<int>(QDialog::Accepted);
          },
          [](QDialog& ioDialog) {
            auto& period = dynamic_cast<TEditDBSeasonPeriodForm&>(ioDialog);
            period.FirstDayEdit()->setDate(QDate(2026, 6, 21));
            period.LastDayEdit()->setDate(QDate(2026, 9, 22));
            period.YearlyBox()->setChecked(true);
            return static_cast<int>(QDialog::Accepted);
          }});
  ASSERT_TRUE(manager.EditSeason());
  // The list of conditions shows the name at once, before anything has been stored.
  EXPECT_EQ(manager.ConditionList()->currentItem()->text(0).toStdString(), "Summer");

  ASSERT_TRUE(manager.OkClicked());
  TAssignmentArray stored;
  LoadDBTemplateAssignments(
      fAccess->ProcessRequestForStation("GET", "/templates/hour/assignment/0", "1")->AsArray(), stored);
  // Of the five cells assigned, one is left: the four of the deleted template must not come back
  // from the database.
  int cells = 0;
  for (const auto& day : stored[tacDefault])
    for (const auto& cell : day) cells += !cell.empty();
  EXPECT_EQ(cells, 1);
  // The table is indexed by weekday minus one, whereas the test selected by column.
  // WeekdayOfColumn turns one into the other.
  EXPECT_EQ(stored[tacDefault][manager.WeekdayOfColumn(2) - 1][0], b);
  TDBSeasonConfigArray seasons;
  LoadDBSeasonConfigs(fAccess->GetAllStationConfigValues("1"), seasons);
  // The seasons are counted from 0, so the second season is at index 1.
  EXPECT_EQ(seasons[1].Name, "Summer");
  ASSERT_EQ(seasons[1].Periods.size(), 1u);
  EXPECT_TRUE(seasons[1].Periods[0].Yearly);
  EXPECT_EQ(DBDateToQDate(seasons[1].Periods[0].FirstDay), QDate(2026, 6, 21));
}

// Opens the manager three times on one configuration: changed and cancelled, opened again, and
// opened on a key that names no kind. The manager's own values are compared with the keys written.
TEST_F(DBTemplateWindows, TheManagerReopensOnTheKindAndListWidthItWasLeftWith) {
  IConfigurationPtr config = fInstance.GetConfig();
  ASSERT_TRUE(config);
  int width = 0;
  {
    TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
    EXPECT_EQ(manager.Kind(), tkHour);  // nothing kept yet
    // The tabs are addressed by the number of the kind, so they must stand in the order of the
    // enumeration.
    for (int kind = tkHour; kind <= tkTransitions; ++kind)
      EXPECT_FALSE(manager.KindTabs()->tabIcon(kind).isNull()) << kind;  // each kind's own icon
    // The splitter has real sizes only once the dialog has been shown and laid out.
    manager.show();
    QCoreApplication::processEvents();
    manager.SetKind(tkMusic);
    QList<int> sizes = manager.Splitter()->sizes();
    width = sizes[0] + 60;
    // The 60 pixels given to the list are taken from the last pane. The sum stays the same, so the
    // splitter can take the sizes over as they are.
    sizes.back() -= 60;
    sizes[0] = width;
    manager.Splitter()->setSizes(sizes);
    // Makes sure that the width was accepted. A minimum size that got in the way would otherwise
    // show up as a fault in storing.
    ASSERT_EQ(manager.Splitter()->sizes()[0], width);
    // Kind and width are kept even when the manager is cancelled, as they are preferences and no
    // part of the assignment.
    manager.reject();
  }
  // The kind is kept as a word and not as its number, so the entry stays valid if the order of the
  // kinds changes.
  EXPECT_EQ(config->ReadString("preferences", "DBTemplates", "TemplateKind", ""), "Music");
  EXPECT_EQ(config->ReadInteger("preferences", "DBTemplates", "TemplatesWidth", 0), width);
  {
    TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
    EXPECT_EQ(manager.Kind(), tkMusic);
    EXPECT_EQ(manager.KindTabs()->currentIndex(), static_cast<int>(tkMusic));
    manager.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.Splitter()->sizes()[0], width);
  }
  // A key of no kind shows hour templates.
  config->WriteString("preferences", "DBTemplates", "TemplateKind", "Weekly");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  EXPECT_EQ(manager.Kind(), tkHour);
}

// A virtual clock is set to a day in 2031, far from the computer's date. A dialog that asked the
// system for the date would show another day.
TEST_F(DBTemplateWindows, ANewSeasonPeriodStartsAndEndsOnTheProgramsToday) {
  TDateTime noon = 0;
  ASSERT_TRUE(TryEncodeDateTime({2031, 5, 17, 12, 0, 0, 0}, noon));
  // Keeps the virtual clock in force to the end of the test, so the season dialog and the period
  // dialog opened from it see the same day.
  TClockScope clock(std::make_shared<TVirtualClock>(noon));
  TEditDBSeasonConfigForm season(nullptr, TDBSeasonConfig{}, tacSeason1);
  QDate first, last;
  // Starts as true, so that the false expected below must come from the dialog.
  bool yearly = true;
  Answer({[&](QDialog& ioDialog) {
    auto& period = dynamic_cast<TEditDBSeasonPeriodForm&>(ioDialog);
    first = period.FirstDayEdit()->date();
    last = period.LastDayEdit()->date();
    yearly = period.YearlyBox()->isChecked();
    return static_cast<int>(QDialog::Accepted);
  }});
  season.AddPeriod();
  EXPECT_EQ(first, QDate(2031, 5, 17));
  EXPECT_EQ(last, QDate(2031, 5, 17));
  EXPECT_FALSE(yearly);
  // Accepting the untouched dialog adds the period, and the config read back holds the date
  // proposed.
  ASSERT_EQ(season.GetConfig().Periods.size(), 1u);
  EXPECT_EQ(DBDateToQDate(season.GetConfig().Periods[0].LastDay), QDate(2031, 5, 17));
}

// A DJ opens the manager: the menu is compared as a whole, then import and export are called
// directly. The file to import is a good one, so the refusal can only be due to the rights.
TEST_F(DBTemplateWindows, BelowManagerTheAssignmentIsOnlyLookedAtAndExported) {
  const std::string morning = Post("hour", R"({"Name":"Morning"})");
  AddDBTestUser(fInstance, fConnection, "dj", "pw", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  TDBAccessConfig config;
  config.DefaultStation = "1";
  auto dj = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                     TDBAuthData::NewCredentials("dj", "pw"), true);
  TDBAdminManageTemplatesForm manager(nullptr, "1", dj, fInstance);
  std::map<std::string, bool> enabled;
  // Menu entries are collected by their text, with separators left out. Comparing the map finds a
  // missing or extra entry as well as a wrong state, and the stored template appears as an entry
  // of its own.
  for (QAction* action : manager.GridMenu()->actions())
    if (!action->isSeparator()) enabled[action->text().toStdString()] = action->isEnabled();
  EXPECT_EQ(enabled, (std::map<std::string, bool>{{"Select Template...", false},
                                                  {"Clear", false},
                                                  {"Import from file...", false},
                                                  {"Export to file...", true},
                                                  {"Morning", false}}));
  const std::string file = (std::filesystem::path(fInstance.GetRootFolder()) / "assignment.xml").string();
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the import reads it.
  std::ofstream(file) << R"(<TemplateAssignments><TemplateAssignment Day="1" Hour="6" Template=")" << morning
                      << R"("/></TemplateAssignments>)";
  EXPECT_FALSE(manager.ImportAssignments(file));
  EXPECT_FALSE(manager.AssignmentChanged(tkHour, 0));
  // Arguments are column and hour: the cell the file would have filled has stayed empty.
  EXPECT_EQ(manager.CellTemplate(1, 6), "");
  EXPECT_TRUE(manager.ExportAssignments(file));
}

// The index is computed from the kind and the ID, with no table of colours given out so far. A
// template therefore keeps its colour in every window and after every start.
TEST_F(DBTemplateWindows, TemplateColoursDependOnKindAndIDAlone) {
  auto object = [](const std::string& iID) { return CreatePersistentObject()->SetString("ID", iID); };
  const int hour7 = TDBAdminManageTemplatesForm::TemplateToColorIndex(tkHour, object("7"));
  EXPECT_EQ(TDBAdminManageTemplatesForm::TemplateToColorIndex(tkHour, object("7")), hour7);
  // The first byte of the digest of "Hour-7", taken modulo 64.
  EXPECT_EQ(hour7, std::stoi(StringToMD5Hex("Hour-7").substr(0, 2), nullptr, 16) % 64);
  std::set<int> indexes;
  // With 64 possible indexes some of the 40 IDs will share one. More than 20 different ones is a
  // demand a good spread meets with room to spare.
  for (int id = 1; id <= 40; ++id) indexes.insert(TDBAdminManageTemplatesForm::TemplateToColorIndex(tkMusic, object(std::to_string(id))));
  EXPECT_GT(indexes.size(), 20u);  // spread over the swatches, not one colour for all
}


// ------------------------------------------------------------ item dialogs

TEST_F(DBTemplateWindows, ItemDialogsLoadAndSaveTheirKindsSettings) {
  // The names are chosen for the sorting: as plain text "Hour 10" would come before "hour 9", and
  // capitals before small letters.
  const std::string ten = Post("hour", R"({"Name":"Hour 10"})"), nine = Post("hour", R"({"Name":"hour 9"})");
  const std::string gold = Post("hour", R"({"Name":"Gold"})");
  // The names are passed in the order of creation, so the order seen in the box is the dialog's
  // doing. The column is the one for filters, which decides the page the random item's dialog
  // opens on.
  TEditDBTemplateData context =
      EditorContext(DBTemplateColumn::colFilters, {{ten, "Hour 10"}, {nine, "hour 9"}, {gold, "Gold"}});

  // An include whose template is gone opens with none chosen and saves none.
  auto include = CreateInstanceObject<TIncludeDBTemplateItem>(fInstance);
  include->SetTemplateID("404");
  {
    // The adapter is looked up by the item's kind, which is how the editor gets from an item to
    // its dialog.
    auto adapter = FindConfigFormAdapter(fInstance, include);
    ASSERT_TRUE(adapter);
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, include, &context));
    auto& dialog = dynamic_cast<TIncludeDBTemplateItemConfigForm&>(*form);
    ASSERT_EQ(dialog.TemplateBox()->count(), 3);
    EXPECT_EQ(dialog.TemplateBox()->itemText(0).toStdString(), "Gold");
    EXPECT_EQ(dialog.TemplateBox()->itemText(1).toStdString(), "hour 9");  // 9 before 10, case ignored
    EXPECT_EQ(dialog.TemplateBox()->currentIndex(), -1);
    // OK without a choice writes an empty ID, so the dead reference 404 is gone afterwards.
    // Sub-playlist dialogs behave differently and keep an unknown number.
    dialog.OkClicked();
    EXPECT_EQ(include->GetTemplateID(), "");
  }

  // A random pick keeps a filter on an attribute of its own and opens on
  // "Filters" when the grid's filter column was clicked.
  auto random = CreateInstanceObject<TRandomDBTemplateItem>(fInstance);
  random->SetFolder(fMusic);
  // No standard attribute has this name. It must still have a row in the grid, or saving would
  // drop the filter.
  random->GetAttributes()->AddValue("Studio", "North");
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, random)->CreateConfigForm(nullptr, fInstance, random, &context));
    auto& dialog = dynamic_cast<TRandomDBTemplateItemConfigForm&>(*form);
    EXPECT_EQ(dialog.Pages()->tabText(dialog.Pages()->currentIndex()).toStdString(), "Filters");
    EXPECT_EQ(dialog.FolderLabel()->text().toStdString(), "Music");
    // In this test there is no list of standard attributes, so the item's own attribute stands in
    // the first row.
    EXPECT_EQ(dialog.AttributeGrid()->item(0, 0)->text().toStdString(), "Studio");
    dialog.SetAttributeFilter("Tempo", "Slow");
    dialog.TypeFilterBox()->setCurrentIndex(pitJingle);
    dialog.SetFolder(fJingles);
    dialog.RecursiveBox()->setChecked(true);
    dialog.OkClicked();
  }
  // The untouched filter is kept beside the new one: saving writes the whole grid and not just
  // what was changed.
  EXPECT_EQ(random->GetAttributes()->GetValue("Studio"), "North");
  EXPECT_EQ(random->GetAttributes()->GetValue("Tempo"), "Slow");
  EXPECT_EQ(random->GetItemType(), pitJingle);
  EXPECT_EQ(random->GetFolder(), fJingles);
  EXPECT_TRUE(random->GetRecursive());

  auto block = CreateInstanceObject<TMusicBlockDBTemplateItem>(fInstance);
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, block)->CreateConfigForm(nullptr, fInstance, block, &context));
    auto& dialog = dynamic_cast<TBaseMusicDBTemplateItemConfigForm&>(*form);
    // The same context asks for the filters, but this kind has no page for them and opens on its
    // first.
    EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
    dialog.BlockBox()->setValue(4);
    dialog.OkClicked();
  }
  EXPECT_EQ(block->GetBlock(), 4);
}

// Opener, closer and the two region container fillers are edited in one dialog and saved. A second
// dialog on the same item then clears just the filler folder.
TEST_F(DBTemplateWindows, ItemDialogsKeepOpenerCloserAndTheRegionContainerFiller) {
  // Both items are made here because the dialog shows ID and title, and the title has to be known
  // to compare.
  const std::string opener = AddItem("Opener jingle", "", "Jingle", 5, fJingles);
  const std::string bed = AddItem("Bed", "", "Music", 60, fMusic);
  auto random = CreateInstanceObject<TRandomDBTemplateItem>(fInstance);
  random->SetFolder(fMusic);
  random->SetOpener(opener);
  random->SetCloser("0");  // stored by older versions for none
  random->SetRegionContainerFillerFolder(fJingles);
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, random)->CreateConfigForm(nullptr, fInstance, random, &context));
    auto& dialog = dynamic_cast<TBaseDBTemplateItemConfigForm&>(*form);
    // isHidden tells whether the group was hidden on purpose. isVisible would be false in any
    // case, as the dialog is not shown.
    EXPECT_FALSE(dialog.OpenerCloserGroup()->isHidden());
    EXPECT_EQ(dialog.OpenerEdit()->text().toStdString(), opener + ": Opener jingle");
    EXPECT_EQ(dialog.CloserEdit()->text().toStdString(), "");
    // The old "0" has to become an empty ID already on loading, otherwise the dialog would look
    // for an item with that number.
    EXPECT_EQ(dialog.CloserID(), "");
    EXPECT_EQ(dialog.FillerItemEdit()->text().toStdString(), "");
    EXPECT_EQ(dialog.FillerFolderEdit()->text().toStdString(), "Jingles");
    // The folder is chosen from the editor's folders; the item from the library.
    Answer({[](QDialog& ioDialog) {
              auto& picker = dynamic_cast<TDBSelectFolderForm&>(ioDialog);
              const auto found = picker.Tree()->findItems("Music", Qt::MatchExactly | Qt::MatchRecursive);
              if (found.size() != 1) return static_cast<int>(QDialog::Rejected);
              picker.Tree()->setCurrentItem(found.front());
              picker.OkButton()->click();
              return picker.result();
            }});
    // The button inside the line edit is its first action. value(0) gives a null pointer when
    // there is none, where an index would be out of range.
    QAction* pickFolder = dialog.FillerFolderEdit()->actions().value(0);
    ASSERT_TRUE(pickFolder);
    pickFolder->trigger();
    EXPECT_EQ(dialog.FillerFolderEdit()->text().toStdString(), "Music");
    // Closer and filler item are set directly, without the item picker. Another test goes through
    // the picker itself.
    dialog.SetCloser(opener);
    dialog.SetRegionContainerFillerItem(bed);
    EXPECT_EQ(dialog.FillerItemEdit()->text().toStdString(), bed + ": Bed");
    // The opener's clear button empties it.
    QAction* clearOpener = DBItemEditClearAction(*dialog.OpenerEdit());
    ASSERT_TRUE(clearOpener);
    // The clear button is visible because the field holds an opener. The folder's button is used
    // the same way below.
    EXPECT_TRUE(clearOpener->isVisible());
    clearOpener->trigger();
    EXPECT_EQ(dialog.OpenerEdit()->text().toStdString(), "");
    dialog.OkClicked();
  }
  // Opener cleared, closer set, filler item set and filler folder picked: each of the four must
  // reach its own setting, with the slot's folder untouched.
  EXPECT_EQ(random->GetOpener(), "");
  EXPECT_EQ(random->GetCloser(), opener);
  EXPECT_EQ(random->GetRegionContainerFillerItem(), bed);
  EXPECT_EQ(random->GetRegionContainerFillerFolder(), fMusic);
  EXPECT_EQ(random->GetFolder(), fMusic);  // the kind's own folder is another setting
  EXPECT_TRUE(fUnexpected.empty());

  // Its clear button empties the filler folder.
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, random)->CreateConfigForm(nullptr, fInstance, random, &context));
    auto& dialog = dynamic_cast<TBaseDBTemplateItemConfigForm&>(*form);
    QAction* clearFolder = DBItemEditClearAction(*dialog.FillerFolderEdit());
    ASSERT_TRUE(clearFolder);
    clearFolder->trigger();
    dialog.OkClicked();
  }
  EXPECT_EQ(random->GetRegionContainerFillerFolder(), "");
  // Clearing the folder must not take the filler item with it.
  EXPECT_EQ(random->GetRegionContainerFillerItem(), bed);
}

// Three placeholders are loaded, changed or left, and saved: from no colour to red, from red to
// none, and one whose colour is not in the list.
TEST_F(DBTemplateWindows, APlaceholdersColourIsChosenInItsBoxAndAColourOfItsOwnIsKept) {
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  struct TCase {
    TColor Stored;
    std::string Shown, Pick;  // no pick: saved as loaded
    TColor Saved;
  };
  // The third case has no pick. Its colour is shown as "Custom" and must come back as the same
  // number, not as the nearest listed colour.
  const TCase cases[] = {{clNone, "None", "Red", 0x0000FF},
                         {0x0000FF, "Red", "None", clNone},
                         {0x123456, "Custom", "", 0x123456}};
  for (const TCase& c : cases) {
    // Adds the case's name to the messages of failed checks inside this round of the loop.
    SCOPED_TRACE(c.Shown);
    auto dummy = CreateInstanceObject<TDummyDBTemplateItem>(fInstance);
    dummy->SetItemColor(c.Stored);
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, dummy)->CreateConfigForm(nullptr, fInstance, dummy, &context));
    auto& dialog = dynamic_cast<TDummyDBTemplateItemConfigForm&>(*form);
    EXPECT_EQ(dialog.ColorBox()->currentText().toStdString(), c.Shown);
    if (!c.Pick.empty()) {
      const int index = dialog.ColorBox()->findText(QString::fromStdString(c.Pick));
      // Fatal, as an index of -1 would clear the box and the saved colour would then mean
      // something else.
      ASSERT_GE(index, 0);
      dialog.ColorBox()->setCurrentIndex(index);
    }
    dialog.OkClicked();
    EXPECT_EQ(dummy->GetItemColor(), c.Saved);
  }
}

// Registers two standard attributes and follows an item with one listed and one own attribute
// through the grid. The second half repeats it for an entry of a music block, whose dialog gets
// another kind of context.
TEST_F(DBTemplateWindows, AttributeFilterGridsListTheStandardAttributesAndOfferTheLibrarysValues) {
  auto standard = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  for (const char* name : {"Mood", "Tempo"}) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
    attribute->SetName(name);
    standard->Add(attribute);
  }
  // Must be registered before the dialogs are made, since their grids take the listed names from
  // this service.
  fInstance.GetServices().RegisterService<IStandardAttributeList>(standard);
  auto random = CreateInstanceObject<TRandomDBTemplateItem>(fInstance);
  random->GetAttributes()->AddValue("Studio", "North");  // no standard attribute
  random->GetAttributes()->AddValue("Tempo", "Fast");
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colFilters);
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, random)->CreateConfigForm(nullptr, fInstance, random, &context));
    auto& dialog = dynamic_cast<TRandomDBTemplateItemConfigForm&>(*form);
    // The dialog is shown here, unlike in most tests, because the grid has to open a cell editor.
    dialog.show();
    TDBAttributeFilterGrid* grid = dialog.AttributeGrid();
    std::vector<std::pair<std::string, std::string>> rows;
    for (int row = 0; row < grid->rowCount(); ++row)
      rows.emplace_back(grid->item(row, 0)->text().toStdString(), grid->item(row, 1)->text().toStdString());
    // First the standard attributes in their own order, with or without a value, then the item's
    // others, then an empty row for a new name.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Mood", ""}, {"Tempo", "Fast"}, {"Studio", "North"}, {"", ""}}));
    // Listed names are fixed; a name of its own is typed in the last row.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid->item(3, 0)->flags() & Qt::ItemIsEditable);
    // Choosing a row edits its filter at once, in a combo of the library's values.
    grid->setFocus();
    // Selecting the name's cell moves on to the value beside it and opens its editor. Names from
    // the standard list cannot be edited, so staying there would be of no use.
    grid->setCurrentCell(1, 0);
    EXPECT_EQ(grid->currentColumn(), 1);
    auto* editor = grid->findChild<QComboBox*>();
    ASSERT_TRUE(editor);
    // The values offered are those the library's songs really have, here the ones written by
    // AddSong.
    EXPECT_TRUE(editor->findText("Slow") >= 0);
    EXPECT_EQ(editor->currentText().toStdString(), "Fast");
    // Typed into the open editor only. Nothing ends the edit before OK, so OK has to fetch the
    // value itself.
    editor->setCurrentText("Slow");
    grid->ValueChoices("Tempo");
    // The open editor has asked for the tempo values already. The second call just above must be
    // served from what was kept, so the count stays at one.
    EXPECT_EQ(grid->ValueQueries(), 1);  // asked once per attribute
    dialog.OkClicked();  // takes what the open editor holds
  }
  EXPECT_EQ(random->GetAttributes()->GetValue("Tempo"), "Slow");
  EXPECT_EQ(random->GetAttributes()->GetValue("Studio"), "North");
  // The row "Mood" was shown but left empty. It must not be saved as a filter for an empty value,
  // which would be a different demand.
  EXPECT_EQ(random->GetAttributes()->IndexOfName("Mood"), -1);  // an empty filter is none

  // The music block entry's grid is the same.
  auto entry = CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
  IStringsPtr own = TStringsAdapter::Create();
  own->AddValue("Studio", "South");
  entry->SetAttributes(own);
  // Music block entries have a context of their own, with the access and the folders but no column
  // or station.
  TEditDBMusicBlockConfigData blockContext{fAccess, ReadDBFolders(*fAccess)};
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, entry)->CreateConfigForm(nullptr, fInstance, entry, &blockContext));
    auto& dialog = dynamic_cast<TDBMusicBlockConfigItemConfigForm&>(*form);
    TDBAttributeFilterGrid* grid = dialog.AttributeGrid();
    // Two standard attributes, the entry's own "Studio" and the empty row. Studio is therefore row
    // 2.
    ASSERT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->item(0, 0)->text().toStdString(), "Mood");
    EXPECT_EQ(grid->item(2, 1)->text().toStdString(), "South");
    EXPECT_TRUE(grid->ValueChoices("Tempo").contains("Fast"));
    dialog.SetAttributeFilter("Mood", "Calm");
    dialog.OkClicked();
  }
  EXPECT_EQ(entry->GetAttributes()->GetValue("Mood"), "Calm");
  EXPECT_EQ(entry->GetAttributes()->GetValue("Studio"), "South");
}

// Runs the real item picker from the dialog's button: search, wait for the result, select it,
// accept. The duration then comes from the library and is not typed.
TEST_F(DBTemplateWindows, ChoosingASpecificItemAlsoTakesItsDuration) {
  // 185 seconds is a length that cannot be mistaken for a default, and it reads 0:03:05 in the
  // dialog.
  const std::string news = AddItem("Morning news", "", "News", 185, fJingles);
  auto specific = CreateInstanceObject<TSpecificDBTemplateItem>(fInstance);
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  std::unique_ptr<TBaseConfigForm> form(
      FindConfigFormAdapter(fInstance, specific)->CreateConfigForm(nullptr, fInstance, specific, &context));
  auto& dialog = dynamic_cast<TSpecificDBTemplateItemConfigForm&>(*form);
  bool found = false;
  Answer({[&](QDialog& ioDialog) {
    auto& picker = dynamic_cast<TDBSelectItemForm&>(ioDialog);
    picker.SearchEdit()->setText("Morning news");
    picker.Search();
    // The list fills in two steps, so there are two waits: first until the search has its one row,
    // then until that row's object is loaded. Selecting earlier could accept a row without an
    // item.
    found = test::WaitForGUI([&] { return picker.Model().Ready() && picker.Model().rowCount() == 1; }) &&
            test::WaitForGUI([&] { return picker.Model().RowObject(0) != nullptr; });
    picker.List()->setCurrentIndex(picker.Model().index(0, TDBItemListModel::colTitle));
    return static_cast<int>(QDialog::Accepted);
  }});
  QAction* select = dialog.ItemEdit()->actions().value(0);
  ASSERT_TRUE(select);
  select->trigger();
  // Stops here if the search found nothing, so that the later checks do not fail for a reason that
  // is hard to see.
  ASSERT_TRUE(found);
  EXPECT_EQ(dialog.ItemEdit()->text().toStdString(), news + ": Morning news");
  EXPECT_EQ(dialog.DurationEdit()->time(), QTime(0, 3, 5));
  dialog.OkClicked();
  EXPECT_EQ(specific->GetItem(), news);
  EXPECT_EQ(specific->GetDuration(), 185);
}

// The page reads folders and sub-playlists, then the test renames a folder and adds a sub-playlist
// behind its back. Dialog and grid must go on agreeing with each other.
TEST_F(DBTemplateWindows, ItemDialogsShowTheEditorsFoldersAndSubPlaylistsNotNewerOnes) {
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional')");
  IDBTemplatePtr hour = NewHour();
  auto random = AddTo<TRandomDBTemplateItem>(hour);
  random->SetFolder(fMusic);
  auto next = AddTo<TNextFromSubPlaylistDBTemplateItem>(hour);
  TEditDBTemplateForm page(nullptr, "1", fAccess, fInstance);
  page.SetList(hour);
  // Taken before the changes, this is the list the grid works with and the one the dialog is
  // measured by.
  std::vector<std::string> gridSubPlaylists;
  for (const auto& sub : fAccess->GetSubPlaylists()) gridSubPlaylists.push_back(sub.Name);
  ASSERT_GE(gridSubPlaylists.size(), 2u);
  // The library changes after the editor read it; its dialogs keep to the
  // editor's copies, which the grid shows too.
  Run("UPDATE folders SET name = 'Renamed' WHERE idx = " + fMusic);
  Run("INSERT INTO subplaylists (idx, name) VALUES (2, 'Weekend')");
  std::string folderShown;
  std::vector<std::string> subPlaylistsShown;
  // Both answers only read what is shown and cancel, so the items remain as they are and
  // ConfigureSelected returns false.
  Answer({[&](QDialog& ioDialog) {
            auto& dialog = dynamic_cast<TRandomDBTemplateItemConfigForm&>(ioDialog);
            folderShown = dialog.FolderLabel()->text().toStdString();
            return static_cast<int>(QDialog::Rejected);
          },
          [&](QDialog& ioDialog) {
            auto& dialog = dynamic_cast<TBaseSubPlaylistDBTemplateItemConfigForm&>(ioDialog);
            for (int i = 0; i < dialog.SubPlaylistBox()->count(); ++i)
              subPlaylistsShown.push_back(dialog.SubPlaylistBox()->itemText(i).toStdString());
            return static_cast<int>(QDialog::Rejected);
          }});
  page.TreeView()->FocusItem(random);
  EXPECT_FALSE(page.ConfigureSelected(DBTemplateColumn::colNumber));
  page.TreeView()->FocusItem(next);
  EXPECT_FALSE(page.ConfigureSelected(DBTemplateColumn::colNumber));
  EXPECT_EQ(folderShown, "Music");
  EXPECT_EQ(subPlaylistsShown, gridSubPlaylists);
  // The grid's cell still has the old name too. If only one of the two were refreshed, the user
  // would see two names for one folder.
  EXPECT_EQ(page.TreeView()->Model()->CellText(0, DBTemplateColumn::colFolderCategory), "Music");
  EXPECT_TRUE(fUnexpected.empty());
}

// ------------------------------------------------------------ music and transition templates

TEST_F(DBTemplateWindows, AMusicTemplateBuiltInItsEditorIsStoredAndItsBlockScheduledByItsRules) {
  // The hour has nothing but its ends and one music block, so the songs in the generated playlist
  // all come from the music template built below.
  IDBTemplatePtr hour = NewHour();
  AddTo<TStartOfHourDBTemplateItem>(hour);
  AddTo<TMusicBlockDBTemplateItem>(hour)->SetBlock(1);
  AddTo<TEndOfHourDBTemplateItem>(hour);
  const std::string hourID = PostHour(hour);

  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  manager.SetKind(tkMusic);
  // Copied from the cells inside the answer, because the editor is gone when NewTemplate returns.
  std::vector<std::string> folders, filters;
  std::string ruleCondition, ruleFolder;
  Answer({
      [&](QDialog& ioDialog) {
        auto& editor = dynamic_cast<TDBAdminMusicTemplateEditForm&>(ioDialog);
        EXPECT_EQ(editor.Tabs()->currentIndex(), 0);  // a new template opens on "General"
        EXPECT_EQ(editor.BlockTabs()->count(), 16);
        editor.NameEdit()->setText("Tempo rotation");
        // The mode belongs to the block shown, here block 1. Exact is the mode in which the
        // entries are played in their order.
        editor.ModeBox()->setCurrentIndex(mbmExact);
        TEditDBMusicBlockConfigForm* block = editor.BlockPage();
        // "Add...", a double-clicked folder configured afterwards, "Add..." again.
        EXPECT_TRUE(block->AddNewItem());
        // Appending a folder adds an entry without a dialog. ConfigureSelected then opens it and
        // takes the second entry answer, the one that picks no folder and expects to find it set.
        editor.AppendFolder(fMusic);
        EXPECT_TRUE(block->ConfigureSelected());
        EXPECT_TRUE(block->AddNewItem());
        // Another block keeps its own entries and mode.
        editor.ShowBlock(2);
        // Showing another block has to switch the entries and the mode together. Block 2 still has
        // the default mode, whatever was chosen for block 1.
        EXPECT_EQ(block->TreeView()->topLevelItemCount(), 0);
        EXPECT_EQ(editor.ModeBox()->currentIndex(), mbmExactRepeat);
        // This entry goes into block 2. It is looked for again after reopening, to see that blocks
        // not in view are stored as well.
        editor.AppendFolder(fJingles);
        editor.ShowBlock(1);
        // Block 1 has kept its mode while it was out of sight.
        EXPECT_EQ(editor.ModeBox()->currentIndex(), mbmExact);
        for (int row = 0; row < block->TreeView()->topLevelItemCount(); ++row) {
          folders.push_back(block->TreeView()->CellText(row, TDBMusicBlockTreeView::colFolderItem));
          filters.push_back(block->TreeView()->CellText(row, TDBMusicBlockTreeView::colFilter));
        }
        // Opens the rule's dialog, which takes the last answer. The rule is part of the music
        // template and not a transition template.
        EXPECT_TRUE(editor.TransitionPage()->AddNewItem());
        ruleCondition = editor.TransitionPage()->TreeView()->CellText(0, TDBTransitionRuleListTreeView::colItem1);
        ruleFolder = editor.TransitionPage()->TreeView()->CellText(0, TDBTransitionRuleListTreeView::colFolder);
        editor.OkClicked();
        return editor.result();
      },
      BlockEntryAnswer("Fast"),
      BlockEntryAnswer("Slow", false),
      BlockEntryAnswer("Fast"),
      RuleAnswer("Fast"),
  });
  ASSERT_TRUE(manager.NewTemplate());
  EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();
  EXPECT_EQ(folders, (std::vector<std::string>{"Music", "Music", "Music"}));
  EXPECT_EQ(filters, (std::vector<std::string>{"Type=Music, Tempo=Fast", "Type=Music, Tempo=Slow",
                                               "Type=Music, Tempo=Fast"}));
  EXPECT_EQ(ruleCondition, "Tempo=Fast");
  EXPECT_EQ(ruleFolder, "Jingles");
  const auto listed = manager.ListedTemplates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, "Tempo rotation");
  const std::string musicID = listed[0].first;

  // The real generator plays the block in its order, with the template's jingle after the fast song.
  const TDateTime slot = Monday7();
  TDBGeneratorOptions options;
  options.Seed = 5;
  {
    TDBPlaylistGenerator generator(fInstance, fAccess, "1", slot, "", options);
    // The music template is passed and the transition template left empty. A jingle in the result
    // can thus only come from the rule inside the music template.
    IPlaylistPtr generated = generator.GenerateSinglePlaylist(hourID, musicID, "", slot, 3600);
    ASSERT_TRUE(generated);
    // Songs in the order Fast, Slow, Fast and no spots. One jingle is due, after the first song.
    const std::vector<std::string> faults = CheckHour(generated, {{"Fast", "Slow", "Fast"}, 0}, fSongs, fJingleIDs);
    EXPECT_TRUE(faults.empty()) << faults.front();
  }

  // Opened again: on its blocks, with block 2 as stored. Changes that end in
  // Cancel reach neither the template nor the database.
  ASSERT_TRUE(manager.FocusTemplate(musicID));
  // Starts at -1, a count the editor cannot return, so a reopened editor that was not answered
  // shows up.
  int block2Entries = -1;
  Answer({[&](QDialog& ioDialog) {
    auto& editor = dynamic_cast<TDBAdminMusicTemplateEditForm&>(ioDialog);
    EXPECT_EQ(editor.Tabs()->currentIndex(), 1);
    EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Music Template");
    editor.ShowBlock(2);
    // Read before anything is changed: the one entry is the Jingles folder appended earlier.
    block2Entries = editor.BlockPage()->TreeView()->topLevelItemCount();
    editor.ShowBlock(1);
    // Changes mode and entries of block 1. Both must be undone by the Cancel that ends this
    // answer.
    editor.ModeBox()->setCurrentIndex(mbmRandom);
    editor.BlockPage()->TreeView()->selectAll();
    editor.BlockPage()->RemoveSelected();
    EXPECT_EQ(editor.BlockPage()->TreeView()->topLevelItemCount(), 0);
    EXPECT_EQ(editor.Template()->GetBlockConfig(1)->GetCount(), 3);  // the copy changed, not the template
    return static_cast<int>(QDialog::Rejected);
  }});
  // The answer for whatever question the editor asks on removing entries or on closing with
  // changes.
  fDialogs->MessageBoxAnswer = mrYes;
  EXPECT_FALSE(manager.EditTemplate());
  EXPECT_EQ(block2Entries, 1);
  // A new object is loaded from the request's answer, so neither the editor's copy nor the
  // manager's template can hide a change that was stored by mistake.
  auto stored = CreateInstanceObject<TDBMusicTemplate>(fInstance);
  stored->Load(fAccess->ProcessRequestForStation("GET", "/templates/music/items/" + musicID, "1"));
  EXPECT_EQ(stored->GetBlockConfig(1)->GetCount(), 3);
  EXPECT_EQ(stored->GetBlockConfig(1)->GetMode(), mbmExact);
  ASSERT_EQ(stored->GetBlockConfig(2)->GetCount(), 1);
  EXPECT_EQ(stored->GetBlockConfig(2)->GetItem(0)->GetFolder(), fJingles);
}

// The failure is made at block 9, after the editor has an entry in block 1 and a new name. So
// there is something written that has to be put back, and something entered that must not be lost.
TEST_F(DBTemplateWindows, AMusicTemplateThatCannotBeWrittenIsPutBackAndTheEditorSaysWhy) {
  auto music = CreateInstanceObject<TFailingMusicTemplate>(fInstance);
  music->SetName("Daytime");
  int stored = 0;
  TDBAdminMusicTemplateEditForm editor(nullptr, false, music, fAccess, fInstance);
  // The callback stands for storing. Its counter shows whether the editor got as far as handing
  // the template over.
  editor.SetOnStore([&](const IDBMusicTemplatePtr&) { ++stored; });
  editor.AppendFolder(fMusic);  // an entry in block 1
  editor.NameEdit()->setText("Late night");
  // Armed only now, because the editor reads the blocks when it is built and would already have
  // failed there.
  music->fArmed = true;
  editor.OkClicked();
  EXPECT_NE(editor.result(), QDialog::Accepted);
  // Writing to the template comes before storing, so a failure in the first must leave the second
  // undone.
  EXPECT_EQ(stored, 0);
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "The template could not be saved: block 9 could not be written");
  // The template is as it was; the editor keeps what was entered.
  music->fArmed = false;
  // The name and block 1 are compared with their state before OK. Keeping a half-written template
  // would show changes to others that share the object.
  EXPECT_EQ(music->GetName(), "Daytime");
  EXPECT_EQ(music->GetBlockConfig(1)->GetCount(), 0);
  EXPECT_EQ(editor.NameEdit()->text().toStdString(), "Late night");
  EXPECT_EQ(editor.BlockPage()->TreeView()->topLevelItemCount(), 1);

  // Once writing works, the same OK writes and stores it.
  editor.OkClicked();
  // Nothing was entered again in between. The editor's own copy was enough to write everything on
  // the second try.
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  EXPECT_EQ(stored, 1);
  EXPECT_EQ(music->GetName(), "Late night");
  ASSERT_EQ(music->GetBlockConfig(1)->GetCount(), 1);
  EXPECT_EQ(music->GetBlockConfig(1)->GetItem(0)->GetFolder(), fMusic);
}

// The opposite of the rule in the first test: here a jingle follows the slow songs. The hour is
// made in code, the rule in the editor, and the generator is given both by ID.
TEST_F(DBTemplateWindows, ATransitionTemplateBuiltInItsEditorPutsItsJinglesWhereItsRuleSays) {
  IDBTemplatePtr hour = NewHour();
  // Slow, Fast, Slow gives one pair that asks for a jingle and one that must not have one.
  for (const char* tempo : {"Slow", "Fast", "Slow"}) {
    auto slot = AddTo<TRandomDBTemplateItem>(hour);
    slot->SetFolder(fMusic);
    slot->SetItemType(pitMusic);
    slot->GetAttributes()->AddValue("Tempo", tempo);
    slot->SetDuration(200);
  }
  const std::string hourID = PostHour(hour);

  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  manager.SetKind(tkTransitions);
  Answer({[&](QDialog& ioDialog) {
            auto& editor = dynamic_cast<TDBAdminTransitionTemplateEditForm&>(ioDialog);
            EXPECT_EQ(editor.windowTitle().toStdString(), "Edit Transision Template");
            EXPECT_EQ(editor.Tabs()->currentIndex(), 0);
            editor.NameEdit()->setText("Jingle after slow songs");
            // Opens the rule's dialog inside the editor's answer, which uses the second answer of
            // the list.
            EXPECT_TRUE(editor.TransitionPage()->AddNewItem());
            editor.OkClicked();
            return editor.result();
          },
          RuleAnswer("Slow")});
  ASSERT_TRUE(manager.NewTemplate());
  EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();
  const auto listed = manager.ListedTemplates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, "Jingle after slow songs");

  const TDateTime slot = Monday7();
  TDBGeneratorOptions options;
  options.Seed = 3;
  TDBPlaylistGenerator generator(fInstance, fAccess, "1", slot, "", options);
  // This time the ID goes into the third place, for the transition template, and no music template
  // is used.
  IPlaylistPtr generated = generator.GenerateSinglePlaylist(hourID, "", listed[0].first, slot, 3600);
  ASSERT_TRUE(generated);
  // Only the jingle between Slow and Fast is allowed. One between Fast and Slow would be out of
  // rule, and the last Slow has no song after it.
  THourRules rules{{"Slow", "Fast", "Slow"}, 0, "Slow"};
  const std::vector<std::string> faults = CheckHour(generated, rules, fSongs, fJingleIDs);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(DBTemplateWindows, RuleAndBlockCellsShowTheirConditionsAndPaths) {
  // A transition condition with only a name shows no "="; a folder that is gone shows "?".
  auto rules = CreateInstanceObject<TDBTransitionRuleList>(fInstance);
  // A rule with everything the cells can show: a full condition, one with a name only, a folder
  // and the subfolders.
  auto full = CreateInstanceObject<TDBTransitionRule>(fInstance);
  full->SetItem1AttributeName("Tempo");
  full->SetItem1AttributeValue("Fast");
  full->SetItem2AttributeName("Mood");
  full->SetFolder(fJingles);
  full->SetRecursive(true);
  rules->Add(full);
  auto gone = CreateInstanceObject<TDBTransitionRule>(fInstance);
  // The second rule has a count other than the default, no conditions and a folder ID that does
  // not exist.
  gone->SetMusicItemCount(3);
  gone->SetFolder("999");
  rules->Add(gone);
  TDBTransitionRuleListTreeView rulesView(nullptr, fAccess, fInstance);
  rulesView.SetRules(rules);
  const std::vector<std::vector<std::string>> ruleCells = {{"1", "Tempo=Fast", "Mood", "Jingles (+ subfolders)"},
                                                           {"3", "", "", "?"}};
  for (int row = 0; row < 2; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(rulesView.CellText(row, column), ruleCells[row][column]) << row << "," << column;

  // Paths give up their leading levels when the cell is too narrow, down to the last one.
  const std::vector<std::string> path = {"Music", "Decades", "Eighties"};
  // Room is counted in characters in place of pixels, so the cases can be checked by hand. The
  // full path has 26, without its first level it has 24, and with only the last level 14.
  const struct {
    size_t Room;
    bool Recursive;
    std::string Shown;
  } cases[] = {
      {100, false, "Music > Decades > Eighties"},
      {24, false, "... > Decades > Eighties"},
      {20, false, "... > Eighties"},
      {5, false, "... > Eighties"},
      {100, true, "Music > Decades > Eighties (+ subfolders)"},
      {30, true, "... > Eighties (+ subfolders)"},
  };
  // The function asks by callback whether a text fits. At room 20 the 24 characters are too many
  // and 14 remain. With subfolders 15 more are added, so 39 miss a room of 30 and 29 fit. At 5
  // nothing fits, and the shortest form is used.
  for (const auto& c : cases)
    EXPECT_EQ(DBMusicBlockFolderText(path, c.Recursive, [&](const std::string& s) { return s.size() <= c.Room; }),
              c.Shown)
        << c.Room;

  // The block grid's folder column walks the folder's parents; a specific item shows its ID and title.
  const std::string eighties = AddFolder("Eighties");
  // Hangs the new folder below Music, so its path has two levels. The folders are read for the
  // view after this.
  Run("UPDATE folders SET parent = " + fMusic + " WHERE idx = " + eighties);
  auto block = CreateInstanceObject<TDBMusicBlockConfig>(fInstance);
  auto folderEntry = CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
  folderEntry->SetFolder(eighties);
  block->Add(folderEntry);
  auto itemEntry = CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
  // In this mode the entry stands for one item and not for a folder, and the cell shows that item.
  itemEntry->SetMode(imSpecificItem);
  itemEntry->SetItem(*fJingleIDs.begin());
  block->Add(itemEntry);
  TDBMusicBlockTreeView blockView(nullptr, ReadDBFolders(*fAccess), fAccess, fInstance);
  blockView.SetBlock(block);
  EXPECT_EQ(blockView.CellText(0, TDBMusicBlockTreeView::colFolderItem), "Music > Eighties");
  EXPECT_EQ(blockView.CellText(1, TDBMusicBlockTreeView::colFolderItem),
            FormatDBItemIDTitle(*fAccess, *fJingleIDs.begin()));
  // The check above compares with the library's own formatting. This one makes sure that the title
  // is really part of it.
  EXPECT_NE(blockView.CellText(1, TDBMusicBlockTreeView::colFolderItem).find("Station ID"), std::string::npos);
  // Numbers in the grid start at 1, so row 1 shows "2".
  EXPECT_EQ(blockView.CellText(1, TDBMusicBlockTreeView::colNumber), "2");
}

// An entry with an item, a folder, an own attribute and three soft filters is opened, two filters
// are removed and the third is changed. In the end the untouched settings are compared too.
TEST_F(DBTemplateWindows, MusicBlockEntryAndSoftFilterDialogsKeepWhatTheyAreGiven) {
  // A specific item stored with a folder opens on the item and keeps both.
  auto entry = CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
  // The mode decides which of item and folder counts. Both are set, so that a dialog which saves
  // only the active one would be found out.
  entry->SetMode(imSpecificItem);
  entry->SetFolder(fMusic);
  entry->SetItem(*fJingleIDs.begin());
  IStringsPtr own = TStringsAdapter::Create();
  own->AddValue("Studio", "North");
  entry->SetAttributes(own);
  // In these rows the third number is the penalty. In a value, the third field is the greatest
  // count and the fourth the weight: "80s" may come twice and weighs 100.
  entry->SetSoftAttributeFilters({{"Mood", 2, 0, {{"Calm", "", 0, 80}}},
                                  {"Era", 1, 5, {{"80s", "", 2, 100}, {"90s", "", 0, 50}}},
                                  {"Tempo", 0, 0, {{"Slow", "", 0, 100}}}});
  TEditDBMusicBlockConfigData context{fAccess, ReadDBFolders(*fAccess)};
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, entry)->CreateConfigForm(nullptr, fInstance, entry, &context));
    auto& dialog = dynamic_cast<TDBMusicBlockConfigItemConfigForm&>(*form);
    EXPECT_TRUE(dialog.ItemRadio()->isChecked());
    EXPECT_EQ(dialog.FolderLabel()->text().toStdString(), "Music");
    EXPECT_EQ(dialog.AttributeGrid()->item(0, 0)->text().toStdString(), "Studio");
    // Row 1 is "Era". The summary lists its values with their weights and leaves the counts out.
    EXPECT_EQ(dialog.SoftFilterGrid()->item(1, 3)->text().toStdString(), "80s (100), 90s (50)");
    EXPECT_EQ(dialog.SoftFilterGrid()->item(0, 2)->text().toStdString(), "");  // no penalty
    // Two selected filters go together; "Configure" wants exactly one.
    dialog.SoftFilterGrid()->selectRow(0);
    // Adds row 2 to the selection without dropping row 0, as a click with the control key does.
    dialog.SoftFilterGrid()->selectionModel()->select(dialog.SoftFilterGrid()->model()->index(2, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(dialog.SoftConfigureButton()->isEnabled());
    EXPECT_TRUE(dialog.SoftRemoveButton()->isEnabled());
    // Rows 0 and 2 go at once. Removing them one by one from the top would shift the second, so
    // that "Era" could be hit in its place.
    dialog.RemoveSoftFilters();
    ASSERT_EQ(dialog.SoftFilters().size(), 1u);
    EXPECT_EQ(dialog.SoftFilters()[0].Name, "Era");
    // "Configure" on it: the weight typed as text keeps its number, a new value gets 100.
    dialog.SoftFilterGrid()->selectRow(0);
    Answer({[](QDialog& ioDialog) {
      auto& soft = dynamic_cast<TDBEditSoftAttributeFilterForm&>(ioDialog);
      EXPECT_EQ(soft.PenaltyEdit()->text().toStdString(), "5");
      // Column 2 holds the greatest count. Text that is no number is thrown back to the last valid
      // entry, here 2.
      soft.ValueGrid()->item(0, 2)->setText("many");
      EXPECT_EQ(soft.ValueGrid()->item(0, 2)->text().toStdString(), "2");
      soft.ValueGrid()->item(1, 2)->setText("0");
      EXPECT_EQ(soft.ValueGrid()->item(1, 2)->text().toStdString(), "");  // no limit shows empty
      // Adds a row with its defaults. Only the value's name is then filled in, so the weight of
      // 100 read later is the default.
      soft.AddValue();
      soft.ValueGrid()->item(2, 0)->setText("00s");
      // Unlike the count, a penalty that is no number is taken and means 0 when OK reads it.
      soft.PenaltyEdit()->setText("none");
      soft.OkClicked();
      return soft.result();
    }});
    ASSERT_TRUE(dialog.ConfigureSoftFilter());
    dialog.OkClicked();
  }
  EXPECT_EQ(entry->GetMode(), imSpecificItem);
  EXPECT_EQ(entry->GetFolder(), fMusic);
  EXPECT_EQ(entry->GetItem(), *fJingleIDs.begin());
  EXPECT_EQ(entry->GetAttributes()->GetValue("Studio"), "North");
  const auto soft = entry->GetSoftAttributeFilters();
  // The two removed filters are gone from the entry, which happens with the dialog's OK and not at
  // the time of removing.
  ASSERT_EQ(soft.size(), 1u);
  EXPECT_EQ(soft[0].Penalty, 0);  // a penalty that is no number
  ASSERT_EQ(soft[0].Values.size(), 3u);
  // The limit of 2 survived the wrong entry, and the "0" shown as an empty cell is still stored as
  // 0.
  EXPECT_EQ(soft[0].Values[0].MaxCount, 2);
  EXPECT_EQ(soft[0].Values[1].MaxCount, 0);
  EXPECT_EQ(soft[0].Values[2].Value, "00s");
  EXPECT_EQ(soft[0].Values[2].Weight, 100);

  // The soft filter's value list is asked again only when the attribute changes;
  // an empty name is refused.
  TDBEditSoftAttributeFilterForm dialog(nullptr, fAccess, fInstance);
  dialog.AttributeBox()->setCurrentText("Tempo");
  EXPECT_TRUE(dialog.ValueChoices().contains("Fast"));
  // Called once more with the same attribute. The count of one below shows that the answer was
  // kept.
  dialog.ValueChoices();
  EXPECT_EQ(dialog.ValueQueries(), 1);
  dialog.AttributeBox()->setCurrentText("Mood");
  // No song has this attribute, so the list is empty. An empty answer still counts as a query,
  // which brings the number to two.
  EXPECT_TRUE(dialog.ValueChoices().isEmpty());
  EXPECT_EQ(dialog.ValueQueries(), 2);
  dialog.AttributeBox()->setCurrentText("");
  dialog.OkClicked();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Attribute name must not be empty.");
}

// ------------------------------------------------------------ drawing

// The pixels of a grid cell: how many differ from its most common colour (the
// background), and that colour.
struct TCellPixels {
  QColor Background;
  int Other = 0;
};
// Counts the colours inside a cell and takes the most frequent for the background. Two pixels are
// left out at each side, so that grid lines and frames at the edge do not count as text.
TCellPixels ReadCell(const QImage& iImage, const QRect& iRect) {
  std::map<QRgb, int> counts;
  for (int y = iRect.top() + 2; y < iRect.bottom() - 1; ++y)
    for (int x = iRect.left() + 2; x < iRect.right() - 1; ++x) ++counts[iImage.pixel(x, y)];
  TCellPixels result;
  // A rectangle too small to have an inside gives no pixels. The result then has an invalid colour
  // and a count of 0, and max_element is not dereferenced on an empty map.
  if (counts.empty()) return result;
  // The map is ordered by colour and not by count, so the maximum is searched by the second value.
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  result.Background = QColor(most->first);
  for (const auto& [color, count] : counts)
    if (color != most->first) result.Other += count;
  return result;
}

// Draws the grid into an image and compares the cells of the selected row with those of the row
// above it. Checked are colours and the presence of text, not a fixed picture that would depend on
// font and style.
TEST_F(DBTemplateWindows, TheSelectedRowIsDrawnHighlightedWithItsTexts) {
  IDBTemplatePtr hour = NewHour();
  auto first = AddTo<TDummyDBTemplateItem>(hour);
  first->SetItemTitle("Breakfast talk");
  first->SetDuration(300);
  auto second = AddTo<TDummyDBTemplateItem>(hour);
  second->SetItemTitle("Traffic and weather");
  second->SetDuration(120);
  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  view.resize(800, 300);
  view.SetTemplate(hour);
  // The second item is focused, which selects row 1. Row 0 is the one to compare with.
  view.FocusItem(second);
  view.show();
  QCoreApplication::processEvents();
  // The viewport is grabbed without header or frame, so visualRect can be used directly as a
  // position in the image.
  const QImage image = view.viewport()->grab().toImage();
  for (int column : {DBTemplateColumn::colNumber, DBTemplateColumn::colTime, DBTemplateColumn::colFolderCategory}) {
    const TCellPixels plain = ReadCell(image, view.visualRect(view.Model()->index(0, column)));
    const TCellPixels selected = ReadCell(image, view.visualRect(view.Model()->index(1, column)));
    // More than ten pixels of other colours mean that a text has been drawn. An empty cell would
    // have next to none.
    EXPECT_GT(plain.Other, 10) << "column " << column;
    // Its own background, and the text on it.
    EXPECT_NE(selected.Background.rgb(), plain.Background.rgb()) << "column " << column;
    EXPECT_GT(selected.Other, 10) << "column " << column;
  }
  // The kind's column is highlighted across, its strip at the left too (the
  // dummy kind has no colour of its own here).
  const QRect type = view.visualRect(view.Model()->index(1, DBTemplateColumn::colType));
  const TCellPixels selectedType = ReadCell(image, type);
  // Reads just the 14 pixels at the left, where the colour strip of the kind stands. Their
  // background has to be that of the whole cell, so the highlight does not stop at the strip.
  EXPECT_EQ(ReadCell(image, QRect(type.left(), type.top(), 14, type.height())).Background.rgb(),
            selectedType.Background.rgb());
}

// The hour running short is seen at a glance: its row is red in every column.
TEST_F(DBTemplateWindows, UnderrunRowsAreDrawnRed) {
  IDBTemplatePtr hour = NewHour();
  auto talk = AddTo<TDummyDBTemplateItem>(hour);
  talk->SetItemTitle("Breakfast talk");
  talk->SetDuration(300);
  auto news = AddTo<TDummyDBTemplateItem>(hour);
  news->SetItemTitle("News");
  news->SetTiming(timHard);
  // The talk ends at 5:00 and the news is fixed at 15:00. Between them stands a row for ten
  // minutes, which makes the news row 2.
  news->SetFixTime(15.0 / (24 * 60));
  news->SetDuration(180);
  TDBTemplateTreeView view(nullptr, "1", fAccess, fInstance);
  view.resize(800, 400);
  view.SetTemplate(hour);
  view.show();
  QCoreApplication::processEvents();
  // Fatal, because the colours below are only worth comparing if row 1 is the underrun row.
  ASSERT_EQ(view.Model()->CellText(1, DBTemplateColumn::colType), "Underrun");
  const QImage image = view.viewport()->grab().toImage();
  for (int column = 0; column < DBTemplateTreeViewColumnCount; ++column) {
    const TCellPixels underrun = ReadCell(image, view.visualRect(view.Model()->index(1, column)));
    const TCellPixels item = ReadCell(image, view.visualRect(view.Model()->index(2, column)));
    // The most frequent colour of the cell has to be the red itself, in columns with text as well
    // as in empty ones. The news row below shows that the colour is not used for the items.
    EXPECT_EQ(underrun.Background.rgb(), QColor(231, 76, 60).rgb()) << "column " << column;
    EXPECT_NE(item.Background.rgb(), QColor(231, 76, 60).rgb()) << "column " << column;
  }
}

// Fills the week with a long and a short name and compares each column with what a table of one
// cell asks for. The same is done for two widths of the window, the second too narrow for the long
// names.
TEST_F(DBTemplateWindows, WeekGridColumnsAreNeverNarrowerThanTheirNames) {
  const std::string a = Post("hour", R"({"Name":"Weekend Brunch with the Breakfast Crew"})");
  const std::string b = Post("hour", R"({"Name":"Night"})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  // All seven days from hour 0 to 11 get the long name, the rest of the day the short one. So the
  // longest name stands in every column.
  manager.SelectCells(0, 0, 6, 11);
  manager.AssignToSelection(a);
  manager.SelectCells(0, 12, 6, 23);
  manager.AssignToSelection(b);
  QTableWidget* grid = manager.Grid();
  // What a table needs to draw a cell whole, asked of a table of that one cell.
  struct TProbe : QTableWidget {
    TProbe() : QTableWidget(1, 1) {}
    // sizeHintForColumn is protected in the table class, hence the small subclass that passes it
    // on.
    int Needed() const { return sizeHintForColumn(0); }
  };
  auto needed = [&](int iColumn) {
    TProbe probe;
    probe.setFont(grid->font());
    // An item belongs to one table and is deleted with it. A clone is given to the probe, so the
    // grid keeps its own.
    probe.setItem(0, 0, grid->item(0, iColumn)->clone());
    return probe.Needed();
  };
  for (int width : {1180, 760}) {
    // The manager is resized while in use the second time, so the columns also have to stand firm
    // when the window shrinks.
    manager.resize(width, 600);
    manager.show();
    QCoreApplication::processEvents();
    for (int column = 0; column < 7; ++column) {
      EXPECT_EQ(grid->item(0, column)->text().toStdString(), "Weekend Brunch with the Breakfast Crew");
      EXPECT_GE(grid->columnWidth(column), needed(column)) << "column " << column << " at " << width;
    }
  }
  // Too narrow for all seven: the grid scrolls instead.
  EXPECT_GT(grid->horizontalScrollBar()->maximum(), 0);
  manager.hide();
}

// The container's dialog is filled in completely and each setting read back from the item. After
// that comes the simpler kind, with a sub-playlist that no longer exists.
TEST_F(DBTemplateWindows, SubPlaylistDialogsKeepTheirSourceAndContainerSettings) {
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional'), (2, 'Weekend')");
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  const auto subPlaylists = fAccess->GetSubPlaylists();
  ASSERT_GE(subPlaylists.size(), 3u);
  auto container = CreateInstanceObject<TSubPlaylistContainerDBTemplateItem>(fInstance);
  // Starts on the first entry, and the test changes to the last, so an unsaved choice cannot pass
  // by accident.
  container->SetSubPlaylist(0);
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, container)->CreateConfigForm(nullptr, fInstance, container, &context));
    auto& dialog = dynamic_cast<TSubPlaylistContainerDBTemplateItemConfigForm&>(*form);
    ASSERT_EQ(dialog.SubPlaylistBox()->count(), static_cast<int>(subPlaylists.size()));
    EXPECT_EQ(dialog.SubPlaylistBox()->currentText().toStdString(), subPlaylists[0].Name);
    // The blanks around the station are removed on saving, since an ID with blanks would match no
    // station.
    dialog.StationEdit()->setText(" 2 ");
    dialog.SubPlaylistBox()->setCurrentIndex(static_cast<int>(subPlaylists.size()) - 1);
    dialog.HourOffsetBox()->setValue(-3);
    dialog.RegionMappingEdit()->setText("1=2,2=1");
    dialog.ResetBox()->setChecked(true);
    dialog.TitleEdit()->setText("Regional news");
    dialog.ArtistEdit()->setText("Newsroom");
    dialog.TypeBox()->setCurrentIndex(pitNews);
    dialog.OkClicked();
  }
  EXPECT_EQ(container->GetStation(), "2");
  EXPECT_EQ(container->GetSubPlaylist(), static_cast<int>(subPlaylists.size()) - 1);
  EXPECT_EQ(container->GetHourOffset(), -3);
  EXPECT_EQ(container->GetRegionMapping(), "1=2,2=1");
  EXPECT_TRUE(container->GetReset());
  EXPECT_EQ(container->GetTitle(), "Regional news");
  EXPECT_EQ(container->GetArtist(), "Newsroom");
  EXPECT_EQ(container->GetItemType(), pitNews);

  // A sub-playlist the database no longer has opens with none chosen and is kept unless one is.
  auto next = CreateInstanceObject<TNextFromSubPlaylistDBTemplateItem>(fInstance);
  next->SetSubPlaylist(99);
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, next)->CreateConfigForm(nullptr, fInstance, next, &context));
    auto& dialog = dynamic_cast<TBaseSubPlaylistDBTemplateItemConfigForm&>(*form);
    // The simple kind shares the base dialog but must not get the container's, whose extra
    // settings it does not have.
    EXPECT_EQ(dynamic_cast<TSubPlaylistContainerDBTemplateItemConfigForm*>(&dialog), nullptr);
    EXPECT_EQ(dialog.SubPlaylistBox()->currentIndex(), -1);
    dialog.OkClicked();
  }
  // Contrast this with the cell editor in the grid, which turns an unknown number into -1 when its
  // edit ends.
  EXPECT_EQ(next->GetSubPlaylist(), 99);
}

// The form is made three times: without templates, for an hour with an assignment and for one
// without. The assignment in between is written by the manager, as a user would do it.
TEST_F(DBTemplateWindows, SelectTemplatesPicksTheAssignedOnesAndKeepsTheDebugLogChoice) {
  // Nothing to schedule with: OK stays disabled.
  {
    TDBSelectTemplatesForm empty(nullptr, 0, Monday7(), "1", fAccess, fInstance);
    EXPECT_FALSE(empty.OkButton()->isEnabled());
    EXPECT_EQ(empty.GetTemplateID(tkHour), "");
  }
  const std::string a = Post("hour", R"({"Name":"A"})"), b = Post("hour", R"({"Name":"B"})");
  const std::string music = Post("music", R"({"Name":"Rotation"})");
  // Stored but not assigned, so that there is a transition template to choose and "(none)" is
  // still what the form selects.
  Post("transitions", R"({"Name":"Jingles"})");
  {
    TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
    const int monday = manager.ColumnOfWeekday(1);
    manager.SelectCells(monday, 7, monday, 7);
    manager.AssignToSelection(b);
    manager.SetKind(tkMusic);
    // The kinds have a table each. After the change of kind the same cell is selected again and
    // gets the music template.
    manager.SelectCells(monday, 7, monday, 7);
    manager.AssignToSelection(music);
    ASSERT_TRUE(manager.OkClicked());
  }
  // Gives the text of the selected row, or an empty string where nothing is selected. "(none)" is
  // a row of its own and is therefore different from no selection.
  auto selected = [](const TDBSelectTemplatesForm& iForm, TDBTemplateKind iKind) {
    const auto items = iForm.List(iKind)->selectedItems();
    return items.isEmpty() ? std::string() : items.first()->text().toStdString();
  };
  {
    TDBSelectTemplatesForm form(nullptr, 0, Monday7(), "1", fAccess, fInstance);
    EXPECT_EQ(form.windowTitle().toStdString(), "Select Templates");
    // Two templates make two rows: hours have no "(none)", since nothing can be generated without
    // one. The transitions have two rows for one template and "(none)".
    ASSERT_EQ(form.List(tkHour)->count(), 2);
    EXPECT_EQ(selected(form, tkHour), "B");
    EXPECT_EQ(selected(form, tkMusic), "Rotation");
    EXPECT_EQ(selected(form, tkTransitions), "(none)");
    EXPECT_EQ(form.List(tkTransitions)->count(), 2);
    EXPECT_TRUE(form.OkButton()->isEnabled());
    EXPECT_EQ(form.GetTemplateID(tkHour), b);
    EXPECT_EQ(form.GetTemplateID(tkMusic), music);
    EXPECT_EQ(form.GetTemplateID(tkTransitions), "");
    form.List(tkMusic)->setCurrentRow(0);  // "(none)"
    EXPECT_EQ(form.GetTemplateID(tkMusic), "");
    EXPECT_FALSE(form.GetDebugLogEnabled());
    form.DebugLogBox()->setChecked(true);
    // Closing the form is what keeps the debug log choice. The next form finds it switched on.
    form.done(QDialog::Accepted);
  }
  // An hour without an assignment: no hour template, "(none)" for the others;
  // the debug log is on as it was left.
  TDBSelectTemplatesForm later(nullptr, 0, Monday7() + 2.0 / 24, "1", fAccess, fInstance);
  // Two hours later, at nine, nothing is assigned. The form must not fall back on the first hour
  // template, and OK waits for a choice.
  EXPECT_EQ(selected(later, tkHour), "");
  EXPECT_FALSE(later.OkButton()->isEnabled());
  EXPECT_EQ(selected(later, tkMusic), "(none)");
  EXPECT_TRUE(later.GetDebugLogEnabled());
  later.List(tkHour)->setCurrentRow(0);
  EXPECT_TRUE(later.OkButton()->isEnabled());
  // Row 0 is "A", as the list is ordered by name.
  EXPECT_EQ(later.GetTemplateID(tkHour), a);
}

// Two hours stand in the grid, one with known templates and one whose template is gone. The menu
// is built for three selections, and its entries are triggered directly.
TEST_F(DBTemplateWindows, AdjustingTheAssignmentChangesTheSelectedHoursOfOneColumn) {
  // "b" is stored before "A", so the order in the menu cannot simply be that of creation.
  const std::string b = Post("hour", R"({"Name":"b"})"), a = Post("hour", R"({"Name":"A"})");
  const std::string music = Post("music", R"({"Name":"Rotation"})");
  TDBSchedulerAssignmentForm form(nullptr, "1", fAccess, fInstance);
  EXPECT_EQ(form.windowTitle().toStdString(), "Adjust Template Assignment");  // one station: no name
  TDBSlotAssignment first, second;
  first.Slot = Monday7();
  first.Templates[tkHour] = b;
  first.Templates[tkMusic] = music;
  // An hour later, as the slot counts in days. It has an hour template only, so its other cells
  // stay empty.
  second.Slot = Monday7() + 1.0 / 24;
  second.Templates[tkHour] = "999";  // deleted meanwhile
  form.SetSlotAssignments({first, second});
  QTableWidget* grid = form.Grid();
  ASSERT_EQ(grid->rowCount(), 2);
  // Column 0 holds the time, then come hour, music and transition templates. The kinds stand one
  // column to the right of their number.
  EXPECT_EQ(grid->item(0, 1)->text().toStdString(), "b");
  EXPECT_FALSE(grid->item(0, 1)->icon().isNull());
  EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "?");
  EXPECT_EQ(grid->item(0, 2)->text().toStdString(), "Rotation");
  EXPECT_EQ(grid->item(1, 3)->text().toStdString(), "");
  EXPECT_NE(grid->item(0, 0)->text().indexOf(QLocale().toString(QTime(7, 0), QLocale::LongFormat)), -1);

  // Across two template columns: an empty menu.
  grid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 2), true);
  // Music and hour templates cannot be assigned to one selection, so there is nothing to offer
  // when it spans both columns.
  EXPECT_TRUE(form.BuildMenu()->actions().isEmpty());
  // Down the hour column: "Clear", then the templates by name, capitals first.
  grid->clearSelection();
  grid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 1, 1), true);
  const QList<QAction*> entries = form.BuildMenu()->actions();
  // "Clear", a separator and the two templates. The size is checked first because the entries are
  // then read by index.
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0]->text().toStdString(), "Clear");
  EXPECT_TRUE(entries[1]->isSeparator());
  EXPECT_EQ(entries[2]->text().toStdString(), "A");
  EXPECT_EQ(entries[3]->text().toStdString(), "b");
  entries[2]->trigger();
  EXPECT_EQ(form.SlotAssignments()[0].Templates[tkHour], a);
  // Both selected hours get the template, also the one whose old ID no longer led anywhere.
  EXPECT_EQ(form.SlotAssignments()[1].Templates[tkHour], a);
  EXPECT_EQ(grid->item(1, 1)->text().toStdString(), "A");
  EXPECT_EQ(form.SlotAssignments()[0].Templates[tkMusic], music);  // other columns untouched
  // "Clear" on the music of the first hour.
  grid->clearSelection();
  grid->setRangeSelected(QTableWidgetSelectionRange(0, 2, 0, 2), true);
  // The first action is "Clear". The selection covers the music cell of the first hour alone, so
  // its hour template is not affected.
  form.BuildMenu()->actions().at(0)->trigger();
  EXPECT_EQ(form.SlotAssignments()[0].Templates[tkMusic], "");
  EXPECT_EQ(grid->item(0, 2)->text().toStdString(), "");
}

// The dialog shows one tab per region and one box for the region chosen. Region 1 is changed
// through it, while region 200 has no tab and has to come through saving untouched.
TEST_F(DBTemplateWindows, RegionContainerDialogKeepsEveryRegionsSubPlaylist) {
  Run("INSERT INTO subplaylists (idx, name) VALUES (1, 'Regional'), (2, 'Weekend')");
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  const int subPlaylists = static_cast<int>(fAccess->GetSubPlaylists().size());
  ASSERT_GE(subPlaylists, 3);
  auto container = CreateInstanceObject<TRegionContainerDBTemplateItem>(fInstance);
  // Region numbers start at 1, so this is the setting behind tab 0.
  container->SetSubPlaylist(1, 0);
  container->SetSubPlaylist(200, 7);  // a region beyond the instance's tabs keeps its setting
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, container)->CreateConfigForm(nullptr, fInstance, container, &context));
    auto& dialog = dynamic_cast<TRegionContainerDBTemplateItemConfigForm&>(*form);
    ASSERT_GE(dialog.RegionTabs()->count(), 1);
    EXPECT_EQ(dialog.SubPlaylistBox()->count(), subPlaylists);
    EXPECT_EQ(dialog.Pages()->tabText(1).toStdString(), "Content");
    // The region is chosen before its sub-playlist, because the box applies to the tab that is
    // current.
    dialog.RegionTabs()->setCurrentIndex(0);
    dialog.SubPlaylistBox()->setCurrentIndex(subPlaylists - 1);
    dialog.TitleEdit()->setText("Local news");
    dialog.AutoFillBox()->setCurrentIndex(afmFillerFadeOut);
    dialog.TypeBox()->setCurrentIndex(pitNews);
    dialog.OkClicked();
  }
  EXPECT_EQ(container->GetSubPlaylist(1), subPlaylists - 1);
  // Writing only the regions that have tabs, or clearing the list before, would lose this entry.
  EXPECT_EQ(container->GetSubPlaylist(200), 7);
  EXPECT_EQ(container->GetTitle(), "Local news");
  EXPECT_EQ(container->GetAutoFillMethod(), afmFillerFadeOut);
  EXPECT_EQ(container->GetItemType(), pitNews);
}

// Goes through the dialog twice, first ending in Cancel, then in OK. The same change is made both
// times, so that the difference lies in the button alone.
TEST_F(DBTemplateWindows, ExternalItemsAreEditedAsACopyAndGivenBackOnOk) {
  auto external = CreateInstanceObject<TExternalDBTemplateItem>(fInstance);
  auto first = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  first->SetTitle("Station voice");
  external->GetItems()->Add(first);
  TEditDBTemplateData context = EditorContext(DBTemplateColumn::colNumber);
  for (bool ok : {false, true}) {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, external)->CreateConfigForm(nullptr, fInstance, external, &context));
    auto& dialog = dynamic_cast<TExternalDBTemplateItemConfigForm&>(*form);
    ASSERT_TRUE(dialog.Editor()->List());
    ASSERT_EQ(dialog.Editor()->List()->GetCount(), 1);
    // The list is compared by pointer. If the dialog worked on the item's own list, Cancel would
    // have nothing to go back to.
    EXPECT_NE(dialog.Editor()->List(), external->GetItems());  // a copy
    auto added = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
    added->SetTitle("Weather bed");
    dialog.Editor()->List()->Add(added);
    // Holds in both rounds: the added item is in the copy, and after the cancelled round nothing
    // has reached the external item.
    EXPECT_EQ(external->GetItems()->GetCount(), 1);
    if (ok)
      dialog.OkClicked();
    else
      dialog.CancelClicked();
  }
  // One original and one added item. Three would mean that the cancelled round had been kept as
  // well.
  ASSERT_EQ(external->GetItems()->GetCount(), 2);
  EXPECT_EQ(external->GetItems()->GetItem(1)->GetTitle(), "Weather bed");
}

// Loads a rule with most of its settings filled, changes the first condition and one number and
// compares the whole rule. The condition uses an attribute the library does not know.
TEST_F(DBTemplateWindows, ATransitionRuleDialogKeepsItsRuleAndATypedValue) {
  auto rule = CreateInstanceObject<TDBTransitionRule>(fInstance);
  rule->SetMusicItemCount(2);
  rule->SetMinAheadCount(1);
  rule->SetItem2AttributeName("Tempo");
  rule->SetFolder(fJingles);
  rule->SetRecursive(true);
  rule->SetMatchArtist(true);
  TEditDBTransitionRuleListConfigData context{fAccess, ReadDBFolders(*fAccess)};
  std::unique_ptr<TBaseConfigForm> form(
      FindConfigFormAdapter(fInstance, rule)->CreateConfigForm(nullptr, fInstance, rule, &context));
  auto& dialog = dynamic_cast<TDBTransitionRuleConfigForm&>(*form);
  EXPECT_EQ(dialog.FolderLabel()->text().toStdString(), "Jingles");
  EXPECT_EQ(dialog.MusicItemCountBox()->value(), 2);
  // No such standard attribute: nothing to offer, and the typed value stays.
  dialog.AttributeBox(1)->setCurrentText("Studio mood");
  dialog.ValueBox(1)->setCurrentText("Calm");
  // Refilling replaces the values offered for the first condition. There are none for this
  // attribute, and emptying the list must not empty the text that was typed.
  dialog.RefillValues(1);
  EXPECT_EQ(dialog.ValueBox(1)->count(), 0);
  EXPECT_EQ(dialog.ValueBox(1)->currentText().toStdString(), "Calm");
  dialog.MinAheadCountBox()->setValue(3);
  dialog.OkClicked();
  EXPECT_EQ(rule->GetItem1AttributeName(), "Studio mood");
  EXPECT_EQ(rule->GetItem1AttributeValue(), "Calm");
  EXPECT_EQ(rule->GetItem2AttributeName(), "Tempo");
  // The second condition has a name but no value, and stays that way when it is saved.
  EXPECT_EQ(rule->GetItem2AttributeValue(), "");
  EXPECT_EQ(rule->GetMinAheadCount(), 3);
  EXPECT_EQ(rule->GetFolder(), fJingles);
  EXPECT_TRUE(rule->GetRecursive());
  EXPECT_TRUE(rule->GetMatchArtist());
}

// Each pair is tested in both directions, so an order that calls both sides less is found as well.
// The names of templates are sorted by this comparison.
TEST_F(DBTemplateWindows, NaturalOrderComparesNumbersAsNumbers) {
  // The pairs cover a number of more digits, letters of different case, a number that decides
  // before the letter after it, a text that is the start of another, and leading zeros: 007 counts
  // as 7.
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"Hour 9", "hour 10"}, {"a", "B"}, {"Show 2b", "Show 10a"}, {"x", "x1"}, {"007", "8"}};
  for (const auto& [left, right] : ordered) {
    EXPECT_TRUE(DBNaturalLess(left, right)) << left << " < " << right;
    EXPECT_FALSE(DBNaturalLess(right, left)) << right << " !< " << left;
  }
  // Names that differ only in case are equal for this order, so neither may come before the other.
  // A sort needs that to be consistent.
  EXPECT_FALSE(DBNaturalLess("Same", "same"));
}

// Checks the way from the database window to the manager: the entry is in the menu, can be used,
// and opens the right dialog when it is triggered.
TEST_F(DBTemplateWindows, TheDatabaseManagersMenuOpensTheTemplateManager) {
  TDBMainForm form(fInstance, fAccess);
  QAction* entry = form.ManageTemplatesAction();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(form.AdministrationMenu()->actions().contains(entry));
  EXPECT_TRUE(entry->isVisible());
  EXPECT_TRUE(entry->isEnabled());
  std::string opened;
  Answer({[&](QDialog& ioDialog) {
    // The title is noted only if the dialog is the template manager. With another dialog the
    // string stays empty and the comparison fails without an exception.
    if (dynamic_cast<TDBAdminManageTemplatesForm*>(&ioDialog)) opened = ioDialog.windowTitle().toStdString();
    return static_cast<int>(QDialog::Rejected);
  }});
  entry->trigger();
  EXPECT_EQ(opened, "Manage Templates");
}

}  // namespace
}  // namespace skarvel
