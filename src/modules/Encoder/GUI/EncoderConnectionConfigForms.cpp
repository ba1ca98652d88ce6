/*
 * Builds the dialogs that edit one encoder connection, as a class chain: a base form with regions,
 * sound processing and advanced settings, then forms for streaming servers, the internal server,
 * file recording, local audio and advanced ICY. Constructors create widgets and, through
 * AddOwnPage, put their own tabs ahead of the shared ones. DoLoad runs from base to derived and
 * copies the connection into the widgets; DoSave takes the same order for the way back. Fields
 * tied to a property name with Link have no code of their own in either method; the others are
 * copied by hand.
 */
#include "modules/Encoder/GUI/EncoderConnectionConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/ServerConnections.h"

namespace skarvel {

namespace {

QString EncText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Kept as text because the combo box is searched by text on loading and its text is parsed back to
// a number on saving.
const char* const kConnectionBitrates[] = {"24", "32", "40", "48", "56", "64", "80", "96", "112", "128",
                                           "160", "192", "224", "256", "320"};

// The encoder the instance runs; none in run modes without audio.
IBassStreamingEncoderPtr FindInstanceEncoder(IInstanceData& iInstance) {
  // The steps from the module list to the module to its encoder can come up empty, and null is
  // passed on. Callers then have to cope with a form that has no encoder.
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IEncoderModule>(modules->Find(IEncoderModule::IID, false)) : nullptr;
  return module ? module->GetEncoder() : nullptr;
}

// The validator keeps letters out but lets the field be empty, so readers of the text must handle
// a failed conversion. It belongs to the edit and is deleted with it.
QLineEdit* DigitsEdit(QWidget* iParent, int iMax) {
  auto* edit = new QLineEdit(iParent);
  edit->setValidator(new QIntValidator(0, iMax, edit));
  return edit;
}

QSpinBox* NumberBox(QWidget* iParent, int iMin, int iMax, int iStep = 1) {
  auto* box = new QSpinBox(iParent);
  // Qt pulls a value outside the range to the nearest bound, so a box from 5 to 600 given 2 shows
  // 5.
  box->setRange(iMin, iMax);
  box->setSingleStep(iStep);
  return box;
}

// A column that shows its text and is never edited.
class TReadOnlyColumnDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Item flags apply to a whole row in a tree widget, so one column is locked here: without an
  // editor the view cannot open the cell.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

}  // namespace

// ---------------------------------------------------------------- base

TBaseEncoderConnectionConfigForm::TBaseEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData), fEncoder(FindInstanceEncoder(iInstance)) {
  // Creates widgets without reading the connection; that happens in DoLoad. Derived constructors
  // run afterwards and insert their pages before the ones added here.
  setWindowTitle(EncText("Configure Encoder Connection"));
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  // "Common" is region 0; the named regions follow, as many as the encoder mixes.
  fRegionsPage = new QWidget(fPages);
  auto* regionsLayout = new QVBoxLayout(fRegionsPage);
  regionsLayout->addWidget(new QLabel(EncText("Include the broadcast signal for the following regions:"), fRegionsPage));
  fRegions = new QListWidget(fRegionsPage);
  // Without an encoder the count is 0, and the loop still makes the one row for region 0. A count
  // of 3 gives four rows, 0 to 3, so the row number is the region number.
  const int regionCount = fEncoder ? fEncoder->GetRegionCount() : 0;
  const TAllRegionConfigArray names = iInstance.GetAllRegionConfig();
  // The capacity limit keeps row numbers within what the region set can hold, which lets DoSave
  // include them without a second check.
  for (int i = 0; i <= regionCount && i < TOrdinalSet::CAPACITY; ++i) {
    QString caption;
    // A region with no entry or an empty name falls back to its number, such as Region 2 for row
    // 2. The size test comes first because names may be shorter than the region count.
    if (i == 0) caption = EncText("Common");
    else if (i < static_cast<int>(names.size()) && !names[static_cast<size_t>(i)].Name.empty())
      caption = QString::fromStdString(names[static_cast<size_t>(i)].Name);
    else caption = QString::fromStdString(TranslateFmt("Region %d", {std::to_string(i)}));
    auto* item = new QListWidgetItem(caption, fRegions);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only once the item has a check state, so the flag alone is not enough.
    item->setCheckState(Qt::Unchecked);
  }
  AddCheckListBoxPopupMenu(*fRegions);
  regionsLayout->addWidget(fRegions, 1);
  // The page has a parent but no tab yet, so it is hidden until DoLoad finds that the encoder has
  // regions and inserts it.
  fRegionsPage->hide();

  fSoundPage = new QWidget(fPages);
  auto* soundLayout = new QVBoxLayout(fSoundPage);
  fPluginsConfigPage = new TBassDSPPluginsConfigPageForm(fSoundPage, iInstance, true);
  soundLayout->addWidget(fPluginsConfigPage);
  fPages->addTab(fSoundPage, EncText("Sound Processing"));

  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* captionGroup = new QGroupBox(EncText("Custom Caption"), advanced);
  fCustomCaption = new QLineEdit(captionGroup);
  (new QVBoxLayout(captionGroup))->addWidget(fCustomCaption);
  auto* settingsGroup = new QGroupBox(EncText("Settings"), advanced);
  auto* settingsRows = new QFormLayout(settingsGroup);
  fSamplerate = DigitsEdit(settingsGroup, 1000000);
  fBus = new QComboBox(settingsGroup);
  // Busses are added in enumerator order from ebMain, and loading and saving cast between the
  // index and TEncoderBus, so the box must not be sorted or filtered.
  for (int b = ebMain; b <= ebStereoMix4; ++b)
    fBus->addItem(QString::fromStdString(TEnum<TEncoderBus>::ToCaption(static_cast<TEncoderBus>(b))));
  settingsRows->addRow(EncText("Sample rate:"), fSamplerate);
  settingsRows->addRow(EncText("Audio bus:"), fBus);
  advancedLayout->addWidget(captionGroup);
  advancedLayout->addWidget(settingsGroup);
  advancedLayout->addStretch(1);
  fPages->addTab(advanced, EncText("Advanced"));
}

