/*
 * Declares the core GUI's windows, forms and pages to the module system, holds the module's item
 * colours and skin commands, and runs the configuration program. The program checks for a display,
 * installs the GUI services, asks about a running playout and signs the user in before it makes
 * the main form. From there it either walks through the pages for a report or enters the event
 * loop. Both ways, and a refusal at one of the questions, end in the same clean-up.
 */
#include "GUI/Config/ConfigRunMode.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstdlib>
#include <iostream>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"

#include "GUI/Framework/AlbumArtService.h"
#include "GUI/Browsers/BaseBrowser.h"
#include "Playlist/PlaylistTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Config/PlaylistImportSettingsForm.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUI/Config/CorePages.h"
#include "GUI/DB/DBActionConfigForms.h"
#include "GUI/DB/DBImportSettingsConfigForm.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/LocalDBConnectionConfigForm.h"
#include "GUI/DB/NetworkSQLDBConnectionConfigForm.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/ItemPages.h"
#include "Instance/core/RootFolderLock.h"
#include "Instance/services/AudioRouting.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Framework/GuardedApplication.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/CommandConsole.h"
#include "GUI/Main/PasswordCheck.h"
#include "GUI/Framework/SignIn.h"
#include "Instance/services/UserSession.h"
#include "GUI/Main/TagFiles.h"
#include "GUI/Templates/DBTemplateEditForms.h"
#include "GUI/ScreenObjects/ButtonScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/MediaScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"

namespace skarvel {

// The -checkpages flag described here is looked up by name in TConfigMainWindow::Run, so the two
// spellings have to change together. An adapter is registered under the interface ID by which it
// is looked up, so form, page and helper window adapters must keep their own IDs.
void TCoreGUIModule::DescribeModule(TModuleDescription& d) {
  DescribeBrowsers(d);
  // Below the playout, so that a plain start keeps running the playout.
  d.ProvidesMainWindow<TConfigMainWindow>(
      "config", 50,
      {"the configuration program (needs a display)",
       {{"-checkpages", "REPORT",
         "opens every page of the configuration in turn, writes what came up into REPORT and ends "
         "(exit status 1 when a page failed)"}}});
  d.ProvidesMainWindow<TTagMainWindow>("tag", 50, {"the file tagger: browse folders and edit the tags of audio files (needs a display)", {}});
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLocalSQLDBConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TNetworkSQLDBConnectionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSystemLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TFileSystemLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TEmailSystemLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseFileLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TLogInterfacesConfigPageForm>, 110);
  DescribeDBItemPages(d);
  DescribeDBImportSettingsConfigForm(d);
  DescribeDBTemplateForms(d);
  DescribeItemPages(d);
  DescribeCueEditorPage(d);
  DescribeItemKindPages(d);
  DescribeActionConfigForms(d);
  DescribeDBActionConfigForms(d);
  DescribeCueDataConfigForms(d);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TPlaylistImportSettingsConfigForm>, 0);
  DescribeCorePages(d);
  DescribeScreenObjects(d);
  DescribeScreenObjectConfigForms(d);
  DescribeMediaScreenObjectConfigForms(d);
  DescribeButtonScreenObjectConfigForms(d);
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TRemoteControlConsoleForm>, 0);
}

void TCoreGUIModule::Initialize() {
  TModule::Initialize();
  fAlbumArtService = std::make_shared<TAlbumArtService>(Instance());
  Instance().GetServices().RegisterService<IItemPropertiesWindows>(CreateItemPropertiesWindows(Instance()));
  fSkinManager->Reload();
  if (auto config = Instance().GetConfig()) {
    TItemTypeColors colors = FilledItemTypeColors();
    // Each type's colour is stored under the key of its enum member, so renaming a key loses the
    // saved colour. A type without an entry gets clNone, not the value it was filled with above.
    for (int i = 0; i < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++i)
      colors[i] = config->ReadColor("gui", "ItemTypeColors",
                                    TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(i)), clNone);
    // The loaded colours are put in place without raising ITEM_TYPE_COLORS_CHANGE, unlike in
    // SetItemTypeColors.
    TUpdateScope update(*this);
    fItemTypeColors = colors;
    update.End();
  }
  // The item properties windows and the graphical cue editors serve their words while they are open.
  fItemDialogCommands = DeclareCommands(TEditPlaylistItemForm::CommandSet());
  fCueEditorCommands = DeclareCommands(TGraphicalCueEditorForm::ZoomCommandSet());
  // Every open mix editor serves the MIXEDITOR words; pickers offer them before one opens.
  fMixEditorCommands = DeclareCommands(TMixEditorForm::CommandSet());
  // The previews of the cue editors, the PFL screen object and the mix editor.
  if (IPlaybackAudioRoutingPtr routing = Instance().GetPlaybackRouting()) DeclarePFLRoutingNodes(*routing);
  fSkinCommands = DeclareCommands(SkinCommandSet());
  // Connects the declared words to this module, which the handlers then receive as their argument.
  // Without a declared set there is nothing to attach to.
  if (fSkinCommands) fSkinCommandsServed = AttachCommandOwner(*fSkinCommands, *this, GetMessageHandle());
}

