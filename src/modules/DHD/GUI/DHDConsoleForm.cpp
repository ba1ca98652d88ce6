/*
 * Shows a live console for each enabled remote: channel strips with fader, PFL and ON, a grid of
 * configurable logic buttons, and a monitor of packets. User input goes straight to the remote as
 * a command, and the display follows when the remote's messages arrive through the form's message
 * queue. Two flags in a strip keep that loop from feeding back while a fader moves. Button
 * settings live in the remote's console configuration and are written to the application's
 * configuration after an edit. Constructors begin observing the remote and destructors end it, so
 * the two must stay paired.
 */
#include "modules/DHD/GUI/DHDConsoleForm.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/RemoteInterfaces.h"
#include "modules/DHD/DHDProtocol.h"
#include "modules/DHD/DHDToolbox.h"

namespace skarvel {

namespace {

QString ConsoleText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The editor is shared by all console forms. While it is empty, EditLastButton opens the dialog
// itself; SetButtonEditor puts another way of editing in its place.
TDHDConsoleForm::TButtonEditor& ButtonEditor() {
  static TDHDConsoleForm::TButtonEditor editor;
  return editor;
}

// TColor holds red in the lowest byte. Red 255, green 128 and blue 0 give 0x0080FF, the reverse
// order of the usual web notation.
TColor QColorToColor(const QColor& iColor) {
  return static_cast<TColor>(iColor.red()) | static_cast<TColor>(iColor.green()) << 8 |
         static_cast<TColor>(iColor.blue()) << 16;
}

// Lit buttons take the lamp's colour; unlit ones the style's button face.
void PaintLamp(QAbstractButton* iButton, bool iLit, TColor iColor) {
  // Starts from the standard palette and not from the button's current one, so a colour from an
  // earlier call does not remain after the lamp goes out.
  QPalette palette = iButton->style()->standardPalette();
  if (iLit) {
    const QColor color = ColorToQColor(iColor);
    palette.setColor(QPalette::Button, color);
    // Picks a readable text colour from the HSL lightness. Pure red has 127 and gets white text,
    // while a light grey gets black.
    palette.setColor(QPalette::ButtonText, color.lightness() > 128 ? Qt::black : Qt::white);
  }
  iButton->setPalette(palette);
  iButton->setAutoFillBackground(iLit);
  // Leaves the lamp's state readable on the widget itself, without comparing palettes.
  iButton->setProperty("lit", iLit);
}

// Builds the stored name of one setting, for example "Button3Caption" for index 3. Indices start
// at 0.
std::string ButtonKey(int iButton, const char* iKey) { return "Button" + std::to_string(iButton) + iKey; }

// Last slider position, so the travel has 4096 positions from 0 to 4095.
constexpr int kFaderSteps = 4095;

std::string LevelHint(double iLevel) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dB", iLevel);
  return text;
}

}  // namespace

// Missing entries give a button without caption, with logic and lamp source 0, in toggle mode and
// with a red lamp. A console that was never configured therefore reads as a full set of inactive
// buttons.
TLogicButtonConfig ReadLogicButtonConfig(IConfigValues& iConfig, int iButton) {
  TLogicButtonConfig config;
  config.Caption = iConfig.ReadString(ButtonKey(iButton, "Caption"), "");
  config.Logic = iConfig.ReadInteger(ButtonKey(iButton, "Logic"), 0);
  // A mode text that is not recognised falls back to toggling.
  config.Mode = TEnum<TLogicButtonMode>::FromKey(iConfig.ReadString(ButtonKey(iButton, "Mode"), "Toggle"), bmToggle);
  // The key has to match the one in WriteLogicButtonConfig letter for letter, as stored lamp
  // sources are found under this spelling.
  config.LampSource = iConfig.ReadInteger(ButtonKey(iButton, "LamptSource"), 0);
  config.Color = iConfig.ReadColor(ButtonKey(iButton, "Color"), DHD_LAMP_RED);
  return config;
}

