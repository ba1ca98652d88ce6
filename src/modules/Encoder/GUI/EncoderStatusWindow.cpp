/*
 * Shows the encoder's state and lets the user act on it. DescribeEncoderStatus turns the encoder
 * and its connections into texts, and Refresh puts them into the tool window, after a message, a
 * click on the connect button or a change of options. The window keeps no copy of the encoder's
 * state: the buttons write to the encoder and then read it back. The options are its own, and
 * SetOptions applies them to the widgets at once, for a loaded configuration as for the settings
 * dialog. The helper window merely hosts one tool window.
 */
#include "modules/Encoder/GUI/EncoderStatusWindow.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "modules/Encoder/GUI/EncoderConfigPage.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

namespace {

std::string StatusText(const std::string& iText) { return Translate(iText); }

// The state pictures, unless the site brought its own.
void AddEncoderStatusIcons() {
  // The static makes this run once per process, with the first window. Find comes first so that a
  // picture already in the catalogue wins. The two halves of each name are what Refresh passes to
  // GetSVG, so they must change together.
  static const bool added = [] {
    QByteArray svg;
    TSVGCatalogue& catalogue = TSVGCatalogue::Instance();
    const auto add = [&](const char* iName, const char* iColor, const char* iMark) {
      if (catalogue.Find(iName, svg)) return;
      catalogue.Add(iName, QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" "
                                      "height=\"48\"><circle cx=\"24\" cy=\"24\" r=\"22\" fill=\"") +
                               iColor + "\"/>" + iMark + "</svg>");
    };
    add("encoderstatus\\connected", "#27ae60",
        "<path d=\"M14 34a14 14 0 0 1 20 0M10 27a20 20 0 0 1 28 0M18 40a7 7 0 0 1 12 0\" stroke=\"#fff\" "
        "stroke-width=\"4\" fill=\"none\" stroke-linecap=\"round\"/>");
    add("encoderstatus\\disconnected", "#7f8c8d",
        "<path d=\"M15 15L33 33M33 15L15 33\" stroke=\"#fff\" stroke-width=\"5\" stroke-linecap=\"round\"/>");
    return true;
  }();
  (void)added;
}

// Never returns null: without a skin manager, or when asking for it throws, the caller gets a
// fresh default palette.
ISkinColorsPtr StatusSkinColors(IInstanceData& iInstance) {
  try {
    if (ISkinManagerPtr manager = GetInstanceSkinManager(iInstance)) return manager;
  } catch (const std::exception&) {
  }
  return std::make_shared<TSkinPalette>();
}

}  // namespace

// Builds the texts in one pass over the connections. The encoder's own state, not that of its
// connections, decides between Offline and the rest. Disabled connections get a hint line but
// count in no total. Example: two enabled connections count listeners, one is connected with 12
// and the other still connecting with 0, so the state reads "Connecting... (1/2) - Listeners: 12".
TEncoderStatusText DescribeEncoderStatus(IBassStreamingEncoder& iEncoder) {
  TEncoderStatusText text;
  IEncoderConnectionListPtr connections = iEncoder.GetConnections();
  const bool connected = iEncoder.GetState() == esConnected;
  int enabled = 0, counting = 0, listeners = 0, online = 0;
  std::string hint;
  const int count = connections ? connections->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    IEncoderConnectionPtr connection = connections->GetItem(i);
    if (!connection) continue;
    std::string line = connection->GetCaption() + " - ";
    const TEncoderConnectionState state = connection->GetState();
    if (!connection->GetEnabled()) {
      line += StatusText("disabled");
    } else {
      ++enabled;
      // The separate counter tells a connection with 0 listeners from one that does not count
      // them, so the suffix also appears when the sum is 0.
      if (connection->HasListeners()) {
        ++counting;
        listeners += connection->GetListeners();
      }
      if (state == ecsConnected) ++online;
      switch (state) {
        case ecsConnected:
          line += TranslateFmt("connected - %d listeners", {std::to_string(connection->GetListeners())});
          break;
        case ecsConnecting: line += StatusText("connecting..."); break;
        case ecsDisconnected: line += StatusText("disconnected"); break;
        case ecsError: line += StatusText("Error"); break;
      }
    }
    // A carriage return stands between the lines, none after the last; Refresh turns it into a
    // line feed for the tooltip.
    if (!hint.empty()) hint += "\r";
    hint += line;
  }
  text.Hint = hint;
  text.Connected = connected;
  // Hint is already filled here, so the tooltip lists the connections while offline too.
  if (!connected) {
    text.State = StatusText("Offline");
    return text;
  }
  const std::string suffix = counting >= 1 ? " - Listeners: " + std::to_string(listeners) : std::string();
  const std::vector<std::string> args{std::to_string(online), std::to_string(enabled)};
  // Has to be tested first: with none enabled, 0 online is not less than 0 enabled, and the last
  // branch would say Online (0/0).
  if (enabled == 0) text.State = StatusText("No connections");
  else if (online < enabled) text.State = TranslateFmt("Connecting... (%d/%d)", args) + suffix;
  else text.State = TranslateFmt("Online (%d/%d)", args) + suffix;
  return text;
}

