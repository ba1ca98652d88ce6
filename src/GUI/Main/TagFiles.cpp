/*
 * Lays out the tagging window, with a browser host beside a panel that holds either a hint label
 * or one embedded item dialog, and runs it as a run mode of its own. Items inserted from the
 * browsers and rows dropped on the right panel both end in EditItemOfPlaylist, which replaces the
 * open dialog. fDialog is the state shared by these paths: null means the hint is showing. The
 * preset is read during construction and the placement at the first show, and the destructor
 * writes both back.
 */
#include "GUI/Main/TagFiles.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/DatabaseList.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

constexpr const char* kTagSection = "TagMain";
constexpr int kDefaultBrowserWidth = 375;

QString TaggerText(const char* iText) { return QString::fromStdString(Translate(iText)); }

// The file name is appended as it is, so the root folder has to end with its separator.
std::string PresetFile(IInstanceData& iInstance) { return iInstance.GetRootFolder() + TAGGER_PRESET_FILE; }

}  // namespace

TTagFilesForm::TTagFilesForm(IInstanceData& iInstance)
    : QWidget(nullptr), TBaseInstanceForm(iInstance, QtMessageLoop()) {
  setWindowTitle(QString::fromStdString("Skarvel " + Translate("File Tagger")));
  resize(1008, 621);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  fSplitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(fSplitter);
  fBrowserPanel = new QWidget(fSplitter);
  fBrowserPanel->setObjectName("pnlBrowser");
  auto* browserLayout = new QVBoxLayout(fBrowserPanel);
  browserLayout->setContentsMargins(0, 0, 0, 0);
  fRightPanel = new QWidget(fSplitter);
  fRightPanel->setObjectName("pnlRight");
  auto* rightLayout = new QVBoxLayout(fRightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  fHint = new QLabel(TaggerText("Double click an audio file to start tagging."), fRightPanel);
  fHint->setAlignment(Qt::AlignCenter);
  rightLayout->addWidget(fHint);
  // These two calls fix the order in the splitter: index 0 is the browsers, index 1 the item
  // panel. The stretch factor below and setSizes in showEvent count on it.
  fSplitter->addWidget(fBrowserPanel);
  fSplitter->addWidget(fRightPanel);
  fSplitter->setStretchFactor(1, 1);

  // The tagger's host serves no "BROWSER" commands: those belong to a playout's window.
  fBrowserHost = CreateBrowserHost(fBrowserPanel, Instance(), {.ServeCommands = false});
  browserLayout->addWidget(fBrowserHost);
  fBrowserHost->show();
  // The insert position is ignored, since there is no playlist to insert into.
  fBrowserHost->OnInsert = [this](QWidget*, const IPlaylistPtr& iItems, TInsertPosition) { EditItemOfPlaylist(iItems); };
  // With an error code the file checks answer false instead of throwing, so an unreadable path is
  // handled like a missing one.
  std::error_code missing;
  if (std::filesystem::exists(PresetFile(Instance()), missing)) {
    try {
      fBrowserHost->LoadFromFile(PresetFile(Instance()));
    } catch (const std::exception& e) {
      // A damaged preset: the tagger starts with the desktop's folder instead.
      if (auto log = Instance().GetSystemLog())
        log->Log(lcWarning, std::string(TAGGER_PRESET_FILE) + " not loaded: " + e.what());
    }
  }
  // An absent preset, one that failed before it added anything and one that holds nothing all
  // arrive here.
  if (fBrowserHost->GetCount() == 0) {
    std::string desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    if (!std::filesystem::is_directory(desktop, missing)) desktop = QDir::homePath().toStdString();
    fBrowserHost->OpenHotDirectory("+" + desktop);
  }

  // Rows dropped from a list: the first one is tagged.
  fDropHandler = new TPlaylistDropHandler(Instance(), fRightPanel);
  // The flag is set both ways, so an empty or null list is refused even if it came in as accepted.
  fDropHandler->OnCanDrop = [](const IPlaylistPtr& iItems, bool& ioAccept) {
    ioAccept = iItems && iItems->GetCount() > 0;
  };
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) { EditItemOfPlaylist(iItems); };
}

// An exception leaving a destructor would end the program, so a failed save is only logged and the
// dialog is still closed. The child widgets exist until this body is done, which SaveState needs
// for the host and the panel width.
TTagFilesForm::~TTagFilesForm() {
  try {
    SaveState();
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("File Tagger: ") + e.what());
  }
  CloseItemDialog();
}

