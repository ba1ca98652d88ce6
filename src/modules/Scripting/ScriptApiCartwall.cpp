// The cartwall's slots as scripts reach them: the triggers a slot fires when
// it starts, stops or reaches its start-next marker, the slots themselves
// with their place on the page, and the item that stands for a page file.
#include "Classes/core/Exceptions.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Turns a script's TRect into the grid's rectangle for SetRect and PositionItem. The fields are
// read by position as left, top, right and bottom, the order in which GetRect builds its record,
// so the last two are edges and not width and height.
TGridRect ScriptApiRect(const Value& iRecord) {
  // A record without contents becomes a default rectangle. The test has to come first, because the
  // next line reads through that pointer.
  if (!iRecord.p) return {};
  // A reference into the script's record, not a copy; it is valid while iRecord is.
  const auto& fields = iRecord.Agg().v;
  // The integer member of each field is read directly, without conversion, so the record must hold
  // integers. A record with fewer than four fields makes at() throw instead of reading past the
  // end. The fields 2, 1, 4, 3 give left 2, top 1, right 4, bottom 3.
  return TGridRect{static_cast<int>(fields.at(0).i), static_cast<int>(fields.at(1).i), static_cast<int>(fields.at(2).i),
                   static_cast<int>(fields.at(3).i)};
}

// Declares from the inside out: the trigger, the list of triggers, then the slot whose GetTriggers
// returns that list. The names taken from elsewhere, such as IActionList and IPlaylistItem, have
// to be known to the script compiler before this runs.
void AddCartwallInterfaces(TScriptApiUnit& u) {

  using T = ICartwallTrigger;
  // The condition and the action can be replaced, but the additional actions have a getter only: a
  // script changes them through the list it is given and cannot put another list in its place.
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
  // Only the typed access to an element is declared here, so a script gets an ICartwallTrigger
  // without a cast; everything else comes from the parent list.
  u.Interface<L>("ICartwallTriggerList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallTrigger", ScriptApiListItem<L>("ICartwallTrigger"))
      .Done();

  using C = ICartwallItem;
  // The place of a slot can be set one number at a time or as a whole. To move and resize in one
  // step a script uses SetRect, which makes a single call on the slot, where four separate setters
  // would pass through intermediate places.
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
                // The rectangle is fetched once and then taken apart, so all four numbers describe
                // the same moment even if the slot is moved in between.
                const TGridRect r = Self<C>(s)->GetRect();
                // The record is filled by position, so this order must match the declaration of
                // TRect and the reading order in ScriptApiRect. Otherwise a script that reads the
                // rectangle and writes it back unchanged would move the slot.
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
  // Lists and pages return their slots as ICartwallItem. A script casts to this interface to reach
  // the playlist item, and the cast gives nil for a slot that is not an audio slot.
  u.Interface<IAudioCartwallItem>("IAudioCartwallItem", "ICartwallItem", IAudioCartwallItem::IID.ToString())
      .Method("Function GetPlaylistItem : IPlaylistItem", ScriptApiGetObject(&IAudioCartwallItem::GetPlaylistItem, "IPlaylistItem"))
      .Done();
}

// Its parent is IPlaylistItem and not one of the slot interfaces, so a page file in a playlist
// takes all playlist item methods, and IPlaylistItem has to be declared before this is called.
void AddCartwallPageItem(TScriptApiUnit& u) {
  using P = ICartwallPagePlaylistItem;
  // The literal is used only if the class has no ID of its own. If it merely inherited the
  // parent's ID and that were registered, a cast to a page item would succeed for every playlist
  // item; the helper detects this by comparing the addresses of the two IDs.
  u.Interface<P>("ICartwallPagePlaylistItem", "IPlaylistItem",
                 ScriptApiKindGUID<P, IPlaylistItem>("{7434FCA3-7424-49D6-9C13-F24597A260E4}"))
      .Method("Function GetFilename : string", ScriptApiGet(&P::GetFilename))
      .Method("Procedure SetFilename( const iValue : string)", ScriptApiSet(&P::SetFilename))
      .Done();
}

