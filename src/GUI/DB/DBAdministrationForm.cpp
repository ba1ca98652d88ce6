/*
 * Builds the tabbed configuration dialog of a database together with its small editors for
 * storages and artist lists. Changes take two paths: storages and stations are sent through
 * fAccess at once, while sub-playlists, scheduler, attributes, settings and Auto Mix rules are
 * held in the controls and members until Save writes them on OK. The constructor creates the pages
 * first, then reads the stored values and fills the controls. Requests run inside Guarded, which
 * turns an exception into a message, and fFilling tells the change handlers that code, not the
 * user, is altering a list.
 */
#include "GUI/DB/DBAdministrationForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "DB/DBAccess.h"
#include "GUI/Config/ListConfigPages.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/StandardAttributes.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/EditDBSchedulerSettingsForm.h"

namespace skarvel {

namespace {

// For the program's own captions, which are translated. Names and paths from the database go
// through Q below, so that they appear unchanged even if they happen to match a caption.
QString AdminText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString Q(const std::string& iText) { return QString::fromStdString(iText); }

// The first folder chosen for a storage in this run of the program: where
// the browser starts for a storage without a location.
std::string& FirstChosenStorageFolder() {
  // A static local lives until the program ends and is shared by all storage editors. It is
  // returned by reference because ChooseLocation both reads and sets it.
  static std::string folder;
  return folder;
}

// The last component of a folder path ("/srv/music/" -> "music").
std::string LastFolderName(std::string iFolder) {
  while (!iFolder.empty() && (iFolder.back() == '/' || iFolder.back() == '\\')) iFolder.pop_back();
  // Both separators count, so "D:\Music" gives "Music" as well. A path of separators only has been
  // stripped to an empty text by now and gives an empty name.
  const size_t slash = iFolder.find_last_of("/\\");
  return slash == std::string::npos ? iFolder : iFolder.substr(slash + 1);
}

// The rules as stored: compact JSON, characters as they are.
std::string AutoMixText(TAutoMixRuleList& iRules) { return iRules.Save()->AsJSon(false, false); }

// A combo box that is filled anew each time its list drops down.
class TDropDownComboBox : public QComboBox {
 public:
  TDropDownComboBox(QWidget* iParent, std::function<void()> iOnDropDown)
      : QComboBox(iParent), fOnDropDown(std::move(iOnDropDown)) {}
  // The callback runs before the base class opens the list, so the popup already shows the new
  // entries.
  void showPopup() override {
    fOnDropDown();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> fOnDropDown;
};

// Monday comes first at index 0, while FirstDayOfWeek counts from 1; the constructor subtracts one
// and Save adds it again.
constexpr const char* cWeekDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

}  // namespace

// Compares each pair of locations once as upper-case text and reports it when one begins with the
// other, the longer one first. "/srv/music" and "/SRV/Music/Jazz" give "/SRV/Music/Jazz <->
// /srv/music". The lines keep the spelling of the input; the upper-case copies serve only the
// comparison.
std::vector<std::string> FindNestedStorageLocations(const std::vector<std::string>& iLocations) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < iLocations.size(); ++i) {
    // Every text begins with an empty one, so a storage without a location would otherwise be
    // reported against all others.
    if (iLocations[i].empty()) continue;
    const QString first = Q(iLocations[i]).toUpper();
    for (size_t j = i + 1; j < iLocations.size(); ++j) {
      if (iLocations[j].empty()) continue;
      const QString second = Q(iLocations[j]).toUpper();
      if (!first.startsWith(second) && !second.startsWith(first)) continue;
      const bool firstLonger = first.size() > second.size();
      lines.push_back(firstLonger ? iLocations[i] + " <-> " + iLocations[j] : iLocations[j] + " <-> " + iLocations[i]);
    }
  }
  return lines;
}

// ---------------------------------------------------------------- storage editor

