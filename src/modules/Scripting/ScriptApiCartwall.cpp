// The cartwall's slots as scripts reach them: the triggers a slot fires when
// it starts, stops or reaches its start-next marker, the slots themselves
// with their place on the page, and the item that stands for a page file.
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

TGridRect ScriptApiRect(const Value& iRecord) {
  if (!iRecord.p) return {};
  const auto& fields = iRecord.Agg().v;
  return TGridRect{static_cast<int>(fields.at(0).i), static_cast<int>(fields.at(1).i), static_cast<int>(fields.at(2).i),
                   static_cast<int>(fields.at(3).i)};
}

void AddCartwallInterfaces(TScriptApiUnit& u) {

  using T = ICartwallTrigger;
  u.Interface<T>("ICartwallTrigger", "ISerializable", T::IID.ToString())
      .Method("Function GetCondition : TCartwallTriggerCondition", ScriptApiGet(&T::GetCondition))
      .Method("Procedure SetCondition( iValue : TCartwallTriggerCondition)", ScriptApiSet(&T::SetCondition))
      .Method("Function GetAction : TCartwallTriggerAction", ScriptApiGet(&T::GetAction))
      .Method("Procedure SetAction( iValue : TCartwallTriggerAction)", ScriptApiSet(&T::SetAction))
      .Method("Function GetOtherItem : string", ScriptApiGet(&T::GetOtherItem))
      .Method("Procedure SetOtherItem( const iValue : string)", ScriptApiSet(&T::SetOtherItem))
      .Method("Function GetAdditionalActions : IActionList", ScriptApiGetObject(&T::GetAdditionalActions, "IActionList"))
      .Done();

  using L = ICartwallTriggerList;
  u.Interface<L>("ICartwallTriggerList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallTrigger", ScriptApiListItem<L>("ICartwallTrigger"))
      .Done();

  using C = ICartwallItem;
  u.Interface<C>("ICartwallItem", "ISerializable", C::IID.ToString())
      .Method("Function GetIndex : integer", ScriptApiGet(&C::GetIndex))
      .Method("Procedure SetIndex( iValue : integer)", ScriptApiSet(&C::SetIndex))
      .Method("Function GetID : string", ScriptApiGet(&C::GetID))
      .Method("Procedure SetID( const iValue : string)", ScriptApiSet(&C::SetID))
      .Method("Function GetLeft : integer", ScriptApiGet(&C::GetLeft))
      .Method("Procedure SetLeft( iValue : integer)", ScriptApiSet(&C::SetLeft))
      .Method("Function GetTop : integer", ScriptApiGet(&C::GetTop))
      .Method("Procedure SetTop( iValue : integer)", ScriptApiSet(&C::SetTop))
      .Method("Function GetWidth : integer", ScriptApiGet(&C::GetWidth))
      .Method("Procedure SetWidth( iValue : integer)", ScriptApiSet(&C::SetWidth))
      .Method("Function GetHeight : integer", ScriptApiGet(&C::GetHeight))
      .Method("Procedure SetHeight( iValue : integer)", ScriptApiSet(&C::SetHeight))
      .Method("Function GetRect : TRect",
              [](TScriptObject& s, TNativeCall& c) {
                const TGridRect r = Self<C>(s)->GetRect();
                c.Result = ScriptApiRecord("TRect", {Value::Int(r.Left), Value::Int(r.Top), Value::Int(r.Right), Value::Int(r.Bottom)});
              })
      .Method("Procedure SetRect( iValue : TRect)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetRect(ScriptApiRect(c[0])); })
      .Method("Function GetOptions : TCartwallItemOptions", ScriptApiGet(&C::GetOptions))
      .Method("Procedure SetOptions( iValue : TCartwallItemOptions)", ScriptApiSet(&C::SetOptions))
      .Method("Function GetTriggers : ICartwallTriggerList", ScriptApiGetObject(&C::GetTriggers, "ICartwallTriggerList"))
      .Method("Function GetCaption : string", ScriptApiGet(&C::GetCaption))
      .Method("Function GetSelected : boolean", ScriptApiGet(&C::GetSelected))
      .Method("Procedure SetSelected( iValue : boolean)", ScriptApiSet(&C::SetSelected))
      .Done();
  u.Interface<IAudioCartwallItem>("IAudioCartwallItem", "ICartwallItem", IAudioCartwallItem::IID.ToString())
      .Method("Function GetPlaylistItem : IPlaylistItem", ScriptApiGetObject(&IAudioCartwallItem::GetPlaylistItem, "IPlaylistItem"))
      .Done();
}

void AddCartwallPageItem(TScriptApiUnit& u) {
  using P = ICartwallPagePlaylistItem;
  u.Interface<P>("ICartwallPagePlaylistItem", "IPlaylistItem",
                 ScriptApiKindGUID<P, IPlaylistItem>("{7434FCA3-7424-49D6-9C13-F24597A260E4}"))
      .Method("Function GetFilename : string", ScriptApiGet(&P::GetFilename))
      .Method("Procedure SetFilename( const iValue : string)", ScriptApiSet(&P::SetFilename))
      .Done();
}

}  // namespace skarvel