// Writes all five settings even when they hold defaults, so values from an earlier configuration
// of the button are replaced.
void WriteLogicButtonConfig(IConfigValues& ioConfig, int iButton, const TLogicButtonConfig& iValue) {
  ioConfig.WriteString(ButtonKey(iButton, "Caption"), iValue.Caption);
  ioConfig.WriteInteger(ButtonKey(iButton, "Logic"), iValue.Logic);
  ioConfig.WriteString(ButtonKey(iButton, "Mode"), TEnum<TLogicButtonMode>::ToKey(iValue.Mode));
  ioConfig.WriteInteger(ButtonKey(iButton, "LamptSource"), iValue.LampSource);
  ioConfig.WriteColor(ButtonKey(iButton, "Color"), iValue.Color);
}

// ---------------------------------------------------------------- button dialog

TDHDConsoleButtonConfigForm::TDHDConsoleButtonConfigForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(ConsoleText("Configure Button"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  fLabel = new QLineEdit(this);
  fLogic = new TNumberEdit(this);
  fMode = new QComboBox(this);
  // Adds the modes in the order of their values, so the list index equals the enumeration value.
  // SetConfig and GetConfig both depend on that.
  for (int m = bmToggle; m <= bmInverseTally; ++m)
    fMode->addItem(QString::fromStdString(TEnum<TLogicButtonMode>::ToCaption(static_cast<TLogicButtonMode>(m))));
  fLampSource = new TNumberEdit(this);
  fColorButton = new QPushButton(this);
  form->addRow(ConsoleText("Label:"), fLabel);
  form->addRow(ConsoleText("Logic:"), fLogic);
  form->addRow(ConsoleText("Mode:"), fMode);
  form->addRow(ConsoleText("Lamp source:"), fLampSource);
  form->addRow(ConsoleText("Color:"), fColorButton);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A button usually lights with its own logic.
  connect(fLogic, &QLineEdit::editingFinished, this, [this] {
    // A lamp source that is already there stays. Entering logic 12 fills in 12, but changing the
    // logic to 13 afterwards leaves the lamp at 12.
    if (fLampSource->text().isEmpty()) fLampSource->setText(fLogic->text());
  });
  connect(fColorButton, &QPushButton::clicked, this, [this] {
    const QColor chosen = QColorDialog::getColor(ColorToQColor(fColor), this, ConsoleText("Color:"));
    // Cancelling the colour dialog returns an invalid colour, and the current one is kept.
    if (chosen.isValid()) SetColor(QColorToColor(chosen));
  });
  // Gives fColor a defined value for a dialog that is read without a prior SetConfig.
  SetColor(DHD_LAMP_RED);
}

void TDHDConsoleButtonConfigForm::SetColor(TColor iColor) {
  fColor = iColor;
  fColorButton->setText(ColorToQColor(iColor).name());
  // Painted as lit in any case, because the button serves as a sample of the chosen colour.
  PaintLamp(fColorButton, true, iColor);
}

void TDHDConsoleButtonConfigForm::SetConfig(const TLogicButtonConfig& iValue) {
  fLabel->setText(QString::fromStdString(iValue.Caption));
  fLogic->SetValue(iValue.Logic);
  fMode->setCurrentIndex(iValue.Mode);
  fLampSource->SetValue(iValue.LampSource);
  SetColor(iValue.Color);
}

TLogicButtonConfig TDHDConsoleButtonConfigForm::GetConfig() const {
  TLogicButtonConfig config;
  config.Caption = fLabel->text().toStdString();
  config.Logic = fLogic->Value();
  // The list reports -1 when nothing is selected; the clamp turns that into 0, the first entry.
  config.Mode = static_cast<TLogicButtonMode>(std::clamp(fMode->currentIndex(), 0, static_cast<int>(bmInverseTally)));
  config.LampSource = fLampSource->Value();
  config.Color = fColor;
  return config;
}

// ---------------------------------------------------------------- fader strip

TDHDConsoleFaderForm::TDHDConsoleFaderForm(QWidget* iOwner, const TDHDChannelInfo& iInfo, IDHDRemotePtr iRemote,
                                           IInstanceData& iInstance)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fRemote(std::move(iRemote)), fIndex(iInfo.Number), fInfo(iInfo) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  fChannel = new QPushButton(QString::fromStdString(iInfo.Name), this);
  PaintLamp(fChannel, true, DHD_CHANNEL_GREY);
  fPFL = new QPushButton(ConsoleText("PFL"), this);
  fFader = new QSlider(Qt::Vertical, this);
  fFader->setRange(0, kFaderSteps);
  // 0 at the top: the end of travel is the loudest.
  fFader->setInvertedAppearance(true);
  fFader->setInvertedControls(true);
  fFader->setTickInterval(50);
  fFader->setTickPosition(QSlider::TicksBothSides);
  // Starts at the quiet end. The signals are connected further down, so this first position is not
  // sent to the console.
  fFader->setValue(kFaderSteps);
  fOn = new QPushButton(ConsoleText("ON"), this);
  for (QPushButton* button : {fChannel, fPFL, fOn}) button->setMinimumHeight(32);
  layout->addWidget(fChannel);
  layout->addWidget(fPFL);
  layout->addWidget(fFader, 1, Qt::AlignHCenter);
  layout->addWidget(fOn);
  setFixedWidth(86);
  connect(fOn, &QPushButton::clicked, this, [this] {
    // Commands address a channel as its number plus 0x1000, so channel 5 becomes 0x1005. The
    // request is the opposite of the last known state; fState and the lamp stay as they are until
    // Refresh reads the new state from the remote.
    if (fRemote) fRemote->SetFaderOn(static_cast<uint16_t>(fIndex + 0x1000), !fState.IsOn);
  });
  connect(fPFL, &QPushButton::clicked, this, [this] {
    if (fRemote) fRemote->SetPFL(static_cast<uint16_t>(fIndex + 0x1000), !fState.PFL, false);
  });
  // While the handle is held, levels reported by the console must not move it away from the user's
  // hand. Refresh checks this flag.
  connect(fFader, &QSlider::sliderPressed, this, [this] { fDontUpdateLevel = true; });
  connect(fFader, &QSlider::sliderReleased, this, [this] { fDontUpdateLevel = false; });
  connect(fFader, &QSlider::valueChanged, this, [this](int iPosition) { FaderMoved(iPosition); });
  // From here on the remote's messages reach DoProcessMessage through the queue.
  if (MessageQueue() && fRemote) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
  // Comes last because it paints and moves controls that must exist by now.
  Refresh();
}

