/*
 * Builds the Qt configuration pages for MusicMaster Nexus: one for a single API connection with
 * its field mapping, one for the playlist importer, one for the Nexus database and one for the
 * list of connections. The first three follow the same path: the constructor creates the widgets
 * and links simple controls to named properties, DoLoad copies the remaining values from the
 * edited object into widgets and members, and DoSave writes them back. What the user picks in
 * between lives in the form, partly as clones of settings objects, until DoSave runs. The
 * connection form also questions the server while it is open, using the unsaved values of its
 * edits, and keeps the field names it gets per station.
 */
#include "modules/Nexus/GUI/NexusConfigForms.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/DB/DBLibraryDialogs.h"
#include "Playlist/ImportSettings.h"
#include "GUI/Framework/Translate.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusDatabase.h"
#include "modules/Nexus/NexusExtPlaylistImporter.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

namespace {

QString NexusText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Creates a mapping grid with a header row but no row numbers. The edit triggers include
// CurrentChanged, so moving to an editable cell opens its editor at once, which brings up the
// field list of a number column without a double click.
QTableWidget* NewGrid(QWidget* iOwner, int iRows, const QStringList& iHeaders) {
  auto* grid = new QTableWidget(iRows, static_cast<int>(iHeaders.size()), iOwner);
  grid->setHorizontalHeaderLabels(iHeaders);
  grid->verticalHeader()->setVisible(false);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                        QAbstractItemView::EditKeyPressed);
  return grid;
}

// Clears the editable flag so that column 0 can't be typed over. It suits grids whose row index is
// an enum value; the attribute grid doesn't use it, because there the user enters the names.
void SetFixedCaption(QTableWidget* iGrid, int iRow, const std::string& iCaption) {
  auto* item = new QTableWidgetItem(QString::fromStdString(iCaption));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  iGrid->setItem(iRow, 0, item);
}

}  // namespace

// Fetches the stations anew on each opening, so the list follows whatever address and login the
// form holds at that moment. An empty answer leaves an empty list, but the typed ID stays.
void TNexusStationComboBox::showPopup() {
  if (OnDropDown) {
    const QString current = currentText();
    clear();
    for (const std::string& station : OnDropDown()) addItem(QString::fromStdString(station));
    // Clearing the box and adding the first item both change the edit text, so the ID that stood
    // there has to be put back after the list is filled.
    setEditText(current);
  }
  QComboBox::showPopup();
}

// The delegate knows nothing about stations or grids. It gets the numbers to offer, the number of
// a cell and the action on a choice from the three callbacks, so one class can serve all the
// mapping grids.
TFieldEditLink::TFieldEditLink(TFieldSource iFields, TValueSource iValue, TFieldChange iOnFieldChange, QObject* iParent)
    : TComboBoxEditLink(nullptr, iParent),
      fFields(std::move(iFields)),
      fValue(std::move(iValue)),
      fOnFieldChange(std::move(iOnFieldChange)) {}

// Offers the fields as a closed list. Each item carries its number as item data and the text is
// for display only: field 12 named Tempo appears as "12 - Tempo" with data 12, and "(not set)"
// carries 0. Filling the list can lead to a server request if the station's field names aren't
// cached yet.
QWidget* TFieldEditLink::createEditor(QWidget* iParent, const QStyleOptionViewItem& iOption,
                                      const QModelIndex& iIndex) const {
  auto* box = qobject_cast<QComboBox*>(TComboBoxEditLink::createEditor(iParent, iOption, iIndex));
  box->setEditable(false);
  box->addItem(NexusText("(not set)"), 0);
  for (const auto& [number, name] : fFields(iIndex))
    box->addItem(QString::fromStdString(std::to_string(number) + " - " + name), number);
  return box;
}

// Takes the number from the value callback instead of the cell text, since that text may also
// contain the field name.
void TFieldEditLink::setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const {
  auto* box = qobject_cast<QComboBox*>(iEditor);
  if (!box) return;
  // A number the station does not list preselects nothing.
  box->setCurrentIndex(box->findData(fValue(iIndex)));
}

void TFieldEditLink::setModelData(QWidget* iEditor, QAbstractItemModel*, const QModelIndex& iIndex) const {
  auto* box = qobject_cast<QComboBox*>(iEditor);
  // Index -1 is what setEditorData leaves for a number the station doesn't list. Returning here
  // keeps that number in the cell when the editor is opened and closed without a choice.
  if (!box || box->currentIndex() < 0) return;
  // The model isn't written here. The callback gets the bare number and decides how the cell shows
  // it.
  fOnFieldChange(*this, iIndex, box->currentData().toInt());
}

void TNexusBackendSettingsConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<INexusBackendSettings>();
}

