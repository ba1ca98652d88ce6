/*
 * Implements the frame shared by all screen objects and the configuration object that owns one.
 * The form draws a coloured border around an inner panel, reads and writes its settings, answers
 * commands sent to its remote ID, and remembers its place while it is a window of its own. The
 * wrapper passes caption and configuration calls on to the form and deletes it at the end. A
 * form's alternative ID has to be set before it is first shown, because its place is restored just
 * once, at that moment.
 */
#include "GUI/Framework/ToolWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QThread>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/SKButton.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

TBaseToolWindowForm::TBaseToolWindowForm(IInstanceData& iInstance)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fFormPlacement(*this) {
  resize(305, 151);
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fMainPanel = new QWidget(this);
  fMainPanel->setObjectName("pnlMain");
  fMainPanel->setAutoFillBackground(true);
  layout->addWidget(fMainPanel);
  // Needs fMainPanel, whose palette it sets too, so it comes after the panel is created.
  SetColor(0);
  FollowSkinChanges(*this);
}

TBaseToolWindowForm::~TBaseToolWindowForm() {
  // Stops serving commands first, while the members a command might use still exist.
  fCommandsServed.reset();
  // A position is worth saving only for a window without a parent; inside a host it would be
  // relative to that host. showEvent restores under the same condition.
  if (!parentWidget() && !fAlternativeID.empty()) {
    try {
      if (auto config = Instance().GetConfig()) SaveFormPosition(*config, fAlternativeID, fFormPlacement);
    } catch (const std::exception&) {
      // its place is a convenience
    }
  }
}

void TBaseToolWindowForm::SetColor(TColor iValue) {
  fColor = iValue;
  QPalette p = palette();
  p.setColor(QPalette::Window, ColorToQColor(iValue));
  setPalette(p);
  // The main panel keeps a background of its own, so only the margin shows the border.
  QPalette inner = fMainPanel->palette();
  // Set explicitly because a child widget otherwise inherits its parent's palette and would be
  // filled with the border colour.
  inner.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
  fMainPanel->setPalette(inner);
}

// The border is the layout margin around the main panel: with width 3, a strip of 3 pixels shows
// the form's own colour, and with 0 the panel covers it.
void TBaseToolWindowForm::SetBorderWidth(int iValue) {
  fBorderWidth = iValue;
  layout()->setContentsMargins(iValue, iValue, iValue, iValue);
}

std::string TBaseToolWindowForm::GetDefaultCaption() { return GetClassConfig(ClassInfo()).Description; }

std::string TBaseToolWindowForm::GetCaption() { return fCustomCaption.empty() ? GetDefaultCaption() : fCustomCaption; }

// AutoHide and RemoteID are written only by kinds that have the capability. Each key must be
// spelled as in SetConfig, or the setting is lost on reload.
IConfigValuesPtr TBaseToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("Position", TEnum<TToolWindowPlacement>::ToKey(fPlacement));
  values->WriteInteger("BorderWidth", fBorderWidth);
  values->WriteColor("BorderColor", fColor);
  if (HasCapability(twcAutoHide)) values->WriteOnOff("AutoHide", fAutoHide);
  if (HasCapability(twcExecuteCommand)) values->WriteString("RemoteID", fRemoteID);
  values->WriteString("CustomCaption", fCustomCaption);
  return values;
}

// A missing value leaves the current setting alone, except for the position, which falls back to
// above the browser. "Align", when present as "Top" or "Bottom", wins over "Position".
void TBaseToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  fPlacement = TEnum<TToolWindowPlacement>::FromKey(iValues->ReadString("Position", ""), twcBrowserTop);
  // An older form of the setting: only above or below the browser.
  const std::string align = iValues->ReadString("Align", "");
  if (align == "Bottom") fPlacement = twcBrowserBottom;
  else if (align == "Top") fPlacement = twcBrowserTop;
  // A negative width has no meaning: no border.
  SetBorderWidth(std::max(0, iValues->ReadInteger("BorderWidth", fBorderWidth)));
  SetColor(iValues->ReadColor("BorderColor", fColor));
  if (HasCapability(twcAutoHide)) fAutoHide = iValues->ReadOnOff("AutoHide", fAutoHide);
  // Goes through the setter so that the commands are registered again under the new ID.
  if (HasCapability(twcExecuteCommand)) SetRemoteID(iValues->ReadString("RemoteID", fRemoteID));
  fCustomCaption = iValues->ReadString("CustomCaption", fCustomCaption);
}

