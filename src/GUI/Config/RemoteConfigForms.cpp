/*
 * Provides the dialogs that configure remote controls and actions, along with the edit controls,
 * tables and cell editors they use. A form builds its widgets in the constructor, DoLoad copies
 * the object's values into them, AfterLoad adjusts the tabs once that is done, and DoSave writes
 * back. Derived forms add their own pages and call the inherited step first. In the remote form,
 * two tab bars select a playlist and a player, and leaving one player is handled before the
 * selection moves to the next.
 */
#include "GUI/Config/RemoteConfigForms.h"

#include <QComboBox>
#include <QDateTime>
#include <QTimeZone>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QHeaderView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/Translate.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Instance/services/RemoteInterfaces.h"
#include "GUI/Framework/SelectionLists.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

namespace {

// Translates first and converts afterwards, so callers pass the untranslated text.
QString RemoteFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Holds the one handler that SetSelectSingleItemHandler assigns and ShowSelectSingleItemDialog
// asks. Returning a reference makes both work on the same object, and the function-local static is
// created at its first use.
TSelectSingleItemHandler& SelectSingleItemHandler() {
  static TSelectSingleItemHandler handler;
  return handler;
}

}  // namespace

// ---------------------------------------------------------------- controls

TNumberEdit::TNumberEdit(QWidget* iParent, int iNone, bool iNegative) : QLineEdit(iParent), fNone(iNone) {
  // Nine digits at most keep typed input below 1000000000, which fits into 32 bits. The pattern
  // also accepts an empty field, and with iNegative a lone minus sign; Value() turns what is not a
  // number into fNone. A validator limits typing, not setText from code.
  setValidator(new QRegularExpressionValidator(QRegularExpression(iNegative ? "-?[0-9]{0,9}" : "[0-9]{0,9}"), this));
}

// Returns fNone for an empty or unreadable field, so callers need no separate error case.
int TNumberEdit::Value() const {
  int32_t value = 0;
  return TryStrToInt32(Trim(text().toStdString()), value) ? value : fNone;
}

// The counterpart of Value(): fNone is shown as an empty field. If fNone is 0, for example, a
// stored 0 appears blank and is read back as 0.
void TNumberEdit::SetValue(int iValue) { setText(iValue == fNone ? QString() : QString::number(iValue)); }

TMonitorText::TMonitorText(QWidget* iParent) : QPlainTextEdit(iParent) {
  setReadOnly(true);
  // When the limit is reached, Qt drops the oldest lines at the top, so a long-running monitor
  // does not grow without end.
  setMaximumBlockCount(MaxLines);
}

// Puts the time stamp in front and then scrolls to the end, so the newest line is visible even if
// the user had scrolled up.
void TMonitorText::AddLine(const std::string& iText) {
  appendPlainText(QString::fromStdString(MonitorTimeStamp() + ": " + iText));
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Returns the lines still held by the control, time stamps included. Lines already dropped by the
// block limit are gone, and empty ones are skipped.
std::vector<std::string> TMonitorText::Lines() const {
  std::vector<std::string> lines;
  for (const QString& line : toPlainText().split('\n', Qt::SkipEmptyParts)) lines.push_back(line.toStdString());
  return lines;
}

// Now() counts in days: its distance from 25569.0 is multiplied by the 86400000 milliseconds of a
// day and taken as time since the start of 1970. A value of 25569.5 therefore becomes noon on 1
// January 1970. Marking the result as UTC stops Qt from shifting a time that is already local.
std::string MonitorTimeStamp() {
  // The clock's local time, shown as it is: short date and long time, without a zone.
  const QDateTime now =
      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((Now() - 25569.0) * 86400000.0), QTimeZone::utc());
  QString timeFormat = QLocale().timeFormat(QLocale::LongFormat);
  // Removes the zone part of the locale's long format together with the blanks before it:
  // "HH:mm:ss t" becomes "HH:mm:ss". Otherwise the text would name UTC beside a local time.
  timeFormat.remove(QRegularExpression("\\s*t+"));
  return (QLocale().toString(now.date(), QLocale::ShortFormat) + " " + now.time().toString(timeFormat)).toStdString();
}

