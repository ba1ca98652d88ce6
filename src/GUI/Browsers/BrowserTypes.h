#pragma once
// What every browser and browser host shares: the browser options read from
// "gui"/"Browser", where a receiving playlist puts handed-out items, the page
// icons, the "BROWSER" command keywords, and the drag data of items that
// leave a browser (the playlist's own format, plus the files of file items so
// that any file drop target takes them).
#include <QAbstractItemView>
#include <QIcon>
#include <QPalette>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/SelectionLists.h"
#include "Playlist/PlaylistInterfaces.h"

class QMimeData;
class QWidget;

namespace skarvel {

class IInstanceData;

enum TBrowserOption {
  boFullHeight,
  boToolbarButton,
  boVisibleAtStartup,
  boSeparateWindow,
  boAlwaysOnTop,
  boResizablePanes,
  boOldStyle,
  boFileDuration,
  boDirectoryAutoUpdate,
  boDirectoryReadOnly,
  boDisableExplorerColors,
  boSearchHistory,
  boSearchAutoComplete
};
SKARVEL_DESCRIBE_ENUM(TBrowserOption, "bo", (boFullHeight, "Use full height for the browser"),
                      (boToolbarButton, "Show Browser button in toolbar"), (boVisibleAtStartup, "Visible at startup"),
                      (boSeparateWindow, "Use a separate window for the browser"),
                      (boAlwaysOnTop, "Separate browser window is always on top"),
                      (boResizablePanes, "Allow stack of panes to be minimized"), (boOldStyle, "Show panes as tabs"),
                      (boFileDuration, "Show file durations (may be slow)"),
                      (boDirectoryAutoUpdate, "Auto update folder contents"),
                      (boDirectoryReadOnly, "Folder browsers are read only"),
                      (boDisableExplorerColors, "Disable file manager colors"),
                      (boSearchHistory, "Keep search history"),
                      (boSearchAutoComplete, "Enable autocompletion for search history"));
using TBrowserOptions = TSet<TBrowserOption>;
constexpr uint32_t DEFAULT_BROWSER_OPTIONS_MASK = 0x1B84;
TBrowserOptions DefaultBrowserOptions();
// "gui"/"Browser", one on/off key per option; a missing key keeps the default.
TBrowserOptions ReadBrowserOptions(IInstanceData& iInstance);

enum TInsertPosition { ipAuto, ipCursor, ipNext, ipTop, ipBottom };

enum TBrowserImage { biRecycleBin, biDirectory, biFile, biClock, biDatabase, biSearch };
SKARVEL_DESCRIBE_ENUM(TBrowserImage, "bi", (biRecycleBin), (biDirectory), (biFile), (biClock), (biDatabase),
                      (biSearch));
// The page icon "browser\<key>", 16 pixels; grey when disabled.
QIcon BrowserImageIcon(TBrowserImage iImage);

// How a browser hands items to its host, and the host to its owner.
using TBrowserInsertEvent =
    std::function<void(QWidget* iSender, const IPlaylistPtr& iItems, TInsertPosition iPosition)>;

// The command of "BROWSER <keyword>"; false for a text that names none.
bool BrowserCommandFromText(const std::string& iText, TBrowserCommand& oCommand);
constexpr int BROWSER_COMMAND_COUNT = bcInsertBottom + 1;

// The drag data of items leaving a browser: the playlist under its clipboard
// format ("Skarvel Playlist") and the local files of its file items.
QMimeData* CreatePlaylistMimeData(const IPlaylistPtr& iItems);
// The playlist a drag carries in that format; none when it carries none.
IPlaylistPtr PlaylistFromMimeData(IInstanceData& iInstance, const QMimeData& iData);

// The selected rows of a view (column 0 of each), in model order, whatever
// columns are hidden.
QModelIndexList SelectedRowIndexes(const QAbstractItemView& iView);

// The instance skin's section (with the current mode's overlay); none
// without a skin manager, and the windows keep their built-in look.
IConfigValuesPtr BrowserSkinSection(IInstanceData& iInstance, const std::vector<std::string>& iSections);
// The background colour of a skin key on the widget (nothing for an empty key).
void ApplySkinBackground(QWidget& ioWidget, const IConfigValuesPtr& iValues, const std::string& iKey,
                         QPalette::ColorRole iRole);
// A message box with OK.
void ShowBrowserMessage(const std::string& iCaption, const std::string& iText, int iIcon);

// A caption through the user-interface translation.
QString TranslatedText(const std::string& iText);

// The folder question of the folder browsers; tests put a runner of their own
// in (none: the Qt dialog). Empty answer: cancelled.
using TFolderDialogRunner = std::function<std::string(const std::string& iTitle, const std::string& iFolder)>;
void SetFolderDialogRunner(TFolderDialogRunner iRunner);
std::string RunFolderDialog(const std::string& iTitle, const std::string& iFolder);

// A text question (title, prompt, prefilled answer); false when cancelled.
// Tests put a runner of their own in.
using TInputBoxRunner =
    std::function<bool(const std::string& iTitle, const std::string& iPrompt, std::string& ioValue)>;
void SetInputBoxRunner(TInputBoxRunner iRunner);
bool RunInputBox(const std::string& iTitle, const std::string& iPrompt, std::string& ioValue);

}  // namespace skarvel