// The handlers capture nothing and get the module passed in, so the set itself holds no pointer to
// a module.
TCommandSet TCoreGUIModule::SkinCommandSet() {
  TCommandSetBuilder<TCoreGUIModule> set("SKIN");
  set.Verb("DARKMODE ON", [](TCoreGUIModule& m, const TCommandCall&) { m.fSkinManager->SetMode(smDark); })
      .WithHelp("Switches the windows to their dark look");
  set.Verb("DARKMODE OFF", [](TCoreGUIModule& m, const TCommandCall&) { m.fSkinManager->SetMode(smLight); })
      .WithHelp("Switches the windows to their light look");
  set.Verb("DARKMODE ON/OFF",
           [](TCoreGUIModule& m, const TCommandCall&) {
             // Any mode other than smDark switches to dark, so the first toggle from such a mode
             // always gives the dark look.
             m.fSkinManager->SetMode(m.fSkinManager->GetMode() == smDark ? smLight : smDark);
           })
      .WithHelp("Switches the windows between their dark and light look");
  set.Verb("SKIN RELOAD", [](TCoreGUIModule& m, const TCommandCall&) { m.fSkinManager->Reload(); })
      .Unlisted()
      .WithHelp("Reads skin.ini again");
  return set.Build();
}

// Returns a copy made while the read scope is still held, so the caller can use it without a scope
// of its own.
TItemTypeColors TCoreGUIModule::GetItemTypeColors() {
  TReadScope read(*this);
  return fItemTypeColors;
}

void TCoreGUIModule::SetItemTypeColors(const TItemTypeColors& iColors) {
  TUpdateScope update(*this);
  // Compared inside the update scope, so that the check and the assignment see the same state.
  // Setting equal colours raises no change flag.
  if (fItemTypeColors != iColors) {
    fItemTypeColors = iColors;
    fChanged |= ITEM_TYPE_COLORS_CHANGE;
  }
  update.End();
}

void TCoreGUIModule::Finalize() {
  // The attachment goes before the command set it was made on, and the base class comes last,
  // after the members released here.
  fSkinCommandsServed.reset();
  fSkinCommands.reset();
  fItemDialogCommands.reset();
  fCueEditorCommands.reset();
  fAlbumArtService.reset();
  TModule::Finalize();
}

std::vector<std::string> CheckConfigPages(TConfigMainForm& iForm, int& oFailed) {
  std::vector<std::string> lines;
  oFailed = 0;
  // Builds the path from the node up to the root by putting each parent in front: for C under B
  // under A it is "C", then "B\C", then "A\B\C".
  auto pathOf = [](QTreeWidgetItem* iItem) {
    std::string path;
    for (QTreeWidgetItem* node = iItem; node; node = node->parent())
      path = node->text(0).toStdString() + (path.empty() ? "" : "\\" + path);
    return path;
  };
  for (QTreeWidgetItemIterator it(iForm.Menu()); *it; ++it) {
    QTreeWidgetItem* node = *it;
    const std::string path = pathOf(node);
    const int page = ConfigPageNodeIndex(*node);
    try {
      iForm.SelectNode(node);
      // Lets pending show and layout events run, so that the test below sees the page as the user
      // would.
      QCoreApplication::processEvents();
      QWidget* shown = iForm.Pages()->currentWidget();
      // A negative index means there is no page number to compare, so such a node fails only by an
      // exception. isVisible is false for every child of a hidden window, so the caller must show
      // the form first.
      if (page >= 0 && (iForm.Pages()->currentIndex() != page || !shown || !shown->isVisible())) {
        lines.push_back(path + ": not shown");
        ++oFailed;
        continue;
      }
      lines.push_back(path + ": ok");
    } catch (const std::exception& e) {
      // Caught per node, so that one failing page is counted and the walk goes on with the next.
      lines.push_back(path + ": " + e.what());
      ++oFailed;
    }
  }
  // These pages have no node for the walk above to reach; adding them here makes them count as
  // failures too.
  for (const auto& error : iForm.PageErrors()) {
    lines.push_back(error.Path + ": " + error.Error);
    ++oFailed;
  }
  return lines;
}