// Builds the pages first and connects the signals afterwards, because the handlers reach into the
// grids, the station boxes and the copy button. The linked edits are matched to properties by name
// at the end; station IDs and grids aren't linked, so DoLoad and DoSave move those themselves.
TNexusBackendSettingsConfigForm::TNexusBackendSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = fPages = new QTabWidget(MainPanel());
  layout->addWidget(pages);

  auto* general = new QWidget(pages);
  pages->addTab(general, NexusText("General"));
  auto* grid = new QGridLayout(general);
  // Puts a caption in column 0 and its edit in column 1 of the given row. Column 2 stays free for
  // the browse buttons of the two path rows.
  auto edit = [&](const char* iCaption, int iRow, bool iSecret) {
    auto* line = new QLineEdit(general);
    if (iSecret) line->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(NexusText(iCaption), general), iRow, 0);
    grid->addWidget(line, iRow, 1);
    return line;
  };
  fURL = edit("URL:", 0, false);
  fUser = edit("User:", 1, false);
  fPassword = edit("Password:", 2, true);
  fNexusUser = edit("Nexus user:", 3, false);
  fNexusPassword = edit("Nexus password:", 4, true);
  fAlias = edit("Alias:", 5, false);
  fAudioPath = edit("Audio path:", 6, false);
  fCacheAudioPath = edit("Cache audio path:", 7, false);
  // The row numbers repeat those given to the two path edits above, so that each button lands
  // beside its edit; moving an edit means changing both places. The lambda copies the pointers
  // because it runs long after the loop has ended.
  for (auto [line, title, row] : {std::tuple{fAudioPath, "Audio path", 6}, std::tuple{fCacheAudioPath, "Cache audio path", 7}}) {
    auto* browse = new QPushButton("...", general);
    browse->setMaximumWidth(32);
    grid->addWidget(browse, row, 2);
    connect(browse, &QPushButton::clicked, this, [this, line, title] {
      std::string folder = line->text().toStdString();
      // The folder variable goes in with the current path and comes back with the chosen one.
      // Without a choice the edit keeps its text.
      if (SelectFolder(this, Translate(title), folder)) line->setText(QString::fromStdString(folder));
    });
  }
  fAbsolute = new QCheckBox(NexusText("Store absolute filenames in MusicMaster database"), general);
  grid->addWidget(fAbsolute, 8, 1, 1, 2);
  // The loop index serves as the station type, as the offset from layout row 9 and, plus one, as
  // the grid column in DoLoad and DoSave. The note below sits in row 11, which leaves rows 9 and
  // 10 for the stations.
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    fStations[station] = new TNexusStationComboBox(general);
    fStations[station]->OnDropDown = [this] { return RequestStations(); };
    grid->addWidget(new QLabel(NexusText(station == nstDefault ? "Primary/Child:" : "Enterprise Master:"), general),
                    9 + station, 0);
    grid->addWidget(fStations[station], 9 + station, 1);
  }
  grid->addWidget(new QLabel(NexusText("(leave empty for non-enterprise setups)"), general), 11, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(12, 1);

  auto* mapping = new QWidget(pages);
  pages->addTab(mapping, NexusText("Field Mapping"));
  auto* mappingLayout = new QVBoxLayout(mapping);
  auto* grids = new QTabWidget(mapping);
  mappingLayout->addWidget(grids);
  // Column 0 names the Skarvel side, column 1 holds the field numbers of the default station and
  // column 2 those of the master station. The cue grid has an extra column 3 for the format text.
  // Other methods address these columns by number.
  const QStringList headers{"Skarvel", "MusicMaster", NexusText("Master")};
  fSystem = NewGrid(grids, NEXUS_FIXED_FIELD_COUNT, headers);
  fAttributes = NewGrid(grids, AttributeRows, headers);
  fCues = NewGrid(grids, CUE_POSITION_TYPE_COUNT, headers + QStringList{NexusText("Format")});
  grids->addTab(fSystem, NexusText("System"));
  grids->addTab(fAttributes, NexusText("Attributes"));
  grids->addTab(fCues, NexusText("Cue Markers"));
  // The row index is the enum value itself. DoLoad and DoSave use it directly as an index into the
  // station's field arrays, so the rows must keep the enum order.
  for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
    SetFixedCaption(fSystem, field, Translate(TEnum<TNexusFixedField>::ToCaption(TNexusFixedField(field))));
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    SetFixedCaption(fCues, type, Translate(TEnum<TCuePositionType>::ToCaption(TCuePositionType(type))));
  for (QTableWidget* numbers : {fSystem, fAttributes, fCues}) {
    // One delegate per grid serves both number columns and picks the station by the column of the
    // cell. The grid is its parent because setItemDelegateForColumn doesn't take ownership.
    auto* link = new TFieldEditLink(
        [this](const QModelIndex& iIndex) {
          return FieldNames(fStations[iIndex.column() == 1 ? nstDefault : nstMaster]->currentText().toStdString());
        },
        [this, numbers](const QModelIndex& iIndex) { return NumberAt(numbers, iIndex.row(), iIndex.column()); },
        [this, numbers](const TFieldEditLink&, const QModelIndex& iIndex, int32_t iNumber) {
          ShowNumber(numbers, iIndex.row(), iIndex.column(), iNumber);
        },
        numbers);
    numbers->setItemDelegateForColumn(1, link);
    numbers->setItemDelegateForColumn(2, link);
  }
  fCopyFields = new QPushButton(NexusText("Copy Fields from Child to Enterprise"), mapping);
  mappingLayout->addWidget(fCopyFields, 0, Qt::AlignLeft);
  connect(fCopyFields, &QPushButton::clicked, this, [this] { CopyFieldsToMaster(); });
  // Field names are looked up when the user turns to the mapping page, so merely opening the form
  // on its first page doesn't wait for the server.
  connect(pages, &QTabWidget::currentChanged, this, [this, pages, mapping] {
    if (pages->currentWidget() == mapping) ShowFieldNames();
  });
  // An ID in the master box is what turns the enterprise layout on, so the grids follow each
  // change of its text, typed or picked.
  connect(fStations[nstMaster], &QComboBox::editTextChanged, this, [this] { UpdateHeaders(); });
  // A changed address or login makes the field names asked before doubtful.
  for (QLineEdit* line : {fURL, fUser, fPassword, fAlias, fNexusUser, fNexusPassword})
    connect(line, &QLineEdit::textChanged, this, [this] { fFieldLists.clear(); });

  // These controls are tied to properties of the edited object by name. The strings must match the
  // property names, and the form's own DoLoad and DoSave don't touch these values.
  Link(fURL, "URL");
  Link(fUser, "User");
  Link(fPassword, "Password");
  Link(fNexusUser, "NexusUser");
  Link(fNexusPassword, "NexusPassword");
  Link(fAlias, "Alias");
  Link(fAudioPath, "AudioPath");
  Link(fCacheAudioPath, "CacheAudioPath");
  Link(fAbsolute, "AbsoluteFilenames");
  setWindowTitle(NexusText("Configure Nexus API"));
}