TAdminStoragesEditForm::TAdminStoragesEditForm(QWidget* iOwner, const TStorage& iStorage, bool iEditable)
    : QDialog(iOwner) {
  setWindowTitle(AdminText("Edit Storage"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  fName = new QLineEdit(Q(iStorage.Name), this);
  fDescription = new QLineEdit(Q(iStorage.Description), this);
  fLocation = new QLineEdit(Q(iStorage.DefaultLocation), this);
  fLocationButton = new QPushButton(QStringLiteral("..."), this);
  fLocationButton->setMaximumWidth(32);
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(fLocation, 1);
  locationRow->addWidget(fLocationButton);
  fields->addRow(AdminText("Name:"), fName);
  fields->addRow(AdminText("Description:"), fDescription);
  fields->addRow(AdminText("Default location:"), locationRow);
  // Where this computer finds the storage is a setting of the connection,
  // not of the database: shown here, edited in the connection's settings.
  for (const char* caption : {"Redirect to:", "Backup location:", "Cache location:"}) {
    auto* edit = new QLineEdit(this);
    edit->setEnabled(false);
    fields->addRow(AdminText(caption), edit);
  }
  layout->addLayout(fields);
  fOk = AddDBDialogButtons(*this, *layout);
  // A form that is not editable still shows its values, but the fields and the folder button are
  // disabled; showEvent relies on the button's state too.
  for (QWidget* field : std::initializer_list<QWidget*>{fName, fDescription, fLocation, fLocationButton})
    field->setEnabled(iEditable);
  // OK needs a location, while name and description may stay empty. The first call is made by
  // hand, because textChanged was not yet connected when the field got its text.
  auto update = [this] { fOk->setEnabled(!fLocation->text().isEmpty()); };
  connect(fLocation, &QLineEdit::textChanged, this, update);
  update();
  connect(fLocationButton, &QPushButton::clicked, this, [this] { ChooseLocation(); });
  // The folder dialog sits behind a function member, and ChooseLocation knows only that: a start
  // folder goes in, and an empty text comes back on Cancel.
  fChooseFolder = [this](const std::string& iStart) {
    return QFileDialog::getExistingDirectory(this, AdminText("Default location"), Q(iStart)).toStdString();
  };
  resize(520, 240);
}

void TAdminStoragesEditForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  // A dialog can receive more than one show event, for instance after being hidden. The exchange
  // lets only the first one pass, so the folder browser does not open by itself again.
  if (std::exchange(fShown, true)) return;
  // For a new storage the folder is asked for right away. SetNewStorage must therefore be called
  // before the dialog runs, as AddStorage does.
  if (fNewStorage && fLocationButton->isEnabled()) ChooseLocation();
}

// The browser starts at the location in the field, or else at the first folder chosen in this run.
// Cancel changes nothing.
void TAdminStoragesEditForm::ChooseLocation() {
  std::string start = fLocation->text().toStdString();
  if (start.empty()) start = FirstChosenStorageFolder();
  const std::string chosen = fChooseFolder(start);
  if (chosen.empty()) return;
  // Only the first choice is remembered; later ones leave it alone.
  if (FirstChosenStorageFolder().empty()) FirstChosenStorageFolder() = chosen;
  fLocation->setText(Q(chosen));
  // A name already typed is kept. With the name empty, choosing "/srv/music" fills in "music".
  if (fName->text().isEmpty()) fName->setText(Q(LastFolderName(chosen)));
}

// The members are filled by position as name, description and default location, the same order
// EditStorage uses to hand them in. The texts are not trimmed.
TAdminStoragesEditForm::TStorage TAdminStoragesEditForm::Storage() const {
  return {fName->text().toStdString(), fDescription->text().toStdString(), fLocation->text().toStdString()};
}

// ---------------------------------------------------------------- artist lists

TDBArtistListEditForm::TDBArtistListEditForm(QWidget* iOwner, TKind iKind, const std::vector<std::string>& iEntries)
    : QDialog(iOwner) {
  auto* layout = new QVBoxLayout(this);
  // Each call appends a label below the previous one, so the order of the calls is the order on
  // screen.
  auto label = [&](const std::string& iText) {
    auto* text = new QLabel(AdminText(iText), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    return text;
  };
  if (iKind == akGroup) {
    setWindowTitle(AdminText("Edit Artist Group"));
    label("Artists within the same group will be treated as the same artist by the artist separation rules. Enter "
          "one artist name per line.");
  } else {
    setWindowTitle(AdminText("Edit Artist Separators"));
    label("Artists with more than one person/group will automatically be split according to specific delimiters. "
          "Delimiters are case-insensitive. Built-in delimiters are:");
    // The built-in separators are only displayed, as selectable text. They never enter the memo,
    // so Entries returns the additional ones alone.
    std::string defaults;
    for (const char* separator : DefaultArtistSeparators) defaults += (defaults.empty() ? "" : " ") + std::string(separator);
    auto* builtIn = new QLabel(Q(defaults), this);
    builtIn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(builtIn);
    label("You can configure additional delimiters here. Enter one delimiter per line.");
  }
  fMemo = new QPlainTextEdit(this);
  // One entry per line, the form that Entries splits again. An entry containing a line break would
  // come back as two.
  QStringList lines;
  for (const auto& entry : iEntries) lines << Q(entry);
  fMemo->setPlainText(lines.join('\n'));
  layout->addWidget(fMemo, 1);
  AddDBDialogButtons(*this, *layout);
  resize(440, 360);
}

// Empty lines are dropped, so an empty memo gives an empty list. Lines are not trimmed and
// duplicates are kept; a line holding just a blank is an entry.
std::vector<std::string> TDBArtistListEditForm::Entries() const {
  std::vector<std::string> entries;
  for (const QString& line : fMemo->toPlainText().split('\n'))
    if (!line.isEmpty()) entries.push_back(line.toStdString());
  return entries;
}

// ---------------------------------------------------------------- the dialog

TDBAdministrationForm::TDBAdministrationForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess,
                                             std::string iStation)
    : QDialog(iOwner), fAccess(std::move(iAccess)), fStation(std::move(iStation)) {
  setWindowTitle(AdminText("Database Configuration"));
  // Kept for RemoveStation, which refuses to remove this station as well as the one the dialog
  // works for.
  fDefaultStation = fAccess->GetDefaultStation();
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  fPages->setUsesScrollButtons(false);  // every page's name in sight
  layout->addWidget(fPages, 1);
  // Makes a row of buttons in the order given, each calling its function. With oButtons the caller
  // also gets the pointers in that order, for buttons that must be enabled and disabled later.
  auto buttonRow = [this](QWidget* iPage, std::initializer_list<std::pair<const char*, std::function<void()>>> iButtons,
                          std::vector<QPushButton*>* oButtons = nullptr) {
    auto* row = new QHBoxLayout;
    for (const auto& [caption, run] : iButtons) {
      auto* button = new QPushButton(AdminText(caption), iPage);
      connect(button, &QPushButton::clicked, this, run);
      row->addWidget(button);
      if (oButtons) oButtons->push_back(button);
    }
    row->addStretch(1);
    return row;
  };

  // "Storages"
  auto* storages = new QWidget(fPages);
  auto* storagesLayout = new QVBoxLayout(storages);
  fStorages = new QTreeWidget(storages);
  fStorages->setRootIsDecorated(false);
  fStorages->setSortingEnabled(true);
  fStorages->setHeaderLabels({AdminText("ID"), AdminText("Name"), AdminText("Default Location"), AdminText("Items")});
  for (auto [column, width] : {std::pair{0, 50}, {1, 100}, {2, 200}, {3, 80}}) fStorages->setColumnWidth(column, width);
  fStorages->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  fStorages->header()->setStretchLastSection(false);
  // Sorts by ID; ReadStorages stores the IDs in this column as numbers for that purpose.
  fStorages->sortByColumn(0, Qt::AscendingOrder);
  storagesLayout->addWidget(fStorages, 1);
  storagesLayout->addLayout(buttonRow(storages, {{"Add...", [this] { AddStorage(); }},
                                                 {"Edit...", [this] { EditStorage(); }},
                                                 {"Remove", [this] { RemoveStorage(); }}}));
  connect(fStorages, &QTreeWidget::itemDoubleClicked, this, [this] { EditStorage(); });
  fPages->addTab(storages, AdminText("Storages"));

  // "Stations"
  auto* stations = new QWidget(fPages);
  auto* stationsLayout = new QVBoxLayout(stations);
  fStations = new QTreeWidget(stations);
  fStations->setRootIsDecorated(false);
  fStations->setHeaderLabels({AdminText("ID"), AdminText("Name")});
  fStations->setColumnWidth(0, 60);
  // The view never starts editing on its own. Editors open only through editItem, called by
  // StartEditingStation, AddStation and RenameStation.
  fStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stationsLayout->addWidget(fStations, 1);
  std::vector<QPushButton*> stationButtons;
  stationsLayout->addLayout(buttonRow(stations,
                                      {{"Add...", [this] { AddStation(); }},
                                       {"Rename...", [this] { RenameStation(); }},
                                       {"Remove", [this] { RemoveStation(); }}},
                                      &stationButtons));
  // The indexes follow the order of the captions above, where Add is 0; a button inserted before
  // these shifts both.
  fRenameStation = stationButtons[1];
  fRemoveStation = stationButtons[2];
  connect(fStations, &QTreeWidget::currentItemChanged, this, [this] { UpdateStationButtons(); });
  connect(fStations->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    // Queued, so the view finishes moving to the new cell before an editor opens in it. The call
    // belongs to this dialog and is dropped if the dialog is destroyed first.
    if (!fFilling) QMetaObject::invokeMethod(this, [this] { StartEditingStation(); }, Qt::QueuedConnection);
  });
  connect(fStations, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* iItem, int iColumn) {
    // itemChanged is also raised when code sets a text or a role. fFilling keeps such changes from
    // being sent as renames, and column 1 is the only one holding a name.
    if (!fFilling && iColumn == 1) StationNameEdited(fStations->indexOfTopLevelItem(iItem));
  });
  fPages->addTab(stations, AdminText("Stations"));

  // "Sub-Playlists"
  fSubPlaylists = new QTableWidget(DBSubPlaylistSlots, 4, fPages);
  fSubPlaylists->setHorizontalHeaderLabels(
      {AdminText("ID"), AdminText("Name"), AdminText("Group"), AdminText("Target Duration")});
  fSubPlaylists->verticalHeader()->setVisible(false);
  fSubPlaylists->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  connect(fSubPlaylists, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* iItem) {
    if (fFilling) return;
    // From here on Save checks the slots for gaps and writes them; without an edit it leaves the
    // stored sub-playlists alone.
    fSubPlaylistsChanged = true;
    if (iItem->column() == 1) {
      // A slot that gets or loses its name shows its duration or none.
      QTableWidgetItem* duration = fSubPlaylists->item(iItem->row(), 3);
      if (!duration) return;
      // setText raises itemChanged again, so the flag keeps this handler from answering its own
      // change.
      fFilling = true;
      duration->setText(iItem->text().isEmpty()
                            ? QString()
                            : Q(FormatDBSubPlaylistDuration(duration->data(Qt::UserRole).toInt())));
      fFilling = false;
    } else if (iItem->column() == 3) {
      // Shown again as the duration it was read as.
      fFilling = true;
      const int seconds = ParseDBSubPlaylistDuration(iItem->text().toStdString());
      const bool named = !fSubPlaylists->item(iItem->row(), 1)->text().isEmpty();
      // The seconds in the user role are the real value, the text is only their display. A slot
      // that loses its name goes blank but keeps, say, 3600 in the role, so naming it again brings
      // the duration back. TakeSubPlaylists reads the role, not the text.
      iItem->setData(Qt::UserRole, seconds);
      iItem->setText(named ? Q(FormatDBSubPlaylistDuration(seconds)) : QString());
      fFilling = false;
    }
  });
  connect(fSubPlaylists->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!fFilling) QMetaObject::invokeMethod(this, [this] { StartEditingSubPlaylist(); }, Qt::QueuedConnection);
  });
  fPages->addTab(fSubPlaylists, AdminText("Sub-Playlists"));

  // "Scheduler": "Settings", "Artist Groups", "Options" and "Advanced"
  auto* scheduler = new QTabWidget(fPages);
  fSchedulerSettingsForm = new TEditDBSchedulerSettingsForm(scheduler);
  scheduler->addTab(fSchedulerSettingsForm, AdminText("Settings"));
  auto* groups = new QWidget(scheduler);
  auto* groupsLayout = new QVBoxLayout(groups);
  fArtistGroups = new QListWidget(groups);
  fArtistGroups->setWordWrap(true);
  groupsLayout->addWidget(fArtistGroups, 1);
  groupsLayout->addLayout(buttonRow(groups, {{"Add Group", [this] { AddArtistGroup(); }},
                                             {"Edit Group", [this] { EditArtistGroup(); }},
                                             {"Delete Group", [this] { DeleteArtistGroup(); }},
                                             {"Separators...", [this] { EditArtistSeparators(); }}}));
  connect(fArtistGroups, &QListWidget::itemDoubleClicked, this, [this] { EditArtistGroup(); });
  scheduler->addTab(groups, AdminText("Artist Groups"));
  fSchedulerOptions = new QListWidget(scheduler);
  auto* recursive =
      new QListWidgetItem(AdminText("Use opener and closer from subfolder when selecting recursively"), fSchedulerOptions);
  // Items are not tickable by default. Save reads this one as item(0), so it has to stay the first
  // entry of the list.
  recursive->setFlags(recursive->flags() | Qt::ItemIsUserCheckable);
  scheduler->addTab(fSchedulerOptions, AdminText("Options"));
  // "Advanced": the attributes the scheduler reads besides artist and title,
  // the database's and the current station's.
  auto* advanced = new QWidget(scheduler);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* databaseAttributes = new QGroupBox(AdminText("Database"), advanced);
  auto* databaseAttributesForm = new QFormLayout(databaseAttributes);
  fAlternativeArtists = new QLineEdit(databaseAttributes);
  fAlternativeTitles = new QLineEdit(databaseAttributes);
  fOpener = new QLineEdit(databaseAttributes);
  // The placeholder is also data: UpdateStationHints copies it to the station's field while this
  // field is empty.
  fOpener->setPlaceholderText("$OPENER");
  fCloser = new QLineEdit(databaseAttributes);
  fCloser->setPlaceholderText("$CLOSER");
  databaseAttributesForm->addRow(AdminText("Alternative artists attribute:"), fAlternativeArtists);
  databaseAttributesForm->addRow(AdminText("Alternative titles attribute:"), fAlternativeTitles);
  databaseAttributesForm->addRow(AdminText("Opener attribute:"), fOpener);
  databaseAttributesForm->addRow(AdminText("Closer attribute:"), fCloser);
  auto* stationAttributes = new QGroupBox(AdminText("Current Station"), advanced);
  auto* stationAttributesForm = new QFormLayout(stationAttributes);
  fStationOpener = new QLineEdit(stationAttributes);
  fStationCloser = new QLineEdit(stationAttributes);
  stationAttributesForm->addRow(AdminText("Opener attribute:"), fStationOpener);
  stationAttributesForm->addRow(AdminText("Closer attribute:"), fStationCloser);
  advancedLayout->addWidget(databaseAttributes);
  advancedLayout->addWidget(stationAttributes);
  advancedLayout->addStretch(1);
  // The station's hints show the database's attributes, so they have to follow each change typed
  // here.
  connect(fOpener, &QLineEdit::textChanged, this, [this] { UpdateStationHints(); });
  connect(fCloser, &QLineEdit::textChanged, this, [this] { UpdateStationHints(); });
  scheduler->addTab(advanced, AdminText("Advanced"));
  fPages->addTab(scheduler, AdminText("Scheduler"));

  // "Standard Attributes" and "Playlist Attributes"
  IInstanceData& instance = fAccess->GetInstance();
  const char* const attributeKeys[] = {"StandardAttributes", "PlaylistAttributes"};
  const char* const attributeCaptions[] = {"Standard Attributes", "Playlist Attributes"};
  std::map<std::string, std::string> stored;
  // These values are used three times: for the attribute pages, for the global Auto Mix rules and
  // for fSettings. If reading fails, the error is told, the map stays empty and the dialog is
  // still built.
  Guarded([&] { stored = fAccess->GetAllConfigValues(); });
  for (int i = 0; i < 2; ++i) {
    fAttributes[i] = CreateInstanceObject<TStandardAttributeList>(instance, true);
    const auto it = stored.find(attributeKeys[i]);
    if (it != stored.end() && !it->second.empty()) {
      try {
        fAttributes[i]->LoadFromXML(CreateXMLDocFromXML(it->second)->GetDocumentElement());
      } catch (const std::exception&) {
        // What was read of it stays; the text is written again only when edited.
        fSettings.Unreadable.push_back(attributeKeys[i]);
      }
    }
    // The baseline is taken from the loaded list, not from the stored text. Save compares it with
    // the same GetXML call, so a mere difference in formatting does not count as an edit.
    fAttributesRead[i] = fAttributes[i]->GetXML(false);
    fAttributePages[i] = new TEditStandardAttributesForm(fPages, instance, false);
    // The page and Save share the list in fAttributes; Save reads its XML from there and never
    // asks the page.
    fAttributePages[i]->SetAttributes(fAttributes[i]);
    fPages->addTab(fAttributePages[i], AdminText(attributeCaptions[i]));
  }
  // The playlists' attributes are no item fields to set up.
  fAttributePages[1]->AutoSetupAction()->setVisible(false);

  // "Settings"
  auto* settings = new QWidget(fPages);
  auto* settingsLayout = new QVBoxLayout(settings);
  auto* database = new QGroupBox(AdminText("Database"), settings);
  auto* databaseForm = new QFormLayout(database);
  fArchivedFilenames = new TDropDownComboBox(database, [this] { FillArchivedFilenamesAttributes(); });
  fArchivedFilenames->setEditable(true);
  // Names missing from the list can be typed, but pressing Enter does not add them to it; the list
  // mirrors the standard attributes only.
  fArchivedFilenames->setInsertPolicy(QComboBox::NoInsert);
  fAutoCreateErrorItem = new QCheckBox(AdminText("Create error item in Library for unknown External IDs"), database);
  fWeekReference = new QDateEdit(database);
  fWeekReference->setDisplayFormat("yyyy-MM-dd");
  fWeekReference->setCalendarPopup(true);
  fFirstDay = new QComboBox(database);
  for (const char* day : cWeekDays) fFirstDay->addItem(AdminText(day));
  databaseForm->addRow(AdminText("Archived file names attribute:"), fArchivedFilenames);
  databaseForm->addRow(fAutoCreateErrorItem);
  databaseForm->addRow(AdminText("Reference date for week numbering:"), fWeekReference);
  databaseForm->addRow(AdminText("Week starts on:"), fFirstDay);
  auto* station = new QGroupBox(AdminText("Current Station"), settings);
  auto* stationForm = new QFormLayout(station);
  fImportOverride = new QCheckBox(AdminText("Override import settings for the current station"), station);
  stationForm->addRow(fImportOverride);
  AddImportAndFolderRows(*databaseForm, *stationForm);
  settingsLayout->addWidget(database);
  settingsLayout->addWidget(station);
  settingsLayout->addStretch(1);
  fPages->addTab(settings, AdminText("Settings"));

  // "Auto Mix": the database's rules and the current station's.
  std::map<std::string, std::string> stationStored;
  Guarded([&] { stationStored = fAccess->GetAllStationConfigValues(fStation); });
  auto* autoMix = new QTabWidget(fPages);
  const char* const autoMixCaptions[] = {"Global", "Station-Specific"};
  for (int i = 0; i < 2; ++i) {
    // Index 0 is the database's rule list and 1 the station's. Save uses the same numbering to
    // decide where each one is written.
    const auto& values = i == 0 ? stored : stationStored;
    fAutoMix[i] = CreateInstanceObject<TAutoMixRuleList>(instance);
    const auto it = values.find("AutoMixRules");
    fAutoMixRead[i] = it == values.end() ? std::string() : it->second;
    // An empty text means that nothing is stored; it is not parsed and so not reported as
    // unreadable.
    if (!fAutoMixRead[i].empty()) {
      try {
        fAutoMix[i]->Load(JSONToPersistentStorage(fAutoMixRead[i]));
      } catch (const std::exception&) {
        fSettings.Unreadable.push_back(i == 0 ? "AutoMixRules" : "AutoMixRules (station)");
      }
    }
    // Compared on OK with the list as it was shown: nothing stored stays
    // nothing, and an unreadable text stays until the rules are edited.
    fAutoMixRead[i] = AutoMixText(*fAutoMix[i]);
    fAutoMixPages[i] = new TEditAutoMixRuleListForm(autoMix, instance, false);
    fAutoMixPages[i]->SetConfigObjectList(fAutoMix[i], "", "");
    autoMix->addTab(fAutoMixPages[i], AdminText(autoMixCaptions[i]));
  }
  fPages->addTab(autoMix, AdminText("Auto Mix"));

  AddDBDialogButtons(*this, *layout);

  // What the database holds, read once.
  const std::vector<std::string> unreadableAttributes = fSettings.Unreadable;
  // One exception ends the whole block. If the station's values cannot be read, the scheduler form
  // and fSlots also keep the state they were constructed with.
  Guarded([&] {
    fSettings.Load(stored, fAccess->GetAllStationConfigValues(fStation));
    TDBSchedulerSettings scheduler;
    scheduler.Load(stored);
    fSchedulerSettingsForm->SetSettings(scheduler);
    fSlots = ReadDBSubPlaylistSlots(fAccess->ProcessRequestForStation("GET", "/subplaylists", fStation));
  });
  // The keys noted while the attribute and Auto Mix pages were built were copied before Load and
  // are added back here, so the message below names them along with those found by Load.
  fSettings.Unreadable.insert(fSettings.Unreadable.end(), unreadableAttributes.begin(), unreadableAttributes.end());
  if (!fSettings.Unreadable.empty()) {
    std::string keys;
    for (const auto& key : fSettings.Unreadable) keys += (keys.empty() ? "" : ", ") + key;
    Tell(Translate("These settings could not be read and are shown empty; they stay as stored until changed: ") + keys,
         true);
  }
  // These read their lists with requests and error messages of their own, so a failure in one does
  // not stop the others.
  ReadStorages();
  ReadStations();
  ShowSubPlaylists();
  ShowArtistGroups();
  recursive->setCheckState(fSettings.RecursiveOpenerCloser ? Qt::Checked : Qt::Unchecked);
  FillArchivedFilenamesAttributes();
  // Set after the list was filled, since adding the first entry to an empty combo box can make it
  // the current text.
  fArchivedFilenames->setEditText(Q(fSettings.ArchivedFilenamesAttribute));
  fAutoCreateErrorItem->setChecked(fSettings.AutoCreateErrorItem);
  QDate week(fSettings.WeekYear, fSettings.WeekMonth, fSettings.WeekDay);
  // Stored numbers that form no date, such as month 0 or 30 February, are replaced by Monday, 2
  // January 2017. Save then takes over whatever date is shown.
  fWeekReference->setDate(week.isValid() ? week : QDate(2017, 1, 2));
  // A stored 1 selects index 0, Monday; a stored 7 selects index 6, Sunday.
  fFirstDay->setCurrentIndex(fSettings.FirstDayOfWeek - 1);
  fAlternativeArtists->setText(Q(fSettings.AlternativeArtistsAttribute));
  fAlternativeTitles->setText(Q(fSettings.AlternativeTitlesAttribute));
  fOpener->setText(Q(fSettings.OpenerAttribute));
  fCloser->setText(Q(fSettings.CloserAttribute));
  fStationOpener->setText(Q(fSettings.StationOpenerAttribute));
  fStationCloser->setText(Q(fSettings.StationCloserAttribute));
  fImportOverride->setChecked(fSettings.ImportSettingsOverride);
  ShowImportAndFolders();
  // Needed although textChanged is connected: setting an empty text in an empty field raises no
  // signal, and the station's fields would then have no hint.
  UpdateStationHints();
  fPages->setCurrentIndex(0);
  resize(860, 540);
}