TBaseEncoderConnectionConfigForm::~TBaseEncoderConnectionConfigForm() {
  if (fPluginsConfigPage) fPluginsConfigPage->SetEditedList(nullptr);
}

// The counter is both the insert position and the number of own pages, so pages keep the order of
// the calls and stay before Sound Processing. Adding Server and then Metadata gives Server,
// Metadata, Sound Processing, Advanced. DoLoad later inserts the regions page at the same counter,
// right behind them.
QWidget* TBaseEncoderConnectionConfigForm::AddOwnPage(const std::string& iCaption) {
  auto* page = new QWidget(fPages);
  fPages->insertTab(fOwnPages++, page, EncText(iCaption));
  fPages->setCurrentIndex(0);
  return page;
}

void TBaseEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  IEncoderConnectionPtr connection = Connection();
  if (!connection) return;
  fCustomCaption->setText(QString::fromStdString(connection->GetCustomCaption()));
  const TOrdinalSet regions = connection->GetRegions();
  for (int i = 0; i < fRegions->count() && i < TOrdinalSet::CAPACITY; ++i)
    fRegions->item(i)->setCheckState(regions.Contains(i) ? Qt::Checked : Qt::Unchecked);
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fRegions)) menu->UpdateInitialState();
  fPluginsConfigPage->SetEditedList(connection->GetDSPPlugins());
  // Without regions the list keeps what was loaded and is saved unchanged.
  if (fEncoder && fEncoder->GetRegionCount() > 0 && fPages->indexOf(fRegionsPage) < 0)
    fPages->insertTab(fOwnPages, fRegionsPage, EncText("Regions"));
  const int rate = connection->GetSamplerate();
  // A rate of 0 is shown as an empty field, and DoSave turns empty text back into 0, so an unset
  // rate survives loading and saving.
  fSamplerate->setText(rate == 0 ? QString() : QString::number(rate));
  fBus->setCurrentIndex(static_cast<int>(connection->GetBus()));
  fPages->setCurrentIndex(0);
}

void TBaseEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  IEncoderConnectionPtr connection = Connection();
  if (!connection) return;
  connection->SetCustomCaption(fCustomCaption->text().toStdString());
  TOrdinalSet regions;
  for (int i = 0; i < fRegions->count(); ++i)
    if (fRegions->item(i)->checkState() == Qt::Checked) regions.Include(i);
  connection->SetRegions(regions);
  bool ok = false;
  const int rate = fSamplerate->text().toInt(&ok);
  connection->SetSamplerate(ok ? rate : 0);
  connection->SetBus(static_cast<TEncoderBus>(std::max(0, fBus->currentIndex())));
}

// ---------------------------------------------------------------- encoder programs