// Packs the address and the two logins into a temporary settings object, so that server requests
// use what is typed now, even before it is saved. The edited object isn't changed. Station IDs
// aren't included; they are passed with the request instead.
INexusBackendSettingsPtr TNexusBackendSettingsConfigForm::FormSettings() {
  auto settings = CreateInstanceObject<TNexusBackendSettings>(Instance());
  settings->SetURL(fURL->text().toStdString());
  settings->SetUser(fUser->text().toStdString());
  settings->SetPassword(fPassword->text().toStdString());
  settings->SetNexusUser(fNexusUser->text().toStdString());
  settings->SetNexusPassword(fNexusPassword->text().toStdString());
  return settings;
}

// Called each time a station box opens. A failure is logged and shown as a message on the form
// instead of leaving as an exception, and the IDs read before it are still returned.
std::vector<std::string> TNexusBackendSettingsConfigForm::RequestStations() {
  std::vector<std::string> result;
  try {
    TNexusBackendPtr backend = CreateNexusBackend(Instance(), FormSettings());
    TNexusReply reply = backend->PerformRequest(backend->PrepareRequestForStationID("getStations", ""), false);
    for (const ISXMLNodePtr& id : reply.Contents->SelectNodes("stations/station/id"))
      result.push_back(NexusElementText(id));
  } catch (const std::exception& e) {
    // The log is optional, while the message on the form appears either way.
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, e.what());
    ShowFormMessage(TranslateFmt("The station IDs could not be read: %s", {e.what()}));
  }
  return result;
}

// Answers from the cache where it can and asks the server once per station ID. The returned
// reference points into fFieldLists and is good only until that is cleared, which happens on any
// change to the address, alias or login edits.
const std::map<int32_t, std::string>& TNexusBackendSettingsConfigForm::FieldNames(const std::string& iStation) {
  auto found = fFieldLists.find(iStation);
  if (found != fFieldLists.end()) return found->second;
  // The entry is created before the request. If the request fails, the empty or partial list stays
  // cached, so a dead server isn't asked again for each cell; a change to the connection edits
  // clears it and allows another try.
  std::map<int32_t, std::string>& names = fFieldLists[iStation];
  // Without a station ID there is nothing to ask for, and the empty list is remembered as well.
  if (iStation.empty()) return names;
  try {
    TNexusBackendPtr backend = CreateNexusBackend(Instance(), FormSettings());
    TNexusReply reply = backend->PerformRequest(backend->PrepareRequestForStationID("getFieldList", iStation), false);
    for (const ISXMLNodePtr& field : reply.Contents->SelectNodes("fields/field")) {
      int32_t id = 0;
      // A field whose ID isn't a valid number is skipped. If an ID appears twice, the later name
      // replaces the earlier one.
      if (TryStrToInt32(field->GetChildNodeText("id", ""), id)) names[id] = field->GetChildNodeText("name", "");
    }
  } catch (const std::exception&) {
    // the names read before the failure stay; the numbers show bare
  }
  return names;
}

// Writes a field number into a cell, with the name added if it is already cached: 12 becomes "12 -
// Tempo", or just "12" while the name is unknown, and 0 becomes an empty cell. It looks in the
// cache directly and not through FieldNames, so filling the grids never triggers a request.
void TNexusBackendSettingsConfigForm::ShowNumber(QTableWidget* iGrid, int iRow, int iColumn, int32_t iNumber) {
  std::string text;
  if (iNumber != 0) {
    text = std::to_string(iNumber);
    const std::string station = fStations[iColumn == 1 ? nstDefault : nstMaster]->currentText().toStdString();
    auto cached = fFieldLists.find(station);
    if (cached != fFieldLists.end())
      if (auto name = cached->second.find(iNumber); name != cached->second.end()) text += " - " + name->second;
  }
  // An existing item is reused, and a new one passes into the ownership of the grid.
  if (QTableWidgetItem* item = iGrid->item(iRow, iColumn))
    item->setText(QString::fromStdString(text));
  else
    iGrid->setItem(iRow, iColumn, new QTableWidgetItem(QString::fromStdString(text)));
}

// Reverses ShowNumber by reading the text up to the first " - ". "12 - Tempo" gives 12, and a
// plain "12" works too because substr then takes the whole text. A missing item, an empty cell or
// text that is no number gives 0, meaning not set. A name that itself contains " - " does no harm,
// since the first separator decides.
int32_t TNexusBackendSettingsConfigForm::NumberAt(QTableWidget* iGrid, int iRow, int iColumn) const {
  const QTableWidgetItem* item = iGrid->item(iRow, iColumn);
  if (!item) return 0;
  const std::string text = item->text().toStdString();
  int32_t number = 0;
  return TryStrToInt32(Trim(text.substr(0, text.find(" - "))), number) ? number : 0;
}

