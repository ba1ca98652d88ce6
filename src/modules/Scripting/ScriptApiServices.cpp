// The instance's services and the automix and cartwall parts that scripts
// reach beside the playout: objects that describe themselves, the cartwall
// module and the overlay automix rules.
#include "Classes/objects/DummyObject.h"
#include "Classes/objects/InstanceObject.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Declares native objects to the script engine as interfaces a script can name, cast to and call.
// Each chain on the shared unit starts with Interface(), which clears what was collected, gathers
// declaration and binding pairs, and takes effect only at Done(), so one chain must finish before
// the next begins. At run time a binding finds the native object through Self, which raises
// EIntfCastError if the interface is not supported, then converts arguments and result.
void AddServiceInterfaces(TScriptApiUnit& u) {
  AddItemStartedInterface(u);
  // With no methods to bind, Done() still registers the name and Interface() the cast for the
  // GUID.
  u.Interface<IDummyObject>("IDummyObject", "", IDummyObject::IID.ToString()).Done();
  u.Interface<IDebugObject>("IDebugObject", "", IDebugObject::IID.ToString())
      .Method("Function GetObjectInfo : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDebugObject>(s)->GetObjectInfo()); })
      .Done();
  AddRunnableInterface(u);
  using P = IPeakAnalyzer;
  // Arg casts without raising, so Initialize receives null when the script passes an object that
  // is not an IPlaylistItem.
  u.Interface<P>("IPeakAnalyzer", "IUpdateObject", P::IID.ToString())
      .Method("Procedure Initialize( iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->Initialize(Arg<IPlaylistItem>(c, 0)); })
      .Method("Function GetData( iOffset : TTimeValue; iResolution : Extended; var oData : TSingleArray) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // the caller's array length is the number of values wanted
                std::vector<float> data(c[2].p ? c[2].Agg().v.size() : 0);
                c.Result = Value::Bool(Self<P>(s)->GetData(c.Float(0), c.Float(1), data));
                // An empty array asks for no values: the script gets the boolean and its array
                // stays as it was.
                if (data.empty()) return;
                auto values = std::make_shared<script::AggObj>();
                values->v.reserve(data.size());
                for (float v : data) values->v.push_back(Value::Float(v));
                // The var argument gets a new array instead of being written in place. This
                // happens whether GetData returned true or false.
                c[2].p = std::move(values);
              })
      .Method("Procedure SetCacheData( iLevel, iIndex : integer; iData : TPeakData)",
              [](TScriptObject& s, TNativeCall& c) {
                TPeakData data{};
                // The shorter side sets the count: surplus script values are dropped, and places
                // the script did not fill keep the zero from the initialisation above.
                if (c[2].p)
                  for (size_t n = 0; n < data.size() && n < c[2].Agg().v.size(); ++n) data[n] = static_cast<float>(c[2].Agg().v[n].d);
                Self<P>(s)->SetCacheData(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), data);
              })
      .Method("Procedure ClearCache", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->ClearCache(); })
      .Done();
}

void AddCartwallModule(TScriptApiUnit& u) {
  // ScriptApiSet suits any void method with one argument, not just property setters; it converts
  // script argument 0 to the native parameter type.
  u.Interface<ICartwallModule>("ICartwallModule", "IModule", ICartwallModule::IID.ToString())
      .Method("Procedure RecreateDeviceConfig( iPlayerCount : integer)", ScriptApiSet(&ICartwallModule::RecreateDeviceConfig))
      .Done();
}

void AddOverlayAutoMixRules(TScriptApiUnit& u) {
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
  // The cast tests for the class TRampOverlayAutoMixRule itself. The GUID given here is used only
  // if that class declares no IID distinct from its parent's.
  ScriptApiMarkerKind<TRampOverlayAutoMixRule, IOverlayAutoMixRule>(u, "IRampOverlayAutoMixRule", "IOverlayAutoMixRule",
                                                                   "{D5ED87CB-280A-414D-AE14-63D23FDFF32D}");
}

}  // namespace skarvel
