// The template windows on a library the test makes: an hour built in the
// hour template editor, previewed in its grid, stored by the manager,
// assigned, generated and then checked rule by rule by a checker of the
// test's own; the grid's rows; a template the database refuses to store; the
// assignment table with its week columns, files and seasons.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTools.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBTemplateItemConfigForm.h"
#include "GUI/Templates/DBManageTemplatesForm.h"
#include "GUI/Templates/DBTemplateEditForms.h"
#include "GUI/Templates/DBTemplateItemKindForms.h"
#include "GUI/Templates/DBTemplateTreeView.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"

namespace skarvel {
namespace {

struct TSong {
  std::string Title, Artist, Tempo;
};

class DBTemplateWindows : public test::TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    TModuleDescription classes;
    DescribeDBTemplateItemClasses(classes);
    classes.ProvidesClass<TAdvertisingDBTemplateItem>(IDBTemplateItem::IID);
    DescribeDBTemplateForms(classes);
    for (const auto& c : classes.Classes)
      fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    fMusic = AddFolder("Music");
    fJingles = AddFolder("Jingles");
    for (int i = 0; i < 10; ++i) {
      AddSong({"Fast " + std::to_string(i), "Runner " + std::to_string(i), "Fast"});
      AddSong({"Slow " + std::to_string(i), "Dreamer " + std::to_string(i), "Slow"});
    }
    for (int i = 0; i < 3; ++i) fJingleIDs.insert(AddItem("Station ID " + std::to_string(i), "", "Jingle", 6, fJingles));
  }

  std::string AddFolder(const std::string& iName) {
    auto insert = fConnection->PrepareInsertStatement("idx", "INSERT INTO folders (name) VALUES (:n)");
    insert->SetStringByName("n", iName);
    return std::to_string(insert->ExecuteInsert());
  }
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
    Run("INSERT INTO item_folders (item, folder) VALUES (" + id + ", " + iFolder + ")");
    return id;
  }
  void AddSong(const TSong& iSong) {
    const std::string id = AddItem(iSong.Title, iSong.Artist, "Music", 200, fMusic);
    auto attribute = fConnection->PrepareStatement(
        "INSERT INTO item_attributes (item, name, value) VALUES (:i, 'Tempo', :v)");
    attribute->SetIntByName("i", std::stoi(id));
    attribute->SetStringByName("v", iSong.Tempo);
    attribute->ExecuteUpdatePrepared();
    fSongs[id] = iSong;
  }
  std::string Post(const std::string& iKind, const std::string& iJSON) {
    return fAccess
        ->ProcessRequestForStation("POST", "/templates/" + iKind + "/items", "1", nullptr,
                                   JSONToPersistentStorage(iJSON))
        ->AsObject()
        ->FindString("ID", "");
  }
  IDBTemplatePtr NewHour() {
    auto hour = CreateInstanceObject<TDBTemplate>(fInstance);
    hour->SetName("Test hour");
    return hour;
  }
  template <class T>
  std::shared_ptr<T> AddTo(const IDBTemplatePtr& iHour) {
    auto item = CreateInstanceObject<T>(fInstance);
    iHour->Add(item);
    return item;
  }
  std::vector<std::string> Column(TDBTemplateTreeView& iView, int iColumn) {
    std::vector<std::string> cells;
    for (int row = 0; row < iView.Model()->rowCount(); ++row) cells.push_back(iView.Model()->CellText(row, iColumn));
    return cells;
  }
  // An answer that fills an item's settings dialog: its duration, then the kind's own controls.
  TAnswer ItemAnswer(int iSeconds, std::function<void(TBaseDBTemplateItemConfigForm&)> iKind) {
    return [iSeconds, iKind](QDialog& ioDialog) {
      auto& form = dynamic_cast<TBaseDBTemplateItemConfigForm&>(ioDialog);
      form.DurationEdit()->setTime(QTime(0, 0).addSecs(iSeconds));
      if (iKind) iKind(form);
      form.OkClicked();
      return form.result();
    };
  }
  // A song slot of the music folder with the tempo asked for.
  std::function<void(TBaseDBTemplateItemConfigForm&)> SongSlot(const std::string& iTempo) {
    return [this, iTempo](TBaseDBTemplateItemConfigForm& ioForm) {
      auto& random = dynamic_cast<TRandomDBTemplateItemConfigForm&>(ioForm);
      random.SetFolder(fMusic);
      random.TypeFilterBox()->setCurrentIndex(pitMusic);
      random.SetAttributeFilter("Tempo", iTempo);
    };
  }

  std::string fMusic, fJingles;
  std::map<std::string, TSong> fSongs;  // by item ID
  std::set<std::string> fJingleIDs;
};