TDHDConsoleFaderForm::~TDHDConsoleFaderForm() {
  if (MessageQueue() && fRemote) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
}

// Takes over the channel's state from the remote and touches just the controls whose value has
// changed.
void TDHDConsoleFaderForm::Refresh() {
  TDHDChannelState state;
  // A channel the remote has no state for is shown as off, without PFL and at 0 dB.
  if (fRemote && !fRemote->TryGetChannelState(fIndex, state)) state = TDHDChannelState{};
  // The first pass paints everything, since a real state that equals the defaults would otherwise
  // look like no change and leave the buttons unpainted.
  const bool first = !fHaveState;
  fHaveState = true;
  if (first || state.IsOn != fState.IsOn) PaintLamp(fOn, state.IsOn, DHD_LAMP_RED);
  if (first || state.PFL != fState.PFL) PaintLamp(fPFL, state.PFL, DHD_LAMP_YELLOW);
  const bool levelChanged = first || state.Level != fState.Level;
  fState = state;
  if (levelChanged && !fDontUpdateLevel) {
    // setValue emits valueChanged before it returns, which runs FaderMoved. The flag stops that
    // call from sending the console's own level back to it.
    fDontSendLevel = true;
    // The fader position runs from 0 for closed to 1 for fully open, and the slider runs the other
    // way. Position 1 gives 0, 0.5 gives 2047.5 rounded to 2048, and 0 gives 4095.
    fFader->setValue(static_cast<int>(std::lround((1.0 - DHDFaderPosition(state.Level)) * kFaderSteps)));
    fDontSendLevel = false;
    fFader->setToolTip(QString::fromStdString(LevelHint(state.Level)));
  }
}

