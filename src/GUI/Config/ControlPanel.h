#pragma once
// The configuration window of a running playout: the pages marked for run
// time are live (created with the run-time flag), every other page is a
// placeholder that refers to the configuration program. Apply takes the
// settings into the running system; OK also saves them when the instance
// option "auto-save" is on, otherwise "Save Configuration" does.
#include <QDialog>

#include <vector>

#include "GUI/Config/BaseConfigPage.h"

class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class TNotAvailableConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNotAvailableConfigPageForm, TBaseConfigPageForm)

public:
  TNotAvailableConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
};

class TControlPanelForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TControlPanelForm, TBaseInstanceForm)

public:
  // iDefaultPage: open on the live page of that class (or a descendant);
  // nullptr reopens the page shown last ("preferences", "ControlPanel", "ActivePage").
  TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance, const TClassInfo* iDefaultPage);
  // Remembers the page shown.
  ~TControlPanelForm() override;

  void Apply();
  // Closes after applying (and saving when auto-save is on); stays open on an error.
  void Ok();
  // After "Permanently save the current configuration?" answered Yes.
  void SaveConfiguration();
  void Cancel();

  QTreeWidget* Menu() const { return fMenu; }
  QStackedWidget* Pages() const { return fPagesStack; }
  const std::vector<TBaseConfigPageForm*>& ConfigPages() const { return fPages; }
  QPushButton* SaveConfigButton() const { return fSaveConfig; }
  QTreeWidgetItem* DefaultPageNode() const { return fDefaultPageNode; }
  int CurrentPage() const;

protected:
  void showEvent(QShowEvent* iEvent) override;
  // Cancel and Escape: "Discard all changes and close?"
  void reject() override;

private:
  // Shows the message of a page's error; false then.
  bool RunPages(bool iApply, bool iSave, bool iFlush);

  std::vector<TBaseConfigPageForm*> fPages;
  QTreeWidgetItem* fDefaultPageNode = nullptr;
  bool fFirstShow = true;
  bool fAutoSave;
  QTreeWidget* fMenu;
  QStackedWidget* fPagesStack;
  QPushButton* fSaveConfig;
};

}  // namespace skarvel
