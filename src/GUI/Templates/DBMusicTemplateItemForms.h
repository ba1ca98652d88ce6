#pragma once
// The settings dialogs of a music template's parts: one music block entry
// ("Configure Music Block Item": a folder or a specific item, its opener and
// closer, its hard and soft filters), one soft attribute filter inside it
// ("Edit Soft Attribute Filter") and one transition rule ("Configure
// Transition").
#include <QDialog>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBTemplateMusic.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBAttributeFilterGrid.h"
#include "GUI/DB/DBFolderPicker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace skarvel {

class TDBAccess;
struct TEditDBMusicBlockConfigData;
struct TEditDBTransitionRuleListConfigData;

// "Edit Soft Attribute Filter": the attribute, its priority and penalty and
// the values that weigh a pick.
class TDBEditSoftAttributeFilterForm : public QDialog {
  Q_OBJECT
 public:
  TDBEditSoftAttributeFilterForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  void SetFilter(const TSoftAttributeFilter& iFilter);
  TSoftAttributeFilter GetFilter() const;

  // "Add...": a value with weight 100, focused; "Remove": the selected rows.
  void AddValue();
  void RemoveSelected();
  // The values the attribute has in the library, asked once per name.
  QStringList ValueChoices();
  int ValueQueries() const { return fQueries; }
  // OK: an attribute name is needed.
  void OkClicked();

  QComboBox* AttributeBox() const { return fAttribute; }
  QSpinBox* PriorityBox() const { return fPriority; }
  QLineEdit* PenaltyEdit() const { return fPenalty; }
  QTableWidget* ValueGrid() const { return fValues; }
  QPushButton* RemoveButton() const { return fRemove; }

 private:
  void ShowValues();
  void TakeCell(int iRow, int iColumn);

  std::shared_ptr<TDBAccess> fDatabase;
  std::vector<TSoftAttributeFilterValue> fFilterValues;
  std::string fChoicesName;
  QStringList fChoices;
  bool fHaveChoices = false;
  int fQueries = 0;
  QComboBox* fAttribute;
  QSpinBox* fPriority;
  QLineEdit* fPenalty;
  QTableWidget* fValues;
  QPushButton* fRemove;
};

// The text of a soft filter's values in the grid: "Value (Weight)", ", " between.
std::string DBSoftFilterValuesText(const TSoftAttributeFilter& iFilter);

class TDBMusicBlockConfigItemConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBMusicBlockConfigItemConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDBMusicBlockConfigItem>(); }
  TDBMusicBlockConfigItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Choosing a folder or an item also picks its radio button.
  void SetFolder(const std::string& iID);
  void SetItem(const std::string& iID);
  void PickFolder();
  void SetAttributeFilter(const std::string& iName, const std::string& iValue);
  // "Add...", "Configure" (exactly one row selected) and "Remove" of the soft filters.
  bool AddSoftFilter();
  bool ConfigureSoftFilter();
  void RemoveSoftFilters();
  const std::vector<TSoftAttributeFilter>& SoftFilters() const { return fSoftFilters; }

  QTabWidget* Pages() const { return fPages; }
  QRadioButton* FolderRadio() const { return fFolderRadio; }
  QRadioButton* ItemRadio() const { return fItemRadio; }
  QLabel* FolderLabel() const { return fFolderLabel; }
  QCheckBox* RecursiveBox() const { return fRecursive; }
  QLineEdit* ItemEdit() const { return fItemEdit; }
  QLineEdit* OpenerEdit() const { return fOpenerEdit; }
  QLineEdit* CloserEdit() const { return fCloserEdit; }
  QCheckBox* NoOverrunBox() const { return fNoOverrun; }
  QComboBox* TypeFilterBox() const { return fType; }
  TDBAttributeFilterGrid* AttributeGrid() const { return fAttributes; }
  QTableWidget* SoftFilterGrid() const { return fSoftGrid; }
  QPushButton* SoftConfigureButton() const { return fSoftConfigure; }
  QPushButton* SoftRemoveButton() const { return fSoftRemove; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TEditDBMusicBlockConfigData* Context() const;
  std::shared_ptr<TDBAccess> Database() const;
  void ShowSoftFilters();
  void UpdateSoftButtons();

  std::string fFolder, fItem, fOpener, fCloser;
  std::vector<TSoftAttributeFilter> fSoftFilters;
  QTabWidget* fPages;
  QRadioButton* fFolderRadio;
  QRadioButton* fItemRadio;
  QLabel* fFolderLabel;
  QCheckBox* fRecursive;
  QLineEdit* fItemEdit;
  QLineEdit* fOpenerEdit;
  QLineEdit* fCloserEdit;
  QCheckBox* fNoOverrun;
  QComboBox* fType;
  TDBAttributeFilterGrid* fAttributes;
  QTableWidget* fSoftGrid;
  QPushButton* fSoftConfigure;
  QPushButton* fSoftRemove;
};

class TDBTransitionRuleConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBTransitionRuleConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDBTransitionRule>(); }
  TDBTransitionRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  void SetFolder(const std::string& iID);
  void PickFolder();
  // The value list of condition 1 or 2 as it drops down: the predefined
  // values of the standard attribute the attribute box names.
  void RefillValues(int iCondition);

  QSpinBox* MusicItemCountBox() const { return fMusicItemCount; }
  QSpinBox* MinAheadCountBox() const { return fMinAheadCount; }
  QCheckBox* MatchArtistBox() const { return fMatchArtist; }
  QComboBox* AttributeBox(int iCondition) const { return fAttributeName[iCondition - 1]; }
  QComboBox* ValueBox(int iCondition) const { return fAttributeValue[iCondition - 1]; }
  QLabel* FolderLabel() const { return fFolderLabel; }
  QCheckBox* RecursiveBox() const { return fRecursive; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  std::vector<TDBFolderEntry> fFolders;
  std::string fFolder;
  QSpinBox* fMusicItemCount;
  QSpinBox* fMinAheadCount;
  QCheckBox* fMatchArtist;
  QComboBox* fAttributeName[2];
  QComboBox* fAttributeValue[2];
  QLabel* fFolderLabel;
  QCheckBox* fRecursive;
};

}  // namespace skarvel
