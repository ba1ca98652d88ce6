#pragma once
// The configuration program's run mode "config", offered by the GUI's core
// module: only executables built with the GUI register that module, so the
// playout program neither links nor loads Qt.
#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/AlbumArtService.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

class TConfigMainForm;
class TPasswordCheckForm;

// Shows every node of the form's tree in turn: one line per node, its path
// ("Audio Settings\Routing") and ": ok" when its page came up, else what
// went wrong; the pages that could not be made are listed as failed too.
// oFailed counts the lines that are not ok.
std::vector<std::string> CheckConfigPages(TConfigMainForm& iForm, int& oFailed);

// Whether the configuration program opens on iRootFolder: while a playout
// holds that folder, the user is asked first (No, the default, keeps it shut).
bool ConfirmConfigBesidePlayout(const std::string& iRootFolder);

// Signs in until the current user has the configuration right: the
// "Enter Password" prompt signs in with the typed password and no user name.
// A refused password says why and asks again, so does a password that signs
// in without that right; Cancel gives false. True at once when the current
// user has the right already. iRun stands in for the prompt's modal run
// (true for OK).
bool SignInToConfiguration(IInstanceData& iInstance,
                           const std::function<bool(TPasswordCheckForm& iForm)>& iRun = nullptr);

class TConfigMainWindow : public TBaseMainWindow {
public:
  // Opens the main form and runs the GUI until it closes. Without a display
  // it says so on standard error and ends with exit status 1; beside a
  // running playout of the same root folder only when the user agrees, and
  // only for a user with the configuration right (SignInToConfiguration).
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

private:
  int fExitCode = 0;
};

class TCoreGUIModule : public TModule, public virtual ICoreGUIModule, public virtual IAlbumArtServiceProvider {
  SKARVEL_CLASS(TCoreGUIModule, TModule)

public:
  // Its commands ("DARKMODE ...", "SKIN RELOAD") run on the shared "Default" thread.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CoreGUI").Description("Core GUI Module").MessageQueue(mqtDefault);
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  // The album-art cache, for the windows, the now-playing outputs and scripts;
  // the skin read from "skin.ini", the item-type colours of the configuration
  // and the GUI's own command verbs.
  void Initialize() override;
  void Finalize() override;
  IAlbumArtServicePtr GetAlbumArtService() override { return fAlbumArtService; }
  // The program's skin: the built-in colours until a skin is loaded into it.
  ISkinManagerPtr GetSkinManager() override { return fSkinManager; }
  // A copy of the 32 colours, taken whole.
  TItemTypeColors GetItemTypeColors() override;
  // Tells the windows (change bit 2) only when a colour differs.
  void SetItemTypeColors(const TItemTypeColors& iColors) override;
  // The verbs the module serves for the skin.
  static TCommandSet SkinCommandSet();

private:
  IAlbumArtServicePtr fAlbumArtService;
  TItemTypeColors fItemTypeColors = FilledItemTypeColors();
  ICommandSetRegistrationPtr fSkinCommands;
  ICommandSetRegistrationPtr fItemDialogCommands;
  ICommandSetRegistrationPtr fCueEditorCommands;
  ICommandSetRegistrationPtr fMixEditorCommands;
  TCommandToken fSkinCommandsServed;
  std::shared_ptr<TSkinManager> fSkinManager = std::make_shared<TSkinManager>(&Instance());
};

// Whether Qt can open windows here: a display, or a platform chosen by hand.
bool GUIDisplayAvailable();

}  // namespace skarvel