TCommandCellDelegate::TCommandCellDelegate(std::vector<std::string> iCommands, QObject* iParent)
    : QStyledItemDelegate(iParent), fCommands(std::move(iCommands)) {}

// The commands are suggestions in an editable box, so a command outside the list can be typed as
// well. Filling the box selects its first entry, which setEditorData then replaces with the text
// of the cell.
QWidget* TCommandCellDelegate::createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new QComboBox(iParent);
  box->setEditable(true);
  for (const std::string& command : fCommands) box->addItem(QString::fromStdString(command));
  return box;
}

// Sets the text rather than searching for an entry, so a cell whose command is not in the list
// keeps it when the editor opens.
void TCommandCellDelegate::setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const {
  static_cast<QComboBox*>(iEditor)->setEditText(iIndex.data(Qt::EditRole).toString());
}

// Stores the current text, whether it was typed or picked from the list.
void TCommandCellDelegate::setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const {
  iModel->setData(iIndex, static_cast<QComboBox*>(iEditor)->currentText(), Qt::EditRole);
}

// The callback is kept and called on each click of the button. It must not be empty, as it is
// called without a check.
TInputAndButtonDelegate::TInputAndButtonDelegate(TPick iPick, QObject* iParent)
    : QStyledItemDelegate(iParent), fPick(std::move(iPick)) {}

// Builds a line edit with a narrow button beside it inside one panel, since a delegate hands the
// view a single editor widget. The panel owns both, so they vanish with it.
QWidget* TInputAndButtonDelegate::createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* panel = new QWidget(iParent);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* edit = new QLineEdit(panel);
  // setEditorData and setModelData find the field by this name and use the result without a null
  // check. A change of the name has to be made in all three places.
  edit->setObjectName("edit");
  auto* button = new QToolButton(panel);
  button->setText("...");
  button->setObjectName("pick");
  button->setFixedWidth(21);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  // The view gives the focus to the panel; the proxy passes it on to the field, so typing can
  // start at once.
  panel->setFocusProxy(edit);
  // The callback receives the field itself and may change its text. Nothing is written to the
  // model here; that happens in setModelData when the editor is committed. With the panel as
  // context, the connection ends together with the editor.
  connect(button, &QToolButton::clicked, panel, [this, edit] { fPick(*edit); });
  return panel;
}

void TInputAndButtonDelegate::setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const {
  iEditor->findChild<QLineEdit*>("edit")->setText(iIndex.data(Qt::EditRole).toString());
}

void TInputAndButtonDelegate::setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const {
  iModel->setData(iIndex, iEditor->findChild<QLineEdit*>("edit")->text(), Qt::EditRole);
}

// Starts without rows; SetRows adds them later. The number of headers fixes the number of columns,
// of which column 0 holds the captions and the others the commands.
TCommandTable::TCommandTable(const QStringList& iHeaders, std::vector<std::string> iCommands, QWidget* iParent)
    : QTableWidget(0, static_cast<int>(iHeaders.size()), iParent) {
  setHorizontalHeaderLabels(iHeaders);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  // setItemDelegate does not take ownership, so the table is passed as parent to have the delegate
  // deleted with it.
  setItemDelegate(new TCommandCellDelegate(std::move(iCommands), this));
}

// Replaces the rows and empties the command cells, so a caller has to save the old commands before
// and fill in the new ones afterwards. An open editor is ended first, while its cell still exists.
void TCommandTable::SetRows(const std::vector<std::string>& iCaptions) {
  EndEdit();
  // Going through zero rows deletes the old items. Setting the new count directly would keep the
  // contents of rows that exist in both.
  setRowCount(0);
  setRowCount(static_cast<int>(iCaptions.size()));
  for (int row = 0; row < rowCount(); ++row) {
    auto* caption = new QTableWidgetItem(QString::fromStdString(iCaptions[static_cast<size_t>(row)]));
    // Captions are labels, so the edit triggers must not open an editor on them.
    caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
    setItem(row, 0, caption);
    for (int column = 1; column < columnCount(); ++column) setItem(row, column, new QTableWidgetItem);
  }
}