void TDHDConsoleFaderForm::FaderMoved(int iPosition) {
  if (fDontSendLevel || !fRemote) return;
  // The closed end gets a fixed level, and other positions go through the fader curve. -327.67 is
  // the lowest value used because, times 100, it becomes -32767 and still fits into 16 bits.
  const double level = iPosition >= kFaderSteps ? -327.67 : DHDFaderLevel(1.0 - static_cast<double>(iPosition) / kFaderSteps);
  const std::string hint = LevelHint(level);
  fFader->setToolTip(QString::fromStdString(hint));
  // The floating hint appears during a drag with the mouse; changes by key or wheel just update
  // the ordinary tooltip.
  if (fDontUpdateLevel) QToolTip::showText(QCursor::pos(), QString::fromStdString(hint), fFader);
  try {
    // Levels are sent in hundredths of a dB, so -12.5 dB goes out as -1250.
    fRemote->SetFaderLevel(static_cast<uint16_t>(fIndex + 0x1000), static_cast<int16_t>(std::lround(level * 100)));
  } catch (const std::exception& e) {
    // An RM3200D has no fader level command: say so where the fader was moved.
    fFader->setToolTip(QString::fromStdString(e.what()));
  }
}

void TDHDConsoleFaderForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_DHD_CHANNEL_ON && iMessage.MessageType != MSG_DHD_CHANNEL_PFL &&
      iMessage.MessageType != MSG_DHD_CHANNEL_LEVEL)
    return;
  // The first data item is the channel number, and messages for other strips are ignored. The new
  // value in the message is not used; Refresh asks the remote for the whole state.
  if (iMessage.DataCount() >= 1 && iMessage.DataAt(0).AsInteger() == fIndex) Refresh();
}

// ---------------------------------------------------------------- console

void TDHDConsoleForm::SetButtonEditor(TButtonEditor iEditor) { ButtonEditor() = std::move(iEditor); }

TDHDConsoleForm::TDHDConsoleForm(QWidget* iOwner, IDHDRemotePtr iRemote, IInstanceData& iInstance)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fRemote(std::move(iRemote)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);
  // Observation starts before the buttons request their logic states below, so that the answers
  // are not missed.
  if (MessageQueue() && fRemote) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
  // May be null, in which case the buttons keep their default settings and edits are not stored.
  fConfig = fRemote ? fRemote->GetConsoleConfig() : nullptr;

  auto* scroll = new QScrollArea(fPages);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* strips = new QWidget(scroll);
  auto* stripLayout = new QHBoxLayout(strips);
  stripLayout->setContentsMargins(4, 4, 4, 4);
  stripLayout->setSpacing(4);
  if (fRemote)
    for (const TDHDChannelInfo& channel : fRemote->GetChannels()) {
      // The surrounding widget owns the strip; fStrips just keeps a pointer to it. The strips
      // reflect the channel list as it is at this moment.
      auto* strip = new TDHDConsoleFaderForm(strips, channel, fRemote, iInstance);
      stripLayout->addWidget(strip);
      fStrips.push_back(strip);
    }
  stripLayout->addStretch(1);
  scroll->setWidget(strips);
  fPages->addTab(scroll, ConsoleText("Channels"));

  auto* logic = new QWidget(fPages);
  auto* grid = new QGridLayout(logic);
  fMenu = new QMenu(this);
  fMenu->addAction(ConsoleText("Edit..."), this, [this] { EditLastButton(); });
  for (int i = 0; i < DHD_CONSOLE_BUTTONS; ++i) {
    TLogicButtonInfo& info = fLogicButtons[static_cast<size_t>(i)];
    info.Button = new QPushButton(logic);
    info.Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    info.Button->setMinimumSize(90, 48);
    info.Button->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter note which button was last pressed with any mouse button, including the one
    // that opens the menu.
    info.Button->installEventFilter(this);
    // Five buttons to a row: index 7 lands in row 1, column 2, counted from 0.
    grid->addWidget(info.Button, i / 5, i % 5);
    connect(info.Button, &QPushButton::pressed, this, [this, i] { PressButton(i); });
    connect(info.Button, &QPushButton::released, this, [this, i] { ReleaseButton(i); });
    connect(info.Button, &QPushButton::customContextMenuRequested, this, [this, i](const QPoint& iWhere) {
      // Must be set before the menu opens, because popup returns at once and the Edit action later
      // looks up the button by this index.
      fLastButton = i;
      fMenu->popup(fLogicButtons[static_cast<size_t>(i)].Button->mapToGlobal(iWhere));
    });
    if (fConfig) info.Config = ReadLogicButtonConfig(*fConfig, i);
    info.Button->setText(QString::fromStdString(info.Config.Caption));
    // Clears the states first, so the button is painted dark until the console reports its lamp.
    RequestButtonStates(i);
    PaintButton(i);
  }
  fPages->addTab(logic, ConsoleText("Logic"));

  auto* monitor = new QWidget(fPages);
  fMonitor = new TMonitorText(monitor);
  (new QVBoxLayout(monitor))->addWidget(fMonitor);
  fPages->addTab(monitor, ConsoleText("Monitor"));
}

