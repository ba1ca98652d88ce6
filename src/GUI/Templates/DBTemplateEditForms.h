#pragma once
// "Edit Hour Template": the template's name, description, post-processing
// script and options, and its items on a page of their own: the item grid,
// a palette of the item kinds to drag (or click) into it, "Add...",
// "Remove", "Configure", "Import" and "Export". The editor changes the
// template object it is given; whoever opened it stores the template, and
// when that fails the editor says why and stays open with what was entered.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ClassConfig.h"
#include "DB/DBTemplate.h"
#include "GUI/DB/DBTemplateItemConfigForm.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TModuleDescription;
class TDBTemplateTreeView;

class TEditDBTemplateForm : public QWidget {
  Q_OBJECT
 public:
  TEditDBTemplateForm(QWidget* iOwner, const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                      IInstanceData& iInstance);
  ~TEditDBTemplateForm() override;

  void SetList(IDBTemplatePtr iTemplate);
  const IDBTemplatePtr& List() const { return fTemplate; }
  TDBTemplateTreeView* TreeView() const { return fTree; }

  // The item kinds, in the factory's order; their palette buttons and "Add..." entries.
  const std::vector<IFactoryClassPtr>& Classes() const { return fClasses; }
  int ClassIndex(const std::string& iClassID) const;
  const std::vector<QPushButton*>& PaletteButtons() const { return fPalette; }

  // "Add..." of a kind: the new item's settings first; it joins the
  // template (before the focused item, else at the end) only on OK.
  bool AddOfClass(int iIndex);
  // A palette drop: a new item of the kind at the index (the count: at the
  // end), not configured. A click on a palette button inserts before the
  // focused item, or at the end.
  IDBTemplateItemPtr InsertOfClass(int iIndex, int iInsertIndex);
  // The settings of the focused item (the column the double-click hit, or
  // the number's column for "Configure").
  bool ConfigureSelected(int iColumn = 0);
  // "Remove selected items?", then they go.
  void RemoveSelected();
  // "Import" and "Export": the file dialog in the configured folder, then
  // the file read or written; false when cancelled or failed.
  bool ImportClicked();
  bool ExportClicked();
  // "Load Hour Template" / "Save Hour Template" with a file name; false
  // after telling the user why it failed.
  bool ImportFrom(const std::string& iFileName);
  bool ExportTo(const std::string& iFileName);

  QToolButton* AddButton() const { return fAdd; }
  QAction* RemoveAction() const { return fRemove; }
  QAction* ConfigureAction() const { return fConfigure; }
  QAction* ImportAction() const { return fImport; }
  QAction* ExportAction() const { return fExport; }
  bool CanEdit() const;
  void UpdateActions();

 private:
  bool RunItemDialog(const IDBTemplateItemPtr& iItem, int iColumn);
  void PaletteClicked(int iIndex);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fDatabase;
  TEditDBTemplateData fData;
  IDBTemplatePtr fTemplate;
  std::vector<IFactoryClassPtr> fClasses;
  TDBTemplateTreeView* fTree;
  std::vector<QPushButton*> fPalette;
  QToolButton* fAdd;
  QMenu* fAddMenu;
  QAction* fRemove;
  QAction* fConfigure;
  QAction* fImport;
  QAction* fExport;
  QMetaObject::Connection fSelectionWatch;
};

class TDBAdminTemplateEditForm : public QDialog {
  Q_OBJECT
 public:
  TDBAdminTemplateEditForm(QWidget* iOwner, bool iIsNew, IDBTemplatePtr iTemplate, const std::string& iStation,
                           std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  ~TDBAdminTemplateEditForm() override;

  // Stores the template when OK was pressed and the name is there; raises to
  // say why it could not. Without it OK only writes the fields back.
  using TStoreEvent = std::function<void(const IDBTemplatePtr& iTemplate)>;
  void SetOnStore(TStoreEvent iEvent) { fOnStore = std::move(iEvent); }

  // OK: the name is checked, the fields written into the template, the
  // template stored; the window closes only when all of it worked.
  void OkClicked();

  TEditDBTemplateForm* ItemPage() const { return fItems; }
  QTabWidget* Tabs() const { return fTabs; }
  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  QLineEdit* ScriptEdit() const { return fScript; }
  QCheckBox* OptionBox(TDBTemplateOption iOption) const { return fOptions[iOption]; }
  QPushButton* OkButton() const { return fOk; }
  const IDBTemplatePtr& Template() const { return fTemplate; }

 private:
  void WriteFields();

  IInstanceData& fInstance;
  IDBTemplatePtr fTemplate;
  bool fIsNew;
  TStoreEvent fOnStore;
  QTabWidget* fTabs;
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  QLineEdit* fScript;
  QPushButton* fScriptButton;
  QCheckBox* fOptions[toAutoMix + 1];
  TEditDBTemplateForm* fItems;
  QPushButton* fOk;
};

// The settings dialogs of the hour template items, the music block entries
// and the transition rules, entered with the factory.
void DescribeDBTemplateForms(TModuleDescription& d);

}  // namespace skarvel