// Returns the trimmed text, and an empty text for a cell that does not exist. Text in an open
// editor is not included until EndEdit has committed it.
std::string TCommandTable::Command(int iRow, int iColumn) const {
  const QTableWidgetItem* cell = item(iRow, iColumn);
  return cell ? cell->text().trimmed().toStdString() : std::string();
}

// Ignores positions outside the table and also column 0, which would overwrite a caption. setItem
// deletes the item it replaces.
void TCommandTable::SetCommand(int iRow, int iColumn, const std::string& iCommand) {
  if (iRow < 0 || iRow >= rowCount() || iColumn < 1 || iColumn >= columnCount()) return;
  setItem(iRow, iColumn, new QTableWidgetItem(QString::fromStdString(iCommand)));
}

void TCommandTable::EditCommand(int iRow, int iColumn) {
  setCurrentCell(iRow, iColumn);
  // With the edit triggers set in the constructor, changing the current cell can open the editor
  // by itself. The check avoids asking for a second one.
  if (state() != QAbstractItemView::EditingState) edit(model()->index(iRow, iColumn));
}

// Call this before reading commands or changing rows, so that text still being typed reaches its
// cell. Without an open editor it does nothing.
void TCommandTable::EndEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  // The open editor is a child of the viewport; commitData ignores any other widget.
  for (QWidget* child : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // The order matters: commitData takes the text over into the model, and closeEditor alone
    // would discard it. NoHint closes without moving on to another cell.
    commitData(child);
    closeEditor(child, QAbstractItemDelegate::NoHint);
  }
}

// A handler set here answers in place of the dialog; an empty one brings the dialog back.
void SetSelectSingleItemHandler(TSelectSingleItemHandler iHandler) { SelectSingleItemHandler() = std::move(iHandler); }

// Returns true and sets oIndex when an item was chosen. In all other cases, an empty list
// included, it returns false and leaves oIndex as the caller set it.
bool ShowSelectSingleItemDialog(QWidget* iOwner, const std::string& iTitle, const std::vector<std::string>& iItems,
                                int& oIndex, int iPreselected) {
  if (iItems.empty()) return false;
  if (SelectSingleItemHandler()) {
    // The handler starts with the preselected index and may change it. The answer goes into a
    // local first, and an index outside the list counts as cancelled, so with three items a 3 is
    // refused.
    int index = iPreselected;
    if (!SelectSingleItemHandler()(iTitle, iItems, index) || index < 0 || index >= static_cast<int>(iItems.size()))
      return false;
    oIndex = index;
    return true;
  }
  QDialog dialog(iOwner);
  dialog.setWindowTitle(QString::fromStdString(iTitle));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  for (const std::string& item : iItems) list->addItem(QString::fromStdString(item));
  if (iPreselected >= 0 && iPreselected < list->count()) list->setCurrentRow(iPreselected);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  // Confirming without a current row is treated like cancelling, since there would be no index to
  // return.
  if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) return false;
  oIndex = list->currentRow();
  return true;
}

// ---------------------------------------------------------------- remotes