TDHDConsoleForm::~TDHDConsoleForm() {
  // Ends the form's own observation. The strips hold separate ones and end them in their own
  // destructors.
  if (MessageQueue() && fRemote) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
}

bool TDHDConsoleForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iEvent->type() == QEvent::MouseButtonPress)
    for (int i = 0; i < DHD_CONSOLE_BUTTONS; ++i)
      if (fLogicButtons[static_cast<size_t>(i)].Button == iWatched) fLastButton = i;
  // The event is passed on, so presses and the context menu keep working as usual.
  return QWidget::eventFilter(iWatched, iEvent);
}

// Forgets what was known about the button and asks the console for both of its logics. The answers
// come back as MSG_DHD_LOGIC messages and are entered in DoProcessMessage.
void TDHDConsoleForm::RequestButtonStates(int iIndex) {
  TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(iIndex));
  info.LogicState = false;
  info.LampState = false;
  if (!fRemote) return;
  // For console buttons, 0 means that no logic is assigned. PressButton and ReleaseButton apply
  // the same rule.
  if (info.Config.Logic > 0) fRemote->RequestLogic(static_cast<uint16_t>(info.Config.Logic));
  if (info.Config.LampSource > 0) fRemote->RequestLogic(static_cast<uint16_t>(info.Config.LampSource));
}

void TDHDConsoleForm::PaintButton(int iIndex) {
  const TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(iIndex));
  PaintLamp(info.Button, info.LampState, info.Config.Color);
}

void TDHDConsoleForm::PressButton(int iIndex) {
  fLastButton = iIndex;
  TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(iIndex));
  if (info.Config.Logic <= 0 || !fRemote) return;
  const auto logic = static_cast<uint16_t>(info.Config.Logic);
  switch (info.Config.Mode) {
    // Toggling uses the last state reported for the logic, not the lamp, which may follow a
    // different source. A logic last seen as off is switched on.
    case bmToggle: fRemote->SetLogic(logic, !info.LogicState); break;
    case bmTally: fRemote->SetLogic(logic, true); break;
    case bmInverseTally: fRemote->SetLogic(logic, false); break;
  }
}

void TDHDConsoleForm::ReleaseButton(int iIndex) {
  const TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(iIndex));
  if (info.Config.Logic <= 0 || !fRemote) return;
  const auto logic = static_cast<uint16_t>(info.Config.Logic);
  // A tally button holds its logic for as long as it is pressed: true on press and false here, or
  // the reverse for the inverse mode. A toggling button does nothing on release.
  if (info.Config.Mode == bmTally) fRemote->SetLogic(logic, false);
  else if (info.Config.Mode == bmInverseTally) fRemote->SetLogic(logic, true);
}

void TDHDConsoleForm::EditLastButton() {
  // A negative index means that no button has been chosen yet.
  if (fLastButton < 0) return;
  TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(fLastButton));
  TDHDConsoleButtonConfigForm form(this);
  form.SetConfig(info.Config);
  // An installed editor gets the filled form and returns whether its contents are to be taken
  // over; otherwise the dialog runs modally.
  const bool accepted = ButtonEditor() ? ButtonEditor()(form) : form.exec() == QDialog::Accepted;
  if (!accepted) return;
  info.Config = form.GetConfig();
  ApplyButton(fLastButton);
}