// Runs the task and reports whether it got to its end. A std::exception becomes a warning and
// false. What the task did before the exception stays done, so callers change their lists and
// flags only after true.
bool TDBAdministrationForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    Tell(e.what(), true);
    return false;
  }
}

// No is the default button, and every answer other than Yes counts as No.
bool TDBAdministrationForm::Ask(const std::string& iText) {
  return GetMessageDialogService()->ShowMessageBox(
             {GetApplicationTitle(), iText, mbiQuestion, {mrYes, mrNo}, mrNo}) == mrYes;
}

void TDBAdministrationForm::Tell(const std::string& iText, bool iWarning) {
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), iText, iWarning ? mbiWarning : mbiInformation, {mrOK}, mrOK});
}

// The ID as text from the user role of column 0, or an empty text when no row is current. The
// displayed ID is not used, since the storage list shows it as a number.
std::string TDBAdministrationForm::FocusedID(QTreeWidget* iList) {
  QTreeWidgetItem* item = iList->currentItem();
  return item ? item->data(0, Qt::UserRole).toString().toStdString() : std::string();
}

// ---------------------------------------------------------------- storages

void TDBAdministrationForm::ReadStorages() {
  // The rows are about to be replaced, so the current one is remembered by its ID, not by its
  // position or pointer.
  const std::string focused = FocusedID(fStorages);
  Guarded([&] {
    // The request comes before clear, so when it fails the old list stays on screen.
    auto answer = fAccess->ProcessRequestForStation("GET", "/storages", fStation);
    // With sorting on, a row could move each time one of its cells is filled.
    fStorages->setSortingEnabled(false);
    fStorages->clear();
    fStorageObjects.clear();
    if (!answer || answer->GetType() != ptArray) return;
    for (const auto& element : *answer->AsArray()) {
      if (!element || element->GetType() != ptObject) continue;
      auto storage = element->AsObject();
      auto* row = new QTreeWidgetItem(fStorages);
      const std::string id = storage->FindString("ID", "");
      // The complete object is kept under its ID so that EditStorage can send back members this
      // list does not show.
      fStorageObjects[id] = storage;
      // The ID is stored twice: as text for requests, and below as a number for display. As text,
      // "10" would sort before "9".
      row->setData(0, Qt::UserRole, Q(id));
      // Numbers sort as numbers.
      row->setData(0, Qt::DisplayRole, QString::fromStdString(id).toLongLong());
      row->setText(1, Q(storage->FindString("Name", "")));
      row->setText(2, Q(storage->FindString("DefaultLocation", "")));
      row->setData(3, Qt::DisplayRole, static_cast<qlonglong>(storage->FindInteger("ItemCount", 0)));
      row->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
      row->setData(1, Qt::UserRole, Q(storage->FindString("Description", "")));
      // Matches by ID, so the choice survives a new sort order; after a removal no row matches.
      if (id == focused) fStorages->setCurrentItem(row);
    }
    fStorages->setSortingEnabled(true);
  });
}

