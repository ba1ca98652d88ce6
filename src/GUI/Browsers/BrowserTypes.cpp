/*
 * Gathers the helpers that the browser windows share: they read the options, load icons and skin
 * colours, and carry playlists in and out of drag data. Nothing is kept between calls except two
 * dialog runners, function-local statics that take the place of the Qt dialogs once set. Icons,
 * skin sections and dropped playlists turn a failure into an empty or null result, so callers test
 * what they get instead of catching. The two drag functions work together only because both derive
 * the MIME type from a playlist's clipboard format name.
 */
#include "GUI/Browsers/BrowserTypes.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMimeData>
#include <QUrl>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

// Read as one bit per option ordinal, 0x1B84 has bits 2, 7, 8, 9, 11 and 12 set: visible at
// startup, file durations, folder auto update, read-only folders, search history and its
// autocompletion.
TBrowserOptions DefaultBrowserOptions() {
  return TEnumSet<TBrowserOptions>::FromIntegerSet(DEFAULT_BROWSER_OPTIONS_MASK);
}

TBrowserOptions ReadBrowserOptions(IInstanceData& iInstance) {
  IConfigurationPtr config = iInstance.GetConfig();
  if (!config) return DefaultBrowserOptions();
  return TEnumSet<TBrowserOptions>::FromConfig(config, "gui", "Browser", DefaultBrowserOptions());
}

QIcon BrowserImageIcon(TBrowserImage iImage) {
  try {
    const std::string name = LowerCaseASCII(TEnum<TBrowserImage>::ToKey(iImage));
    QIcon icon = TSVGCache::Instance().GetSVG("browser", name, false)->Icon(16);
    QIcon gray = TSVGCache::Instance().GetSVG("browser", name, true)->Icon(16);
    // Each size of the grey icon is added for the disabled state, so Qt does not derive a disabled
    // look of its own.
    for (const QSize& size : gray.availableSizes()) icon.addPixmap(gray.pixmap(size), QIcon::Disabled);
    return icon;
  } catch (const std::exception&) {
    return {};
  }
}

// The match is exact, case and the single space included; oCommand is left untouched when nothing
// matches.
bool BrowserCommandFromText(const std::string& iText, TBrowserCommand& oCommand) {
  for (int i = 0; i < BROWSER_COMMAND_COUNT; ++i) {
    const auto command = static_cast<TBrowserCommand>(i);
    if (iText == "BROWSER " + BrowserCommandToString(command)) {
      oCommand = command;
      return true;
    }
  }
  return false;
}

// The caller owns the result. A null list gives an empty object, not a null pointer.
QMimeData* CreatePlaylistMimeData(const IPlaylistPtr& iItems) {
  auto* data = new QMimeData;
  if (!iItems) return data;
  data->setData(QString::fromStdString(ClipboardMimeType(iItems->GetClipboardFormatName())),
                QByteArray::fromStdString(iItems->GetXML(false)));
  QList<QUrl> urls;
  // Only names starting with '/' become URLs; an item with a relative or empty name still travels
  // in the XML.
  for (int i = 0; i < iItems->GetCount(); ++i)
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItems->GetItem(i)))
      if (!file->GetFilename().empty() && file->GetFilename().front() == '/')
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file->GetFilename())));
  if (!urls.empty()) data->setUrls(urls);
  return data;
}

IPlaylistPtr PlaylistFromMimeData(IInstanceData& iInstance, const QMimeData& iData) {
  IPlaylistPtr list = iInstance.GetFactory().CreatePlaylist();
  const QString type = QString::fromStdString(ClipboardMimeType(list->GetClipboardFormatName()));
  if (!iData.hasFormat(type)) return nullptr;
  try {
    // A half-filled list from broken XML is not handed out: the error is logged and the caller
    // gets null.
    list->LoadFromXML(CreateXMLDocFromXML(iData.data(type).toStdString())->GetDocumentElement());
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcWarning, std::string("Dropped items unreadable: ") + e.what());
    return nullptr;
  }
  return list;
}

QModelIndexList SelectedRowIndexes(const QAbstractItemView& iView) {
  QModelIndexList rows;
  if (!iView.selectionModel()) return rows;
  for (const QModelIndex& index : iView.selectionModel()->selectedIndexes()) {
    // The selection model reports a cell for each column, so two selected cells of row 3 both map
    // to its column 0 and count once.
    const QModelIndex first = index.sibling(index.row(), 0);
    if (!rows.contains(first)) rows.push_back(first);
  }
  // Indexes compare by row number first, so in a tree the rows of different parents interleave.
  std::sort(rows.begin(), rows.end());
  return rows;
}

IConfigValuesPtr BrowserSkinSection(IInstanceData& iInstance, const std::vector<std::string>& iSections) {
  try {
    ISkinManagerPtr skin = GetInstanceSkinManager(iInstance);
    if (!skin) return nullptr;
    return iSections.size() == 1 ? skin->GetSectionValues(iSections.front()) : skin->GetSectionValuesEx(iSections);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void ApplySkinBackground(QWidget& ioWidget, const IConfigValuesPtr& iValues, const std::string& iKey,
                         QPalette::ColorRole iRole) {
  if (!iValues) return;
  // A missing key reads as clNone, which leaves the widget's palette as it is.
  const TColor color = iValues->ReadColor(iKey, clNone);
  if (color == clNone) return;
  QPalette palette = ioWidget.palette();
  palette.setColor(iRole, ColorToQColor(color));
  ioWidget.setPalette(palette);
  // A child widget does not paint its Window colour unless it fills its own background.
  if (iRole == QPalette::Window) ioWidget.setAutoFillBackground(true);
}

void ShowBrowserMessage(const std::string& iCaption, const std::string& iText, int iIcon) {
  TMessageBoxRequest request;
  request.Caption = iCaption;
  request.Text = iText;
  request.Icon = static_cast<TMessageBoxIcon>(iIcon);
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

QString TranslatedText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

namespace {
TFolderDialogRunner& FolderRunner() {
  static TFolderDialogRunner runner;
  return runner;
}
TInputBoxRunner& InputRunner() {
  static TInputBoxRunner runner;
  return runner;
}
}  // namespace

// Setting an empty function brings the Qt dialog back.
void SetFolderDialogRunner(TFolderDialogRunner iRunner) { FolderRunner() = std::move(iRunner); }

std::string RunFolderDialog(const std::string& iTitle, const std::string& iFolder) {
  if (FolderRunner()) return FolderRunner()(iTitle, iFolder);
  return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(iTitle), QString::fromStdString(iFolder))
      .toStdString();
}

void SetInputBoxRunner(TInputBoxRunner iRunner) { InputRunner() = std::move(iRunner); }

bool RunInputBox(const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
  if (InputRunner()) return InputRunner()(iTitle, iPrompt, ioValue);
  bool ok = false;
  const QString answer = QInputDialog::getText(nullptr, QString::fromStdString(iTitle), QString::fromStdString(iPrompt),
                                               QLineEdit::Normal, QString::fromStdString(ioValue), &ok);
  // A confirmed empty answer is still an answer: the result is true and ioValue becomes empty.
  if (ok) ioValue = answer.toStdString();
  return ok;
}

}  // namespace skarvel
