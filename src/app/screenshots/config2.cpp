// The background scripts page with scripts running, the standard attributes
// after "Auto Setup...", the automix rules with a rule's dialog, the
// attribute dialog and the mixer action dialog with its lines by name, for
// the screenshot program.
#include <QComboBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/BackgroundScriptsConfigPage.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "Instance/actions/MixerActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "app/screenshots/Scenes.h"
#include "modules/Scripting/BackgroundScriptList.h"

namespace skarvel {

namespace {

// The desk's sound card as its mixer lists itself.
class TShotsMixer : public IMixerControl {
public:
  // The device number decides nothing but the name; both cards list the same destinations.
  explicit TShotsMixer(int iDevice) : fDevice(iDevice) {}
  // Does nothing, so the scene can't mute a real card.
  void SetMute(int, int, bool) override {}
  std::string GetName() override { return fDevice == 0 ? "HDA Intel PCH" : "Scarlett 18i20 USB"; }
  // Two destinations with three sources each. The dialog below shows these names in place of the
  // numbers stored in its action.
  std::vector<TMixerDestinationInfo> GetDestinations() override {
    return {{"Master", {"PCM", "Line", "Mic Boost"}}, {"Capture", {"Mic", "Line In", "Studio Feed"}}};
  }

private:
  int fDevice;
};

}  // namespace

// Builds an instance without calling Initialize: the core module is created and added by hand,
// which is enough for these pages. Each block then prepares its data, builds a page or dialog from
// it and saves the picture. The script service and the mixer opener reach beyond their blocks, so
// they are taken back at the end of them.
void SaveConfig2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const std::filesystem::path root = std::filesystem::path(iRootFolder) / "config2";
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "scripts");
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  // Adding a module needs the concrete list, hence the cast. Were it another type, the core module
  // would simply not be added.
  if (auto modules = std::dynamic_pointer_cast<TModuleList>(instance->GetModules())) {
    auto core = MakeModuleClass<TCoreModule>().Create(*instance);
    modules->Add(core);
    // Called after the module is in the list and before the first page asks the instance for
    // objects.
    core->InitializeClasses();
  }

  // background scripts: two running, one switched off
  {
    auto scripts = std::make_shared<TBackgroundScriptList>(*instance);
    // The page below is given nothing but the instance, so the list is registered as a service
    // before the page is built.
    instance->GetServices().RegisterService<IBackgroundScripts>(scripts);
    const std::pair<const char*, bool> files[] = {
        {"now-playing-to-rds.sks", true}, {"top-of-hour-jingle.sks", true}, {"silence-alarm-sms.sks", false}};
    for (const auto& [name, enabled] : files) {
      const std::string file = (root / "scripts" / name).string();
      // The temporary stream closes at the end of the statement, so the script is complete on disk
      // before AddScript gets its name.
      std::ofstream(file) << "procedure OnLoad; begin end;\n";
      TBackgroundScriptEntry entry;
      entry.Filename = file;
      entry.Enabled = enabled;
      // Converted to a string so that the text is compared and not the pointers. The jingle script
      // is the one with automatic reload off.
      entry.AutoReload = std::string(name) != "top-of-hour-jingle.sks";
      scripts->AddScript(entry, nullptr);
    }
    // Switched on after the three scripts are in the list and before the page is built.
    scripts->SetActive(true);
    {
      TBackgroundScriptsConfigPageForm page(nullptr, *instance, false);
      page.resize(900, 420);
      // Clears the current row, so that no script is highlighted in the picture.
      page.List()->setCurrentItem(nullptr);
      iSave(page, "config-background-scripts-page-running");
      TBackgroundScriptDialog dialog(nullptr);
      dialog.SetEntry(scripts->GetScripts()[0]);
      // Sets the width and keeps the height the layout asks for.
      dialog.resize(720, dialog.sizeHint().height());
      iSave(dialog, "config-background-scripts-page-script-dialog");
    }
    // Undone in reverse: the scripts are stopped, the list is emptied and then the service is
    // removed. The page and the dialog are already destroyed at this point.
    scripts->SetActive(false);
    scripts->Clear();
    instance->GetServices().RemoveService(IBackgroundScripts::IID);
  }

  // standard attributes after "Auto Setup..."
  {
    // Merged before the page is created, so that the page starts from the extended list.
    instance->GetStandardAttributes()->Merge(CommonStandardAttributes(*instance));
    TStandardAttributesConfigPageForm page(nullptr, *instance, false);
    page.resize(640, 480);
    iSave(page, "config-miscellaneous-standard-attributes-page-auto-setup");
    // Taken from the page's own attributes, which the dialog then opens.
    auto speed = page.Attributes()->FindByName("Speed");
    TStandardAttributeConfigForm dialog(nullptr, *instance, speed, nullptr);
    dialog.Load();
    dialog.resize(420, 380);
    iSave(dialog, "standard-attribute-dialog");
  }

  // automix: a ramp overlay rule for jingles over music
  {
    auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(*instance);
    rule->SetItem1Types({pitJingle, pitSweeper, pitDrop});
    rule->SetItem2Types({pitMusic});
    rule->SetDuckLevel(-9);
    rule->SetFadeDuration(300);
    rule->SetCueMargin(500);
    // Added with its values set, before the page is built. The dialog further down opens the same
    // rule object.
    instance->GetAutoMixRules()->Add(rule);
    TAutoMixConfigPageForm page(nullptr, *instance, false);
    page.resize(571, 420);
    iSave(page, "config-auto-mix-page-rules");
    TBaseOverlayAutoMixRuleConfigForm dialog(nullptr, *instance, rule, nullptr);
    dialog.Load();
    dialog.resize(560, 640);
    iSave(dialog, "auto-mix-rule-dialog");
  }

  // the mixer action dialog on a desk with two cards
  {
    // The opener is replaced for the whole program, not for this instance. Devices 0 and 1 get a
    // TShotsMixer; asking for device 2 throws "Mixer device 2 not found".
    SetMixerOpener([](int iDevice) -> std::unique_ptr<IMixerControl> {
      if (iDevice > 1) throw EMixerError("Mixer device " + std::to_string(iDevice) + " not found");
      return std::make_unique<TShotsMixer>(iDevice);
    });
    auto action = CreateInstanceObject<TMuteMixerAction>(*instance);
    // Device 1 is the Scarlett card. Counted from zero in the lists of TShotsMixer, destination 1
    // is "Capture" and source 2 is "Studio Feed".
    action->SetDevice(1);
    action->SetDestination(1);
    action->SetSource(2);
    TMixerActionConfigForm dialog(nullptr, *instance, action, nullptr);
    dialog.Load();
    dialog.resize(520, 460);
    iSave(dialog, "action-dialog-mute-mixer-by-name");
    // Takes the scene's opener out again, so that later code doesn't get its mixers.
    SetMixerOpener(nullptr);
  }
  // Initialize wasn't called, so there is no Finalize; the instance is just released.
  instance.reset();
}

}  // namespace skarvel
