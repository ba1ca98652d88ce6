#pragma once
// A configuration page over a list of objects whose classes come from the
// modules: "Add..." (a menu of the offered classes, by category), "Remove" and
// "Configure" above a list view. Adding creates an object of the chosen class
// and runs its configuration dialog; the object joins the list only when the
// dialog is confirmed (or, for pages that add before configuring, leaves it
// again when the dialog is cancelled).
#include <functional>
#include <vector>

#include "Classes/lists/ObservableList.h"
#include "Classes/objects/ClassConfig.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Framework/ListModel.h"

class QAction;
class QMenu;
class QToolBar;
class QToolButton;

namespace skarvel {

class TListTreeView;

class TBaseListConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseListConfigPageForm, TBaseConfigPageForm)

public:
  TBaseListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // A page whose list view is a kind of its own, made on the given parent.
  using TTreeViewFactory = std::function<TListTreeView*(QWidget* iParent)>;
  TBaseListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime, const TTreeViewFactory& iMakeTree);

  // A list of configuration objects also offers the classes of its item
  // interface and "Import"/"Export" of INI files.
  void SetList(IObservableListPtr iList, std::vector<TListColumn> iColumns);
  // The classes "Add..." offers, in order; rebuilds the menu.
  void SetClasses(std::vector<IFactoryClassPtr> iClasses);
  void SetConfigData(void* iData) { fConfigData = iData; }
  void SetAddBeforeConfigure(bool iValue) { fAddBeforeConfigure = iValue; }
  void SetReadOnly(bool iValue);
  // Captions beside the toolbar's icons (the default), or the icons alone,
  // their captions left as tool tips, where the page is embedded in a small panel.
  void SetToolbarCaptions(bool iValue);
  QToolBar* Toolbar() const { return fToolbar; }

  // Runs the new object's dialog and adds it as the dialog decides.
  void AddNewItem(const IInterfacePtr& iItem);
  // "Add..." with one class offered, or a class entry of its menu.
  void AddOfClass(int iIndex);
  // The dialog of the focused object, when it is also selected.
  void ConfigureSelected();
  // "Remove selected items?", then the selection goes.
  void RemoveSelected();
  // Enables the buttons as the page's state allows.
  void UpdateActions();

  TListTreeView* TreeView() const { return fTreeView; }
  QToolButton* AddButton() const { return fAdd; }
  QMenu* AddMenu() const { return fAddMenu; }
  QAction* RemoveAction() const { return fRemove; }
  QAction* ConfigureAction() const { return fConfigure; }
  QAction* ImportAction() const { return fImport; }
  QAction* ExportAction() const { return fExport; }
  // "Export": the selected objects to the file; "Import": the file's objects appended.
  void ExportSelected(const std::string& iFileName);
  void ImportFrom(const std::string& iFileName);

private:
  void BuildAddMenu();

  TListTreeView* fTreeView;
  QToolBar* fToolbar = nullptr;
  std::vector<IFactoryClassPtr> fClasses;
  bool fAddBeforeConfigure = false;
  void* fConfigData = nullptr;
  bool fReadOnly = false;
  QToolButton* fAdd;
  QMenu* fAddMenu;
  QAction* fRemove;
  QAction* fConfigure;
  QAction* fImport;
  QAction* fExport;
};

}  // namespace skarvel