// ---------------------------------------------------------------- tool window

TEncoderStatusToolWindowForm::TEncoderStatusToolWindowForm(IInstanceData& iInstance)
    : TBaseToolWindowForm(iInstance), fEncoder(GetEncoderModule(iInstance)->GetEncoder()) {
  // The methods below use fEncoder without a test, so no window may exist without an encoder.
  if (!fEncoder) throw Exception("BassStreaming module not found.");
  AddEncoderStatusIcons();
  const ISkinColorsPtr colors = StatusSkinColors(iInstance);
  fMicButtonSkin = std::make_unique<TSKButtonSkin>(colors);
  fLineButtonSkin = std::make_unique<TSKButtonSkin>(colors);

  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  fMiddle = new QWidget(MainPanel());
  // Without this the panel would not paint the background colour that DoLoadSkin puts into its
  // palette.
  fMiddle->setAutoFillBackground(true);
  auto* middle = new QHBoxLayout(fMiddle);
  middle->setContentsMargins(4, 2, 4, 2);
  fImage = new QLabel(fMiddle);
  fImage->setFixedSize(24, 24);
  fState = new QLabel(StatusText("Disconnected").c_str(), fMiddle);
  fState->installEventFilter(this);
  fConnect = new QPushButton(StatusText("Connect").c_str(), fMiddle);
  connect(fConnect, &QPushButton::clicked, this, [this] { ConnectClicked(); });
  middle->addWidget(fImage);
  middle->addWidget(fState, 1);
  middle->addWidget(fConnect);

  fMeterPanel = new QWidget(MainPanel());
  auto* meterLayout = new QVBoxLayout(fMeterPanel);
  meterLayout->setContentsMargins(0, 0, 0, 0);
  fPeakmeter = new TPeakmeter(fMeterPanel, iInstance.GetConfig().get());
  fPeakmeter->SetOrientation(poHorizontal);
  meterLayout->addWidget(fPeakmeter);

  fButtons = new QWidget(MainPanel());
  auto* buttons = new QHBoxLayout(fButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  fMic = new TSKGraphicButton(fButtons);
  fMic->SetCaption("MIC");
  fLine = new TSKGraphicButton(fButtons);
  fLine->SetCaption("LINE");
  fMic->setMinimumHeight(32);
  fLine->setMinimumHeight(32);
  buttons->addWidget(fMic, 1);
  buttons->addWidget(fLine);
  connect(fMic, &TSKCustomButtonBase::clicked, this, [this] { MicClicked(); });
  connect(fLine, &TSKCustomButtonBase::clicked, this, [this] { LineClicked(); });

  layout->addWidget(fMiddle);
  layout->addWidget(fMeterPanel);
  layout->addWidget(fButtons);
  layout->addStretch(1);

  // The meter's source: one of the mixers or one of the inputs.
  fSources = new QMenu(this);
  auto* group = new QActionGroup(fSources);
  // iLevel is a function rather than a level source, so the encoder is asked when the entry is
  // picked, not when the menu is built.
  const auto addSource = [&](const std::string& iCaption, std::function<ILevelInfoPtr()> iLevel, bool iChecked) {
    QAction* action = fSources->addAction(QString::fromStdString(iCaption));
    action->setCheckable(true);
    action->setChecked(iChecked);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, iLevel] { ShowLevel(iLevel()); });
  };
  // Both loops walk their enum by number, so a new mixer or input appears in the menu only if it
  // lies between these ends. Master is checked because the meter starts with it below.
  for (int m = emMaster; m <= emPlayerLineMic; ++m) {
    const auto mixer = static_cast<TEncoderMixer>(m);
    addSource(TEnum<TEncoderMixer>::ToCaption(mixer), [this, mixer] { return fEncoder->GetMixerLevelInfo(mixer); },
              m == emMaster);
  }
  fSources->addSeparator();
  for (int e = eiPlayer; e <= eiHighPriority; ++e) {
    const auto input = static_cast<TEncoderInput>(e);
    addSource(TEnum<TEncoderInput>::ToCaption(input), [this, input] { return fEncoder->GetInputLevelInfo(input); },
              false);
  }
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iAt) { fSources->popup(mapToGlobal(iAt)); });

  ShowLevel(fEncoder->GetMixerLevelInfo(emMaster));
  DoLoadSkin();
  ArrangeButtons();
  // Null if the encoder cannot be observed; the constructor and the destructor then both leave the
  // observing out.
  fObserved = std::dynamic_pointer_cast<IObservable>(fEncoder);
  if (MessageQueue()) {
    if (fObserved) MessageQueue()->BeginObserve(fObserved);
    MessageQueue()->SubscribeToMessage(MSG_ENCODERCONNECTION_STATECHANGE);
  }
  Refresh();
  UpdateButtons();
}

