// Background scripts hear the windows: a real cue editor shown and hidden on
// the offscreen platform raises the script's OnCueEditorShow and
// OnCueEditorHide, and only those.
#include <fstream>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Item/CueEditor.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Instance/services/BackgroundScripts.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel::test {
namespace {

class WindowScriptEventsTest : public InstanceFixture {
protected:
  // The windows' skin comes from the GUI's core module, as in the program.
  TModuleClassListScope fModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TScriptingModule>(), MakeModuleClass<TCoreGUIModule>()}};
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fInstance->Initialize();
    // the playout's start switches the background scripts on
    fInstance->Startup();
    Settle();
  }
  void TearDown() override {
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  void Settle() {
    fClock->RunUntilIdle();
    ProcessEventsUntil([] { return false; }, 20);
  }
  void AddScript(const std::string& iName, const std::string& iSource) {
    const auto file = fRoot / iName;
    std::ofstream(file) << iSource;
    TBackgroundScriptEntry entry;
    entry.Filename = file.string();
    entry.AutoReload = false;
    std::string error;
    fInstance->RequireService<IBackgroundScripts>()->AddScript(entry, &error);
    ASSERT_EQ(error, "");
    Settle();
  }
  std::string Heard() { return fInstance->GetRuntimeData("Heard"); }
};

TEST_F(WindowScriptEventsTest, ACueEditorShownAndHiddenRaisesTheScriptsEvents) {
  // Each event appends its name; the cartwall's events must not fire for the cue editor.
  std::string source;
  for (const char* name : {"OnCueEditorShow", "OnCueEditorHide", "OnCartwallShow", "OnCartwallHide",
                           "OnMixEditorShow", "OnMixEditorHide"})
    source += std::string("procedure ") + name + "; begin SetRuntimeData('Heard', GetRuntimeData('Heard') + '" + name +
              " '); end;\n";
  AddScript("windows.sks", source);
  ASSERT_EQ(Heard(), "");
  {
    TGraphicalCueEditorForm editor(nullptr, *fInstance);
    editor.show();
    Settle();
    EXPECT_EQ(Heard(), "OnCueEditorShow ");
    editor.hide();
    Settle();
    EXPECT_EQ(Heard(), "OnCueEditorShow OnCueEditorHide ");
  }
  Settle();
  EXPECT_EQ(Heard(), "OnCueEditorShow OnCueEditorHide ");
}

}  // namespace
}  // namespace skarvel::test