// Takes the locations from the list's third column, so it has to run after ReadStorages. It only
// warns; the storage has already been stored by then.
void TDBAdministrationForm::CheckNestedStorages() {
  std::vector<std::string> locations;
  for (int i = 0; i < fStorages->topLevelItemCount(); ++i)
    locations.push_back(fStorages->topLevelItem(i)->text(2).toStdString());
  const std::vector<std::string> nested = FindNestedStorageLocations(locations);
  if (nested.empty()) return;
  std::string lines;
  for (const auto& line : nested) lines += (lines.empty() ? "" : "\n") + line;
  Tell(Translate("Warning") + "\n\n" +
           Translate("There are or or more storages that are a subdirectoy of another storage:") + "\n\n" + lines +
           "\n\n" +
           Translate("This will lead to unexpected errors and should generally be avoided. All subdirectories within a "
                     "storage will be managed recursively by default, so it is not necessary to add them "
                     "individually."),
       true);
}

void TDBAdministrationForm::AddStorage() {
  TAdminStoragesEditForm form(this, {}, true);
  form.SetNewStorage(true);
  // The hook gets the form before it runs, when its fields and its folder function can still be
  // set.
  if (fStorageEditorHook) fStorageEditorHook(form);
  if (RunDBDialog(form) != QDialog::Accepted) return;
  const auto edited = form.Storage();
  auto storage = CreatePersistentObject();
  storage->SetString("Name", edited.Name);
  storage->SetString("Description", edited.Description);
  storage->SetString("DefaultLocation", edited.DefaultLocation);
  // Sent at once, not on OK of the main dialog. After an error the list is not read again and
  // fStoragesChanged stays as it was.
  if (!Guarded([&] { fAccess->ProcessRequestForStation("POST", "/storages", fStation, nullptr, storage); })) return;
  // The list is read anew instead of adding a row, because the ID is given by the database.
  ReadStorages();
  fStoragesChanged = true;
  CheckNestedStorages();
}