bool GUIDisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable that is set but empty does not count. QT_QPA_PLATFORM is accepted by itself, so a
    // run with "offscreen" needs no display server.
    if (value && *value) return true;
  }
  return false;
}

bool ConfirmConfigBesidePlayout(const std::string& iRootFolder) {
  std::string holder;
  // With no playout holding the root folder there is no question and the answer is true.
  if (!TRootFolderLock::HeldByPlayout(iRootFolder, holder)) return true;
  return ConfirmYesNo(Translate("The playout process seems to be running. It is strongly recommended that you do not "
                                "use this configuration program while playout is running. Continue anyway?"),
                      false);
}

// Asks until the session may open the configuration or the prompt is cancelled, which returns
// false. A session that already has the right sees no prompt. Each round makes a new form, and
// iRun, when given, stands in for showing it.
bool SignInToConfiguration(IInstanceData& iInstance, const std::function<bool(TPasswordCheckForm& iForm)>& iRun) {
  const IUserSessionPtr session = iInstance.RequireService<IUserSession>();
  while (!session->UserCanPerformTask(utConfig)) {
    TPasswordCheckForm prompt;
    // Selected so that typing replaces whatever the edit already holds.
    prompt.PasswordEdit()->selectAll();
    const bool ok = iRun ? iRun(prompt) : prompt.exec() == QDialog::Accepted;
    if (!ok) return false;
    try {
      session->UserLogin("", prompt.GetPassword());
    } catch (const std::exception& e) {  // "Access denied.", or why the sign-in could not be checked
      ShowSignInError(e.what());
      // Back to the loop's test, which asks again while the right is still missing.
      continue;
    }
    // Signed in, but as someone the configuration is not open to.
    if (!session->UserCanPerformTask(utConfig))
      ShowSignInError(Translate("This password does not give the right to open the configuration."));
  }
  return true;
}

void TConfigMainWindow::Run(const IStringsPtr&) {
  // Tested before QApplication is made, because Qt aborts the process when it cannot start a
  // platform plugin, and then neither the message nor the exit code would come from here.
  if (!GUIDisplayAvailable()) {
    std::cerr << "The configuration program needs a display (DISPLAY or WAYLAND_DISPLAY is not set)." << std::endl;
    fExitCode = 1;
    return;
  }
  // QApplication keeps references to argc and argv, which must stay valid as long as it lives;
  // statics outlast it.
  static int argc = 1;
  static char name[] = "skarvel";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  // An application that already exists is used as it is, and the empty pointer leaves it alone at
  // the end.
  if (!QApplication::instance()) application = std::make_unique<TGuardedApplication>(argc, argv);
  InstallGUIServices(Instance());
  // "images" is appended directly, so the program folder has to end with a separator.
  TSVGCatalogue::Instance().LoadCustomImages(GetProgramFolder() + "images");
  const std::string report = TSimpleCmdLineParser::Process().GetFlagValue("checkpages", "checkpages");
  // Declining the first question skips the sign-in. After either refusal no form is made and
  // fExitCode stays as it was, but the clean-up below still runs.
  if (ConfirmConfigBesidePlayout(Instance().GetRootFolder()) && SignInToConfiguration(Instance())) {
    TConfigMainForm form(Instance());
    // The form lives on the stack; deleting itself on close would free memory that was never
    // allocated with new.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    if (!report.empty()) {
      int failed = 0;
      std::string text;
      for (const std::string& line : CheckConfigPages(form, failed)) text += line + "\n";
      SaveBytesToFileAtomic(report, text);
      fExitCode = failed == 0 ? 0 : 1;
    } else {
      TLiveSystemLogViewerForm::CheckStartupErrors(Instance(), true);
      // The form may already be closed when the start-up check returns. Its closing could then no
      // longer end the event loop, so exec is entered only while it is visible.
      if (form.isVisible()) fExitCode = QApplication::exec();
    }
  }
  // Windows released with deleteLater belong to the instance, which goes after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Runs after the form's block has ended but before a QApplication made here is destroyed on
  // return.
  UninstallGUIServices();
}

}  // namespace skarvel