TBaseBassEncEncoderConnectionConfigForm::TBaseBassEncEncoderConnectionConfigForm(QWidget* iOwner,
                                                                                 IInstanceData& iInstance,
                                                                                 IInterfacePtr iObject, void* iData)
    : TBaseEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The Server and Metadata pages are filled here, and their layouts stay reachable so that
  // derived forms can add rows to them. Format and bit rate have no Link: their entries depend on
  // the connection or need a search, which DoLoad and DoSave do.
  fServerPage = AddOwnPage("Server");
  auto* serverLayout = new QVBoxLayout(fServerPage);
  auto* connectionGroup = new QGroupBox(EncText("Connection Parameters"), fServerPage);
  connectionGroup->setObjectName("ConnectionParameters");
  fConnectionRows = new QFormLayout(connectionGroup);
  fHostname = new QLineEdit(connectionGroup);
  fHostnameLabel = new QLabel(EncText("Host name or IP:"), connectionGroup);
  fPort = DigitsEdit(connectionGroup, 65535);
  fConnectionRows->addRow(fHostnameLabel, fHostname);
  fConnectionRows->addRow(EncText("Port:"), fPort);
  Link(fHostname, "Hostname");
  Link(fPort, "Port");

  auto* formatGroup = new QGroupBox(EncText("Stream Format"), fServerPage);
  auto* formatRows = new QFormLayout(formatGroup);
  auto* formatRow = new QWidget(formatGroup);
  auto* formatLayout = new QHBoxLayout(formatRow);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  fFormat = new QComboBox(formatRow);
  fMimeType = new QLineEdit(formatRow);
  fMimeType->setPlaceholderText("audio/mpeg");
  formatLayout->addWidget(fFormat);
  formatLayout->addWidget(fMimeType, 1);
  fBitrate = new QComboBox(formatGroup);
  for (const char* rate : kConnectionBitrates) fBitrate->addItem(rate);
  fMode = new QComboBox(formatGroup);
  for (const char* mode : {"mono", "stereo", "joint stereo"}) fMode->addItem(EncText(mode));
  fEncoderOptions = new QLineEdit(formatGroup);
  formatRows->addRow(EncText("Audio Format:"), formatRow);
  formatRows->addRow(EncText("Bit rate:"), fBitrate);
  formatRows->addRow(EncText("Mode:"), fMode);
  formatRows->addRow(EncText("Encoder options:"), fEncoderOptions);
  Link(fMimeType, "MIMEType");
  Link(fMode, "Mode");
  Link(fEncoderOptions, "EncoderOptions");
  connect(fFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });

  auto* settingsGroup = new QGroupBox(EncText("Settings"), fServerPage);
  fSettingsRows = new QFormLayout(settingsGroup);
  // The check box gets a row widget with its own horizontal layout so that a derived form can
  // place another control beside it.
  fListenerRow = new QWidget(settingsGroup);
  auto* listenerLayout = new QHBoxLayout(fListenerRow);
  listenerLayout->setContentsMargins(0, 0, 0, 0);
  fCountListeners = new QCheckBox(EncText("Retrieve listener count"), fListenerRow);
  listenerLayout->addWidget(fCountListeners);
  listenerLayout->addStretch(1);
  fSettingsRows->addRow(fListenerRow);
  Link(fCountListeners, "CountListeners");

  serverLayout->addWidget(connectionGroup);
  serverLayout->addWidget(formatGroup);
  serverLayout->addWidget(settingsGroup);
  serverLayout->addStretch(1);

  fMetadataPage = AddOwnPage("Metadata");
  fMetadataLayout = new QVBoxLayout(fMetadataPage);
  auto* metadataGroup = new QGroupBox(EncText("Stream Metadata"), fMetadataPage);
  fMetadataRows = new QFormLayout(metadataGroup);
  // The key does three jobs: with a colon it becomes the label, it names the property in Link, and
  // MetadataEdit looks fields up by it. Renaming one changes all three.
  for (const char* key : {"Title", "URL", "Genre", "Description", "AIM", "IRC", "ICQ"}) {
    auto* edit = new QLineEdit(metadataGroup);
    fMetadataRows->addRow(EncText(std::string(key) + ":"), edit);
    fMetadata.emplace_back(key, edit);
    Link(edit, key);
  }
  fMetadataLayout->addWidget(metadataGroup);
  Pages()->setCurrentWidget(fServerPage);
}

// Compares the key exactly, case included, and returns null for a key that is not among the seven,
// so callers must check.
QLineEdit* TBaseBassEncEncoderConnectionConfigForm::MetadataEdit(const std::string& iKey) const {
  for (const auto& [key, edit] : fMetadata)
    if (key == iKey) return edit;
  return nullptr;
}

void TBaseBassEncEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto connection = std::dynamic_pointer_cast<IBassEncEncoderConnection>(Object());
  if (!connection) return;
  // An empty combo box reports index -1, so -2 stands for no custom format and cannot match a
  // current index.
  fCustomFormatIndex = -2;
  fOfferedFormats.clear();
  // Clearing and refilling would emit index changes and run FormatChanged against a half-filled
  // list. The block lasts to the end of the method, which is why FormatChanged is called directly
  // further down.
  const QSignalBlocker block(fFormat);
  fFormat->clear();
  const TBassStreamingFormats allowed = connection->GetAllowedAudioFormats();
  // The box and fOfferedFormats grow together, so an index is good for both. If a connection
  // allows sfMP3 and sfCustom alone, they sit at 0 and 1 and fCustomFormatIndex is 1, whatever
  // their enumerator values are.
  for (int f = sfMP3; f <= sfCustom; ++f) {
    const auto format = static_cast<TBassStreamingFormat>(f);
    if (!allowed.Contains(format)) continue;
    if (format == sfCustom) fCustomFormatIndex = fFormat->count();
    fOfferedFormats.push_back(format);
    fFormat->addItem(QString::fromStdString(TEnum<TBassStreamingFormat>::ToCaption(format)));
  }
  // The first entry is the fallback when the connection's present format is not among the allowed
  // ones; on an empty box Qt leaves the index at -1.
  fFormat->setCurrentIndex(0);
  const TBassStreamingFormat current = connection->GetAudioFormat();
  for (size_t i = 0; i < fOfferedFormats.size(); ++i)
    if (fOfferedFormats[i] == current) fFormat->setCurrentIndex(static_cast<int>(i));
  const int bitrate = fBitrate->findText(QString::number(connection->GetBitrate()));
  // findText gives -1 for a rate outside the table, such as 144; the box then shows its first
  // entry, 24.
  fBitrate->setCurrentIndex(bitrate < 0 ? 0 : bitrate);
  FormatChanged();
  Pages()->setCurrentWidget(fServerPage);
}

void TBaseBassEncEncoderConnectionConfigForm::FormatChanged() {
  // The MIME type is asked for only with the custom format. The test for 0 or more rules out the
  // -2 marker when that format is not offered.
  fMimeType->setVisible(fCustomFormatIndex >= 0 && fFormat->currentIndex() == fCustomFormatIndex);
}

void TBaseBassEncEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  auto connection = std::dynamic_pointer_cast<IBassEncEncoderConnection>(Object());
  if (!connection) return;
  // The index is translated through fOfferedFormats because the box may skip formats. With no
  // format offered it is -1, and the connection keeps the one it has.
  const int index = fFormat->currentIndex();
  if (index >= 0 && index < static_cast<int>(fOfferedFormats.size()))
    connection->SetAudioFormat(fOfferedFormats[static_cast<size_t>(index)]);
  bool ok = false;
  const int bitrate = fBitrate->currentText().toInt(&ok);
  connection->SetBitrate(ok ? bitrate : 128);
}

// ---------------------------------------------------------------- streaming servers

void TBaseShoutcastEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IBaseShoutcastEncoderConnection>();
}

TBaseShoutcastEncoderConnectionConfigForm::TBaseShoutcastEncoderConnectionConfigForm(QWidget* iOwner,
                                                                                     IInstanceData& iInstance,
                                                                                     IInterfacePtr iObject, void* iData)
    : TBaseBassEncEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* group = ConnectionRows()->parentWidget();
  fPassword = new QLineEdit(group);
  // A source password is never shown.
  fPassword->setEchoMode(QLineEdit::Password);
  fUser = new QLineEdit(group);
  ConnectionRows()->addRow(EncText("Password:"), fPassword);
  ConnectionRows()->addRow(EncText("User (optional):"), fUser);
  Link(fPassword, "Password");
  Link(fUser, "User");

  QWidget* settings = SettingsRows()->parentWidget();
  fFetchListenersInterval = NumberBox(ListenerRow(), 5, 600, 5);
  fFetchListenersInterval->setSuffix(EncText(" seconds"));
  // Position 1 lies between the check box and the stretch, so both controls stay together at the
  // start of the row. The static_cast relies on the base class giving this row a QHBoxLayout;
  // another layout type there would make it undefined behaviour.
  static_cast<QHBoxLayout*>(ListenerRow()->layout())->insertWidget(1, fFetchListenersInterval);
  Link(fFetchListenersInterval, "FetchListenersInterval");
  fConnectDelay = NumberBox(settings, 1, 32727);
  fReconnectDelay = NumberBox(settings, 0, 32767);
  SettingsRows()->addRow(EncText("Seconds between connect attempts and checks:"), fConnectDelay);
  SettingsRows()->addRow(EncText("Seconds before trying to re-establish a lost connection:"), fReconnectDelay);
  // Both boxes are local because they are reached through Link alone; their Qt parent keeps them
  // alive after the constructor.
  auto* noStreaming = new QCheckBox(EncText("Do not stream, only count listeners"), settings);
  auto* flipBit = new QCheckBox(EncText("Enable copyright bit flip suport"), settings);
  SettingsRows()->addRow(noStreaming);
  SettingsRows()->addRow(flipBit);
  Link(fConnectDelay, "ConnectDelay");
  Link(fReconnectDelay, "ReconnectDelay");
  Link(noStreaming, "NoStreaming");
  Link(flipBit, "FlipBitSupport");

  QWidget* metadata = MetadataRows()->parentWidget();
  auto* isPublic = new QCheckBox(EncText("Stream is public"), metadata);
  MetadataRows()->addRow(isPublic);
  Link(isPublic, "Public");

  auto* titleGroup = new QGroupBox(EncText("Title Update"), MetadataPage());
  auto* titleRows = new QFormLayout(titleGroup);
  auto* logFormat = new QLineEdit(titleGroup);
  logFormat->setPlaceholderText(EncText("(leave empty to disable title update)"));
  // The item types have no widget that could hold them, so there is no Link: the button's dialog
  // edits fIncludeItemTypes, which DoLoad and DoSave copy.
  fSelectItemTypes = new QPushButton(EncText("Select..."), titleGroup);
  connect(fSelectItemTypes, &QPushButton::clicked, this, [this] { SelectIncludeItemTypes(); });
  auto* titleDelay = NumberBox(titleGroup, 0, 32767);
  fCharset = new QComboBox(titleGroup);
  for (const char* charset : {"Automatic", "UTF-8", "Latin1"}) fCharset->addItem(EncText(charset));
  auto* forward = new QCheckBox(EncText("Forward song title updates of relayed streams"), titleGroup);
  auto* notPlaying = new QLineEdit(titleGroup);
  auto* notPlayingDelay = NumberBox(titleGroup, 0, 32767);
  titleRows->addRow(EncText("Log Format:"), logFormat);
  titleRows->addRow(EncText("Item Types:"), fSelectItemTypes);
  titleRows->addRow(EncText("Delay (seconds):"), titleDelay);
  titleRows->addRow(EncText("Charset:"), fCharset);
  titleRows->addRow(forward);
  titleRows->addRow(EncText("No Item Playing:"), notPlaying);
  titleRows->addRow(EncText("Seconds until \"no item playing\" is triggered:"), notPlayingDelay);
  MetadataLayout()->addWidget(titleGroup);
  MetadataLayout()->addStretch(1);
  Link(logFormat, "LogFormat");
  Link(titleDelay, "TitleUpdateDelay");
  Link(fCharset, "Charset");
  Link(forward, "ForwardMetadata");
  Link(notPlaying, "NotPlayingLogFormat");
  Link(notPlayingDelay, "NotPlayingDelay");
}

