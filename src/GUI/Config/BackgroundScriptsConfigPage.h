#pragma once
// "Background Scripts": the scripts that stay loaded while the playout runs,
// edited in place through the scripting module's IBackgroundScripts. Adding,
// removing, switching and reordering take effect at once in a running
// playout; saving writes the list where the module reads it at start.
#include <QDialog>

#include "GUI/Config/BaseConfigPage.h"
#include "Instance/services/BackgroundScripts.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace skarvel {

// The settings of one background script: its file (which must exist) and
// its options.
class TBackgroundScriptDialog : public QDialog {
  Q_OBJECT
public:
  explicit TBackgroundScriptDialog(QWidget* iOwner);
  void SetEntry(const TBackgroundScriptEntry& iEntry);
  TBackgroundScriptEntry Entry() const;
  // Refuses a missing file with the error box; true when the entry is fine.
  bool Check();
  void accept() override;
  QLineEdit* FilenameEdit() const { return fFilename; }
  QCheckBox* AutoReloadBox() const { return fAutoReload; }

private:
  QLineEdit* fFilename;
  QCheckBox* fAutoReload;
  TBackgroundScriptEntry fEntry;
};

class TBackgroundScriptsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBackgroundScriptsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Background Scripts").RuntimeConfigPage(); }
  TBackgroundScriptsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  // "Add...": a script file picked with the file dialog joins the list, enabled.
  void AddScript();
  void RemoveSelected();
  // The dialog of the selected script; the dialog is handed in by tests.
  void ConfigureSelected(TBackgroundScriptDialog* iDialog = nullptr);
  void MoveSelected(int iDelta);
  // Shows the list as the module holds it, keeping the selected row.
  void Refresh();

  QTreeWidget* List() const { return fList; }
  QAction* AddAction() const { return fAdd; }
  QAction* RemoveAction() const { return fRemove; }
  QAction* ConfigureAction() const { return fConfigure; }
  QAction* UpAction() const { return fUp; }
  QAction* DownAction() const { return fDown; }
  QLabel* Note() const { return fNote; }

private:
  int SelectedRow() const;
  void SelectRow(int iRow);
  void UpdateActions();
  // A script's switch ticked or cleared in the list.
  void EnabledChanged(int iRow, bool iEnabled);
  // The text of a load error in the error box.
  void ShowLoadError(const std::string& iFilename, const std::string& iError);

  IBackgroundScriptsPtr fScripts;
  QTreeWidget* fList;
  QLabel* fNote;
  QAction* fAdd;
  QAction* fRemove;
  QAction* fConfigure;
  QAction* fUp;
  QAction* fDown;
  bool fFilling = false;
};

}  // namespace skarvel