TBaseRemoteConfigForm::TBaseRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(RemoteFormText("Configure Remote Control"));
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  // Built here but not yet a tab: AfterLoad inserts it if the remote has players to show. As a
  // child of the tab widget it is deleted with it either way.
  fPlayersPage = new QWidget(fPages);
  auto* players = new QVBoxLayout(fPlayersPage);
  fPlaylistTabs = new QTabBar(fPlayersPage);
  fPlayerTabs = new QTabBar(fPlayersPage);
  fPlayerPanel = new QWidget(fPlayersPage);
  players->addWidget(fPlaylistTabs);
  players->addWidget(fPlayerTabs);
  players->addWidget(fPlayerPanel, 1);
  // The remote was made for the playout the instance had; the dialog edits that one.
  if (auto remote = std::dynamic_pointer_cast<TBaseRemote>(Object())) fPlayoutConfig = remote->GetPlayoutConfig();
  else if (auto layout = iInstance.GetService<IPlayoutLayout>()) fPlayoutConfig = layout->GetPlayoutConfig();
  // Without a command router the list of command templates keeps its initial state.
  if (auto router = iInstance.GetService<ICommandRouter>()) fCommandList = router->GetTemplates();
  // Both tab bars are still empty here, so connecting them sets nothing off. They are filled in
  // AfterLoad, when the derived form is fully constructed.
  connect(fPlaylistTabs, &QTabBar::currentChanged, this, [this](int iIndex) { PlaylistChanged(iIndex); });
  connect(fPlayerTabs, &QTabBar::currentChanged, this, [this](int iIndex) { PlayerChanged(iIndex); });
}

void TBaseRemoteConfigForm::AfterLoad() {
  inherited::AfterLoad();
  // The players page stays out if the form does not want it or the playout has no playlist.
  if (!fShowPlayers || fPlayoutConfig.PlaybackControlCount < 1) return;
  fPages->insertTab(1, fPlayersPage, RemoteFormText("Players"));
  // Adding the first tab to a QTabBar makes it current and emits currentChanged. The signals are
  // blocked so that PlaylistChanged runs once, by the explicit call below, with the tabs complete.
  const bool blocked = fPlaylistTabs->blockSignals(true);
  // Shows 32 playlists at most, even if the playout has more.
  for (int p = 0; p < std::min(fPlayoutConfig.PlaybackControlCount, 32); ++p)
    fPlaylistTabs->addTab(QString::fromStdString(TranslateFmt("Playlist %d", {std::to_string(p + 1)})));
  fPlaylistTabs->blockSignals(blocked);
  PlaylistChanged(fPlaylistTabs->currentIndex());
}

// DoPlayerTabLeave comes first, while fSelectedPlaylist and fSelectedPlayer still name the player
// being left. Changing them earlier would attach that player's entries to another one. After that
// the player tabs are rebuilt and the first player is selected.
void TBaseRemoteConfigForm::PlaylistChanged(int iIndex) {
  DoPlayerTabLeave();
  fSelectedPlaylist = iIndex;
  // Removing and adding tabs changes the current tab several times. Unblocked, this would run
  // PlayerChanged in the middle, with the new playlist and the old player number.
  const bool blocked = fPlayerTabs->blockSignals(true);
  while (fPlayerTabs->count() > 0) fPlayerTabs->removeTab(0);
  if (iIndex >= 0)
    for (int n = 0; n < fPlayoutConfig.PlayerCount.at(static_cast<size_t>(iIndex)); ++n)
      fPlayerTabs->addTab(QString::fromStdString(TranslateFmt("Player %d", {std::to_string(n + 1)})));
  // Moving from player 3 to a playlist with two players ends on index 0. A playlist without
  // players gives -1, and DoPlayerTabChange is then skipped.
  fPlayerTabs->setCurrentIndex(fPlayerTabs->count() > 0 ? 0 : -1);
  fPlayerTabs->blockSignals(blocked);
  fSelectedPlayer = fPlayerTabs->currentIndex();
  if (fSelectedPlayer >= 0) DoPlayerTabChange();
}

// Keeps the same order as PlaylistChanged: leave the old player, change the selection, then show
// the new one. An index of -1 means that no player is left to show.
void TBaseRemoteConfigForm::PlayerChanged(int iIndex) {
  DoPlayerTabLeave();
  fSelectedPlayer = iIndex;
  if (iIndex >= 0) DoPlayerTabChange();
}

// The playlist has to come first, because changing it rebuilds the player tabs and selects player
// 0. In the other order the chosen player would be lost.
void TBaseRemoteConfigForm::SelectPlayer(int iPlaylist, int iPlayer) {
  fPlaylistTabs->setCurrentIndex(iPlaylist);
  fPlayerTabs->setCurrentIndex(iPlayer);
}