// Fetches the lists for the stations first, then passes each cell through NumberAt and ShowNumber.
// The first strips the old name and the second adds the one now cached, so the numbers stay while
// the names follow a changed station. The order matters because ShowNumber reads only the cache.
void TNexusBackendSettingsConfigForm::ShowFieldNames() {
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station)
    FieldNames(fStations[station]->currentText().toStdString());
  for (int column = 1; column <= 2; ++column) {
    for (int row = 0; row < NEXUS_FIXED_FIELD_COUNT; ++row) ShowNumber(fSystem, row, column, NumberAt(fSystem, row, column));
    for (int row = 0; row < AttributeRows; ++row)
      if (fAttributes->item(row, column)) ShowNumber(fAttributes, row, column, NumberAt(fAttributes, row, column));
    for (int row = 0; row < CUE_POSITION_TYPE_COUNT; ++row) ShowNumber(fCues, row, column, NumberAt(fCues, row, column));
  }
}

// Without a master station the master column is hidden and column 1 is headed "MusicMaster"; with
// one, column 1 becomes "Child". Hiding doesn't erase: the numbers in column 2 stay in the grid,
// and DoSave still reads them.
void TNexusBackendSettingsConfigForm::UpdateHeaders() {
  const bool master = !fStations[nstMaster]->currentText().isEmpty();
  for (QTableWidget* grid : {fSystem, fAttributes, fCues}) {
    grid->setHorizontalHeaderItem(1, new QTableWidgetItem(master ? NexusText("Child") : QString("MusicMaster")));
    grid->setColumnHidden(2, !master);
  }
  fCopyFields->setEnabled(master);
}

// Copies numbers, not texts, because ShowNumber has to look up the name under the master station,
// where the same number may be named differently. An existing but blank child cell counts as 0 and
// so clears the master cell beside it.
void TNexusBackendSettingsConfigForm::CopyFieldsToMaster() {
  for (QTableWidget* grid : {fSystem, fAttributes, fCues})
    for (int row = 0; row < grid->rowCount(); ++row)
      if (grid->item(row, 1)) ShowNumber(grid, row, 2, NumberAt(grid, row, 1));
}

// The station IDs go into their boxes before any number is shown, since ShowNumber uses the box
// text to find the names. The loaded configs and formats stay in members, and DoSave builds on
// them.
void TNexusBackendSettingsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto settings = std::dynamic_pointer_cast<INexusBackendSettings>(Object());
  if (!settings) return;
  fFormats = settings->GetCuePositionFormats();
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    fConfigs[station] = settings->GetStationConfig(TNexusStationType(station));
    fStations[station]->setEditText(QString::fromStdString(fConfigs[station].ID));
  }
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    const int column = 1 + station;
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
      ShowNumber(fSystem, field, column, fConfigs[station].FixedFields[field]);
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      ShowNumber(fCues, type, column, fConfigs[station].CuePositionFields[type]);
  }
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    fCues->setItem(type, 3, new QTableWidgetItem(QString::fromStdString(fFormats[type])));
  // Every attribute name once, in order of first appearance, the default station's first.
  std::vector<std::string> names;
  // Merges the attributes of the stations into one row per name, up to the rows the grid has. If
  // the default station maps Genre to 5 and Tempo to 7, and the master maps Tempo to 9, the rows
  // are Genre with 5 and a blank, then Tempo with 7 and 9.
  for (const TNexusStationConfig& config : fConfigs)
    for (const TNexusAttributeField& attribute : config.AttributeFields)
      if (!attribute.Name.empty() && std::find(names.begin(), names.end(), attribute.Name) == names.end() &&
          names.size() < static_cast<size_t>(AttributeRows))
        names.push_back(attribute.Name);
  // Rows beyond the known names get empty, editable items, which gives the user room to enter
  // further attributes.
  for (int row = 0; row < AttributeRows; ++row) {
    fAttributes->setItem(row, 0, new QTableWidgetItem(row < static_cast<int>(names.size())
                                                          ? QString::fromStdString(names[static_cast<size_t>(row)])
                                                          : QString()));
    for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
      // Stays 0, and thus shows a blank cell, if this station doesn't map the attribute. If a
      // station lists a name twice, the first entry counts.
      int32_t number = 0;
      if (row < static_cast<int>(names.size()))
        for (const TNexusAttributeField& attribute : fConfigs[station].AttributeFields)
          if (attribute.Name == names[static_cast<size_t>(row)]) {
            number = attribute.Field;
            break;
          }
      ShowNumber(fAttributes, row, 1 + station, number);
    }
  }
  // Needed although the master box has a handler, because setting a text equal to the present one
  // sends no signal. A form loaded without a master station would otherwise keep its initial
  // headers.
  UpdateHeaders();
}

