#pragma once
// "Advertising Settings": the block definition of one station: how many
// advertising blocks an hour has, what each is called, whether the internal
// scheduler fills it or an import source, its regional variants, imaging,
// container and projected time. Stored as the station's "AdvertisingConfig"
// on "Apply" or "OK"; below the administrator's level it can only be viewed
// and exported.
#include <QDialog>

#include <memory>
#include <string>

#include "DB/DBAccess.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace skarvel {

class IInstanceData;

class TDBAdvertisingSettingsForm : public QDialog {
  Q_OBJECT

 public:
  TDBAdvertisingSettingsForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                             const std::string& iStation);
  ~TDBAdvertisingSettingsForm() override;

  // Stores the configuration; false (the message shown) when the database refused.
  bool Apply();
  // JSON files; false and why on failure. An import changes nothing stored.
  bool ExportTo(const std::string& iFilename, std::string& oError);
  bool ImportFrom(const std::string& iFilename, std::string& oError);
  void FocusBlock(int iBlock);
  int FocusedBlock() const;
  // The block item of the opener (0), closer (1), inliner (2) or filler (3), as the picker would set it.
  void SetBlockItem(int iWhich, const std::string& iID);

  const TDBAdvertisingConfig& Config() const { return *fConfig; }
  bool MayStore() const { return fMayStore; }
  QSpinBox* BlockCountBox() const { return fBlockCount; }
  QListWidget* BlockList() const { return fBlocks; }
  QLineEdit* NameEdit() const { return fName; }
  QComboBox* SourceBox() const { return fSource; }
  QPushButton* ConfigureButton() const { return fConfigure; }
  QSpinBox* RegionCountBox() const { return fRegionCount; }
  QLineEdit* AliasEdit() const { return fAlias; }
  QTimeEdit* ProjectedTimeEdit() const { return fProjected; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QLineEdit* TitleEdit() const { return fTitle; }
  QComboBox* TypeBox() const { return fType; }
  QCheckBox* AlwaysContainerBox() const { return fAlways; }
  QComboBox* AutoFillBox() const { return fAutoFill; }
  // "None", the named colours and the custom one; each entry's colour under Qt::UserRole.
  QComboBox* ColorBox() const { return fColor; }
  QLineEdit* ItemEdit(int iWhich) const { return fItems[iWhich]; }
  QPushButton* OkButton() const { return fOk; }
  QPushButton* ApplyButton() const { return fApply; }
  QPushButton* ImportButton() const { return fImport; }

  void accept() override;

 private:
  void Refresh();
  void FillFromBlock();
  void WriteBack();
  void UpdateStates();
  void UpdateBlockRow(int iBlock);
  QString BlockText(int iBlock) const;
  std::string* BlockItemField(int iWhich);
  void ShowColor();
  TColor ChosenColor() const;
  void ShowBlockItem(int iWhich, const std::string& iID);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::unique_ptr<TDBAdvertisingConfig> fConfig;
  bool fDontUpdate = false;
  bool fMayStore = false;

  QSpinBox* fBlockCount = nullptr;
  QListWidget* fBlocks = nullptr;
  QLineEdit* fName = nullptr;
  QComboBox* fSource = nullptr;
  QPushButton* fConfigure = nullptr;
  QSpinBox* fRegionCount = nullptr;
  QLineEdit* fItems[4] = {};
  QLineEdit* fAlias = nullptr;
  QTimeEdit* fProjected = nullptr;
  QLineEdit* fArtist = nullptr;
  QLineEdit* fTitle = nullptr;
  QComboBox* fType = nullptr;
  QComboBox* fColor = nullptr;
  QCheckBox* fAlways = nullptr;
  QComboBox* fAutoFill = nullptr;
  QPushButton* fOk = nullptr;
  QPushButton* fApply = nullptr;
  QPushButton* fImport = nullptr;
  QPushButton* fExport = nullptr;
};

}  // namespace skarvel