void TDBAdministrationForm::EditStorage() {
  QTreeWidgetItem* row = fStorages->currentItem();
  if (!row) return;
  const std::string id = FocusedID(fStorages);
  // The storage as listed, with every member the database gave it; the
  // editor changes three of them and the rest go back as they came.
  const auto listed = fStorageObjects.find(id);
  IPersistentObjectPtr storage;
  // The editor's changes go into a clone, so Cancel or a refused request leaves the object in
  // fStorageObjects as it was listed.
  if (listed != fStorageObjects.end() && listed->second) storage = listed->second->Clone()->AsObject();
  // When no object is kept for the row, a new one with just the ID takes its place, and the editor
  // starts with empty fields.
  if (!storage) {
    storage = CreatePersistentObject();
    storage->SetString("ID", id);
  }
  TAdminStoragesEditForm form(this,
                              {storage->FindString("Name", ""), storage->FindString("Description", ""),
                               storage->FindString("DefaultLocation", "")},
                              true);
  if (fStorageEditorHook) fStorageEditorHook(form);
  if (RunDBDialog(form) != QDialog::Accepted) return;
  const auto edited = form.Storage();
  storage->SetString("Name", edited.Name);
  storage->SetString("Description", edited.Description);
  storage->SetString("DefaultLocation", edited.DefaultLocation);
  if (!Guarded([&] { fAccess->ProcessRequestForStation("PUT", "/storages/" + id, fStation, nullptr, storage); }))
    return;
  ReadStorages();
  fStoragesChanged = true;
  CheckNestedStorages();
}