// Changes the configs kept since DoLoad in place and then hands them over, so anything in them
// that the form doesn't show passes through as it was loaded.
void TNexusBackendSettingsConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto settings = std::dynamic_pointer_cast<INexusBackendSettings>(Object());
  if (!settings) return;
  // Taking the current cell away makes a grid commit and close an open editor. Without this, a
  // choice still being edited would be missing from the cells read below.
  for (QTableWidget* grid : {fSystem, fAttributes, fCues}) grid->setCurrentItem(nullptr);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    TNexusStationConfig& config = fConfigs[station];
    const int column = 1 + station;
    config.ID = fStations[station]->currentText().toStdString();
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field) config.FixedFields[field] = NumberAt(fSystem, field, column);
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      config.CuePositionFields[type] = NumberAt(fCues, type, column);
    // The list is rebuilt from the grid, so clearing a name or a number removes the mapping.
    config.AttributeFields.clear();
    for (int row = 0; row < AttributeRows; ++row) {
      const std::string name = fAttributes->item(row, 0) ? Trim(fAttributes->item(row, 0)->text().toStdString()) : "";
      const int32_t number = NumberAt(fAttributes, row, column);
      // A row counts for a station only with both a name and a number. An attribute with a number
      // in column 1 alone is therefore stored for the default station and not for the master.
      if (!name.empty() && number != 0) config.AttributeFields.push_back({name, number});
    }
  }
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    fFormats[type] = fCues->item(type, 3) ? fCues->item(type, 3)->text().toStdString() : "";
  settings->SetCuePositionFormats(fFormats);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station)
    settings->SetStationConfig(TNexusStationType(station), fConfigs[station]);
}

void TNexusExtPlaylistImporterConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<INexusExtPlaylistImporter>();
}

// Offers a choice between the importer's own connection and the configured ones. Entry 0 of the
// box is the own connection and entry i + 1 is item i of fBackends; DoLoad and DoSave both depend
// on this shift.
TNexusExtPlaylistImporterConfigForm::TNexusExtPlaylistImporterConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* api = new QGroupBox(NexusText("Nexus API"), MainPanel());
  auto* apiLayout = new QGridLayout(api);
  auto* note = new QLabel(NexusText("You can either use existing Nexus API settings from the local client "
                                    "configuration, or configure them globally here."),
                          api);
  note->setWordWrap(true);
  apiLayout->addWidget(note, 0, 0, 1, 2);
  fConnection = new QComboBox(api);
  fConfigure = new QPushButton(NexusText("Configure..."), api);
  apiLayout->addWidget(fConnection, 1, 0);
  apiLayout->addWidget(fConfigure, 1, 1);
  apiLayout->setColumnStretch(0, 1);
  layout->addWidget(api);

  auto* options = new QGroupBox(NexusText("Settings"), MainPanel());
  auto* optionsLayout = new QVBoxLayout(options);
  auto* split = new QCheckBox(NexusText("Automatically split blocks at lognotes that contain the following string:"),
                              options);
  auto* keyword = new QLineEdit(options);
  auto* errorOnUnscheduled = new QCheckBox(NexusText("Raise error on unscheduled items"), options);
  auto* filterNotes = new QCheckBox(NexusText("Remove/filter lognotes"), options);
  auto* filterNoExport = new QCheckBox(NexusText("Remove/filter items marked \"No Export\""), options);
  optionsLayout->addWidget(split);
  optionsLayout->addWidget(keyword);
  optionsLayout->addWidget(new QLabel(NexusText("(Leave empty to split at any lognote.)"), options));
  for (QCheckBox* box : {errorOnUnscheduled, filterNotes, filterNoExport}) optionsLayout->addWidget(box);
  layout->addWidget(options);
  layout->addStretch(1);

  // The form keeps its own list of clones, so the link between box entries and list items holds
  // even if the shared list changes while the form is open.
  fBackends = CreateInstanceObject<TNexusBackendSettingsList>(iInstance, true);
  try {
    INexusBackendSettingsListPtr all = NexusBackends(iInstance);
    for (int i = 0; i < all->GetCount(); ++i) fBackends->Add(all->GetItem(i)->Clone());
  } catch (const std::exception&) {
    // without the core module only the importer's own connection is offered
  }
  fConnection->addItem(NexusText("Configure here"));
  for (int i = 0; i < fBackends->GetCount(); ++i)
    fConnection->addItem(QString::fromStdString(fBackends->GetItem(i)->GetCaption()));
  connect(fConnection, &QComboBox::currentIndexChanged, this,
          [this](int iIndex) { fConfigure->setEnabled(iIndex == 0); });
  connect(fConfigure, &QPushButton::clicked, this, [this] { ConfigureOwn(); });

  Link(split, "SplitBlocks");
  Link(keyword, "SplitBlocksKeyword");
  Link(errorOnUnscheduled, "ErrorOnUnscheduled");
  Link(filterNotes, "FilterLognotes");
  Link(filterNoExport, "FilterNoExport");
  setWindowTitle(NexusText("MusicMaster Nexus"));
}

// Edits the form's clone of the importer's settings. The result reaches the importer only in
// DoSave, and only if the own connection is still chosen then.
void TNexusExtPlaylistImporterConfigForm::ConfigureOwn() {
  if (fOwn) ShowObjectConfigDialog(Instance(), fOwn);
}

// Finds the configured connection that the importer refers to by address and default station ID.
// Both must match, as several stations can share one server, and the first match wins: a hit at i
// = 2 selects entry 3. If none matches, the box falls back to entry 0.
void TNexusExtPlaylistImporterConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto importer = std::dynamic_pointer_cast<INexusExtPlaylistImporter>(Object());
  if (!importer) return;
  fOwn = std::dynamic_pointer_cast<INexusBackendSettings>(importer->GetBackendSettings()->Clone());
  int chosen = 0;
  for (int i = 0; i < fBackends->GetCount(); ++i) {
    INexusBackendSettingsPtr item = fBackends->GetItem(i);
    if (item->GetURL() == importer->GetBackendURL() &&
        item->GetStationConfig(nstDefault).ID == importer->GetBackendStation()) {
      chosen = i + 1;
      break;
    }
  }
  fConnection->setCurrentIndex(chosen);
  // Set by hand because the box sends no signal if its index was already the chosen one.
  fConfigure->setEnabled(chosen == 0);
}

