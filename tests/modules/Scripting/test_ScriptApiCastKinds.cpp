// Kinds a script only holds and casts to: a cast finds the objects of the
// kind and no others of the kind's parent.
#include <gtest/gtest.h>

#include "Classes/objects/DummyObject.h"
#include "Instance/PseudoTerminal.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "ScriptApiTestSupport.h"
#include "modules/SerialRemotes/SerialRemote.h"

namespace skarvel::test {
namespace {

// An overlay rule of another kind than the ramp.
class TCastProbeOverlayRule : public TBaseOverlayAutoMixRule {
  SKARVEL_CLASS(TCastProbeOverlayRule, TBaseOverlayAutoMixRule)
public:
  using TBaseOverlayAutoMixRule::TBaseOverlayAutoMixRule;

protected:
  bool DoExecute(const IPlaylistItemPtr&, const IPlaylistItemPtr&) override { return false; }
};

class ScriptApiCastKindsTest : public ScriptApiFixture {
protected:
  // a serial port on a pseudo-terminal
  TPseudoTerminal fLine;
  void Configure() override {
    ScriptApiFixture::Configure();
    WriteConfig("serial", "[COM7]\nDevice=" + fLine.SlaveName() + "\n");
  }
};

TEST_F(ScriptApiCastKindsTest, ACastFindsTheKindAndNoOtherObjectOfItsParent) {
  const std::vector<TScriptCast> casts = {
      {"Hidden", "IHiddenModule", true},          {"Visible", "IHiddenModule", false},
      {"Hidden", "IModule", true},                {"WebSocket", "IWebSocketRemote", true},
      {"Serial", "IWebSocketRemote", false},      {"WebSocket", "IRemote", true},
      {"Dummy", "IDummyObject", true},            {"Visible", "IDummyObject", false},
      {"Ramp", "IRampOverlayAutoMixRule", true},  {"OtherOverlay", "IRampOverlayAutoMixRule", false},
      {"OtherOverlay", "IOverlayAutoMixRule", true}};
  const TScriptCastTries tries = ScriptCastTries(casts);
  const std::string printed = Run("begin\n" + tries.Statements + "end.", [&](TSkarvelScript& host) {
    Offer(host, "Hidden", "IUnknown", ModuleThatIs(Instance(), true));
    Offer(host, "Visible", "IUnknown", ModuleThatIs(Instance(), false));
    Offer(host, "WebSocket", "IUnknown", CreateInstanceObject<TWebSocketRemoteProbe>(Instance()));
    Offer(host, "Serial", "IUnknown", CreateInstanceObject<TSerialRemote>(Instance()));
    Offer(host, "Dummy", "IUnknown", CreateInstanceObject<TDummyObject>(Instance()));
    Offer(host, "Ramp", "IUnknown", CreateInstanceObject<TRampOverlayAutoMixRule>(Instance()));
    Offer(host, "OtherOverlay", "IUnknown", CreateInstanceObject<TCastProbeOverlayRule>(Instance()));
  });
  EXPECT_EQ(printed, tries.Expected);
}

// What a kind's parent declares reaches the kind's objects: the lists of the
// cartwall and of events count like every serializable list, a serial port
// is observable, a configured object has its settings.
TEST_F(ScriptApiCastKindsTest, AKindReachesWhatItsParentDeclares) {
  StartPlayout();
  ASSERT_TRUE(AddCart(500, 1.0));
  auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(Instance());
  const std::string printed = Run(
      "begin\n"
      "  Print(IntToStr(Cartwall.GetPages.GetCount));\n"
      "  Print(IntToStr(Cartwall.GetActivePage.GetItems.GetCount));\n"
      "  Print(IntToStr(Factory.CreateEventList.GetCount));\n"
      "  if ComPort('COM7').GetObjectID <> 0 then Print('observable');\n"
      "  if Rule.GetConfig <> nil then Print('configured');\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Rule", "IConfigObject", rule); });
  EXPECT_EQ(printed, std::to_string(Cartwall()->GetPages()->GetCount()) + "\n" +
                         std::to_string(Cartwall()->GetActivePage()->GetItems()->GetCount()) + "\n0\nobservable\nconfigured\n");
}

// The placeholder's class is known to the object model under its ID.
TEST_F(ScriptApiCastKindsTest, ThePlaceholderCarriesItsClassID) {
  EXPECT_EQ(CreateInstanceObject<TDummyObject>(Instance())->GetObjectClassID(), "DummyObject");
}

}  // namespace
}  // namespace skarvel::test