// ------------------------------------------------------------ the rule checker

// What the hour must hold, slot by slot, checked on the generated playlist
// with nothing of the generator: songs of the slot's tempo from the music
// folder, the advertising block in its place, and a jingle exactly between
// two songs in a row whose first one is fast.
struct THourRules {
  std::vector<std::string> Slots;  // "Fast", "Slow" or "Ads"
  int AdCount = 0;
};

std::vector<std::string> CheckHour(const IPlaylistPtr& iPlaylist, const THourRules& iRules,
                                   const std::map<std::string, TSong>& iSongs, const std::set<std::string>& iJingles) {
  std::vector<std::string> faults;
  struct TPlaced {
    char Kind;  // S song, J jingle, A ad, M marker
    std::string ID, Tempo;
  };
  std::vector<TPlaced> placed;
  std::set<std::string> songsSeen;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    const std::string id = item->GetDatabaseID();
    if (std::dynamic_pointer_cast<IErrorPlaylistItem>(item)) {
      faults.push_back("error item: " + item->GetTitle());
    } else if (auto song = iSongs.find(id); song != iSongs.end()) {
      if (item->GetItemType() != pitMusic) faults.push_back("song of another type: " + item->GetTitle());
      if (!songsSeen.insert(id).second) faults.push_back("song twice: " + item->GetTitle());
      placed.push_back({'S', id, song->second.Tempo});
    } else if (iJingles.count(id)) {
      placed.push_back({'J', id, ""});
    } else if (item->GetTitle().rfind("Spot ", 0) == 0) {
      placed.push_back({'A', id, ""});
    } else if (id.empty() || id == "0") {
      placed.push_back({'M', id, ""});  // the hour's markers
    } else {
      faults.push_back("item from nowhere: " + item->GetTitle());
    }
  }
  // The slots in order, jingles and markers aside.
  std::vector<std::string> order;
  for (const TPlaced& p : placed) {
    if (p.Kind == 'S') order.push_back(p.Tempo);
    if (p.Kind == 'A' && (order.empty() || order.back() != "Ads")) order.push_back("Ads");
  }
  if (order != iRules.Slots) {
    std::string shown;
    for (const auto& s : order) shown += s + " ";
    faults.push_back("slots in the wrong order: " + shown);
  }
  const auto ads = std::count_if(placed.begin(), placed.end(), [](const TPlaced& p) { return p.Kind == 'A'; });
  if (ads != iRules.AdCount) faults.push_back("advertising block of " + std::to_string(ads) + " spots");
  // Transitions: between two songs with nothing but a jingle between them,
  // a jingle exactly when the first is fast; no jingle anywhere else.
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].Kind == 'J') {
      const bool between = i > 0 && i + 1 < placed.size() && placed[i - 1].Kind == 'S' && placed[i + 1].Kind == 'S';
      if (!between || placed[i - 1].Tempo != "Fast") faults.push_back("jingle out of rule at " + std::to_string(i));
    }
    if (placed[i].Kind == 'S' && placed[i].Tempo == "Fast" && i + 1 < placed.size() && placed[i + 1].Kind == 'S')
      faults.push_back("no jingle after the fast song at " + std::to_string(i));
  }
  return faults;
}

// ------------------------------------------------------------ the hour, built to generated