// Without a current row the ID is empty and no request is made. The removal is sent at once;
// Cancel in the main dialog does not take it back.
void TDBAdministrationForm::RemoveStorage() {
  const std::string id = FocusedID(fStorages);
  if (id.empty()) return;
  if (!Guarded([&] { fAccess->ProcessRequestForStation("DELETE", "/storages/" + id, fStation); })) return;
  ReadStorages();
  fStoragesChanged = true;
}

// ---------------------------------------------------------------- stations

void TDBAdministrationForm::ReadStations() {
  Guarded([&] {
    // Filling sets texts and roles, each of which raises itemChanged; without the flag every
    // loaded name would reach StationNameEdited.
    fFilling = true;
    fStations->clear();
    // As stored now, not as the access read them when it signed in.
    auto answer = fAccess->ProcessRequestForStation("GET", "/stations", fStation);
    if (answer && answer->GetType() == ptArray)
      for (const auto& element : *answer->AsArray()) {
        if (!element || element->GetType() != ptObject) continue;
        const std::string id = element->AsObject()->FindString("ID", "");
        const std::string name = element->AsObject()->FindString("Name", "");
        auto* row = new QTreeWidgetItem(fStations);
        row->setText(0, Q(id));
        row->setText(1, Q(name));
        row->setData(0, Qt::UserRole, Q(id));
        // StationNameEdited compares the edited text with this copy and returns to it when a
        // rename fails.
        row->setData(1, Qt::UserRole, Q(name));  // the stored name
        // Tree items are not editable by default, and editItem opens an editor only where this
        // flag is set.
        row->setFlags(row->flags() | Qt::ItemIsEditable);
      }
    fFilling = false;
  });
  // Repeated outside the guarded task: an exception skips the reset inside it, and later edits by
  // the user would then be ignored.
  fFilling = false;
  UpdateStationButtons();
}

void TDBAdministrationForm::StartEditingStation() {
  // Only the name is edited in place.
  QTreeWidgetItem* row = fStations->currentItem();
  // Runs from the event queue, so the current row is looked up again here and may be gone by now.
  if (row && fStations->currentColumn() == 1) fStations->editItem(row, 1);
}

void TDBAdministrationForm::UpdateStationButtons() {
  const bool focused = fStations->currentItem() != nullptr;
  fRenameStation->setEnabled(focused);
  // The last station cannot be removed, so at least two rows are needed. RemoveStation checks the
  // same condition itself.
  fRemoveStation->setEnabled(focused && fStations->topLevelItemCount() >= 2);
}

// The station is created in the database before its name is typed. The name is then edited in
// place and sent as an ordinary rename by StationNameEdited.
void TDBAdministrationForm::AddStation() {
  auto station = CreatePersistentObject();
  station->SetString("Name", Translate("New station"));
  IPersistentStoragePtr answer;
  if (!Guarded([&] { answer = fAccess->ProcessRequestForStation("POST", "/stations", fStation, nullptr, station); }))
    return;
  // The database's answer carries the new ID. If it is no object, the row is built from what was
  // sent.
  const auto created = answer && answer->GetType() == ptObject ? answer->AsObject() : station;
  fFilling = true;
  auto* row = new QTreeWidgetItem(fStations);
  const std::string id = created->FindString("ID", "");
  row->setText(0, Q(id));
  row->setText(1, Q(created->FindString("Name", "")));
  row->setData(0, Qt::UserRole, Q(id));
  row->setData(1, Qt::UserRole, row->text(1));
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  // Reset before the editor opens, so that the name typed there is seen as the user's change and
  // sent.
  fFilling = false;
  fStationsChanged = true;
  fStations->setCurrentItem(row);
  fStations->editItem(row, 1);
  UpdateStationButtons();
}

// Only opens the editor; the request follows from itemChanged once the text has changed.
void TDBAdministrationForm::RenameStation() {
  if (QTreeWidgetItem* row = fStations->currentItem()) fStations->editItem(row, 1);
}