// Returns a reference to one runner shared by all these forms, so a caller can replace the modal
// dialog, for instance with a function that sets selections and returns true. It is created on the
// first call.
std::function<bool(TSelectItemsForm&)>& TBaseShoutcastEncoderConnectionConfigForm::SelectItemsRunner() {
  static std::function<bool(TSelectItemsForm&)> runner = [](TSelectItemsForm& iForm) {
    return iForm.exec() == QDialog::Accepted;
  };
  return runner;
}

void TBaseShoutcastEncoderConnectionConfigForm::SelectIncludeItemTypes() {
  TSelectItemsForm form(this);
  form.setWindowTitle(EncText("Select Item Types"));
  const TEnumTypeInfo& types = EnumTypeInfo<TPlaylistItemType>();
  std::vector<std::string> captions;
  // Items are added in enumeration order, so the position in the dialog is the ordinal used in
  // both sets.
  for (int i = 0; i < types.Count(); ++i) captions.push_back(types.Caption(i));
  form.SetItems(captions);
  const TOrdinalSet edited = fIncludeItemTypes.Ordinals();
  for (int i = 0; i < types.Count(); ++i) form.SetSelected(i, edited.Contains(i));
  // A cancelled dialog leaves the earlier choice untouched. An accepted one changes the form's
  // copy, and the connection sees it in DoSave.
  if (!SelectItemsRunner()(form)) return;
  TOrdinalSet chosen;
  for (int i = 0; i < types.Count(); ++i)
    if (form.GetSelected(i)) chosen.Include(i);
  fIncludeItemTypes = TPlaylistItemTypes::FromOrdinals(chosen);
}

void TBaseShoutcastEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto connection = std::dynamic_pointer_cast<IBaseShoutcastEncoderConnection>(Object()))
    fIncludeItemTypes = connection->GetIncludeItemTypes();
}

void TBaseShoutcastEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto connection = std::dynamic_pointer_cast<IBaseShoutcastEncoderConnection>(Object()))
    connection->SetIncludeItemTypes(fIncludeItemTypes);
}

void TShoutcastEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IShoutcastEncoderConnection>();
}

TShoutcastEncoderConnectionConfigForm::TShoutcastEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                             IInterfacePtr iObject, void* iData)
    : TBaseShoutcastEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fStreamID = new QLineEdit(ConnectionRows()->parentWidget());
  ConnectionRows()->addRow(EncText("Stream ID (SC v2):"), fStreamID);
  Link(fStreamID, "StreamID");
}

void TIcecastEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IIcecastEncoderConnection>();
}

TIcecastEncoderConnectionConfigForm::TIcecastEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseShoutcastEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fMount = new QLineEdit(ConnectionRows()->parentWidget());
  ConnectionRows()->addRow(EncText("Mount point:"), fMount);
  Link(fMount, "Mount");
}

void TInternalServerEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IInternalServerEncoderConnection>();
}

TInternalServerEncoderConnectionConfigForm::TInternalServerEncoderConnectionConfigForm(QWidget* iOwner,
                                                                                       IInstanceData& iInstance,
                                                                                       IInterfacePtr iObject,
                                                                                       void* iData)
    : TBaseBassEncEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The base form's widgets are reused with new wording, because the address here is the local one
  // to listen on and not a remote host.
  if (auto* group = qobject_cast<QGroupBox*>(ConnectionRows()->parentWidget()))
    group->setTitle(EncText("Server Parameters"));
  HostnameLabel()->setText(EncText("Local IP:"));
  Hostname()->setPlaceholderText(EncText("(empty = all interfaces)"));
  // removeTab takes the tab away but does not delete the page, so the metadata fields and their
  // links stay valid. The page is hidden because it lives on as a widget without a tab.
  Pages()->removeTab(Pages()->indexOf(MetadataPage()));
  MetadataPage()->hide();
}

// ---------------------------------------------------------------- aircheck

void TAircheckEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IAircheckEncoderConnection>();
}