TEST_F(DBTemplateWindows, AnHourBuiltInTheEditorIsStoredAssignedAndGeneratedByItsRules) {
  const std::string transitions = Post(
      "transitions", R"({"Name":"Jingle after fast songs","Rules":{"Items":[{"MusicItemCount":1,)"
                     R"("Item1AttributeName":"Tempo","Item1AttributeValue":"Fast","Folder":")" +
                         fJingles + R"("}]}})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  std::vector<std::string> preview, previewTypes, previewSources, previewFilters;

  Answer({
      [&](QDialog& ioDialog) {
        auto& editor = dynamic_cast<TDBAdminTemplateEditForm&>(ioDialog);
        EXPECT_EQ(editor.Tabs()->currentIndex(), 0);  // a new template opens on "General"
        TEditDBTemplateForm* page = editor.ItemPage();
        const IDBTemplatePtr hour = editor.Template();
        EXPECT_EQ(hour->GetCount(), 2);  // start and end of the hour
        page->TreeView()->FocusItem(hour->GetItem(1));
        // Two songs by "Add...", the advertising break from the palette, another song.
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        page->PaletteButtons().at(page->ClassIndex("Advertising"))->click();
        EXPECT_TRUE(page->ConfigureSelected());
        page->TreeView()->FocusItem(hour->GetItem(hour->GetCount() - 1));
        EXPECT_TRUE(page->AddOfClass(page->ClassIndex("Random")));
        page->TreeView()->Model()->Rebuild();
        preview = Column(*page->TreeView(), DBTemplateColumn::colTime);
        previewTypes = Column(*page->TreeView(), DBTemplateColumn::colType);
        previewSources = Column(*page->TreeView(), DBTemplateColumn::colFolderCategory);
        previewFilters = Column(*page->TreeView(), DBTemplateColumn::colFilters);
        editor.NameEdit()->setText("Morning Drive");
        editor.OkClicked();
        return editor.result();
      },
      ItemAnswer(200, SongSlot("Fast")),
      ItemAnswer(200, SongSlot("Slow")),
      ItemAnswer(90, nullptr),
      ItemAnswer(200, SongSlot("Fast")),
  });
  ASSERT_TRUE(manager.NewTemplate());
  EXPECT_TRUE(fUnexpected.empty()) << fUnexpected.front();

  // The preview: each slot starts where the one before it ends; the hour ends at the top of the next.
  EXPECT_EQ(preview, (std::vector<std::string>{"00:00:00", "00:00:00", "00:03:20", "00:06:40", "00:08:10",
                                               "00:11:30", "01:00:00"}));
  EXPECT_EQ(previewTypes.at(1), "Random item from folder") << previewTypes.at(1);
  EXPECT_EQ(previewSources.at(1), "Music");
  EXPECT_EQ(previewSources.at(3), "Advertising block 1");
  EXPECT_EQ(previewFilters.at(1), "Type=Music, Tempo=Fast");
  EXPECT_EQ(previewFilters.at(2), "Type=Music, Tempo=Slow");

  // Stored, listed, then assigned to Monday 7:00 and written by OK.
  const auto listed = manager.ListedTemplates();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].second, "Morning Drive");
  const std::string hourID = listed[0].first;
  manager.SelectCells(manager.ColumnOfWeekday(1), 7, manager.ColumnOfWeekday(1), 7);
  manager.AssignToSelection(hourID);
  EXPECT_EQ(manager.CellText(manager.ColumnOfWeekday(1), 7), "Morning Drive");
  EXPECT_TRUE(manager.AssignmentChanged(tkHour, 0));
  ASSERT_TRUE(manager.OkClicked());

  // The generator finds the hour by the stored assignment.
  TAssignmentArray stored;
  LoadDBTemplateAssignments(
      fAccess->ProcessRequestForStation("GET", "/templates/hour/assignment/0", "1")->AsArray(), stored);
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime({2026, 3, 2, 7, 0, 0, 0}, slot));  // a Monday
  TDBSeasonConfigArray seasons;
  ASSERT_EQ(FindAssignedDBTemplate(stored, seasons, false, slot, DBWeekReference("")), hourID);

  TDBGeneratorOptions options;
  options.Seed = 11;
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
  IPlaylistPtr generated = generator.GenerateSinglePlaylist(hourID, "", transitions, slot, 3600);
  ASSERT_TRUE(generated);
  const std::vector<std::string> faults =
      CheckHour(generated, {{"Fast", "Slow", "Ads", "Fast"}, 2}, fSongs, fJingleIDs);
  EXPECT_TRUE(faults.empty()) << faults.front();

  // The checker is no formality: the same hour without the transition rule lacks its jingle.
  IPlaylistPtr plain = generator.GenerateSinglePlaylist(hourID, "", "", slot + 1.0 / 24, 3600);
  const std::vector<std::string> plainFaults =
      CheckHour(plain, {{"Fast", "Slow", "Ads", "Fast"}, 2}, fSongs, fJingleIDs);
  ASSERT_EQ(plainFaults.size(), 1u);
  EXPECT_EQ(plainFaults[0].rfind("no jingle after the fast song", 0), 0u) << plainFaults[0];
}

