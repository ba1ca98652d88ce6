#pragma once
// The configuration window of a running playout: the pages marked for run
// time are live (created with the run-time flag), every other page is a
// placeholder that refers to the configuration program. Apply takes the
// settings into the running system; OK also saves them when the instance
// option "auto-save" is on, otherwise "Save Configuration" does.
#include <QDialog>

#include <functional>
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

// Asks for no particular page: the panel reopens the page shown last
// ("preferences", "ControlPanel", "ActivePage").
inline constexpr TGUID ControlPanelLastPage = "{811215E8-8853-4434-A686-08AF62DA605E}"_guid;

class TControlPanelForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TControlPanelForm, TBaseInstanceForm)

public:
  // iDefaultPage: open on the live page that offers the interface of that
  // ID, as a screen object asks for its own settings (the page's class
  // registers the interface with SKARVEL_REGISTER_INTERFACE); a later such
  // page wins. ControlPanelLastPage reopens the page shown last.
  TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance, const TGUID& iDefaultPage);
  // iDefaultPage: open on the live page of that class (or a descendant);
  // nullptr reopens the page shown last.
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
  // iIsDefault picks the live page to open on; none: the page shown last.
  TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance,
                    std::function<bool(const TBaseConfigPageForm&)> iIsDefault);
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
