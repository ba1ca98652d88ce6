#pragma once
// The settings of the scheduling server connections: the dialog of one
// connection (address, logins, audio folders, station IDs and the mapping
// of song properties, attributes and cue positions to the server's numbered
// fields) and the configuration page of the connection list.
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QComboBox>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Item/SmallDialogs.h"
#include "modules/Nexus/NexusBackendSettings.h"
#include "modules/Nexus/NexusTypes.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace skarvel {

class IPlaylistImportSettings;

// A combo box that asks for its entries each time it drops down.
class TNexusStationComboBox : public QComboBox {
  Q_OBJECT

public:
  explicit TNexusStationComboBox(QWidget* iOwner) : QComboBox(iOwner) { setEditable(true); }
  std::function<std::vector<std::string>()> OnDropDown;
  void showPopup() override;
};

// The editor of a field-number cell: a drop-down list with "(not set)" and
// one "number - name" entry per field of the cell's station, the current
// number preselected. Choosing an entry hands its number (0 for "(not set)")
// to OnFieldChange, which writes the cell.
class TFieldEditLink : public TComboBoxEditLink {
public:
  using TFieldList = std::map<int32_t, std::string>;
  // The field list of the cell's station and the cell's current number.
  using TFieldSource = std::function<TFieldList(const QModelIndex& iIndex)>;
  using TValueSource = std::function<int32_t(const QModelIndex& iIndex)>;
  using TFieldChange = std::function<void(const TFieldEditLink& iLink, const QModelIndex& iIndex, int32_t iNumber)>;

  TFieldEditLink(TFieldSource iFields, TValueSource iValue, TFieldChange iOnFieldChange, QObject* iParent);
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override;
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override;
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override;

private:
  TFieldSource fFields;
  TValueSource fValue;
  TFieldChange fOnFieldChange;
};

class TNexusBackendSettingsConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNexusBackendSettingsConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TNexusBackendSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  static constexpr int AttributeRows = 256;
  QTabWidget* Pages() const { return fPages; }
  QComboBox* DefaultStationBox() const { return fStations[nstDefault]; }
  QComboBox* MasterStationBox() const { return fStations[nstMaster]; }
  QTableWidget* SystemGrid() const { return fSystem; }
  QTableWidget* AttributeGrid() const { return fAttributes; }
  QTableWidget* CueGrid() const { return fCues; }
  QPushButton* CopyFieldsButton() const { return fCopyFields; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  // The station IDs of the server, asked with the form's present values.
  std::vector<std::string> RequestStations();
  // The field names of a station, asked once per station ID and kept.
  const std::map<int32_t, std::string>& FieldNames(const std::string& iStation);
  // Field names taken as if the server had given them (until the address or a login changes).
  void SetFieldNames(const std::string& iStation, std::map<int32_t, std::string> iNames) {
    fFieldLists[iStation] = std::move(iNames);
  }
  // Shows the master column and its headers as the master ID says.
  void UpdateHeaders();
  // The child's field numbers copied to the master station.
  void CopyFieldsToMaster();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  // A temporary connection with what the form shows now.
  INexusBackendSettingsPtr FormSettings();
  void ShowNumber(QTableWidget* iGrid, int iRow, int iColumn, int32_t iNumber);
  int32_t NumberAt(QTableWidget* iGrid, int iRow, int iColumn) const;
  void ShowFieldNames();

  QTabWidget* fPages;
  QLineEdit *fURL, *fUser, *fPassword, *fNexusUser, *fNexusPassword, *fAlias, *fAudioPath, *fCacheAudioPath;
  QCheckBox* fAbsolute;
  std::array<TNexusStationComboBox*, NEXUS_STATION_TYPE_COUNT> fStations{};
  QTableWidget *fSystem, *fAttributes, *fCues;
  QPushButton* fCopyFields;
  TNexusCuePositionFormats fFormats;
  TNexusStationConfigs fConfigs;
  std::map<std::string, std::map<int32_t, std::string>> fFieldLists;
};

// The schedule importer for blocks: a listed connection or one kept in the
// importer ("Configure here"), and how the hour is cut into blocks.
class TNexusExtPlaylistImporterConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNexusExtPlaylistImporterConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d);
  TNexusExtPlaylistImporterConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QComboBox* ConnectionBox() const { return fConnection; }
  QPushButton* ConfigureButton() const { return fConfigure; }
  // The importer's own connection as edited; written back by OK.
  const INexusBackendSettingsPtr& OwnSettings() const { return fOwn; }
  // Opens the connection dialog on the importer's own connection.
  void ConfigureOwn();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fConnection;
  QPushButton* fConfigure;
  INexusBackendSettingsListPtr fBackends;  // a copy of the core module's list
  INexusBackendSettingsPtr fOwn;
};

// The server as a database: its connection (one of the listed ones), the
// options, where song data comes from, versions, the advertising import,
// external content, region suffixes and the colour map.
class TNexusDatabaseConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNexusDatabaseConfigForm, TBaseConfigForm)

public:
  // Edits an object in its settings dialog; true on OK.
  using TObjectEditor = std::function<bool(const IInterfacePtr& iObject)>;

  static void DescribeForm(TConfigFormDescription& d);
  TNexusDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLineEdit* ConnectionText() const { return fConnectionText; }
  QPushButton* SelectButton() const { return fSelect; }
  QComboBox* SourceBox() const { return fSource; }
  QComboBox* OtherDatabaseBox() const { return fOtherDatabase; }
  QCheckBox* OptionBox(TNexusOption iOption) const { return fOptions[iOption]; }
  QLineEdit* AdvertisingSummary() const { return fAdSummary; }
  QLineEdit* ExternalFolderEdit() const { return fExternalFolder; }
  QTableWidget* RegionSuffixes() const { return fRegionSuffixes; }
  QPlainTextEdit* ColorsMemo() const { return fColors; }
  QTabWidget* Pages() const { return fPages; }

  // "Select...": the listed connections in "Select Nexus API"; the chosen one shows.
  void SelectConnection();
  // "...": the advertising import settings edited on a copy; the summary follows.
  void EditAdvertisingImport();
  void SetObjectEditor(TObjectEditor iEditor) { fEditObject = std::move(iEditor); }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowConnection();

  QLineEdit* fConnectionText;
  QPushButton* fSelect;
  QComboBox* fSource;
  QComboBox* fOtherDatabase;
  std::array<QCheckBox*, 2> fOptions{};
  QLineEdit* fAdSummary;
  QLineEdit* fExternalFolder;
  QTableWidget* fRegionSuffixes;
  QPlainTextEdit* fColors;
  QTabWidget* fPages;
  std::vector<std::pair<std::string, std::string>> fConnections;  // URL, station of the listed connections
  std::pair<std::string, std::string> fChosen;                     // URL, station
  std::vector<std::string> fOtherDatabaseIDs;                      // unique IDs after "(First active connection)"
  std::shared_ptr<IPlaylistImportSettings> fAdImport;              // the copy being edited
  TObjectEditor fEditObject;
};

// "Databases\MusicMaster Nexus": the connection list, stored in "MusicMaster".
class TNexusBackendsConfigPageForm : public TConfigObjectListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNexusBackendsConfigPageForm, TConfigObjectListConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Databases\\MusicMaster Nexus").RuntimeConfigPage();
  }
  TNexusBackendsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
};

}  // namespace skarvel