// ------------------------------------------------------------ the grid

TEST_F(DBTemplateWindows, TheGridShowsUnderrunsAndRowsAsTallAsTheyPlay) {
  IDBTemplatePtr hour = NewHour();
  auto talk = AddTo<TDummyDBTemplateItem>(hour);
  talk->SetItemTitle("Breakfast talk");
  talk->SetDuration(300);
  auto jingle = AddTo<TSpecificDBTemplateItem>(hour);
  jingle->SetDuration(120);
  auto news = AddTo<TDummyDBTemplateItem>(hour);
  news->SetItemTitle("News");
  news->SetTiming(timHard);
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
  EXPECT_EQ(view.Model()->RowHeight(1), DBTemplateDefaultRowHeight);
  EXPECT_EQ(view.Model()->RowHeight(2), 48);
  EXPECT_EQ(Column(view, DBTemplateColumn::colFolderCategory)[0], "Breakfast talk");

  // Filling the gap removes its row; opening it again brings exactly one back.
  talk->SetDuration(780);
  view.Model()->Rebuild();
  EXPECT_EQ(view.Model()->rowCount(), 3);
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

TEST_F(DBTemplateWindows, UnknownReferencesShowAQuestionMark) {
  const std::string kept = Post("hour", R"({"Name":"Top of the hour"})");
  IDBTemplatePtr hour = NewHour();
  auto none = AddTo<TIncludeDBTemplateItem>(hour);
  auto existing = AddTo<TIncludeDBTemplateItem>(hour);
  existing->SetTemplateID(kept);
  auto deleted = AddTo<TIncludeDBTemplateItem>(hour);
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
  EXPECT_TRUE(view.Model()->CanEditCell(3, DBTemplateColumn::colFolderCategory));
  EXPECT_FALSE(view.Model()->CanEditCell(1, DBTemplateColumn::colFolderCategory));
  EXPECT_FALSE(view.Model()->CanEditCell(4, DBTemplateColumn::colType));
}

// ------------------------------------------------------------ storing

TEST_F(DBTemplateWindows, ATemplateTheDatabaseRefusesSaysWhyAndKeepsTheEditorsContent) {
  const std::string id = Post("hour", R"({"Name":"Evening","Items":[{"Class":"StartOfHour"},{"Class":"EndOfHour"}]})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  ASSERT_TRUE(manager.FocusTemplate(id));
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
    editor.OkClicked();
    stillOpen = editor.result() != QDialog::Accepted;
    nameAfterRefusal = editor.NameEdit()->text().toStdString();
    itemsAfterRefusal = editor.Template()->GetCount();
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

TEST_F(DBTemplateWindows, AnEmptyNameIsRefusedBeforeAnythingIsStored) {
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  bool stillOpen = false;
  Answer({[&](QDialog& ioDialog) {
    auto& editor = dynamic_cast<TDBAdminTemplateEditForm&>(ioDialog);
    editor.NameEdit()->setText("  ");
    editor.OkClicked();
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
  fAccess->ReloadConfig();
  const std::string a = Post("hour", R"({"Name":"A"})"), b = Post("hour", R"({"Name":"B"})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  EXPECT_EQ(manager.Grid()->horizontalHeaderItem(0)->text().toStdString(), "Sunday");
  manager.SelectCells(0, 6, 0, 6);
  manager.AssignToSelection(a);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacDefault][6][6], a);  // column 1 is weekday 7

  // The preselection: one template through each column, else none.
  manager.SelectCells(1, 0, 1, 1);
  manager.AssignToSelection(b);
  manager.SelectCells(1, 2, 1, 2);
  manager.AssignToSelection(a);
  manager.SelectCells(1, 0, 1, 2);  // B above A in one column
  EXPECT_EQ(manager.PreselectionCandidate(), "");
  manager.SelectCells(0, 0, 1, 6);  // A, then B in the next column
  EXPECT_EQ(manager.PreselectionCandidate(), "");
  manager.SelectCells(0, 0, 1, 1);  // nothing, then B
  EXPECT_EQ(manager.PreselectionCandidate(), b);

  const std::string file = (std::filesystem::path(fInstance.GetRootFolder()) / "week.xml").string();
  ASSERT_TRUE(manager.ExportAssignments(file));
  std::ifstream in(file);
  const std::string xml((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(xml.find(R"(<TemplateAssignment Day="7" Hour="6" Template=")" + a + "\"/>"), std::string::npos) << xml;

  // Imported into "Special": "Default" keeps its cells; bad rows are left out.
  std::ofstream(file) << R"(<TemplateAssignments><TemplateAssignment Day="1" Hour="9" Template=")" << b
                      << R"("/><TemplateAssignment Day="8" Hour="1" Template="x"/>)"
                      << R"(<TemplateAssignment Day="2" Hour="24" Template="x"/></TemplateAssignments>)";
  manager.SetCondition(tacSpecial);
  ASSERT_TRUE(manager.ImportAssignments(file));
  int special = 0;
  for (const auto& day : manager.Assignment(tkHour, 0)[tacSpecial])
    for (const auto& cell : day) special += !cell.empty();
  EXPECT_EQ(special, 1);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacSpecial][0][9], b);
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacDefault][6][6], a);

  std::ofstream(file) << "<Other/>";
  EXPECT_TRUE(manager.ImportAssignments(file));
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Invalid input file.");
  EXPECT_EQ(manager.Assignment(tkHour, 0)[tacSpecial][0][9], b);
}

