/*
 * Builds a settings dialog out of registered page adapters: every adapter gets a sheet in a stack
 * and a tree node that carries the same index, so choosing a node only has to switch the stack.
 * Both public constructors turn their kind of default page into a predicate and delegate to the
 * private one, which does the building. Pages are created with the dialog rather than on
 * selection, so Apply, OK and Save Configuration, which share RunPages, also reach pages the user
 * never opened. The index shown last is written on destruction and read at the next construction.
 */
#include "GUI/Config/ControlPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TNotAvailableConfigPageForm::TNotAvailableConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* label = new QLabel(
      QString::fromStdString(
          Translate("This part of the configuration is only available in the standalone configuration app.")),
      MainPanel());
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
}

// The last-page ID becomes an empty function, which the private constructor takes as "compare with
// the stored index". Another ID becomes a test that is run on the live pages as they are created.
TControlPanelForm::TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance, const TGUID& iDefaultPage)
    : TControlPanelForm(iOwner, iInstance, iDefaultPage == ControlPanelLastPage
                                               ? std::function<bool(const TBaseConfigPageForm&)>()
                                               : [iDefaultPage](const TBaseConfigPageForm& iPage) {
                                                   return Supports(static_cast<const IConfigPage*>(&iPage),
                                                                   iDefaultPage);
                                                 }) {}

TControlPanelForm::TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance, const TClassInfo* iDefaultPage)
    : TControlPanelForm(iOwner, iInstance, iDefaultPage ? [iDefaultPage](const TBaseConfigPageForm& iPage) {
        return iPage.ClassInfo().InheritsFrom(*iDefaultPage);
      } : std::function<bool(const TBaseConfigPageForm&)>()) {}

TControlPanelForm::TControlPanelForm(QWidget* iOwner, IInstanceData& iInstance,
                                     std::function<bool(const TBaseConfigPageForm&)> iIsDefault)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()) {
  resize(794, 540);
  setWindowTitle(QString::fromStdString(std::string(PRODUCT_NAME) + " " + Translate("Control Panel")));
  // Read once, so the button's visibility and what Ok() does stay in step while the dialog is
  // open.
  fAutoSave = iInstance.GetOptions().Contains(goControlPanelAutoSave);
  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout();
  fMenu = new QTreeWidget(this);
  fMenu->setHeaderHidden(true);
  fMenu->setFixedWidth(201);
  fPagesStack = new QStackedWidget(this);
  body->addWidget(fMenu);
  body->addWidget(fPagesStack, 1);
  layout->addLayout(body, 1);
  auto* buttons = new QHBoxLayout();
  fSaveConfig = new QPushButton(QString::fromStdString(Translate("Save Configuration")), this);
  fSaveConfig->setVisible(!fAutoSave);
  buttons->addWidget(fSaveConfig);
  buttons->addStretch(1);
  auto* ok = new QPushButton(QString::fromStdString(Translate("OK")), this);
  ok->setDefault(true);
  auto* apply = new QPushButton(QString::fromStdString(Translate("Apply")), this);
  auto* cancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  buttons->addWidget(ok);
  buttons->addWidget(apply);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(cancel, &QPushButton::clicked, this, [this] { Cancel(); });
  connect(fSaveConfig, &QPushButton::clicked, this, [this] { SaveConfiguration(); });

  // A position in the adapter list, not a page name, so it means the same page only while that
  // list keeps its order. A value beyond the last page leaves fDefaultPageNode null.
  const int activePage = iInstance.GetConfig()->ReadInteger("preferences", "ControlPanel", "ActivePage", 0);
  int i = 0;
  for (const auto& adapter : GetConfigPageAdapters(iInstance)) {
    auto* sheet = new QWidget(fPagesStack);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    fPagesStack->addWidget(sheet);
    TBaseConfigPageForm* page;
    bool isDefault;
    if (adapter->IsRuntimeConfigPage()) {
      page = adapter->CreateConfigPage(sheet, iInstance, true);
      isDefault = iIsDefault ? iIsDefault(*page) : i == activePage;
    } else {
      // The placeholder takes a sheet and an entry in fPages too; skipping it would shift the node
      // indexes against the stack.
      page = new TNotAvailableConfigPageForm(sheet, iInstance, true);
      isDefault = i == activePage;
    }
    sheetLayout->addWidget(page);
    page->show();
    fPages.push_back(page);
    QTreeWidgetItem* node = AddConfigPageNode(*fMenu, adapter->GetConfigPath(), i);
    if (isDefault) fDefaultPageNode = node;
    ++i;
  }
  // Connected after the tree is filled, so building it cannot switch pages. Qt passes null when no
  // item is current, and a node with a negative index is expanded but leaves the stack alone.
  connect(fMenu, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iNode) {
    if (!iNode) return;
    if (ConfigPageNodeIndex(*iNode) >= 0) fPagesStack->setCurrentIndex(ConfigPageNodeIndex(*iNode));
    iNode->setExpanded(true);
  });
}

// An exception leaving a destructor would end the program, hence the catch. The stack can still be
// asked here because Qt deletes child widgets later, in the base class destructor.
TControlPanelForm::~TControlPanelForm() {
  try {
    Instance().GetConfig()->WriteInteger("preferences", "ControlPanel", "ActivePage", CurrentPage());
  } catch (const std::exception&) {
    // the page to reopen is a convenience
  }
}

int TControlPanelForm::CurrentPage() const { return fPagesStack->currentIndex(); }

// Show events come again after the dialog was hidden, so the flag keeps a later one from
// overriding the user's selection. setCurrentItem fires the handler connected in the constructor,
// and that switches the stack; without a default node the first sheet stays in front.
void TControlPanelForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  if (!fDefaultPageNode) return;
  fMenu->scrollToItem(fDefaultPageNode);
  fMenu->setFocus();
  fMenu->setCurrentItem(fDefaultPageNode);
}

// Each page is applied before it is saved, and the first exception ends the walk without undoing
// anything: if the second of three pages throws, the first stays applied, the third is not reached
// and the flush is skipped.
bool TControlPanelForm::RunPages(bool iApply, bool iSave, bool iFlush) {
  try {
    for (TBaseConfigPageForm* page : fPages) {
      if (iApply) page->ApplySettings();
      if (iSave) page->SaveSettings();
    }
    if (iFlush) Instance().GetConfig()->Flush();
  } catch (const std::exception& e) {
    TMessageBoxRequest request;
    request.Caption = GetApplicationTitle();
    request.Text = e.what();
    request.Icon = mbiError;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
    return false;
  }
  return true;
}

void TControlPanelForm::Apply() { RunPages(true, false, false); }

// With auto-save off this applies only; with it on it also saves and flushes. accept() does not
// pass through reject(), so no discard question appears.
void TControlPanelForm::Ok() {
  if (RunPages(true, fAutoSave, fAutoSave)) accept();
}

void TControlPanelForm::SaveConfiguration() {
  if (ConfirmYesNo(Translate("Permanently save the current configuration?"), true)) RunPages(true, true, true);
}

void TControlPanelForm::Cancel() { reject(); }

// Overriding reject() catches Escape and the window's close button as well as Cancel(), since
// QDialog routes them here. Answering No leaves the dialog open; settings already taken in by
// Apply are not rolled back.
void TControlPanelForm::reject() {
  if (ConfirmYesNo(Translate("Discard all changes and close?"))) QDialog::reject();
}

}  // namespace skarvel