void TBaseToolWindowForm::RunControlPanel(const TGUID& iDefaultPage) {
  if (OnRunControlPanel) OnRunControlPanel(this, iDefaultPage);
}

void TBaseToolWindowForm::SetRemoteID(std::string iValue) {
  fRemoteID = std::move(iValue);
  ServeRemoteCommands();
}

// Brings the registered commands in line with fRemoteID. It asks the virtual Capabilities(), so it
// must not be called from the base constructor, where a kind's own capabilities cannot be reached
// yet.
void TBaseToolWindowForm::ServeRemoteCommands() {
  // An unchanged ID is left alone if it is already served or empty. If an earlier attempt
  // registered nothing, for instance for lack of a router, the same ID is tried again.
  if (fRemoteID == fServedRemoteID && (fCommandSet || fRemoteID.empty())) return;
  // The owner's token is released before the command set it was attached to.
  fCommandsServed.reset();
  fCommandSet.reset();
  fServedRemoteID = fRemoteID;
  // The ID matches as stored, the command's letters taken as upper case: an
  // ID written with lower-case letters is reached by no command.
  auto router = Instance().GetService<ICommandRouter>();
  if (fRemoteID.empty() || fRemoteID != UpperCaseASCII(fRemoteID) || !HasCapability(twcExecuteCommand) || !router ||
      !MessageQueue())
    return;
  TCommandSetBuilder<TBaseToolWindowForm> set("SCREEN OBJECT " + fRemoteID);
  // Every one with this ID serves its commands.
  set.Set().EveryOwner = true;
  // The ID itself is the verb: for the ID CLOCK1, the command "CLOCK1 START" reaches
  // DoExecuteCommand as "START".
  set.Verb(fRemoteID, TCommandShape::Text("<command>"),
           [](TBaseToolWindowForm& iForm, const TCommandCall& iCall) { iForm.DoExecuteCommand(iCall.Arguments); })
      .WithoutLetterCase()
      .Unlisted()
      .WithHelp("A command of the screen object with this remote ID");
  fCommandSet = router->RegisterCommands(set.Build());
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

void TBaseToolWindowForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  // A window that is hidden and shown again stays where the user left it, and FormShow runs once.
  if (fShown) return;
  fShown = true;
  FormShow();
  if (!parentWidget() && !fAlternativeID.empty())
    if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, fAlternativeID, fFormPlacement);
}

// ---------------------------------------------------------------- wrapper

TToolWindowWrapper::TToolWindowWrapper(IInstanceData& iInstance, TBaseToolWindowForm* iForm)
    : TConfigObject(iInstance), fForm(iForm) {
  // The form is fully built by now, so the virtual call gives the caption of its own kind.
  fForm->setWindowTitle(QString::fromStdString(fForm->GetDefaultCaption()));
}

// On another thread deleteLater leaves the deletion to the form's event loop, so the form can
// outlive the wrapper for a while.
TToolWindowWrapper::~TToolWindowWrapper() {
  // Not taken out of its host first: a docked window would then save a
  // floating place it never had. Widgets go on the thread they live on.
  if (QThread::currentThread() == fForm->thread())
    delete fForm;
  else
    fForm->deleteLater();
}

// The wrapper serves all kinds alike, so the form's class is what tells them apart.
std::string TToolWindowWrapper::GetObjectClassID() const { return ::skarvel::GetClassConfig(fForm->ClassInfo()).ID; }

std::string TToolWindowWrapper::DoGetCaption() { return fForm->GetCaption(); }

IConfigValuesPtr TToolWindowWrapper::DoGetConfig() {
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  values->AddStrings(fForm->GetConfig());
  return values;
}

// Both halves read from the same set of values, as DoGetConfig merged them, so a kind's keys must
// not collide with the wrapper's own.
void TToolWindowWrapper::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  fForm->SetConfig(iValues);
}

}  // namespace skarvel