namespace {

// Reads a script's TPoint as X, then Y. Unlike ScriptApiRect it has no default for a record
// without contents, so callers must pass a point that has been filled in.
TGridPoint ScriptApiPoint(const Value& iRecord) {
  const auto& fields = iRecord.Agg().v;
  // Both fields must be integers, and at() throws if one is missing. The fields 3 and 1 give
  // column value X = 3 and Y = 1.
  return TGridPoint{static_cast<int>(fields.at(0).i), static_cast<int>(fields.at(1).i)};
}

// The reverse of ScriptApiPoint. The two must keep the same field order, so that a spot returned
// by GetFirstFreeSpot can be passed straight on to AddPlaylistItems or GetItemAtPos.
Value ScriptApiPointValue(const TGridPoint& iPoint) { return ScriptApiRecord("TPoint", {Value::Int(iPoint.X), Value::Int(iPoint.Y)}); }

}  // namespace

// A cartwall page, its item list and the list of pages.
void AddCartwallItemList(TScriptApiUnit& u) {
  using L = ICartwallItemList;
  // IndexOfUniqueID returns a number and FindByUniqueID the slot itself for the same kind of ID.
  // GetItem and FindByIndex both take an integer but call different methods of the list, so one
  // must not be put in place of the other.
  u.Interface<L>("ICartwallItemList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallItem",
              ScriptApiListItem<L>("ICartwallItem"))
      .Method("Function IndexOfUniqueID( iID : string) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->IndexOfUniqueID(c.Text(0))); })
      .Method("Function FindByUniqueID( iID : string) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->FindByUniqueID(c.Text(0)), "ICartwallItem"); })
      .Method("Function FindByIndex( iIndex : integer) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->FindByIndex(static_cast<int>(c.Int(0))), "ICartwallItem"); })
      .Method("Function GetOtherItems( iThisItem : ICartwallItem) : ICartwallItemList",
              [](TScriptObject& s, TNativeCall& c) {
                // Nil is allowed here: it reaches the list as a null pointer, as does an object
                // that is no slot. The page's methods differ in this, as they insist on a slot.
                c.Result = ScriptObjectValue(Self<L>(s)->GetOtherItems(Arg<ICartwallItem>(c, 0)), "ICartwallItemList");
              })
      .Done();
}

// The page and the cartwall control name each other, the page through GetCartwallControl and the
// control through GetPages. Whichever is declared first needs the other's name declared ahead of
// it, which is what ScriptApiForward is for.
void AddCartwallPages(TScriptApiUnit& u) {
  using P = ICartwallPageControl;
  // Adapts the getters that take nothing and return a slot. The member pointer is captured by
  // value, since the bound method outlives this function.
  auto item = [](ICartwallItemPtr (P::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<P>(s)->*iGet)(), "ICartwallItem"); };
  };
  // Adapts the procedures that take one slot. Nil, or an object that is no slot, raises an error
  // in the script before the page's method is entered.
  auto withItem = [](void (P::*iDo)(const ICartwallItemPtr&)) {
    return [iDo](TScriptObject& s, TNativeCall& c) { (Self<P>(s)->*iDo)(RequiredArg<ICartwallItem>(c, 0)); };
  };
  // File names go through ScriptApiPath, so "page.xml" means a file beside the calling script and
  // not one in the current directory of the program. SetFilename makes one exception: an empty
  // text is passed on as empty, because resolving it would turn "no file" into a path. Loading and
  // saving have no such exception.
  u.Interface<P>("ICartwallPageControl", "ISerializable", P::IID.ToString())
      .Method("Function GetCartwallControl : ICartwallControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetCartwallControl(), "ICartwallControl"); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetCaption()); })
      .Method("Procedure SetCaption( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetCaption(c.Text(0)); })
      .Method("Function GetFilename : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetFilename()); })
      .Method("Procedure SetFilename( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFilename(c.Text(0).empty() ? std::string() : ScriptApiPath(c, 0)); })
      .Method("Function GetModified : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->GetModified()); })
      .Method("Procedure SetModified( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetModified(c.Bool(0)); })
      .Method("Function GetItems : ICartwallItemList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItems(), "ICartwallItemList"); })
      .Method("Function GetSequence : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetSequence(), "IStrings"); })
      .Method("Procedure SetSequence( iValue : IStrings)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetSequence(RequiredArg<IStrings>(c, 0)); })
      .Method("Function GetPlayerControl( iIndex : integer) : ICartPlayerControl",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<P>(s)->GetPlayerControl(static_cast<int>(c.Int(0))), "ICartPlayerControl");
              })
      .Method("Function GetPlayerControlOfItem( iItem : ICartwallItem) : ICartPlayerControl",
              [](TScriptObject& s, TNativeCall& c) {
                // The slot is required, so a script that passes nil learns of it through an
                // exception and not through an empty answer that looks like "no player".
                c.Result = ScriptObjectValue(Self<P>(s)->GetPlayerControlOfItem(RequiredArg<ICartwallItem>(c, 0)), "ICartPlayerControl");
              })
      .Method("Function GetCurrentItem : ICartwallItem", item(&P::GetCurrentItem))
      .Method("Procedure GetCurrentItemEx( out oItem : ICartwallItem; out oStartTickCount : int64)",
              [](TScriptObject& s, TNativeCall& c) {
                // The page fills references to its own types, while the script's variables are
                // generic values, so locals stand in between.
                ICartwallItemPtr current;
                // Starts at zero, so the script is given a defined number even if the page leaves
                // the argument untouched.
                int64_t started = 0;
                // The slot and its start come from one call and so belong together. Asking for the
                // current slot first and its start later could pair two different slots.
                Self<P>(s)->GetCurrentItemEx(current, started);
                // The script's variables are written only after the call has returned. If it
                // throws, they keep what they held before.
                c[0] = ScriptObjectValue(current, "ICartwallItem");
                // Passed on without narrowing, since the script side declares an int64 and a tick
                // count can outgrow 32 bits.
                c[1] = Value::Int(started);
              })
      .Method("Function PositionItem( iItem : ICartwallItem; iNewRect : TRect) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The page's verdict becomes the function's result; a refusal raises nothing here,
                // so the script has to look at it. A rectangle without contents reaches the page
                // as a default one.
                c.Result = Value::Bool(Self<P>(s)->PositionItem(RequiredArg<ICartwallItem>(c, 0), ScriptApiRect(c[1])));
              })
      .Method("Function GetItemAtPos( iPosition : TPoint) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItemAtPos(ScriptApiPoint(c[0])), "ICartwallItem"); })
      .Method("Function GetFirstFreeSpot( iFrom : TPoint; out oResult : TPoint) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Receives the spot from the page, as the script's own variable is a record and
                // cannot be bound to a grid point.
                TGridPoint spot;
                // The starting point is converted before the search begins, so a malformed record
                // raises an error without the page being asked.
                c.Result = Value::Bool(Self<P>(s)->GetFirstFreeSpot(ScriptApiPoint(c[0]), spot));
                // Written whether or not a spot was found. A script must therefore test the
                // function's result before it uses the point.
                c[1] = ScriptApiPointValue(spot);
              })
      .Method("Function AddPlaylistItems( iItems : IPlaylist; iPoint : TPoint; iAllowReplaceForFirst : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The indices follow the declared parameters: 0 is the playlist, 1 the point, 2
                // the flag. Only the playlist is checked for nil. The method of the same name on
                // the cartwall control takes the playlist alone.
                c.Result = Value::Bool(Self<P>(s)->AddPlaylistItems(RequiredArg<IPlaylist>(c, 0), ScriptApiPoint(c[1]), c.Bool(2)));
              })
      .Method("Function GetActiveItemCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetActiveItemCount()); })
      .Method("Function GetCurrentInSequence : ICartwallItem", item(&P::GetCurrentInSequence))
      .Method("Function GetNextInSequence : ICartwallItem", item(&P::GetNextInSequence))
      .Method("Procedure StartNext", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StartNext(); })
      .Method("Procedure StopAll", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StopAll(); })
      .Method("Procedure FadeOutAll", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->FadeOutAll(); })
      .Method("Function CanCloseItem( iItem : ICartwallItem) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->CanCloseItem(RequiredArg<ICartwallItem>(c, 0))); })
      .Method("Procedure SelectItem( iItem : ICartwallItem)", withItem(&P::SelectItem))
      .Method("Procedure UnselectItem( iItem : ICartwallItem)", withItem(&P::UnselectItem))
      .Method("Procedure LoadFromFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->LoadFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure LoadFromV4XML( iXML : ISXMLNode)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->LoadFromV4XML(RequiredArg<ISXMLNode>(c, 0)); })
      .Method("Procedure SaveToFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SaveToFile(ScriptApiPath(c, 0)); })
      .Done();

  using PL = ICartwallPageControlList;
  // It comes after ICartwallPageControl because its GetItem returns one. The typed result spares
  // scripts a cast for each page.
  u.Interface<PL>("ICartwallPageControlList", "ISerializableList", PL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallPageControl",
              ScriptApiListItem<PL>("ICartwallPageControl"))
      .Done();
}

// Binds the cartwall as a whole: its grid and defaults, its modes, its pages and their files. Most
// methods are plain conversions; those that fill arrays or need an object check their arguments
// themselves.
void AddCartwallControl(TScriptApiUnit& u) {
  using C = ICartwallControl;
  // Enumerations cross as ordinals in both directions, so the script's declaration has to list the
  // names in the order of the C++ type. If the two drift apart, a script would silently set a
  // different mode. Option sets go through SetValue and SetArg instead, and times travel as
  // floating-point numbers.
  u.Interface<C>("ICartwallControl", "IUpdateObject", C::IID.ToString())
      .Method("Function GetPages : ICartwallPageControlList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetPages(), "ICartwallPageControlList"); })
      .Method("Function GetGridWidth : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetGridWidth()); })
      .Method("Function GetGridHeight : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetGridHeight()); })
      .Method("Function GetPlayerCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetPlayerCount()); })
      .Method("Function GetAudioSink( iIndex : integer; iSinkType : TCartwallSourceType) : IAudioSink",
              [](TScriptObject& s, TNativeCall& c) {
                // Fetched once, so the player count and the sink are asked of the same object. The
                // script's value keeps it alive during the call, so a plain pointer is enough.
                C* cartwall = Self<C>(s);
                // Valid indices run from 0 to the player count less one: with 8 players, 7 passes
                // while 8 and -1 raise ERangeError. With no players every index is refused. The
                // test is made on the script's number before it is narrowed to int, so a huge
                // value cannot wrap round into the valid range.
                if (c.Int(0) < 0 || c.Int(0) >= cartwall->GetPlayerCount()) throw script::EScriptException("ERangeError", "Invalid player index");
                // The index is known to fit by now. The sink type arrives as its ordinal and is
                // turned back into the enumeration.
                c.Result = ScriptObjectValue(cartwall->GetAudioSink(static_cast<int>(c.Int(0)), static_cast<TCartwallSourceType>(c.Int(1))),
                                             "IAudioSink");
              })
      .Method("Function GetPadding : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetPadding()); })
      .Method("Procedure SetPadding( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetPadding(static_cast<int>(c.Int(0))); })
      .Method("Function GetDefaultWidth : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetDefaultWidth()); })
      .Method("Procedure SetDefaultWidth( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetDefaultWidth(static_cast<int>(c.Int(0))); })
      .Method("Function GetDefaultHeight : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetDefaultHeight()); })
      .Method("Procedure SetDefaultHeight( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetDefaultHeight(static_cast<int>(c.Int(0))); })
      .Method("Function GetOptions : TCartwallOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<C>(s)->GetOptions()); })
      .Method("Procedure SetOptions( iValue : TCartwallOptions)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOptions(script::SetArg<TCartwallOption>(c[0])); })
      .Method("Function GetEOFWarning : TTimeValue", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->GetEOFWarning()); })
      .Method("Procedure SetEOFWarning( iValue : TTimeValue)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetEOFWarning(c.Float(0)); })
      .Method("Function GetNumbering : TCartwallNumbering", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetNumbering()); })
      .Method("Procedure SetNumbering( iValue : TCartwallNumbering)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetNumbering(static_cast<TCartwallNumbering>(c.Int(0))); })
      .Method("Function GetOnAirMode : TCartwallOnAirMode", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetOnAirMode()); })
      .Method("Procedure SetOnAirMode( iValue : TCartwallOnAirMode)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOnAirMode(static_cast<TCartwallOnAirMode>(c.Int(0))); })
      .Method("Procedure SetOnAirModeEx( iValue : TCartwallOnAirMode; iForce : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOnAirModeEx(static_cast<TCartwallOnAirMode>(c.Int(0)), c.Bool(1)); })
      .Method("Function GetActivePageIndex : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetActivePageIndex()); })
      .Method("Procedure SetActivePageIndex( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetActivePageIndex(static_cast<int>(c.Int(0))); })
      .Method("Function GetActivePage : ICartwallPageControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetActivePage(), "ICartwallPageControl"); })
      .Method("Procedure GetActivePagePlayerStates( var oStates : TCartwallPlayerStateInfoArray)",
              [](TScriptObject& s, TNativeCall& c) {
                // The control fills its own array type first; the script's array is built from
                // that copy, so the conversion does not work on the control's own data.
                TCartwallPlayerStateInfoArray states;
                Self<C>(s)->GetActivePagePlayerStates(states);
                Value list;
                // An array is an aggregate value whose elements hang on a shared object, so the
                // kind and the contents both have to be set before the script sees it.
                list.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                // One record for each state, in the order the control gave them, so the position
                // in the script's array is the position in the control's. The four fields must
                // match the declared record: state, artist, title, selected. Without states the
                // loop adds nothing and the script gets an empty array.
                for (const auto& state : states)
                  elements->v.push_back(ScriptApiRecord("TCartwallPlayerStateInfo", {Value::Int(state.State), Str(state.Artist),
                                                                                     Str(state.Title), Value::Bool(state.Selected)}));
                list.p = std::move(elements);
                // Replaces the script's array as a whole: three states give three elements, even
                // if the variable held ten before.
                c[0] = std::move(list);
              })
      .Method("Function GetActiveItemCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetActiveItemCount()); })
      .Method("Function IndexToPosition( iIndex : integer) : TPoint",
              [](TScriptObject& s, TNativeCall& c) {
                // Taken once as a point, so that X and Y come from the same calculation.
                const TGridPoint point = Self<C>(s)->IndexToPosition(static_cast<int>(c.Int(0)));
                // The same layout as ScriptApiPointValue produces, so the result can be passed to
                // the page methods that take a TPoint.
                c.Result = ScriptApiRecord("TPoint", {Value::Int(point.X), Value::Int(point.Y)});
              })
      .Method("Function AddPage( iMakeActive : boolean) : ICartwallPageControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->AddPage(c.Bool(0)), "ICartwallPageControl"); })
      .Method("Procedure DeletePage( iIndex : integer)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->DeletePage(static_cast<int>(c.Int(0))); })
      .Method("Procedure MovePage( iOldIndex : integer; iNewIndex : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->MovePage(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure LoadPageListFromXML( iXML : ISXMLNode)",
              [](TScriptObject& s, TNativeCall& c) {
                // Null if the script passed nil, and equally if it passed an object that is not an
                // XML node; the test that follows covers both.
                auto node = Arg<ISXMLNode>(c, 0);
                // Raises the same exception class as RequiredArg, so scripts can handle a missing
                // object in one way, but the text tells which object was expected.
                if (!node) throw script::EScriptException("EAccessViolation", "No XML node given");
                // Reached only with a real node, so the control need not expect null from a
                // script.
                Self<C>(s)->LoadPageListFromXML(node);
              })
      .Method("Function SavePageListAsXML( iDocument : ISXMLDocument) : ISXMLNode",
              [](TScriptObject& s, TNativeCall& c) {
                // The document is an argument because the script owns it; the control is asked for
                // a node and does not hand out a document.
                auto document = Arg<ISXMLDocument>(c, 0);
                if (!document) throw script::EScriptException("EAccessViolation", "No XML document given");
                // The node goes back to the script. Nothing in this binding writes it to a file,
                // which is what SavePageListToFile is there for.
                c.Result = ScriptObjectValue(Self<C>(s)->SavePageListAsXML(document), "ISXMLNode");
              })
      .Method("Procedure LoadPageListFromFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->LoadPageListFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure SavePageListToFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SavePageListToFile(ScriptApiPath(c, 0)); })
      .Method("Procedure StopAllPlayers", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->StopAllPlayers(); })
      .Method("Procedure AddPlaylistItems( iItems : IPlaylist)",
              [](TScriptObject& s, TNativeCall& c) {
                // Nil and an object that is no playlist look the same from here on.
                auto items = Arg<IPlaylist>(c, 0);
                // Stops the call before the control is touched, so a failed call leaves the
                // cartwall as it was.
                if (!items) throw script::EScriptException("EAccessViolation", "No playlist given");
                Self<C>(s)->AddPlaylistItems(items);
              })
      .Done();
}

// Its methods return IAudioCartwallItem, ISourceControl and ILevelInfo, all declared elsewhere, so
// those names must be known before this runs.
void AddCartPlayerControl(TScriptApiUnit& u) {
  using P = ICartPlayerControl;
  // The GUID is written out and scripts cast by it, so it must stay the same and be unique: casts
  // are kept in a map by GUID, and a second interface with this one would replace the entry.
  // SetVolume narrows the script's number to a float, so 0.1 arrives as about 0.1000000015.
  // ExecuteCommand takes its command as text, ExecuteItemCommand as the ordinal of an enumeration.
  u.Interface<P>("ICartPlayerControl", "IUpdateObject", "{17CD3987-05F9-49CF-ABDB-444C4DC879D9}")
      .Method("Function GetItem : IAudioCartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItem(), "IAudioCartwallItem"); })
      .Method("Function GetState : TPlayerState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetState()); })
      .Method("Function GetCurrentSourceControl : ISourceControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetCurrentSourceControl(), "ISourceControl"); })
      .Method("Function GetErrorMessage : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetErrorMessage()); })
      .Method("Function GetVolume : single", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<P>(s)->GetVolume()); })
      .Method("Procedure SetVolume( iValue : single)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetVolume(static_cast<float>(c.Float(0))); })
      .Method("Function GetLevelInfo : ILevelInfo",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetLevelInfo(), "ILevelInfo"); })
      .Method("Procedure Play", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Play(); })
      .Method("Procedure Pause", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Pause(); })
      .Method("Procedure Stop", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Stop(); })
      .Method("Procedure FadeOut", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->FadeOut(); })
      .Method("Procedure StopOrFadeOut", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StopOrFadeOut(); })
      .Method("Procedure Click", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Click(); })
      .Method("Procedure ExecuteCommand( iCommand : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->ExecuteCommand(c.Text(0)); })
      .Method("Procedure ExecuteItemCommand( iCommand : TCartwallItemCommand)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->ExecuteItemCommand(static_cast<TCartwallItemCommand>(c.Int(0))); })
      .Done();
}

}  // namespace skarvel