TEST_F(DBTemplateWindows, DeletingATemplateClearsItsCellsAndOkWritesTablesAndSeasons) {
  const std::string a = Post("hour", R"({"Name":"A"})"), b = Post("hour", R"({"Name":"B"})");
  TDBAdminManageTemplatesForm manager(nullptr, "1", fAccess, fInstance);
  manager.SelectCells(0, 0, 1, 1);
  manager.AssignToSelection(a);
  manager.SelectCells(2, 0, 2, 0);
  manager.AssignToSelection(b);
  ASSERT_TRUE(manager.FocusTemplate(a));
  fDialogs->MessageBoxAnswer = mrYes;
  ASSERT_TRUE(manager.DeleteTemplate());
  EXPECT_EQ(manager.CellText(0, 0), "");
  EXPECT_EQ(manager.CellText(2, 0), "B");

  // A season named in its dialog names its condition.
  manager.SetConditionsVisible(true);
  manager.SetCondition(tacSeason2);
  EXPECT_TRUE(manager.EditSeasonButton()->isEnabled());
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
  EXPECT_EQ(manager.ConditionList()->currentItem()->text(0).toStdString(), "Summer");

  ASSERT_TRUE(manager.OkClicked());
  TAssignmentArray stored;
  LoadDBTemplateAssignments(
      fAccess->ProcessRequestForStation("GET", "/templates/hour/assignment/0", "1")->AsArray(), stored);
  int cells = 0;
  for (const auto& day : stored[tacDefault])
    for (const auto& cell : day) cells += !cell.empty();
  EXPECT_EQ(cells, 1);
  EXPECT_EQ(stored[tacDefault][manager.WeekdayOfColumn(2) - 1][0], b);
  TDBSeasonConfigArray seasons;
  LoadDBSeasonConfigs(fAccess->GetAllStationConfigValues("1"), seasons);
  EXPECT_EQ(seasons[1].Name, "Summer");
  ASSERT_EQ(seasons[1].Periods.size(), 1u);
  EXPECT_TRUE(seasons[1].Periods[0].Yearly);
  EXPECT_EQ(DBDateToQDate(seasons[1].Periods[0].FirstDay), QDate(2026, 6, 21));
}

TEST_F(DBTemplateWindows, TemplateColoursDependOnKindAndIDAlone) {
  auto object = [](const std::string& iID) { return CreatePersistentObject()->SetString("ID", iID); };
  const int hour7 = TDBAdminManageTemplatesForm::TemplateToColorIndex(tkHour, object("7"));
  EXPECT_EQ(TDBAdminManageTemplatesForm::TemplateToColorIndex(tkHour, object("7")), hour7);
  // The first byte of the digest of "Hour-7", taken modulo 64.
  EXPECT_EQ(hour7, std::stoi(StringToMD5Hex("Hour-7").substr(0, 2), nullptr, 16) % 64);
  std::set<int> indexes;
  for (int id = 1; id <= 40; ++id) indexes.insert(TDBAdminManageTemplatesForm::TemplateToColorIndex(tkMusic, object(std::to_string(id))));
  EXPECT_GT(indexes.size(), 20u);  // spread over the swatches, not one colour for all
}


