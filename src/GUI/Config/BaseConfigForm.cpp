/*
 * Runs a configuration dialog around one object and picks the dialog class that suits an object
 * best. Load fills the linked controls from the object; OK and Apply both go through CanSave and
 * then Save, which writes the controls back, and only OK closes the dialog afterwards. A refused
 * or failed save leaves the dialog open with a message, except for EAbort, which is silent. The
 * functions at the end score each registered adapter against the object and run the winner.
 */
#include "GUI/Config/BaseConfigForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

// Nothing is loaded here: virtual calls made from a base constructor would not reach the derived
// dialog, and its controls are not linked yet. Load does that once the object is complete.
TBaseConfigForm::TBaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fObject(std::move(iObject)), fData(iData) {
  resize(469, 551);
  auto* layout = new QVBoxLayout(this);
  fMainPanel = new QWidget(this);
  layout->addWidget(fMainPanel, 1);
  fButtonPanel = new QWidget(this);
  auto* buttons = new QHBoxLayout(fButtonPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  fOk = new QPushButton(QString::fromStdString(Translate("OK")), fButtonPanel);
  fCancel = new QPushButton(QString::fromStdString(Translate("Cancel")), fButtonPanel);
  fApply = new QPushButton(QString::fromStdString(Translate("Apply")), fButtonPanel);
  fOk->setDefault(true);
  buttons->addWidget(fOk);
  buttons->addWidget(fCancel);
  buttons->addWidget(fApply);
  layout->addWidget(fButtonPanel);
  connect(fOk, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { CancelClicked(); });
  connect(fApply, &QPushButton::clicked, this, [this] { ApplyClicked(); });
  FollowSkinChanges(*this);
}

void TBaseConfigForm::Load() {
  auto update = std::dynamic_pointer_cast<IUpdateObject>(fObject);
  if (windowTitle().isEmpty() && update)
    setWindowTitle(QString::fromStdString(update->GetObjectClassDescription()));
  DoLoad();
  AfterLoad();
}

// An object without ISerializable is accepted as long as no control is linked, which suits dialogs
// that move their values in their own override. With even one link there is nowhere to read from,
// so it throws; DoSave keeps the same rule.
void TBaseConfigForm::DoLoad() {
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(fObject))
    LoadLinkedControls(fLinks, *serializable);
  else if (!fLinks.Links().empty())
    throw EIntfCastError("Interface not supported");
  auto update = std::dynamic_pointer_cast<IUpdateObject>(fObject);
  if (windowTitle().isEmpty() && update)
    setWindowTitle(QString::fromStdString(TranslateFmt("Configure %s", {update->GetObjectClassDescription()})));
}

void TBaseConfigForm::DoSave() {
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(fObject))
    SaveLinkedControls(fLinks, *serializable);
  else if (!fLinks.Links().empty())
    throw EIntfCastError("Interface not supported");
}

// The default leaves the message empty, which CanSave takes as consent.
void TBaseConfigForm::DoCanSave(std::string&, QWidget*&) {}

void TBaseConfigForm::CanSave(bool& ioCanSave) {
  std::string message;
  QWidget* control = nullptr;
  DoCanSave(message, control);
  if (message.empty() || !control) return;
  // Bring every tab on the way up to the form to the front.
  for (QWidget* child = control, *parent = control->parentWidget(); parent && child != this;
       child = parent, parent = parent->parentWidget())
    if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
      // A QTabWidget keeps its pages in an inner QStackedWidget, so a page's parent is that stack
      // and the tab widget is one level higher. Nested tabs work because the walk continues up to
      // the form, switching each stack to the child it came from.
      stack->setCurrentWidget(child);
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(child);
    }
  control->setFocus();
  ShowFormMessage(message);
  ioCanSave = false;
}

void TBaseConfigForm::Save() {
  auto update = std::dynamic_pointer_cast<IUpdateObject>(fObject);
  if (!update) {
    DoSave();
    return;
  }
  TUpdateScope scope(*update);
  // If DoSave throws, End is skipped and the scope closes the bracket as it is destroyed, so the
  // object is not left in the middle of an update.
  DoSave();
  scope.End();
}

void TBaseConfigForm::SetEmbedded(bool iValue) {
  fEmbedded = iValue;
  fButtonPanel->setVisible(!iValue);
  // Changing window flags hides a widget in Qt, so the host has to show the form after this call.
  setWindowFlags(iValue ? (Qt::Widget | Qt::FramelessWindowHint) : Qt::Dialog);
}

void TBaseConfigForm::OkClicked() {
  try {
    bool canSave = true;
    CanSave(canSave);
    if (!canSave) return;
    // In one update bracket, as Apply: field by field, a running remote
    // would restart with each and could fail on a half-written set.
    Save();
  } catch (const EAbort&) {
    // An abort leaves the dialog open without a message. This handler stands before the general
    // one so that an abort is not reported as a failed save.
    return;
  } catch (const std::exception& e) {
    // A value the settings cannot take (a number field left empty, say): the
    // dialog stays open with the reason, instead of the error leaving the
    // button's handler and ending the program.
    ShowSaveError(e.what());
    return;
  }
  accept();
}

void TBaseConfigForm::ApplyClicked() {
  try {
    bool canSave = true;
    CanSave(canSave);
    if (canSave) Save();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowSaveError(e.what());
  }
}

void TBaseConfigForm::ShowSaveError(const std::string& iReason) {
  ShowFormMessage(TranslateFmt("The settings could not be saved: %s", {iReason}));
}

void TBaseConfigForm::ShowFormMessage(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  request.TopMost = false;
  GetMessageDialogService()->ShowMessageBox(request);
}

void TBaseConfigForm::CancelClicked() { reject(); }

// Escape and the window's close button also end in reject, so DoCancel runs for them as well as
// for the Cancel button. If it throws, the dialog is still closed before the exception travels on.
void TBaseConfigForm::reject() {
  try {
    DoCancel();
  } catch (...) {
    QDialog::reject();
    throw;
  }
  QDialog::reject();
}

// A dialog asking for three interfaces scores 3 on an object that has them all and 0 if one is
// missing. A null object fails the first test, and a description without requirements scores 0, so
// neither leads to a match.
int ScoreConfigForm(const TConfigFormDescription& iDescription, const IInterfacePtr& iObject) {
  int score = 0;
  for (const auto& supports : iDescription.Supported) {
    if (!supports(iObject.get())) return 0;
    ++score;
  }
  return score;
}

IConfigFormAdapterPtr FindConfigFormAdapter(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  IConfigFormAdapterPtr best;
  int bestScore = 0;
  for (const auto& c : iInstance.GetFactory().GetClasses(IConfigFormAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<IConfigFormAdapter>(c)) {
      const int score = adapter->SupportsObject(iObject);
      // Strictly greater keeps the earlier adapter on a tie: scores of 2, 3 and 3 choose the
      // second. Starting from 0 also shuts out adapters that do not support the object.
      if (score > bestScore) {
        best = adapter;
        bestScore = score;
      }
    }
  return best;
}

bool ShowObjectConfigDialog(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
  // False means that the dialog was closed without OK. Apply followed by Cancel also gives false,
  // although the object has been written by then.
  return !adapter || adapter->ConfigureObject(iInstance, iObject, iData);
}

}  // namespace skarvel