// Sends a name edited in the list. If "Radio A" becomes "Radio B", the stored copy turns into
// "Radio B" after success; after an error the cell goes back to "Radio A".
void TDBAdministrationForm::StationNameEdited(int iRow) {
  QTreeWidgetItem* row = fStations->topLevelItem(iRow);
  if (!row) return;
  const std::string name = row->text(1).toStdString();
  const std::string stored = row->data(1, Qt::UserRole).toString().toStdString();
  // An editor closed without a change, or a cell already put back, makes no request.
  if (name == stored) return;
  const std::string id = row->data(0, Qt::UserRole).toString().toStdString();
  auto station = CreatePersistentObject();
  station->SetString("Name", name);
  const bool sent =
      Guarded([&] { fAccess->ProcessRequestForStation("PUT", "/stations/" + id, fStation, nullptr, station); });
  // Both branches change the item and so raise itemChanged; without the flag this method would be
  // entered again.
  fFilling = true;
  if (sent) {
    row->setData(1, Qt::UserRole, Q(name));
    fStationsChanged = true;
  } else {
    row->setText(1, Q(stored));  // the list keeps showing what is stored
  }
  fFilling = false;
}

void TDBAdministrationForm::RemoveStation() {
  QTreeWidgetItem* row = fStations->currentItem();
  if (!row || fStations->topLevelItemCount() < 2) return;
  // ID and name are copied now, because the last message still needs the name after the row was
  // deleted.
  const std::string id = row->data(0, Qt::UserRole).toString().toStdString();
  const std::string name = row->data(1, Qt::UserRole).toString().toStdString();
  // Neither the access's default station nor the one this dialog sends its requests for may be
  // removed. This is settled before any question is asked.
  if (id == fDefaultStation || id == fStation) {
    Tell(Translate("You cannot remove the station that is currently active."), true);
    return;
  }
  // Two separate questions guard the removal, each with No as its default. The request is sent
  // only after Yes to both.
  if (!Ask(Translate("Do you really want to remove the station \"") + name + Translate("\"? This cannot be undone.")))
    return;
  if (!Ask(Translate("All data related to the station \"") + name +
           Translate("\" will be removed, including playlists, playlist history and hour template assignments. Do "
                     "you really want to continue?")))
    return;
  if (!Guarded([&] { fAccess->ProcessRequestForStation("DELETE", "/stations/" + id, fStation); })) return;
  // A tree item takes itself out of its tree when deleted, so the list needs no new reading.
  delete row;
  fStationsChanged = true;
  UpdateStationButtons();
  Tell(Translate("The station \"") + name +
       Translate("\" was removed successfully. You should restart the software immediately for the changes to take "
                 "effect."));
}

// ---------------------------------------------------------------- sub-playlists