// ------------------------------------------------------------ item dialogs

TEST_F(DBTemplateWindows, ItemDialogsLoadAndSaveTheirKindsSettings) {
  const std::string ten = Post("hour", R"({"Name":"Hour 10"})"), nine = Post("hour", R"({"Name":"hour 9"})");
  const std::string gold = Post("hour", R"({"Name":"Gold"})");
  TEditDBTemplateData context{fAccess, "1", DBTemplateColumn::colFilters,
                              {{ten, "Hour 10"}, {nine, "hour 9"}, {gold, "Gold"}}};

  // An include whose template is gone opens with none chosen and saves none.
  auto include = CreateInstanceObject<TIncludeDBTemplateItem>(fInstance);
  include->SetTemplateID("404");
  {
    auto adapter = FindConfigFormAdapter(fInstance, include);
    ASSERT_TRUE(adapter);
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, include, &context));
    auto& dialog = dynamic_cast<TIncludeDBTemplateItemConfigForm&>(*form);
    ASSERT_EQ(dialog.TemplateBox()->count(), 3);
    EXPECT_EQ(dialog.TemplateBox()->itemText(0).toStdString(), "Gold");
    EXPECT_EQ(dialog.TemplateBox()->itemText(1).toStdString(), "hour 9");  // 9 before 10, case ignored
    EXPECT_EQ(dialog.TemplateBox()->currentIndex(), -1);
    dialog.OkClicked();
    EXPECT_EQ(include->GetTemplateID(), "");
  }

  // A random pick keeps a filter on an attribute of its own and opens on
  // "Filters" when the grid's filter column was clicked.
  auto random = CreateInstanceObject<TRandomDBTemplateItem>(fInstance);
  random->SetFolder(fMusic);
  random->GetAttributes()->AddValue("Studio", "North");
  {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(fInstance, random)->CreateConfigForm(nullptr, fInstance, random, &context));
    auto& dialog = dynamic_cast<TRandomDBTemplateItemConfigForm&>(*form);
    EXPECT_EQ(dialog.Pages()->tabText(dialog.Pages()->currentIndex()).toStdString(), "Filters");
    EXPECT_EQ(dialog.FolderLabel()->text().toStdString(), "Music");
    EXPECT_EQ(dialog.AttributeGrid()->item(0, 0)->text().toStdString(), "Studio");
    dialog.SetAttributeFilter("Tempo", "Slow");
    dialog.TypeFilterBox()->setCurrentIndex(pitJingle);
    dialog.SetFolder(fJingles);
    dialog.RecursiveBox()->setChecked(true);
    dialog.OkClicked();
  }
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
    EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
    dialog.BlockBox()->setValue(4);
    dialog.OkClicked();
  }
  EXPECT_EQ(block->GetBlock(), 4);
}

TEST_F(DBTemplateWindows, NaturalOrderComparesNumbersAsNumbers) {
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"Hour 9", "hour 10"}, {"a", "B"}, {"Show 2b", "Show 10a"}, {"x", "x1"}, {"007", "8"}};
  for (const auto& [left, right] : ordered) {
    EXPECT_TRUE(DBNaturalLess(left, right)) << left << " < " << right;
    EXPECT_FALSE(DBNaturalLess(right, left)) << right << " !< " << left;
  }
  EXPECT_FALSE(DBNaturalLess("Same", "same"));
}

TEST_F(DBTemplateWindows, TheDatabaseManagersMenuOpensTheTemplateManager) {
  TDBMainForm form(fInstance, fAccess);
  QAction* entry = form.ManageTemplatesAction();
  ASSERT_TRUE(entry);
  EXPECT_TRUE(form.AdministrationMenu()->actions().contains(entry));
  EXPECT_TRUE(entry->isVisible());
  EXPECT_TRUE(entry->isEnabled());
  std::string opened;
  Answer({[&](QDialog& ioDialog) {
    if (dynamic_cast<TDBAdminManageTemplatesForm*>(&ioDialog)) opened = ioDialog.windowTitle().toStdString();
    return static_cast<int>(QDialog::Rejected);
  }});
  entry->trigger();
  EXPECT_EQ(opened, "Manage Templates");
}

}  // namespace
}  // namespace skarvel
