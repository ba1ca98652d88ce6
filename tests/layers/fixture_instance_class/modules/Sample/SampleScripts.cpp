// Script bindings that reach the instance's class without a cast: through a
// template argument and through an alias. Both refused.
namespace skarvel {

void AddSampleBindings(TScriptApiUnit& u) {
  using D = TInstanceData;
  u.Interface<IInstanceData>("IInstanceData", "", "{00000000-0000-0000-0000-000000000001}")
      .Method("Function GetName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<TInstanceData>(s)->GetName()); })
      .Method("Function GetIconText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetIconText()); })
      .Done();
}

}  // namespace skarvel