TBaseTCPRemoteConfigForm::TBaseTCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(RemoteFormText("TCP/IP Parameters"), page);
  auto* form = new QFormLayout(group);
  fHost = new QLineEdit(group);
  fPort = new TNumberEdit(group);
  form->addRow(RemoteFormText("Host name or IP:"), fHost);
  form->addRow(RemoteFormText("Port:"), fPort);
  layout->addWidget(group);
  layout->addStretch(1);
  // Inserted at 0, so the connection comes first and the players page, which AfterLoad puts at 1,
  // follows it.
  Pages()->insertTab(0, page, RemoteFormText("Connection"));
  Link(fHost, "Host");
  Link(fPort, "Port");
}

// ---------------------------------------------------------------- serial ports

TBaseComPortRemoteConfigForm::TBaseComPortRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                           void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(RemoteFormText("Serial Port Configuration"));
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(RemoteFormText("Settings"), page);
  auto* form = new QFormLayout(group);
  fPort = new QComboBox(group);
  fPort->setMinimumWidth(200);
  // Filled before loading, because DoLoad looks for the stored port among these entries.
  FillSerialPortList(iInstance, *fPort);
  form->addRow(RemoteFormText("Serial port:"), fPort);
  layout->addWidget(group);
  layout->addStretch(1);
  Pages()->insertTab(0, page, RemoteFormText("Serial Port Setup"));
  // Adding tabs later than the constructor of the base may leave another page current; this opens
  // the dialog on the port.
  Pages()->setCurrentIndex(0);
}

// Selects the remote's port. If the list does not have it, or the object is no serial remote, the
// first entry is selected, or none when the list is empty.
void TBaseComPortRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(Object());
  if (!remote || !SelectStoredChoice(*fPort, remote->GetPort())) fPort->setCurrentIndex(fPort->count() > 0 ? 0 : -1);
}

void TBaseComPortRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // With nothing selected the remote keeps its port, so a machine without serial ports does not
  // erase the setting.
  if (auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(Object()); remote && fPort->currentIndex() >= 0)
    remote->SetPort(StoredChoice(*fPort));
}

// ---------------------------------------------------------------- actions

void TBaseActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAction>(); }

// Builds a parameters page, left empty for derived forms, and an options page common to the
// actions. The values that come from the action itself are filled in by DoLoad.
TBaseActionConfigForm::TBaseActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  fParameters = new QWidget(fPages);
  // The empty layout is the place where derived forms put their controls. AfterLoad counts its
  // entries, so a control added without the layout would not keep the page from being removed.
  new QVBoxLayout(fParameters);
  fPages->addTab(fParameters, RemoteFormText("Parameters"));

  auto* options = new QWidget(fPages);
  auto* optionsLayout = new QVBoxLayout(options);
  auto* optionsGroup = new QGroupBox(RemoteFormText("Options"), options);
  fOptions = new TCheckList(optionsGroup);
  fOptions->SetMembers(EnumTypeInfo<TActionOption>(), TEnumSet<TActionOptions>::AllValues().Ordinals());
  // Makes the list just tall enough for its rows. With five rows of 18 pixels and a frame of 1,
  // this gives 90 + 2 + 4 = 96.
  fOptions->setMaximumHeight(fOptions->sizeHintForRow(0) * fOptions->count() + 2 * fOptions->frameWidth() + 4);
  (new QVBoxLayout(optionsGroup))->addWidget(fOptions);
  optionsLayout->addWidget(optionsGroup);

  auto* timeGroup = new QGroupBox(RemoteFormText("Time Adjustment"), options);
  auto* timeLayout = new QHBoxLayout(timeGroup);
  fTimeOffset = new QTimeEdit(timeGroup);
  fTimeOffset->setDisplayFormat("HH:mm:ss");
  fForward = new QRadioButton(RemoteFormText("forward"), timeGroup);
  fBackward = new QRadioButton(RemoteFormText("backward"), timeGroup);
  // Both buttons have the same parent and so exclude each other. One is checked from the start,
  // which gives the sign of the offset a defined value.
  fForward->setChecked(true);
  timeLayout->addWidget(new QLabel(RemoteFormText("While executing the action, adjust the internal clock by"), timeGroup));
  timeLayout->addWidget(fTimeOffset);
  timeLayout->addWidget(fForward);
  timeLayout->addWidget(fBackward);
  timeLayout->addStretch(1);
  optionsLayout->addWidget(timeGroup);

  auto* playlistGroup = new QGroupBox(RemoteFormText("Affected Playlist"), options);
  fPlaylist = new QComboBox(playlistGroup);
  (new QVBoxLayout(playlistGroup))->addWidget(fPlaylist);
  optionsLayout->addWidget(playlistGroup);

  auto* titleGroup = new QGroupBox(RemoteFormText("Custom Title"), options);
  fTitle = new QLineEdit(titleGroup);
  (new QVBoxLayout(titleGroup))->addWidget(fTitle);
  optionsLayout->addWidget(titleGroup);

  auto* retryGroup = new QGroupBox(RemoteFormText("Retry on Failure"), options);
  auto* retryForm = new QFormLayout(retryGroup);
  fRetryCount = new TNumberEdit(retryGroup);
  fRetryDelay = new TNumberEdit(retryGroup);
  retryForm->addRow(RemoteFormText("Number of attempts:"), fRetryCount);
  retryForm->addRow(RemoteFormText("Delay between attemps:"), fRetryDelay);
  optionsLayout->addWidget(retryGroup);
  optionsLayout->addStretch(1);
  fPages->addTab(options, RemoteFormText("Options"));
  Link(fRetryCount, "RetryCount", "0");
  Link(fRetryDelay, "RetryDelay", "0");
}