void TDHDConsoleForm::ApplyButton(int iIndex) {
  TLogicButtonInfo& info = fLogicButtons.at(static_cast<size_t>(iIndex));
  info.Button->setText(QString::fromStdString(info.Config.Caption));
  // Without a configuration or remote, the new caption is shown but nothing is stored or
  // requested.
  if (!fConfig || !fRemote) return;
  WriteLogicButtonConfig(*fConfig, iIndex, info.Config);
  RequestButtonStates(iIndex);
  PaintButton(iIndex);
  // The changed values have to be in fConfig before it is handed over, and the remote must have
  // them before the controller's configuration is collected below.
  fRemote->SetConsoleConfig(fConfig);
  // The buttons live in the remote's settings: store them with all remotes.
  if (auto controller = Instance().GetService<IRemoteController>())
    if (auto config = Instance().GetConfig()) {
      config->WriteMultiSectionValues("remote", "Remote", controller->GetConfig());
      // Writes the change out right after the edit, without waiting for a later save.
      config->Flush();
    }
}

void TDHDConsoleForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_DHD_LOGIC && iMessage.DataCount() >= 2) {
    const int address = iMessage.DataAt(0).AsInteger();
    const bool value = iMessage.DataAt(1).AsBoolean();
    // Goes through all buttons, since several may share one logic and a button's own logic can
    // differ from its lamp source.
    for (int i = 0; i < DHD_CONSOLE_BUTTONS; ++i) {
      TLogicButtonInfo& info = fLogicButtons[static_cast<size_t>(i)];
      // Needs no repaint: this state decides what the next toggle sends, while the colour depends
      // on LampState.
      if (info.Config.Logic == address) info.LogicState = value;
      if (info.Config.LampSource == address) {
        info.LampState = value;
        PaintButton(i);
      }
    }
  } else if ((iMessage.MessageType == MSG_DHD_SEND || iMessage.MessageType == MSG_DHD_RECEIVE) && iMessage.DataCount() >= 2) {
    // Packet messages carry the command number and the data. Reading the number as 64 bits keeps
    // the full unsigned 32-bit range before it is narrowed.
    const TDHDPacket packet{static_cast<uint32_t>(iMessage.DataAt(0).AsInt64()), iMessage.DataAt(1).AsString()};
    fMonitor->AddLine(DHDMonitorText(packet, iMessage.MessageType == MSG_DHD_RECEIVE));
  }
}

// ---------------------------------------------------------------- helper window

bool TDHDHelperWindowForm::IsAvailable(IInstanceData& iInstance) {
  auto controller = iInstance.GetService<IRemoteController>();
  if (!controller) return false;
  // One enabled DHD remote is enough. The constructor selects its pages by the same test, so the
  // two should change together to avoid offering an empty window.
  for (const IInterfacePtr& item : controller->ToArray())
    if (auto remote = std::dynamic_pointer_cast<IDHDRemote>(item); remote && remote->GetEnabled()) return true;
  return false;
}

TDHDHelperWindowForm::TDHDHelperWindowForm(IInstanceData& iInstance, QWidget* iParent)
    : TBaseHelperWindowForm(iInstance, iParent) {
  setWindowTitle(ConsoleText("DHD Console"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);
  if (auto controller = iInstance.GetService<IRemoteController>())
    for (const IInterfacePtr& item : controller->ToArray())
      if (auto remote = std::dynamic_pointer_cast<IDHDRemote>(item); remote && remote->GetEnabled()) {
        // Keeps the remotes in the same order as the tabs, so one index fits both.
        fRemotes.push_back(remote);
        fPages->addTab(new TDHDConsoleForm(fPages, remote, iInstance), QString::fromStdString(remote->GetCaption()));
      }
  // A single console needs no tab to choose it, so the bar appears from two pages on.
  fPages->tabBar()->setVisible(fPages->count() >= 2);
  fPages->setCurrentIndex(0);
  resize(760, 520);
}

TDHDConsoleForm* TDHDHelperWindowForm::Console(int iIndex) const {
  // An index without a page gives a null pointer, which the caller has to check.
  return qobject_cast<TDHDConsoleForm*>(fPages->widget(iIndex));
}

}  // namespace skarvel
