// The instance's services and the automix and cartwall parts that scripts
// reach beside the playout: objects that describe themselves, the cartwall
// module and the overlay automix rules.
#include "Classes/objects/DummyObject.h"
#include "Classes/objects/InstanceObject.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

void AddServiceInterfaces(TScriptApiUnit& u) {
  AddItemStartedInterface(u);
  u.Interface<IDummyObject>("IDummyObject", "", IDummyObject::IID.ToString()).Done();
  u.Interface<IDebugObject>("IDebugObject", "", IDebugObject::IID.ToString())
      .Method("Function GetObjectInfo : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDebugObject>(s)->GetObjectInfo()); })
      .Done();
  AddRunnableInterface(u);
}

void AddCartwallModule(TScriptApiUnit& u, script::TScriptImports& i) {
  ScriptApiForward(i, "IModule", "IUpdateObject");
  u.Interface<ICartwallModule>("ICartwallModule", "IModule", ICartwallModule::IID.ToString())
      .Method("Procedure RecreateDeviceConfig( iPlayerCount : integer)", ScriptApiSet(&ICartwallModule::RecreateDeviceConfig))
      .Done();
}

void AddOverlayAutoMixRules(TScriptApiUnit& u, script::TScriptImports& i) {
  ScriptApiTypeOnce(i, "TAutoMixPlacement", ScriptApiEnumDecl<TAutoMixPlacement>());
  using O = IOverlayAutoMixRule;
  u.Interface<O>("IOverlayAutoMixRule", "IAutoMixRule", O::IID.ToString())
      .Method("Function GetDuckLevel : integer", ScriptApiGet(&O::GetDuckLevel))
      .Method("Procedure SetDuckLevel( iValue : integer)", ScriptApiSet(&O::SetDuckLevel))
      .Method("Function GetFadeDuration : integer", ScriptApiGet(&O::GetFadeDuration))
      .Method("Procedure SetFadeDuration( iValue : integer)", ScriptApiSet(&O::SetFadeDuration))
      .Method("Function GetMargin : integer", ScriptApiGet(&O::GetMargin))
      .Method("Procedure SetMargin( iValue : integer)", ScriptApiSet(&O::SetMargin))
      .Method("Function GetCueMargin : integer", ScriptApiGet(&O::GetCueMargin))
      .Method("Procedure SetCueMargin( iValue : integer)", ScriptApiSet(&O::SetCueMargin))
      .Method("Function GetPlacement : TAutoMixPlacement", ScriptApiGet(&O::GetPlacement))
      .Method("Procedure SetPlacement( iValue : TAutoMixPlacement)", ScriptApiSet(&O::SetPlacement))
      .Done();
  ScriptApiMarkerKind<TRampOverlayAutoMixRule, IOverlayAutoMixRule>(u, "IRampOverlayAutoMixRule", "IOverlayAutoMixRule",
                                                                   "{D5ED87CB-280A-414D-AE14-63D23FDFF32D}");
}

}  // namespace skarvel
