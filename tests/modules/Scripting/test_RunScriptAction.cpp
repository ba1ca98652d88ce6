// The run-script action: an action list runs a script file to its end on the
// executing thread, with the file name's variables expanded.
#include <gtest/gtest.h>

#include "Playlist/Actions.h"
#include "ScriptingTestSupport.h"
#include "modules/Scripting/RunScriptAction.h"

namespace skarvel::test {
namespace {

class RunScriptActionTest : public ScriptingFixture {
protected:
  void TearDown() override {
    SetActionExpandFunc(nullptr);
    ScriptingFixture::TearDown();
  }
  std::shared_ptr<TRunScriptAction> NewAction(const std::string& iFilename) {
    auto action = std::dynamic_pointer_cast<TRunScriptAction>(
        Instance().GetFactory().CreateObjectByClassID(IAction::IID, "RunScript"));
    EXPECT_TRUE(action) << "the scripting module provides the action \"RunScript\"";
    if (action) action->SetFilename(iFilename);
    return action;
  }
};

TEST_F(RunScriptActionTest, RunsTheFileWithItsVariablesExpanded) {
  WriteScript("run-b.sks", "begin SystemLog('action ran b'); end.");
  SetActionExpandFunc([](IInstanceData&, TDateTime, const std::string& iText) {
    std::string text = iText;
    if (auto at = text.find("%n"); at != std::string::npos) text.replace(at, 2, "b");
    return text;
  });
  auto action = NewAction((fRoot / "run-%n.sks").string());
  ASSERT_TRUE(action);
  action->SetOptions(TActionOptions{aoUseVariables});
  action->Execute(0, 0);
  EXPECT_EQ(ScriptLines("action ran"), std::vector<std::string>{"action ran b"});
  EXPECT_NE(action->GetFilter().find("*.sks;*.sksx"), std::string::npos);
}

TEST_F(RunScriptActionTest, AFailingScriptFailsTheAction) {
  auto action = NewAction(WriteScript("fails.sks", "begin RaiseException(erCustomError, 'stop here'); end."));
  ASSERT_TRUE(action);
  try {
    action->Execute(0, 0);
    ADD_FAILURE() << "the action reported success";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("stop here"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace skarvel::test