// A configured connection is stored as a reference made of address and station ID, not as a copy
// of its settings; changes made to the own connection are then left out. With the own connection,
// the reference is reset and the clone's contents are assigned to the settings object the importer
// already has.
void TNexusExtPlaylistImporterConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto importer = std::dynamic_pointer_cast<INexusExtPlaylistImporter>(Object());
  if (!importer) return;
  const int chosen = fConnection->currentIndex();
  if (chosen > 0) {
    INexusBackendSettingsPtr item = fBackends->GetItem(chosen - 1);
    importer->SetBackendURL(item->GetURL());
    importer->SetBackendStation(item->GetStationConfig(nstDefault).ID);
  } else {
    importer->SetBackendURL("");
    importer->SetBackendStation("");
    if (fOwn) importer->GetBackendSettings()->Assign(fOwn);
  }
}

void TNexusDatabaseConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<INexusDatabase>(); }

// Opening the dialog for a nested object goes through fEditObject, whose result tells
// EditAdvertisingImport whether to keep the changes. The function holds iInstance by reference, so
// the instance has to outlive the form.
TNexusDatabaseConfigForm::TNexusDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fEditObject([&iInstance](const IInterfacePtr& iEdited) { return ShowObjectConfigDialog(iInstance, iEdited); }) {
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  // A row of an edit and a button beside it.
  auto editWithButton = [](QWidget* iParent, QLineEdit*& oEdit, QPushButton*& oButton, const QString& iCaption) {
    // Edit and button share one panel, so the pair fits into a single grid cell. Both pointers are
    // handed back through the reference parameters, and the caller connects the button.
    auto* panel = new QWidget(iParent);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    oEdit = new QLineEdit(panel);
    oButton = new QPushButton(iCaption, panel);
    row->addWidget(oEdit, 1);
    row->addWidget(oButton);
    return panel;
  };
  // Advances the caller's row counter, so that further rows can follow. In the metadata group the
  // first call fills rows 0 to 2, the note takes row 3 and the second call continues at row 4.
  auto addRows = [](QGridLayout* iGrid, QWidget* iParent, int& ioRow,
                    const std::vector<std::pair<const char*, QWidget*>>& iRows) {
    for (const auto& [caption, control] : iRows) {
      iGrid->addWidget(new QLabel(NexusText(caption), iParent), ioRow, 0);
      iGrid->addWidget(control, ioRow++, 1);
    }
  };

  // General
  auto* general = new QWidget(fPages);
  fPages->addTab(general, NexusText("General"));
  auto* generalLayout = new QVBoxLayout(general);
  auto* api = new QGroupBox(NexusText("Nexus API"), general);
  auto* apiLayout = new QVBoxLayout(api);
  apiLayout->addWidget(editWithButton(api, fConnectionText, fSelect, NexusText("Select...")));
  fConnectionText->setReadOnly(true);
  connect(fSelect, &QPushButton::clicked, this, [this] { SelectConnection(); });
  generalLayout->addWidget(api);
  auto* options = new QGroupBox(NexusText("Options"), general);
  auto* optionsLayout = new QVBoxLayout(options);
  // The index of a check box is the value of its option, which is how DoLoad and DoSave match the
  // two.
  for (int option = 0; option < 2; ++option) {
    fOptions[option] = new QCheckBox(NexusText(TEnum<TNexusOption>::ToCaption(TNexusOption(option))), options);
    optionsLayout->addWidget(fOptions[option]);
  }
  generalLayout->addWidget(options);
  generalLayout->addStretch(1);

  // Library
  auto* library = new QWidget(fPages);
  fPages->addTab(library, NexusText("Library"));
  auto* libraryLayout = new QVBoxLayout(library);
  auto* sourceGroup = new QGroupBox(NexusText("Song Metadata"), library);
  auto* sourceGrid = new QGridLayout(sourceGroup);
  fSource = new QComboBox(sourceGroup);
  // Items are added in enum order, so the box index can be cast to a metadata source and back.
  for (int source = 0; source < TEnum<TNexusMetadataSource>::Count(); ++source)
    fSource->addItem(NexusText(TEnum<TNexusMetadataSource>::ToCaption(TNexusMetadataSource(source))));
  fOtherDatabase = new QComboBox(sourceGroup);
  auto* idPattern = new QLineEdit(sourceGroup);
  auto* idNote = new QLabel(NexusText("Available variables: $SONGID, $DBID, $VERSION"), sourceGroup);
  auto* idRegEx = new QLineEdit(sourceGroup);
  int row = 0;
  addRows(sourceGrid, sourceGroup, row,
          {{"Song Metadata Source:", fSource}, {"Other database:", fOtherDatabase}, {"ID pattern:", idPattern}});
  sourceGrid->addWidget(idNote, row++, 1);
  addRows(sourceGrid, sourceGroup, row, {{"DBID RegEx:", idRegEx}});
  sourceGrid->setColumnStretch(1, 1);
  libraryLayout->addWidget(sourceGroup);
  auto* versioning = new QGroupBox(NexusText("Versioning"), library);
  auto* versionGrid = new QGridLayout(versioning);
  auto* version = new QLineEdit(versioning);
  auto* defaultVersion = new QLineEdit(versioning);
  row = 0;
  addRows(versionGrid, versioning, row, {{"XML attribute:", version}, {"Default version:", defaultVersion}});
  versionGrid->setColumnStretch(1, 1);
  libraryLayout->addWidget(versioning);
  libraryLayout->addStretch(1);

  // Content
  auto* content = new QWidget(fPages);
  fPages->addTab(content, NexusText("Content"));
  auto* contentLayout = new QVBoxLayout(content);
  auto* advertisingGroup = new QGroupBox(NexusText("Advertising"), content);
  auto* advertisingGrid = new QGridLayout(advertisingGroup);
  auto* advertising = new QLineEdit(advertisingGroup);
  QPushButton* editImport = nullptr;
  QWidget* importPanel = editWithButton(advertisingGroup, fAdSummary, editImport, "...");
  // The text is only a summary of fAdImport. It changes when a new import setting is accepted, not
  // by typing.
  fAdSummary->setReadOnly(true);
  connect(editImport, &QPushButton::clicked, this, [this] { EditAdvertisingImport(); });
  row = 0;
  addRows(advertisingGrid, advertisingGroup, row, {{"LogNote prefix:", advertising}, {"Import:", importPanel}});
  advertisingGrid->setColumnStretch(1, 1);
  contentLayout->addWidget(advertisingGroup);
  auto* externalGroup = new QGroupBox(NexusText("External Content"), content);
  auto* externalGrid = new QGridLayout(externalGroup);
  auto* external = new QLineEdit(externalGroup);
  QPushButton* browse = nullptr;
  QWidget* folderPanel = editWithButton(externalGroup, fExternalFolder, browse, "...");
  fExternalFolder->setReadOnly(true);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, NexusText("External content folder"), fExternalFolder->text());
    // A cancelled folder dialog returns an empty string, which must not wipe the present folder.
    if (!folder.isEmpty()) fExternalFolder->setText(folder);
  });
  row = 0;
  addRows(externalGrid, externalGroup, row, {{"LogNote prefix:", external}, {"Folder:", folderPanel}});
  externalGrid->setColumnStretch(1, 1);
  contentLayout->addWidget(externalGroup);
  auto* regionGroup = new QGroupBox(NexusText("Region Suffixes"), content);
  auto* regionLayout = new QVBoxLayout(regionGroup);
  fRegionSuffixes = new QTableWidget(NexusRegionCount, 2, regionGroup);
  fRegionSuffixes->setHorizontalHeaderLabels({NexusText("Region"), NexusText("Suffix")});
  fRegionSuffixes->verticalHeader()->hide();
  fRegionSuffixes->horizontalHeader()->setStretchLastSection(true);
  // Regions are shown from 1 but stored from 0, so row 0 reads "1". The suffix item of each row is
  // created here because DoLoad and DoSave use it without checking that it exists.
  for (int region = 0; region < NexusRegionCount; ++region) {
    auto* number = new QTableWidgetItem(QString::number(region + 1));
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    fRegionSuffixes->setItem(region, 0, number);
    fRegionSuffixes->setItem(region, 1, new QTableWidgetItem());
  }
  regionLayout->addWidget(fRegionSuffixes);
  contentLayout->addWidget(regionGroup, 1);

  // Colors
  auto* colors = new QWidget(fPages);
  fPages->addTab(colors, NexusText("Colors"));
  auto* colorsLayout = new QVBoxLayout(colors);
  fColors = new QPlainTextEdit(colors);
  colorsLayout->addWidget(fColors);

  try {
    INexusBackendSettingsListPtr all = NexusBackends(iInstance);
    for (int i = 0; i < all->GetCount(); ++i) {
      INexusBackendSettingsPtr item = all->GetItem(i);
      // A connection is reduced to its address and default station ID, the same pair the database
      // stores. SelectConnection can therefore compare it directly with fChosen.
      fConnections.emplace_back(item->GetURL(), item->GetStationConfig(nstDefault).ID);
    }
  } catch (const std::exception&) {
    // without the core module only the database's own choice is shown
  }
  Link(idPattern, "MetadataDatabaseID");
  Link(idRegEx, "MetadataDatabaseIDRegEx");
  Link(version, "VersionAttribute");
  Link(defaultVersion, "DefaultVersion");
  Link(advertising, "AdvertisingLogNotePrefix");
  Link(external, "ExternalContentLogNotePrefix");
  Link(fExternalFolder, "ExternalContentDirectory");
  setWindowTitle(NexusText("MusicMaster Nexus Server"));
}