void TTagFilesForm::SaveState() {
  fBrowserHost->SaveToFile(PresetFile(Instance()));
  if (auto config = Instance().GetConfig()) {
    SaveFormPosition(*config, kTagSection, fPlacement);
    config->WriteInteger("preferences", kTagSection, "BrowserWidth", fBrowserPanel->width());
  }
}

void TTagFilesForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  // Show events come again after hiding; only the first restores the stored values, so later ones
  // keep the size the user has set.
  if (!fFirstShow) return;
  fFirstShow = false;
  int width = kDefaultBrowserWidth;
  if (auto config = Instance().GetConfig()) {
    RestoreFormPosition(*config, kTagSection, fPlacement);
    width = config->ReadInteger("preferences", kTagSection, "BrowserWidth", kDefaultBrowserWidth);
  }
  // With a splitter of 1000 pixels and a width of 375 the item panel gets 625. A stored 950 would
  // leave it 50, so 100 is asked for and the splitter scales both to fit.
  fSplitter->setSizes({width, std::max(fSplitter->width() - width, 100)});
}

void TTagFilesForm::CloseItemDialog() {
  if (!fDialog) return;
  TEditPlaylistItemForm* dialog = fDialog;
  // Cleared before the delete, so a finished signal during destruction no longer matches fDialog
  // and cannot delete the dialog a second time.
  fDialog = nullptr;
  delete dialog;
  fHint->show();
}

void TTagFilesForm::EditItemOfPlaylist(const IPlaylistPtr& iItems) {
  // An empty list leaves the open dialog as it is.
  if (!iItems || iItems->GetCount() == 0) return;
  CloseItemDialog();
  auto* dialog = new TEditPlaylistItemForm(fRightPanel, Instance(), iItems->GetItem(0), omPlayback, false, false, false);
  // A QDialog is a window of its own by default; this flag makes it an ordinary child that the
  // layout can place.
  dialog->setWindowFlags(Qt::Widget);
  fRightPanel->layout()->addWidget(dialog);
  // Closing the dialog (OK or Cancel) brings the hint back.
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    // The handler runs inside the dialog's own signal, so deletion has to wait for the event loop.
    // A dialog that has been replaced meanwhile is left alone.
    if (fDialog == dialog) {
      fDialog = nullptr;
      dialog->deleteLater();
      fHint->show();
    }
  });
  fDialog = dialog;
  fHint->hide();
  dialog->show();
}

TRemotesForTaggingScope::TRemotesForTaggingScope(IInstanceData& iInstance) {
  // Without the option fRemotes stays null, which also makes the destructor do nothing.
  if (!iInstance.GetOptions().Contains(goRemotesForTagging)) return;
  fRemotes = iInstance.GetService<IRemoteController>();
  if (fRemotes) fRemotes->SetActive(true);
}

TRemotesForTaggingScope::~TRemotesForTaggingScope() {
  try {
    if (fRemotes) fRemotes->SetActive(false);
  } catch (const std::exception& e) {
    std::cerr << "Skarvel: the remote controls did not stop: " << e.what() << std::endl;
  }
}

void TTagMainWindow::Run(const IStringsPtr&) {
  // Tested before the windowed scope begins, so a missing display gives a message and exit code 1.
  if (!GUIDisplayAvailable()) {
    std::cerr << "The file tagger needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." << std::endl;
    fExitCode = 1;
    return;
  }
  TWindowedRunModeScope scope(Instance(), "Skarvel " + Translate("File Tagger"));
  TSVGCatalogue::Instance().LoadCustomImages(GetProgramFolder() + "images");
  // Needs a name: a temporary would switch the remote controls off again at the end of this line.
  const TRemotesForTaggingScope remotes(Instance());
  // Items of the databases read their data as they open.
  if (auto databases = Instance().GetDatabases()) databases->ConnectAllSync();
  {
    // The inner block destroys the form, and so saves its state, while the remote controls, the
    // databases and the windowed scope are still up.
    TTagFilesForm form(Instance());
    // The form lives on the stack, so Qt must not delete it on closing.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    TLiveSystemLogViewerForm::CheckStartupErrors(Instance(), true);
    // If the window was closed during the error check, its closing can no longer end an event loop
    // started now, so none is started.
    if (form.isVisible()) fExitCode = QApplication::exec();
  }
}

}  // namespace skarvel