TAircheckEncoderConnectionConfigForm::TAircheckEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fEncoderSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)) {
  // fEncoderSettings is the form's own settings object: ChangeFileFormat edits it, and the
  // connection's settings change when DoSave copies it back. Leaving without saving thus drops a
  // changed file format.
  QWidget* general = AddOwnPage("General");
  auto* layout = new QVBoxLayout(general);
  auto* nameGroup = new QGroupBox(EncText("Filename"), general);
  auto* nameRows = new QFormLayout(nameGroup);
  auto* folderRow = new QWidget(nameGroup);
  auto* folderLayout = new QHBoxLayout(folderRow);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  fDirectory = new QLineEdit(folderRow);
  auto* selectDir = new QPushButton("...", folderRow);
  folderLayout->addWidget(fDirectory, 1);
  folderLayout->addWidget(selectDir);
  connect(selectDir, &QPushButton::clicked, this, [this] { SelectDirectory(); });
  fFilenameFormat = new QLineEdit(nameGroup);
  nameRows->addRow(EncText("Output folder:"), folderRow);
  nameRows->addRow(EncText("Filename format:"), fFilenameFormat);
  nameRows->addRow(QString(), new QLabel(EncText("(extension will be added automatically)"), nameGroup));
  Link(fDirectory, "Directory");
  Link(fFilenameFormat, "FilenameFormat");

  auto* formatGroup = new QGroupBox(EncText("File Format"), general);
  auto* formatLayout = new QHBoxLayout(formatGroup);
  fEncoderFormat = new QLabel(formatGroup);
  auto* change = new QPushButton(EncText("Change..."), formatGroup);
  connect(change, &QPushButton::clicked, this, [this] { ChangeFileFormat(); });
  formatLayout->addWidget(fEncoderFormat, 1);
  formatLayout->addWidget(change);

  auto* settingsGroup = new QGroupBox(EncText("Settings"), general);
  auto* settingsRows = new QFormLayout(settingsGroup);
  fSplitDuration = NumberBox(settingsGroup, 0, 3600);
  settingsRows->addRow(EncText("Number of minutes after which a new file is started (0=disable):"), fSplitDuration);
  Link(fSplitDuration, "SplitDuration");
  layout->addWidget(nameGroup);
  layout->addWidget(formatGroup);
  layout->addWidget(settingsGroup);
  layout->addStretch(1);

  QWidget* cue = AddOwnPage("Cue Sheet");
  auto* cueLayout = new QVBoxLayout(cue);
  fCueSheetEnabled = new QCheckBox(EncText("Create a cue sheet file including the following item types"), cue);
  // The list stays empty until DoLoad adds the item types and their checks; unlike the check box
  // above, it is copied by hand.
  fCueSheetItemTypes = new TCheckList(cue);
  cueLayout->addWidget(fCueSheetEnabled);
  cueLayout->addWidget(fCueSheetItemTypes, 1);
  Link(fCueSheetEnabled, "CueSheetEnabled");
}

void TAircheckEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto connection = std::dynamic_pointer_cast<IAircheckEncoderConnection>(Object());
  if (!connection) return;
  // Copies the values into the form's own object. If the connection's settings are not
  // serializable, the cast is null and the form keeps what its object was created with.
  if (auto settings = std::dynamic_pointer_cast<ISerializable>(connection->GetEncoderSettings()))
    fEncoderSettings->Assign(settings);
  // Members must exist before checks can be set on them, and the menu is updated after both.
  FillItemTypeCheckList(Instance(), *fCueSheetItemTypes);
  fCueSheetItemTypes->SetChecked(connection->GetCueSheetItemTypes().Ordinals());
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fCueSheetItemTypes)) menu->UpdateInitialState();
  fEncoderFormat->setText(QString::fromStdString(fEncoderSettings->GetSummary()));
}

void TAircheckEncoderConnectionConfigForm::ChangeFileFormat() {
  // Without an adapter for this settings object nothing opens. The summary is read afresh either
  // way, so it fits after a confirmed as well as an abandoned change.
  if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fEncoderSettings))
    adapter->ConfigureObject(Instance(), fEncoderSettings, nullptr);
  fEncoderFormat->setText(QString::fromStdString(fEncoderSettings->GetSummary()));
}

void TAircheckEncoderConnectionConfigForm::SelectDirectory() {
  const std::string typed = fDirectory->text().toStdString();
  // The folder the user typed is made at once, so that the browser can start there.
  std::error_code error;
  // The error_code overload reports a failed creation instead of throwing, and the dialog opens
  // regardless. Empty text is skipped, since there is no path to make.
  if (!typed.empty()) std::filesystem::create_directories(typed, error);
  const QString chosen = QFileDialog::getExistingDirectory(this, EncText("Select directory"), fDirectory->text());
  if (!chosen.isEmpty()) fDirectory->setText(chosen);
}

void TAircheckEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  auto connection = std::dynamic_pointer_cast<IAircheckEncoderConnection>(Object());
  if (!connection) return;
  // Reverse of the copy in DoLoad: the connection's existing settings object is kept and takes
  // over the values.
  if (auto settings = std::dynamic_pointer_cast<ISerializable>(connection->GetEncoderSettings()))
    settings->Assign(fEncoderSettings);
  connection->SetCueSheetItemTypes(
      TPlaylistItemTypes::FromOrdinals(fCueSheetItemTypes->Checked(connection->GetCueSheetItemTypes().Ordinals())));
}

// ---------------------------------------------------------------- local audio

void TLocalAudioEncoderConnectionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<ILocalAudioEncoderConnection>();
}

TLocalAudioEncoderConnectionConfigForm::TLocalAudioEncoderConnectionConfigForm(QWidget* iOwner,
                                                                               IInstanceData& iInstance,
                                                                               IInterfacePtr iObject, void* iData)
    : TBaseEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* general = AddOwnPage("General");
  auto* layout = new QVBoxLayout(general);
  auto* group = new QGroupBox(EncText("Playback Device"), general);
  fPlaybackDevice = new QComboBox(group);
  (new QVBoxLayout(group))->addWidget(fPlaybackDevice);
  layout->addWidget(group);
  layout->addStretch(1);
  // The encoder's own inputs would feed the encoder back into itself.
  if (IPlaybackDeviceListPtr devices = iInstance.GetPlaybackDevices()) {
    // Skipped devices go into neither list, so fDeviceIDs and the box share their indexes. With
    // devices A, an encoder input and B, the box has A at 0 and B at 1, and the IDs match.
    for (int i = 0; i < devices->GetCount(); ++i) {
      IPlaybackDevicePtr device = devices->GetItem(i);
      if (!device || device->GetDeviceClass() == kEncoderDeviceClass) continue;
      fDeviceIDs.push_back(device->GetID());
      fPlaybackDevice->addItem(QString::fromStdString(device->GetDisplayName()));
    }
  }
}

void TLocalAudioEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto connection = std::dynamic_pointer_cast<ILocalAudioEncoderConnection>(Object());
  if (!connection) return;
  // The stored value is a device ID, compared with the IDs and not the display names. An ID that
  // is not found shows the first device; with no devices at all the index is -1.
  const std::string current = connection->GetPlaybackDevice();
  int index = 0;
  for (size_t i = 0; i < fDeviceIDs.size(); ++i)
    if (fDeviceIDs[i] == current) index = static_cast<int>(i);
  fPlaybackDevice->setCurrentIndex(fDeviceIDs.empty() ? -1 : index);
}

void TLocalAudioEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  auto connection = std::dynamic_pointer_cast<ILocalAudioEncoderConnection>(Object());
  const int index = fPlaybackDevice->currentIndex();
  // Index -1 means nothing is chosen; the connection then keeps its stored device.
  if (connection && index >= 0 && index < static_cast<int>(fDeviceIDs.size()))
    connection->SetPlaybackDevice(fDeviceIDs[static_cast<size_t>(index)]);
}

// ---------------------------------------------------------------- advanced ICY

const std::vector<std::string>& TARAICYPEncoderConnectionConfigForm::ItemTypeNames() {
  // Built once and shared by the rows. Boxes are set and read by text and not by index, so a new
  // name can go anywhere in the list without disturbing stored mappings.
  static const std::vector<std::string> names{"",        "ADVERTISEMENT", "COMEDY",   "JINGLE",   "MUSIC",
                                              "NEWS",    "TRAFFIC",       "VOICE",    "WEATHER",  "X-TYPE-1",
                                              "X-TYPE-2", "X-TYPE-3",     "X-TYPE-4", "X-TYPE-5"};
  return names;
}

TARAICYPEncoderConnectionConfigForm::TARAICYPEncoderConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseEncoderConnectionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The linked fields need no further code; the two tables have no Link and are moved cell by cell
  // in DoLoad and DoSave.
  QWidget* server = AddOwnPage("Server");
  auto* serverLayout = new QVBoxLayout(server);
  auto* connection = new QGroupBox(EncText("Connection Parameters"), server);
  auto* rows = new QFormLayout(connection);
  auto* host = new QLineEdit(connection);
  auto* port = DigitsEdit(connection, 65535);
  auto* user = new QLineEdit(connection);
  fPassword = new QLineEdit(connection);
  fPassword->setEchoMode(QLineEdit::Password);
  auto* mount = new QLineEdit(connection);
  auto* block = DigitsEdit(connection, 100000);
  rows->addRow(EncText("Host name or IP:"), host);
  rows->addRow(EncText("Port:"), port);
  rows->addRow(EncText("User:"), user);
  rows->addRow(EncText("Password:"), fPassword);
  rows->addRow(EncText("Mount point:"), mount);
  rows->addRow(EncText("Block duration (ms):"), block);
  Link(host, "Host");
  Link(port, "Port");
  Link(user, "User");
  Link(fPassword, "Password");
  Link(mount, "Mountpoint");
  Link(block, "BlockDuration");
  auto* bitrates = new QGroupBox(EncText("Bitrates"), server);
  fBitrates = new QTreeWidget(bitrates);
  fBitrates->setRootIsDecorated(false);
  fBitrates->setHeaderLabels({EncText("Bitrate/Enabled"), EncText("Stereo/Mono"), EncText("Quality")});
  // Row order is the order of ADVANCED_ICY_BITRATES, and DoLoad and DoSave use the row number as
  // index into the bitrate configuration, so the table must not be sorted.
  for (int rate : ADVANCED_ICY_BITRATES) {
    auto* row = new QTreeWidgetItem(fBitrates);
    row->setText(0, QString::number(rate));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    row->setCheckState(0, Qt::Unchecked);
    auto* mode = new QComboBox(fBitrates);
    for (int m = sm2Stereo; m <= sm2Mono; ++m)
      mode->addItem(QString::fromStdString(TEnum<TLameStereoMode2>::ToCaption(static_cast<TLameStereoMode2>(m))));
    // The combo box sits in the cell as a widget; ModeBox finds it again by row and column 1. Its
    // index is cast to TLameStereoMode2, so the loop has to start at value 0.
    fBitrates->setItemWidget(row, 1, mode);
  }
  // Only the quality is typed; the bitrate itself stays as the table has it.
  fBitrates->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The view does not take ownership of a column delegate, so the tree is given as its parent.
  fBitrates->setItemDelegateForColumn(0, new TReadOnlyColumnDelegate(fBitrates));
  (new QVBoxLayout(bitrates))->addWidget(fBitrates);
  serverLayout->addWidget(connection);
  serverLayout->addWidget(bitrates, 1);

  QWidget* metadata = AddOwnPage("Metadata");
  auto* metadataLayout = new QVBoxLayout(metadata);
  auto* station = new QGroupBox(EncText("Station"), metadata);
  auto* stationRows = new QFormLayout(station);
  auto* name = new QLineEdit(station);
  auto* genre = new QLineEdit(station);
  stationRows->addRow(EncText("Name:"), name);
  stationRows->addRow(EncText("Genre:"), genre);
  Link(name, "StationName");
  Link(genre, "StationGenre");
  auto* types = new QGroupBox(EncText("Item Types"), metadata);
  fItemTypes = new QTreeWidget(types);
  fItemTypes->setRootIsDecorated(false);
  fItemTypes->setHeaderLabels({EncText("Item Type"), EncText("ARAIC Type")});
  const TEnumTypeInfo& itemTypes = EnumTypeInfo<TPlaylistItemType>();
  TCustomEnumCaptions custom;
  if (auto config = iInstance.GetConfig()) custom = itemTypes.ReadCustomCaptions(config, "gui", "PlaylistItemTypeCaptions");
  // One row per item type, with the row number as ordinal; the type mapping is indexed the same
  // way.
  for (int i = 0; i < itemTypes.Count(); ++i) {
    auto* row = new QTreeWidgetItem(fItemTypes);
    row->setText(0, QString::fromStdString(itemTypes.Caption(i, custom)));
    auto* box = new QComboBox(fItemTypes);
    for (const std::string& typeName : ItemTypeNames()) box->addItem(QString::fromStdString(typeName));
    fItemTypes->setItemWidget(row, 1, box);
  }
  fItemTypes->setColumnWidth(0, 180);
  (new QVBoxLayout(types))->addWidget(fItemTypes);
  metadataLayout->addWidget(station);
  metadataLayout->addWidget(types, 1);
}