TEncoderStatusToolWindowForm::~TEncoderStatusToolWindowForm() {
  if (MessageQueue() && fObserved) MessageQueue()->EndObserve(fObserved);
  // The meter is a child widget, deleted by the QWidget base only after this class's members,
  // fEncoder among them, are gone. So it lets go of its level source here.
  fPeakmeter->SetLevelInfo(nullptr);
}

// Switches the meter to another source and fits the panel to its channels: two levels give 2 * 12
// + 2 = 26 pixels. A null source, or one without levels yet, falls back to the encoder's channel
// count, but at least one channel, which gives 14. The levels are read before the move, which
// leaves iLevel empty.
void TEncoderStatusToolWindowForm::ShowLevel(ILevelInfoPtr iLevel) {
  std::vector<double> levels = iLevel ? iLevel->GetLevels() : std::vector<double>{};
  const int channels = levels.empty() ? std::max(1, fEncoder->GetChannelCount()) : static_cast<int>(levels.size());
  fPeakmeter->SetLevelInfo(std::move(iLevel));
  fMeterPanel->setFixedHeight(channels * 12 + 2);
}

void TEncoderStatusToolWindowForm::Refresh() {
  const TEncoderStatusText text = DescribeEncoderStatus(*fEncoder);
  fState->setText(QString::fromStdString(text.State));
  fConnect->setText(QString::fromStdString(StatusText(text.Connected ? "Disconnect" : "Connect")));
  fMiddle->setToolTip(QString::fromStdString(text.Hint).replace('\r', '\n'));
  fImage->setPixmap(
      TSVGCache::Instance().GetSVG("encoderstatus", text.Connected ? "connected" : "disconnected", false)->Pixmap(24));
  fPeakmeter->SetMuted(!text.Connected && !fOptions.Contains(stwoAlwaysShowLevel));
}

void TEncoderStatusToolWindowForm::ConnectClicked() {
  // EndUpdate has to follow on both ways out; if Connect or Disconnect threw past it, the encoder
  // would stay inside the update.
  fEncoder->BeginUpdate();
  try {
    if (fEncoder->GetState() == esDisconnected) fEncoder->Connect(true);
    else fEncoder->Disconnect();
  } catch (...) {
    fEncoder->EndUpdate();
    throw;
  }
  fEncoder->EndUpdate();
  Refresh();
}