// fOwnPages is the position for the next page, so these pages stand in the order in which they
// were added. The returned page already has a vertical layout for the caller's controls.
QWidget* TBaseActionConfigForm::AddActionPage(const std::string& iCaption) {
  auto* page = new QWidget(fPages);
  new QVBoxLayout(page);
  fPages->insertTab(fOwnPages++, page, RemoteFormText(iCaption));
  fPages->setCurrentIndex(0);
  return page;
}

// An object that is no action gets the inherited loading and nothing else.
void TBaseActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IAction>(Object());
  if (!action) return;
  // Cleared first, so loading a second time does not list the playlists twice.
  fPlaylist->clear();
  fPlaylist->addItem(RemoteFormText("Default playlist"));
  TPlayoutConfig playout;
  if (auto layout = Instance().GetService<IPlayoutLayout>()) playout = layout->GetPlayoutConfig();
  for (int p = 0; p < playout.PlaybackControlCount; ++p)
    fPlaylist->addItem(QString::fromStdString(TranslateFmt("Playlist %d", {std::to_string(p + 1)})));
  setWindowTitle(QString::fromStdString(TranslateFmt("Configure Action - %s", {action->GetCaption()})));
  fTitle->setText(QString::fromStdString(action->GetTitle()));
  fOptions->SetChecked(action->GetOptions().Ordinals());
  // The sign goes to the radio buttons and the amount to the picker: -3600 shows as 01:00:00
  // backward. The amount is computed in 64 bits, because the smallest int has no positive
  // counterpart.
  const int offset = action->GetTimeOffset();
  (offset < 0 ? fBackward : fForward)->setChecked(true);
  // The picker holds less than a day; a larger stored shift shows its most.
  const int seconds = std::min(std::abs(static_cast<int64_t>(offset)), int64_t(86399));
  // A stored 90000 is cut to 86399 and shows as 23:59:59.
  fTimeOffset->setTime(QTime(0, 0).addSecs(seconds));
  // A playlist the playout does not have selects nothing and is kept on save.
  const int entry = action->GetPlaylist() + 1;
  // Entry 0 is the default playlist, stored as -1, and playlist 0 is entry 1. DoSave subtracts the
  // one again.
  fPlaylist->setCurrentIndex(entry >= 0 && entry < fPlaylist->count() ? entry : -1);
}

