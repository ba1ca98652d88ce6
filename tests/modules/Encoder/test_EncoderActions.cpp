// The encoder's actions run from action lists against the running encoder:
// connect and disconnect, inputs and the local output, the old per-input
// action classes read as the switch-input action, and the missing module.
#include <gtest/gtest.h>

#include "EncoderTestSupport.h"
#include "Classes/text/SimpleXML.h"
#include "modules/Encoder/EncoderActions.h"
#include "modules/Encoder/EncoderModule.h"

namespace skarvel::test {
namespace {

// Runs the actions with the real encoder module loaded beside the core and audio modules, so a
// list's effect can be read back from the encoder itself.
class EncoderActionsTest : public EncoderEngineFixture {
protected:
  TModuleClassListScope fEncoderActionModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TEncoderModule>()}};

  // Looks the encoder up through the module on each call, so the tests share the encoder that the
  // actions act on.
  IBassStreamingEncoderPtr Encoder() { return GetEncoderModule(Instance())->GetEncoder(); }
  // An action list read from its stored form, as event lists and items keep them.
  std::shared_ptr<TActionList> Load(const std::string& iXML) {
    auto list = CreateInstanceObject<TActionList>(Instance(), true);
    list->LoadFromXML(CreateXMLDocFromXML(iXML)->GetDocumentElement());
    return list;
  }
};

// Each stored element must load as one switch-input action with the right input and state, and
// running it must have that effect. The bare new element pins down the defaults, microphone and
// on.
TEST_F(EncoderActionsTest, OldInputClassesLoadAsTheSwitchInputAction) {
  const struct {
    const char* Stored;
    TEncoderInput Input;
    bool NewState;
  } cases[] = {
      {"<EncoderLiveFeedDisable/>", eiMic, false},
      {"<EncoderLiveFeedEnable/>", eiMic, true},
      {"<EncoderMicInputDisable/>", eiMic, false},
      {"<EncoderLineInputEnable/>", eiLine, true},
      {"<EncoderLineInputDisable/>", eiLine, false},
      {"<EncoderSwitchInput/>", eiMic, true},  // without attributes: the microphone on
      {"<EncoderSwitchInput Input=\"Aux\" NewState=\"off\"/>", eiAux, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    auto list = Load(std::string("<ActionList>") + c.Stored + "</ActionList>");
    ASSERT_EQ(list->GetCount(), 1);
    // The cast goes to the interface and gives null for another kind of action, which the next
    // check catches before the pointer is used.
    auto action = std::dynamic_pointer_cast<IEncoderSwitchInputAction>(list->GetListItem(0));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->GetInput(), c.Input);
    EXPECT_EQ(action->GetNewState(), c.NewState);
    // Running it switches the encoder's input.
    Encoder()->SetInputEnabled(c.Input, !c.NewState);
    // The input was just put into the opposite state, so an action that did nothing would fail the
    // check that follows.
    list->Execute(0, 0);
    EXPECT_EQ(Encoder()->GetInputEnabled(c.Input), c.NewState);
  }
}

TEST_F(EncoderActionsTest, TheSwitchInputActionStoresItsFieldsAsAttributes) {
  auto action = CreateInstanceObject<TEncoderSwitchInputAction>(Instance());
  // Line and off both differ from the defaults, microphone and on. If an attribute were lost on
  // the way, the loaded action would show the default instead.
  action->SetInput(eiLine);
  action->SetNewState(false);
  auto list = CreateInstanceObject<TActionList>(Instance(), true);
  list->Add(action);
  const std::string xml = list->GetXML(false);
  EXPECT_NE(xml.find("Input=\"Line\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("NewState=\"off\""), std::string::npos) << xml;
  auto loaded = std::dynamic_pointer_cast<IEncoderSwitchInputAction>(Load(xml)->GetListItem(0));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetInput(), eiLine);
  EXPECT_FALSE(loaded->GetNewState());
}

TEST_F(EncoderActionsTest, ConnectDisconnectAndTheLocalOutputRunFromAList) {
  auto list = Load("<ActionList><EncodeLocalOutputEnable/><EncoderConnect/></ActionList>");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<TEncoderConnectAction>(list->GetListItem(1)));
  // Switched off first, so that finding it on afterwards can only come from the list.
  Encoder()->SetLocalOutputEnabled(false);
  list->Execute(0, 0);
  Settle();
  EXPECT_TRUE(Encoder()->GetLocalOutputEnabled());
  EXPECT_EQ(Encoder()->GetState(), esConnected);
  // The second list undoes both effects of the first. Settle() runs after each list and before the
  // encoder's state is read.
  Load("<ActionList><EncoderLocalOutputDisable/><EncoderDisconnect/></ActionList>")->Execute(0, 0);
  Settle();
  EXPECT_FALSE(Encoder()->GetLocalOutputEnabled());
  EXPECT_EQ(Encoder()->GetState(), esDisconnected);
  // Every action is the module's, in the "Encoder" category.
  std::vector<std::string> ids;
  // The prefix is "Encode" and not "Encoder", because one of the IDs is "EncodeLocalOutputEnable".
  // The old per-input names are absent from the result: they can be loaded but are not classes of
  // their own.
  for (const auto& c : Instance().GetFactory().GetClasses(IAction::IID))
    if (c->GetClassID().starts_with("Encode")) ids.push_back(c->GetClassID());
  // Compares the order as well as the names, so a change in the order in which the factory lists
  // the classes fails here too.
  EXPECT_EQ(ids, (std::vector<std::string>{"EncoderConnect", "EncoderDisconnect", "EncoderSwitchInput",
                                           "EncodeLocalOutputEnable", "EncoderLocalOutputDisable"}));
}

// A plain test without the fixture, because the fixture would load the encoder module. The clock
// and the module list are set before the instance is created and, being declared first, outlive
// it.
TEST(EncoderActionsWithoutModule, RaiseThatTheModuleIsMissing) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>()}};
  TTestInstance instance;
  auto action = CreateInstanceObject<TEncoderConnectAction>(instance);
  // The category comes from the class configuration and can be read without the module; it is
  // running the action that fails.
  EXPECT_EQ(action->GetClassConfig().Category, "Encoder");
  EXPECT_EQ(FailureText([&] { action->DoExecute(0, 0); }), "BassStreaming module not found.");
}

}  // namespace
}  // namespace skarvel::test