// Flips what the encoder reports, not what the button shows, so the result is right even if the
// input was switched elsewhere.
void TEncoderStatusToolWindowForm::MicClicked() {
  fEncoder->SetInputEnabled(eiMic, !fEncoder->GetInputEnabled(eiMic));
  UpdateButtons();
}

void TEncoderStatusToolWindowForm::LineClicked() {
  fEncoder->SetInputEnabled(eiLine, !fEncoder->GetInputEnabled(eiLine));
  UpdateButtons();
}

void TEncoderStatusToolWindowForm::UpdateButtons() {
  fMicButtonSkin->HandleGraphicButton(*fMic, fEncoder->GetInputEnabled(eiMic));
  fLineButtonSkin->HandleGraphicButton(*fLine, fEncoder->GetInputEnabled(eiLine));
}

void TEncoderStatusToolWindowForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // A change of the encoder may concern its inputs, so the buttons are read again too; a
  // connection's state touches only what Refresh shows.
  if (iMessage.MessageType == MSG_ENCODER_CHANGE) {
    Refresh();
    UpdateButtons();
  } else if (iMessage.MessageType == MSG_ENCODERCONNECTION_STATECHANGE) {
    Refresh();
  }
}

// Works in layers: the defaults first, then this window's red and white, then whatever the skin's
// section overrides. Starting from the defaults each time keeps an earlier skin's values out of
// the button skins.
void TEncoderStatusToolWindowForm::DoLoadSkin() {
  inherited::DoLoadSkin();
  if (!fMicButtonSkin) return;
  for (TSKButtonSkin* skin : {fMicButtonSkin.get(), fLineButtonSkin.get()}) {
    skin->LoadDefaults();
    skin->GetStateConfig(bsActive).Color = TColorConfig(pcRed);
    skin->GetStateConfig(bsActive).FontColor = TColorConfig(pcWhite);
    skin->GetStateConfig(bsInactive).FontColor = TColorConfig(pcRed);
  }
  IConfigValuesPtr values;
  try {
    values = GetSkinSectionValues(Instance(), "EncoderStatus");
  } catch (const std::exception&) {
    // Without the GUI's core module there is no skin: the defaults stay.
  }
  if (values && values->GetCount() > 0) {
    fMicButtonSkin->LoadSkin(values, "MicButton");
    fLineButtonSkin->LoadSkin(values, "LineButton");
    const std::string background = values->ReadString("BackgroundColor", "");
    if (!background.empty()) {
      QPalette palette = fMiddle->palette();
      // A colour setting can stand for a palette entry, as pcRed does above, so it is resolved
      // against the skin's colours before Qt gets it.
      const TColor color = StatusSkinColors(Instance())->GetEffectiveColor(TColorConfig(background));
      palette.setColor(QPalette::Window, ColorToQColor(color));
      fMiddle->setPalette(palette);
    }
  }
  if (fMic) UpdateButtons();
}

bool TEncoderStatusToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fState && iEvent->type() == QEvent::MouseButtonDblClick) {
    RunControlPanel(IEncoderConfigPage::IID);
    return true;
  }
  return inherited::eventFilter(iWatched, iEvent);
}

// Refresh is needed besides ArrangeButtons because stwoAlwaysShowLevel decides whether the meter
// is muted while offline.
void TEncoderStatusToolWindowForm::SetOptions(TStreamingToolWindowOptions iOptions) {
  fOptions = iOptions;
  ArrangeButtons();
  Refresh();
}

void TEncoderStatusToolWindowForm::ArrangeButtons() {
  const bool mic = fOptions.Contains(stwoShowMicButton);
  const bool line = fOptions.Contains(stwoShowLineButton);
  fButtons->setVisible(mic || line);
  fMic->setVisible(mic);
  fLine->setVisible(line);
  auto* layout = static_cast<QHBoxLayout*>(fButtons->layout());
  // With both, MIC fills and LINE keeps to the right edge; alone, either fills.
  layout->setStretchFactor(fMic, 1);
  // With both shown the stretch is 1 to 0 and LINE keeps at least 64 pixels; with LINE alone its
  // stretch is 1 and the minimum is lifted.
  layout->setStretchFactor(fLine, mic ? 0 : 1);
  fLine->setMinimumWidth(mic ? 64 : 0);
}