// Derived constructors add their controls after the base constructor has finished, so the check
// for an empty page has to wait until here. removeTab does not delete the page, and fParameters
// stays valid.
void TBaseActionConfigForm::AfterLoad() {
  inherited::AfterLoad();
  // Actions without controls of their own open on their options.
  if (fParameters->layout()->count() == 0) fPages->removeTab(fPages->indexOf(fParameters));
}

// Writes the shared settings back to the action after the inherited part. For an object that is no
// action, just the inherited part runs.
void TBaseActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IAction>(Object());
  if (!action) return;
  action->SetTitle(fTitle->text().toStdString());
  action->SetOptions(TActionOptions::FromOrdinals(fOptions->Checked(action->GetOptions().Ordinals())));
  const int seconds = QTime(0, 0).secsTo(fTimeOffset->time());
  // A stored shift of a day or more, shown as the picker's most and left so, stays as it was.
  const int64_t stored = action->GetTimeOffset();
  // Take a stored -100000, shown as 23:59:59 backward. Left alone, the three conditions hold and
  // the value stays. Switching to forward breaks the last one, and 86399 is written.
  const bool untouchedLong = std::abs(stored) > 86399 && seconds == 86399 && (stored < 0) == fBackward->isChecked();
  if (!untouchedLong) action->SetTimeOffset(fBackward->isChecked() ? -seconds : seconds);
  // No selection means a stored playlist that is not in the list, so it is left unchanged.
  if (fPlaylist->currentIndex() >= 0) action->SetPlaylist(fPlaylist->currentIndex() - 1);
}

// iRemoteKind decides which remotes are offered and is called for each remote of the controller,
// so it must be a valid function.
TBaseRemoteActionConfigForm::TBaseRemoteActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData, std::function<bool(const IRemotePtr&)> iRemoteKind)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* group = new QGroupBox(RemoteFormText("Remote"), ParametersPage());
  auto* layout = new QVBoxLayout(group);
  fRemoteBox = new QComboBox(group);
  layout->addWidget(fRemoteBox);
  ParametersPage()->layout()->addWidget(group);
  if (auto controller = iInstance.GetService<IRemoteController>())
    for (const IInterfacePtr& item : controller->ToArray())
      if (auto remote = std::dynamic_pointer_cast<IRemote>(item); remote && iRemoteKind(remote)) {
        // fRemotes and the entries of the box grow together, so an index is valid for both. The
        // numbers count the accepted remotes alone: the first match is "Remote 1", whatever stands
        // before it in the controller.
        fRemotes.push_back(remote);
        fRemoteBox->addItem(QString::fromStdString(TranslateFmt("Remote %d", {std::to_string(fRemotes.size())})));
      }
  // Gives the box one entry even without a matching remote. DoLoad needs this, as its clamp would
  // otherwise get an upper bound of -1, below the lower one.
  if (fRemotes.empty()) fRemoteBox->addItem(RemoteFormText("Default remote"));
}

// Returns null for the "Default remote" entry, because fRemotes is empty then. Callers have to
// expect that.
IRemotePtr TBaseRemoteActionConfigForm::SelectedRemote() const {
  const int index = fRemoteBox->currentIndex();
  return index >= 0 && index < static_cast<int>(fRemotes.size()) ? fRemotes[static_cast<size_t>(index)] : nullptr;
}

// The remote ID is used as a position in the box. An ID of 5 with two remotes selects the last
// one, entry 1, and an object that is no remote action selects entry 0.
void TBaseRemoteActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IRemoteAction>(Object());
  const int id = action ? action->GetRemoteID() : 0;
  fRemoteBox->setCurrentIndex(std::clamp(id, 0, fRemoteBox->count() - 1));
}

void TBaseRemoteActionConfigForm::DoSave() {
  inherited::DoSave();
  // Stores the position in the filtered list, not in the controller's. Without a selection the -1
  // becomes 0.
  if (auto action = std::dynamic_pointer_cast<IRemoteAction>(Object())) action->SetRemoteID(std::max(fRemoteBox->currentIndex(), 0));
}

}  // namespace skarvel