// fChosen holds the actual choice and the edit only displays it, so this has to follow each change
// of fChosen.
void TNexusDatabaseConfigForm::ShowConnection() {
  fConnectionText->setText(QString::fromStdString(fChosen.first + " - " + fChosen.second));
}

// Lets the user pick one of the connections collected in the constructor. With none configured it
// throws an EMessage instead of showing an empty list. The new choice stays in fChosen until
// DoSave.
void TNexusDatabaseConfigForm::SelectConnection() {
  if (fConnections.empty()) throw EMessage(NexusText("There are no Nexus backends configured.").toStdString());
  std::vector<std::string> captions;
  // Goes into the dialog as the preselected entry and comes back as the picked one. It stays -1 if
  // the stored connection isn't among those configured.
  int chosen = -1;
  for (size_t i = 0; i < fConnections.size(); ++i) {
    captions.push_back(fConnections[i].first + " - " + fConnections[i].second);
    if (fConnections[i] == fChosen) chosen = static_cast<int>(i);
  }
  IDBLibraryDialogsPtr dialogs = Instance().GetService<IDBLibraryDialogs>();
  // A dialog service registered with the instance takes precedence, and the Qt dialogs are the
  // fallback.
  if (!dialogs) dialogs = std::make_shared<TQtDBLibraryDialogs>(Instance());
  if (!dialogs->SelectItem(NexusText("Select Nexus API").toStdString(), captions, chosen) || chosen < 0 ||
      chosen >= static_cast<int>(fConnections.size()))
    return;
  fChosen = fConnections[static_cast<size_t>(chosen)];
  ShowConnection();
}