void TDBAdministrationForm::ShowSubPlaylists() {
  // The new cells raise itemChanged; without the flag just showing the slots would mark them as
  // changed and have Save write them.
  fFilling = true;
  for (int i = 0; i < DBSubPlaylistSlots; ++i) {
    const auto& slot = fSlots[static_cast<size_t>(i)];
    // Puts a new cell into row i and returns it, so that the duration column can attach its
    // seconds. The row number is the slot number.
    auto cell = [&](int iColumn, const QString& iText) {
      auto* item = new QTableWidgetItem(iText);
      // The master playlist's row and the IDs are never edited here.
      if (i == 0 || iColumn == 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      fSubPlaylists->setItem(i, iColumn, item);
      return item;
    };
    cell(0, QString::number(i));
    cell(1, Q(slot.Name));
    cell(2, Q(slot.Group));
    cell(3, slot.Name.empty() ? QString() : Q(FormatDBSubPlaylistDuration(slot.TargetDuration)))
        ->setData(Qt::UserRole, slot.TargetDuration);
  }
  fFilling = false;
}

void TDBAdministrationForm::StartEditingSubPlaylist() {
  // The cells' own flags keep the IDs and the master playlist's row read-only.
  if (QTableWidgetItem* cell = fSubPlaylists->currentItem(); cell && (cell->flags() & Qt::ItemIsEditable))
    fSubPlaylists->editItem(cell);
}

// Copies the cells back by row. It starts at 1 because slot 0, the master playlist, is read-only
// here and keeps what was read. Members of a slot without a column are left untouched.
void TDBAdministrationForm::TakeSubPlaylists() {
  for (int i = 1; i < DBSubPlaylistSlots; ++i) {
    auto& slot = fSlots[static_cast<size_t>(i)];
    slot.Name = fSubPlaylists->item(i, 1)->text().toStdString();
    slot.Group = fSubPlaylists->item(i, 2)->text().toStdString();
    slot.TargetDuration = fSubPlaylists->item(i, 3)->data(Qt::UserRole).toInt();
  }
}

// ---------------------------------------------------------------- artist groups

void TDBAdministrationForm::ShowArtistGroups() {
  // The row is restored only if it still exists. Deleting the last of three groups leaves a
  // current row of 2 with two rows in the list, so none is chosen.
  const int current = fArtistGroups->currentRow();
  fArtistGroups->clear();
  // Row and index in ArtistGroups are the same number, which the edit and delete methods rely on;
  // the list must not be sorted.
  for (const auto& group : fSettings.ArtistGroups) {
    std::string text;
    for (const auto& artist : group) text += (text.empty() ? "" : ", ") + artist;
    fArtistGroups->addItem(Q(text));
  }
  if (current >= 0 && current < fArtistGroups->count()) fArtistGroups->setCurrentRow(current);
}

void TDBAdministrationForm::AddArtistGroup() {
  TDBArtistListEditForm form(this, TDBArtistListEditForm::akGroup, {});
  if (RunDBDialog(form) != QDialog::Accepted) return;
  fSettings.ArtistGroups.push_back(form.Entries());
  // The group so far exists only in fSettings; it reaches the database with Save, and Cancel drops
  // it.
  fSettings.ArtistGroupsEdited = true;
  ShowArtistGroups();
  fArtistGroups->setCurrentRow(fArtistGroups->count() - 1);
}

void TDBAdministrationForm::EditArtistGroup() {
  const int row = fArtistGroups->currentRow();
  // The row is -1 when nothing is chosen, for example when the button is pressed on an empty list.
  if (row < 0 || row >= static_cast<int>(fSettings.ArtistGroups.size())) return;
  TDBArtistListEditForm form(this, TDBArtistListEditForm::akGroup, fSettings.ArtistGroups[static_cast<size_t>(row)]);
  if (RunDBDialog(form) != QDialog::Accepted) return;
  // The group is replaced as a whole. Clearing all lines leaves an empty group in its place
  // instead of deleting it.
  fSettings.ArtistGroups[static_cast<size_t>(row)] = form.Entries();
  fSettings.ArtistGroupsEdited = true;
  ShowArtistGroups();
}

void TDBAdministrationForm::DeleteArtistGroup() {
  const int row = fArtistGroups->currentRow();
  if (row < 0 || row >= static_cast<int>(fSettings.ArtistGroups.size())) return;
  if (!Ask(Translate("Delete selected artist group?"))) return;
  fSettings.ArtistGroups.erase(fSettings.ArtistGroups.begin() + row);
  fSettings.ArtistGroupsEdited = true;
  ShowArtistGroups();
}

// Works like a group edit, on the single list of additional separators and with an edited flag of
// its own.
void TDBAdministrationForm::EditArtistSeparators() {
  TDBArtistListEditForm form(this, TDBArtistListEditForm::akSeparators, fSettings.ArtistSeparators);
  if (RunDBDialog(form) != QDialog::Accepted) return;
  fSettings.ArtistSeparators = form.Entries();
  fSettings.ArtistSeparatorsEdited = true;
}

// ---------------------------------------------------------------- settings and OK

void TDBAdministrationForm::FillArchivedFilenamesAttributes() {
  // The attributes as their page holds them now; the text typed stays.
  const QString text = fArchivedFilenames->currentText();
  fArchivedFilenames->clear();
  const auto& attributes = fAttributes[0];
  // Reads the shared list of standard attributes, so one added on its page appears here at the
  // next drop-down, before anything was saved.
  for (int i = 0; attributes && i < attributes->GetCount(); ++i)
    if (auto attribute = attributes->GetItem(i)) fArchivedFilenames->addItem(Q(attribute->GetName()));
  // clear and addItem both affect the edit field, so the text saved at the start is put back last.
  fArchivedFilenames->setEditText(text);
}

// An empty station field displays what the database level gives: the text typed there, or else its
// placeholder such as "$OPENER". A hint is not text, so Save still takes the station's value as
// empty.
void TDBAdministrationForm::UpdateStationHints() {
  fStationOpener->setPlaceholderText(fOpener->text().isEmpty() ? fOpener->placeholderText() : fOpener->text());
  fStationCloser->setPlaceholderText(fCloser->text().isEmpty() ? fCloser->placeholderText() : fCloser->text());
}

void TDBAdministrationForm::accept() {
  // OK closes only once everything was written.
  if (Save()) QDialog::accept();
}

// Works in three steps: check the sub-playlists, collect the controls into fSettings, then write.
// False keeps the dialog open with its contents, so OK can be pressed again.
bool TDBAdministrationForm::Save() {
  if (fSubPlaylistsChanged) {
    TakeSubPlaylists();
    // Checked before anything is written. A result of 0 or more is the slot lacking a name; its
    // page and name cell are brought forward for the user. A negative result means there is no
    // gap.
    const int gap = FindDBSubPlaylistGap(fSlots);
    if (gap >= 0) {
      fPages->setCurrentWidget(fSubPlaylists);
      fSubPlaylists->setFocus();
      fSubPlaylists->setCurrentCell(gap, 1);
      Tell(Translate("You must specify a name for sub-playlist ") + std::to_string(gap), true);
      return false;
    }
  }
  fSettings.RecursiveOpenerCloser = fSchedulerOptions->item(0)->checkState() == Qt::Checked;
  fSettings.ArchivedFilenamesAttribute = fArchivedFilenames->currentText().toStdString();
  fSettings.AutoCreateErrorItem = fAutoCreateErrorItem->isChecked();
  const QDate week = fWeekReference->date();
  fSettings.WeekYear = week.year();
  fSettings.WeekMonth = week.month();
  fSettings.WeekDay = week.day();
  // Index 0, Monday, is stored as 1 and index 6, Sunday, as 7.
  fSettings.FirstDayOfWeek = fFirstDay->currentIndex() + 1;
  fSettings.AlternativeArtistsAttribute = fAlternativeArtists->text().toStdString();
  fSettings.AlternativeTitlesAttribute = fAlternativeTitles->text().toStdString();
  fSettings.OpenerAttribute = fOpener->text().toStdString();
  fSettings.CloserAttribute = fCloser->text().toStdString();
  fSettings.StationOpenerAttribute = fStationOpener->text().toStdString();
  fSettings.StationCloserAttribute = fStationCloser->text().toStdString();
  fSettings.ImportSettingsOverride = fImportOverride->isChecked();
  TakeImportAndFolders();
  // The values are written one after another, and the first exception ends the block, so the later
  // ones are not sent.
  const bool written = Guarded([&] {
    const char* const attributeKeys[] = {"StandardAttributes", "PlaylistAttributes"};
    for (int i = 0; i < 2; ++i) {
      const std::string xml = fAttributes[i]->GetXML(false);
      if (xml == fAttributesRead[i]) continue;
      fAccess->SetConfigValue(attributeKeys[i], xml);
      // The baseline moves on with each write. If a later step fails and OK is pressed again, a
      // list already written is not sent twice.
      fAttributesRead[i] = xml;
      fAttributesWritten = true;
    }
    if (fSubPlaylistsChanged)
      fAccess->ProcessRequestForStation("PUT", "/subplaylists", fStation, nullptr, DBSubPlaylistDocument(fSlots));
    for (const auto& [name, value] : fSettings.DatabaseValues()) fAccess->SetConfigValue(name, value);
    // Every key of the scheduler settings; an empty attribute clears its value.
    std::map<std::string, std::string> scheduler;
    fSchedulerSettingsForm->Settings().Save(scheduler);
    // Adds the key with an empty value only where the form's Save did not supply it; an existing
    // value is not replaced.
    scheduler.try_emplace("AdvancedRotationSortOrderAttribute");
    for (const auto& [name, value] : scheduler) fAccess->SetConfigValue(name, value);
    for (const auto& [name, value] : fSettings.StationValues()) fAccess->SetStationConfigValue(fStation, name, value);
    for (int i = 0; i < 2; ++i) {
      const std::string rules = AutoMixText(*fAutoMix[i]);
      // Compared in the same compact JSON as the baseline from the constructor, so rules that were
      // only looked at are not written.
      if (rules == fAutoMixRead[i]) continue;
      i == 0 ? fAccess->SetConfigValue("AutoMixRules", rules)
             : fAccess->SetStationConfigValue(fStation, "AutoMixRules", rules);
      fAutoMixRead[i] = rules;
    }
  });
  if (!written) return false;
  // Asked only after everything was written; a failed attempt has returned before this point.
  if (RestartNeeded())
    Tell(Translate("You must restart all running Skarvel instances for the changes to take effect."));
  return true;
}

}  // namespace skarvel