// iRow has to be an existing row: DoLoad and DoSave use the result without a null test. The cast
// would give null if the cell held another kind of widget.
QComboBox* TARAICYPEncoderConnectionConfigForm::ModeBox(int iRow) const {
  return qobject_cast<QComboBox*>(fBitrates->itemWidget(fBitrates->topLevelItem(iRow), 1));
}

QComboBox* TARAICYPEncoderConnectionConfigForm::TypeBox(int iRow) const {
  return qobject_cast<QComboBox*>(fItemTypes->itemWidget(fItemTypes->topLevelItem(iRow), 1));
}

void TARAICYPEncoderConnectionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto connection = std::dynamic_pointer_cast<IARAICYPEncoderConnection>(Object());
  if (!connection) return;
  // Both tables are kept in members, so parts that the form does not show or cannot read back go
  // out again unchanged in DoSave.
  fBitrateConfig = connection->GetBitrateConfig();
  fItemTypeMapping = connection->GetItemTypeMapping();
  // Runs to the constant count and not the row count, so ADVANCED_ICY_BITRATES must supply at
  // least that many rows, or topLevelItem returns null.
  for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i) {
    const TARAICBitrateConfig& rate = fBitrateConfig[static_cast<size_t>(i)];
    QTreeWidgetItem* row = fBitrates->topLevelItem(i);
    row->setCheckState(0, rate.Enabled ? Qt::Checked : Qt::Unchecked);
    row->setText(2, QString::number(rate.Quality));
    ModeBox(i)->setCurrentIndex(static_cast<int>(rate.Mode));
  }
  // Stops at the shorter of the two. With 10 rows and a mapping of 8, rows 8 and 9 keep the first
  // entry of their box.
  for (int i = 0; i < fItemTypes->topLevelItemCount() && i < static_cast<int>(fItemTypeMapping.size()); ++i) {
    QComboBox* box = TypeBox(i);
    const QString mapped = QString::fromStdString(fItemTypeMapping[static_cast<size_t>(i)]);
    // A stored name outside the list is kept as it is.
    if (box->findText(mapped) < 0) box->addItem(mapped);
    // Searched again because the name may just have been appended. The search is case-sensitive,
    // so a stored music would become an extra entry beside MUSIC.
    box->setCurrentIndex(box->findText(mapped));
  }
  Pages()->setCurrentIndex(0);
}

void TARAICYPEncoderConnectionConfigForm::DoSave() {
  inherited::DoSave();
  auto connection = std::dynamic_pointer_cast<IARAICYPEncoderConnection>(Object());
  if (!connection) return;
  for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i) {
    TARAICBitrateConfig& rate = fBitrateConfig[static_cast<size_t>(i)];
    QTreeWidgetItem* row = fBitrates->topLevelItem(i);
    rate.Enabled = row->checkState(0) == Qt::Checked;
    rate.Mode = static_cast<TLameStereoMode2>(std::max(0, ModeBox(i)->currentIndex()));
    bool ok = false;
    const int quality = row->text(2).trimmed().toInt(&ok);
    // Text that is no number, such as an empty cell, leaves the quality as it was loaded; 5 with
    // spaces around it is read as 5.
    if (ok) rate.Quality = quality;
  }
  // Same bounds as in DoLoad, so mapping entries beyond the table's rows are kept.
  for (int i = 0; i < fItemTypes->topLevelItemCount() && i < static_cast<int>(fItemTypeMapping.size()); ++i)
    fItemTypeMapping[static_cast<size_t>(i)] = TypeBox(i)->currentText().toStdString();
  connection->SetBitrateConfig(fBitrateConfig);
  connection->SetItemTypeMapping(fItemTypeMapping);
}

}  // namespace skarvel