// Works on a second clone, which replaces fAdImport only if the dialog was accepted. A cancelled
// edit thus leaves the earlier settings and their summary alone, and the database sees nothing
// before DoSave.
void TNexusDatabaseConfigForm::EditAdvertisingImport() {
  if (!fAdImport) return;
  auto copy = std::dynamic_pointer_cast<IPlaylistImportSettings>(fAdImport->Clone());
  if (!copy || !fEditObject(copy)) return;
  fAdImport = copy;
  fAdSummary->setText(QString::fromStdString(fAdImport->GetSummary()));
}

void TNexusDatabaseConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto database = std::dynamic_pointer_cast<INexusDatabase>(Object());
  if (!database) return;
  // Taken over as stored, even if no configured connection matches, so saving without a new
  // selection keeps it.
  fChosen = {database->GetNexusURL(), database->GetNexusStation()};
  ShowConnection();
  fSource->setCurrentIndex(static_cast<int>(database->GetMetadataSource()));
  for (int option = 0; option < 2; ++option)
    fOptions[option]->setChecked(database->GetOptions().Contains(TNexusOption(option)));

  fOtherDatabase->clear();
  // The IDs run parallel to the box but without its fixed first entry: box index n belongs to
  // fOtherDatabaseIDs[n - 1]. Both are emptied together so that loading again doesn't add entries
  // twice.
  fOtherDatabaseIDs.clear();
  fOtherDatabase->addItem(NexusText("(First active connection)"));
  const std::string stored = database->GetMetadataDatabase();
  int current = 0;
  if (IDatabaseListPtr databases = Instance().GetDatabases()) {
    // The scope object lives until the end of this block and so spans the whole walk over the
    // list.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      IDatabasePtr other = databases->GetItem(i);
      // The edited database is left out, so it can't be picked as its own source of metadata.
      if (!other || std::dynamic_pointer_cast<INexusDatabase>(other) == database) continue;
      fOtherDatabaseIDs.push_back(other->GetUniqueID());
      fOtherDatabase->addItem(QString::fromStdString(other->GetCaption()));
      // The entry just added is the last one, hence count() - 1. If the second of two other
      // databases matches, the box holds three entries and index 2 is selected. An ID that is no
      // longer found leaves index 0, the first active connection.
      if (fOtherDatabaseIDs.back() == stored && !stored.empty()) current = fOtherDatabase->count() - 1;
    }
  }
  fOtherDatabase->setCurrentIndex(current);

  // The form edits a clone, so the database's import settings stay unchanged until DoSave assigns
  // them.
  fAdImport = std::dynamic_pointer_cast<IPlaylistImportSettings>(database->GetAdImportSettings()->Clone());
  fAdSummary->setText(fAdImport ? QString::fromStdString(fAdImport->GetSummary()) : QString());
  const TNexusRegionSuffixes suffixes = database->GetRegionSuffixes();
  for (int region = 0; region < NexusRegionCount; ++region)
    fRegionSuffixes->item(region, 1)->setText(QString::fromStdString(suffixes[static_cast<size_t>(region)]));
  fColors->setPlainText(QString::fromStdString(database->GetColors()->GetText()));
}

void TNexusDatabaseConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto database = std::dynamic_pointer_cast<INexusDatabase>(Object());
  if (!database) return;
  database->SetNexusURL(fChosen.first);
  database->SetNexusStation(fChosen.second);
  // A box without a selection reports -1, which is raised to 0 so that the cast yields the first
  // source.
  database->SetMetadataSource(TNexusMetadataSource(std::max(0, fSource->currentIndex())));
  const int other = fOtherDatabase->currentIndex();
  // Entry 0 stores an empty ID, and entry 2 stores fOtherDatabaseIDs[1]. The range check also
  // covers a box without a selection.
  database->SetMetadataDatabase(other >= 1 && other <= static_cast<int>(fOtherDatabaseIDs.size())
                                    ? fOtherDatabaseIDs[static_cast<size_t>(other - 1)]
                                    : std::string());
  // The set starts empty and is built from the check boxes alone, so clearing a box removes its
  // option.
  TNexusOptions options;
  for (int option = 0; option < 2; ++option)
    if (fOptions[option]->isChecked()) options.Include(TNexusOption(option));
  database->SetOptions(options);
  // The contents are copied into the object the database already holds; the object itself isn't
  // replaced.
  if (fAdImport) database->GetAdImportSettings()->Assign(fAdImport);
  database->GetColors()->SetText(fColors->toPlainText().toStdString());
  TNexusRegionSuffixes suffixes;
  // Spaces around a suffix are dropped, while a suffix left blank is stored as an empty text.
  for (int region = 0; region < NexusRegionCount; ++region)
    suffixes[static_cast<size_t>(region)] = fRegionSuffixes->item(region, 1)->text().trimmed().toStdString();
  database->SetRegionSuffixes(suffixes);
}

// Leaves the list handling to the base form and only tells it what to show. It passes on the list
// that NexusBackends returns, not clones of its items as the importer form does, and an exception
// from that call leaves the constructor.
TNexusBackendsConfigPageForm::TNexusBackendsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {
  SetConfigObjectList(NexusBackends(iInstance), ccMusicMaster, "NexusBackend");
}

}  // namespace skarvel