// Adds the three options to the values of the base class. SetConfig reads the same names, so the
// two must change together.
IConfigValuesPtr TEncoderStatusToolWindowForm::GetConfig() {
  IConfigValuesPtr values = inherited::GetConfig();
  values->WriteOnOff("ShowMicButton", fOptions.Contains(stwoShowMicButton));
  values->WriteOnOff("ShowLineButton", fOptions.Contains(stwoShowLineButton));
  values->WriteOnOff("AlwaysShowLevel", fOptions.Contains(stwoAlwaysShowLevel));
  return values;
}

// Starts from an empty set, so an option whose name is absent counts as off, whereas a window that
// never gets a configuration shows both buttons.
void TEncoderStatusToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  inherited::SetConfig(iValues);
  TStreamingToolWindowOptions options;
  if (iValues->ReadOnOff("ShowMicButton", false)) options.Include(stwoShowMicButton);
  if (iValues->ReadOnOff("ShowLineButton", false)) options.Include(stwoShowLineButton);
  if (iValues->ReadOnOff("AlwaysShowLevel", false)) options.Include(stwoAlwaysShowLevel);
  SetOptions(options);
}

int TEncoderStatusToolWindowForm::GetPreferredHeight() {
  return fMeterPanel->height() + fMiddle->sizeHint().height() + (fButtons->isVisible() ? fButtons->sizeHint().height() : 0);
}

// ---------------------------------------------------------------- settings dialog

TEncoderStatusToolWindowConfigForm::TEncoderStatusToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(QString::fromStdString(Translate("Options")), page);
  fOptions = new TCheckList(group);
  // The list is filled from the described enum, so an option added there shows up without a change
  // here.
  fOptions->SetMembers(EnumTypeInfo<TStreamingToolWindowOption>(),
                       TEnumSet<TStreamingToolWindowOptions>::AllValues().Ordinals());
  (new QVBoxLayout(group))->addWidget(fOptions);
  layout->addWidget(group);
  Pages()->insertTab(0, page, QString::fromStdString(Translate("Options")));
  Pages()->setCurrentIndex(0);
}

void TEncoderStatusToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto* window = dynamic_cast<TEncoderStatusToolWindowForm*>(Form()))
    fOptions->SetChecked(window->GetOptions().Ordinals());
}

void TEncoderStatusToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  if (auto* window = dynamic_cast<TEncoderStatusToolWindowForm*>(Form()))
    window->SetOptions(TStreamingToolWindowOptions::FromOrdinals(fOptions->Checked(window->GetOptions().Ordinals())));
}

// ---------------------------------------------------------------- helper window

bool TEncoderStatusHelperWindowForm::IsAvailable(IInstanceData& iInstance) {
  // An exception on the way to the encoder simply means no here. The tool window's constructor
  // throws when there is no encoder, so this is the question to ask before creating the helper
  // window.
  try {
    return GetEncoderModule(iInstance)->GetEncoder() != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

// The tool window is made without a parent and then handed to this window, which deletes it as its
// Qt parent.
TEncoderStatusHelperWindowForm::TEncoderStatusHelperWindowForm(IInstanceData& iInstance, QWidget* iParent)
    : TBaseHelperWindowForm(iInstance, iParent), fToolWindow(new TEncoderStatusToolWindowForm(iInstance)) {
  setWindowTitle(QString::fromStdString(Translate("Encoder Status")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fToolWindow->setParent(this);
  layout->addWidget(fToolWindow);
  // setParent hides a widget, hence the explicit show.
  fToolWindow->show();
  resize(320, fToolWindow->GetPreferredHeight() + 16);
}

}  // namespace skarvel
