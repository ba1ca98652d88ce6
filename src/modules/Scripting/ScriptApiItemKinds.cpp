// The item kinds the factory hands out, the file item in full with its audio
// data and the version record of a stored playlist, what a playlist keeps
// beside each item, the standard attributes and the automatic mixing rules.
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/lists/ListMetadata.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// A kind the system does not make: declared so that scripts naming it compile,
// while no object answers a cast to it.
TScriptApiUnit& ScriptApiAbsentKind(TScriptApiUnit& u, const char* iName, const char* iParent, const char* iGuid) {
  // There is no C++ class to name, so the kind is declared on IInterface, the general base type.
  // Parent and ID are still needed, since scripts refer to the kind by them.
  u.Interface<IInterface>(iName, iParent, iGuid);
  // Every object held by an IInterfacePtr is an IInterface, so a test against the type declared
  // above would accept any of them. This function refuses each object instead. Only the Cast
  // member of the entry is assigned; its other members stay as they were.
  ScriptApiCasts()[iGuid].Cast = [](const IInterfacePtr&) -> IInterfacePtr { return nullptr; };
  // The declaration is still open on return: the caller may chain Gap entries and has to finish
  // with Done.
  return u;
}

// An integer property's getter and setter as script methods.
template <class I>
std::pair<script::TNativeMethod, script::TNativeMethod> ScriptApiIntProperty(int (I::*iGet)(), void (I::*iSet)(int)) {
  // The first of the pair is the getter and the second the setter, an order the structured
  // bindings at the call sites rely on. Both lambdas capture the member pointer by value, so they
  // stay valid after this function returns, and they look up the object anew on each call. The
  // setter casts the script's integer to int.
  return {[iGet](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int((Self<I>(s)->*iGet)()); },
          [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(static_cast<int>(c.Int(0))); }};
}

// The advertising block an ad container holds, shared by both ad containers and their common interface.
template <class I>
TScriptApiUnit& ScriptApiAdMethods(TScriptApiUnit& u) {
  auto text = [](std::string (IAdContainer::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<I>(s)->*iGet)()); };
  };
  // The counterpart for setters: argument 0 is read as text and passed to the IAdContainer member
  // on the object found through I.
  auto setText = [](void (IAdContainer::*iSet)(const std::string&)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(c.Text(0)); };
  };
  // The slot travels as a float because TDateTime is a floating point value on the script side,
  // and the block as an integer cast to int. The unit is returned with the declaration still open,
  // so that the caller can add more methods before Done.
  return u.Method("Function GetAdDatabase : string", text(&IAdContainer::GetAdDatabase))
      .Method("Procedure SetAdDatabase( const iValue : string)", setText(&IAdContainer::SetAdDatabase))
      .Method("Function GetAdStation : string", text(&IAdContainer::GetAdStation))
      .Method("Procedure SetAdStation( const iValue : string)", setText(&IAdContainer::SetAdStation))
      .Method("Function GetAdSlot : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<I>(s)->GetAdSlot()); })
      .Method("Procedure SetAdSlot( iValue : TDateTime)", [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetAdSlot(c.Float(0)); })
      .Method("Function GetAdBlock : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<I>(s)->GetAdBlock()); })
      .Method("Procedure SetAdBlock( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetAdBlock(static_cast<int>(c.Int(0))); });
}

// Kept apart from the advertising methods because only the two ad container items have a region
// mapping; IAdContainer is declared without it. Like ScriptApiAdMethods it returns the unit with
// the declaration open, so the two can be nested in one expression.
template <class I>
TScriptApiUnit& ScriptApiRegionMappingMethods(TScriptApiUnit& u) {
  return u.Method("Function GetRegionMapping : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<I>(s)->GetRegionMapping()); })
      .Method("Procedure SetRegionMapping( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetRegionMapping(c.Text(0)); });
}

}  // namespace

// The item kinds the factory hands out, ahead of the modules' units, which name some of them.
void AddItemKinds(TScriptApiUnit& u) {
  // Wraps a function that fetches a playlist into a script method whose result is typed IPlaylist.
  // The parameter is a plain function pointer, so the lambdas passed in must capture nothing and
  // must return exactly IPlaylistPtr; otherwise they do not convert. Passing the fetch as a
  // function lets kinds with differently named getters share the wrapper, such as GetPlaylist on
  // containers and GetContent on news containers.
  auto playlist = [](IPlaylistPtr (*iGet)(TScriptObject&)) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(iGet(s), "IPlaylist"); };
  };

  // The pointer refers to a string literal, which lives as long as the program, and the three gaps
  // below share it as their reason.
  const char* noInline = "the system keeps no item with its audio inline, so no object answers a cast to this kind";
  // The helper leaves the declaration open, so the gaps attach to this kind until Done closes it.
  // Scripts can name these methods, but since the cast to the kind answers null they get no object
  // to call them on.
  ScriptApiAbsentKind(u, "IInlineFilePlaylistItem", "IPlaylistItem", "{99310CE4-858F-4421-BDD8-8C404EAE5D6A}")
      .Gap("Function GetOriginalFilename : string", noInline)
      .Gap("Procedure SetOriginalFilename( const iValue : string)", noInline)
      .Gap("Procedure SaveToMIF( const iFilename : string)", noInline)
      .Done();

  using S = IStreamPlaylistItem;
  // S is given explicitly so that Self looks for a stream item even if a getter is declared in one
  // of its bases: a pointer to a base member then converts to one of S. The bound names are local
  // function objects, handed to Method in the chain below.
  auto [getTimeout, setTimeout] = ScriptApiIntProperty<S>(&S::GetTimeout, &S::SetTimeout);
  auto [getFadeIn, setFadeIn] = ScriptApiIntProperty<S>(&S::GetFadeIn, &S::SetFadeIn);
  auto [getSilence, setSilence] = ScriptApiIntProperty<S>(&S::GetSilenceDetection, &S::SetSilenceDetection);
  // The second type given to ScriptApiKindGUID is the C++ counterpart of the parent named in the
  // text beside it. The other calls in this function keep the same pairing, so a change of parent
  // has to be made in both places.
  u.Interface<S>("IStreamPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<S, IPlaylistItem>("{28C7BE03-FD3C-496B-A39A-6B38073A36B7}"))
      .Method("Function GetURL : string", ScriptApiTextGetter<S>(&S::GetURL))
      .Method("Procedure SetURL( const iValue : string)", ScriptApiTextSetter<S>(&S::SetURL))
      .Method("Function GetTimeout : integer", getTimeout)
      .Method("Procedure SetTimeout( iValue : integer)", setTimeout)
      .Method("Function GetFadeIn : integer", getFadeIn)
      .Method("Procedure SetFadeIn( iValue : integer)", setFadeIn)
      .Method("Function GetSilenceDetection : integer", getSilence)
      .Method("Procedure SetSilenceDetection( iValue : integer)", setSilence)
      .Done();
  // The infinite and finite streams add no methods of their own: what tells them apart for a
  // script is the interface alone. URL, timeout, fade-in and silence detection come from
  // IStreamPlaylistItem, which is why S is passed as the parent type and its name as the parent
  // text.
  ScriptApiMarkerKind<IInfiniteStreamPlaylistItem, S>(u, "IInfiniteStreamPlaylistItem", "IStreamPlaylistItem", "{B12F4150-E00D-43C6-A40B-AB03F62DAA0B}");
  ScriptApiMarkerKind<IFiniteStreamPlaylistItem, S>(u, "IFiniteStreamPlaylistItem", "IStreamPlaylistItem", "{BF540D4D-7900-4D94-9F2E-33BCE0B91CB4}");

  using L = ILiveFeedPlaylistItem;
  // The accessors for the live feed are bound under names of their own, because getFadeIn and
  // getSilence already belong to the stream item in this same scope.
  auto [getInput, setInput] = ScriptApiIntProperty<L>(&L::GetRecordDeviceIndex, &L::SetRecordDeviceIndex);
  auto [getLiveFadeIn, setLiveFadeIn] = ScriptApiIntProperty<L>(&L::GetFadeIn, &L::SetFadeIn);
  auto [getLiveSilence, setLiveSilence] = ScriptApiIntProperty<L>(&L::GetSilenceDetection, &L::SetSilenceDetection);
  // The delay is a TTimeValue and goes through Float, so it has lambdas written out here;
  // ScriptApiIntProperty accepts int accessors only and would not take it.
  u.Interface<L>("ILiveFeedPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<L, IPlaylistItem>("{CBBA453B-731C-4B88-A9F5-D27D370217EC}"))
      .Method("Function GetRecordDeviceIndex : integer", getInput)
      .Method("Procedure SetRecordDeviceIndex( iValue : integer)", setInput)
      .Method("Function GetDelay : TTimeValue", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<L>(s)->GetDelay()); })
      .Method("Procedure SetDelay( iValue : TTimeValue)", [](TScriptObject& s, TNativeCall& c) { Self<L>(s)->SetDelay(c.Float(0)); })
      .Method("Function GetFadeIn : integer", getLiveFadeIn)
      .Method("Procedure SetFadeIn( iValue : integer)", setLiveFadeIn)
      .Method("Function GetSilenceDetection : integer", getLiveSilence)
      .Method("Procedure SetSilenceDetection( iValue : integer)", setLiveSilence)
      .Done();
  // As with the streams, the infinite and finite live feeds differ only by interface and take
  // device index, delay, fade-in and silence detection from ILiveFeedPlaylistItem.
  ScriptApiMarkerKind<IInfiniteLiveFeedPlaylistItem, L>(u, "IInfiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem",
                                                        "{92B97CD3-9E13-4E80-9C08-020AA8170873}");
  ScriptApiMarkerKind<IFiniteLiveFeedPlaylistItem, L>(u, "IFiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem",
                                                      "{0E71E372-2237-47E3-8885-539EB15E3F6F}");

  using CL = IContainerLikePlaylistItem;
  // Gives a script one way to reach the inner playlist of an item that is like a container but not
  // part of the aggregated family below, which has a parent of its own.
  u.Interface<CL>("IContainerLikePlaylistItem", "IPlaylistItem", ScriptApiKindGUID<CL, IPlaylistItem>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<CL>(s)->GetPlaylist(); }))
      .Done();
  // An embedded playlist needs nothing beyond the GetPlaylist of its parent kind, so the marker is
  // enough.
  ScriptApiMarkerKind<IEmbeddedPlaylistPlaylistItem, CL>(u, "IEmbeddedPlaylistPlaylistItem", "IContainerLikePlaylistItem",
                                                         "{D955171A-9BA5-4A8E-8E42-9E2B8773AAAF}");

  using A = IAggregatedPlaylistItem;
  // The root of the aggregated family: single playlist items, containers and region containers
  // name it as their parent, so the multi playlist methods are declared once, here.
  u.Interface<A>("IAggregatedPlaylistItem", "IPlaylistItem", A::IID.ToString())
      .Method("Function GetMultiPlaylist( iBlacklist : IPlaylist; out oErrorCount : integer) : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                // A local receives the error count because the native method wants a reference to
                // an int, while the script's out parameter is a script value.
                int errors = 0;
                // The blacklist is argument 0. The call has to finish before the count is copied,
                // since it is the call that fills errors.
                c.Result = ScriptObjectValue(Self<A>(s)->GetMultiPlaylist(Arg<IPlaylist>(c, 0), errors), "IMultiPlaylist");
                // Index 1 is the out parameter, the second in the declaration. If the call counts
                // 3 errors, the script finds 3 in oErrorCount and the multi playlist as the
                // function's result.
                c[1] = Value::Int(errors);
              })
      .Method("Function GetCachedMultiPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->GetCachedMultiPlaylist(), "IMultiPlaylist"); })
      .Method("Function IsContentEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<A>(s)->IsContentEmpty()); })
      .Done();
  using SA = ISinglePlaylistAggregatedPlaylistItem;
  // GetPlaylist enters at this level, because an aggregated item in general is declared only with
  // a multi playlist.
  u.Interface<SA>("ISinglePlaylistAggregatedPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<SA, A>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<SA>(s)->GetPlaylist(); }))
      .Done();

  using C = IContainerPlaylistItem;
  // Containers hang directly below IAggregatedPlaylistItem and not below the single playlist kind,
  // so GetPlaylist has to be declared here again. Hook containers, auto hook containers and ad
  // containers then take it and the inner fade duration from this entry.
  u.Interface<C>("IContainerPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<C, A>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<C>(s)->GetPlaylist(); }))
      .Method("Function GetInnerFadeDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->GetInnerFadeDuration()); })
      .Method("Procedure SetInnerFadeDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetInnerFadeDuration(c.Float(0)); })
      .Done();
  // A hook container differs from a plain container by its interface alone, while the auto hook
  // container below adds a count and its current items.
  ScriptApiMarkerKind<IHookContainerPlaylistItem, C>(u, "IHookContainerPlaylistItem", "IContainerPlaylistItem", "");
  using H = IAutoHookContainerPlaylistItem;
  u.Interface<H>("IAutoHookContainerPlaylistItem", "IContainerPlaylistItem", ScriptApiKindGUID<H, C>(""))
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<H>(s)->GetCount()); })
      .Method("Procedure SetCount( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<H>(s)->SetCount(static_cast<int>(c.Int(0))); })
      .Method("Procedure SetCurrentItems( iItems : IPlaylist)",
              [](TScriptObject& s, TNativeCall& c) { Self<H>(s)->SetCurrentItems(Arg<IPlaylist>(c, 0)); })
      .Done();
  // Despite the similar name, this marker is placed directly below IPlaylistItem: a script gets
  // neither GetCount nor the container methods through it.
  ScriptApiMarkerKind<IAutoHookContainerMarkerPlaylistItem, IPlaylistItem>(u, "IAutoHookContainerMarkerPlaylistItem", "IPlaylistItem", "");

  using R = IRegionContainerPlaylistItem;
  // the script narrows a byte argument itself
  auto region = [](TNativeCall& c) { return static_cast<uint8_t>(c.Int(0)); };
  // The region helper is captured by copy, since these lambdas outlive this function's locals. Its
  // cast to uint8_t keeps the low eight bits: 258 would arrive as region 2, which is 258 minus
  // 256. A region container has one playlist per region, so GetContent takes the region where
  // IContainerPlaylistItem has a GetPlaylist without arguments.
  u.Interface<R>("IRegionContainerPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<R, A>(""))
      .Method("Function HasContent( iRegion : byte) : boolean",
              [region](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->HasContent(region(c))); })
      .Method("Function GetContent( iRegion : byte) : IPlaylist",
              [region](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetContent(region(c)), "IPlaylist"); })
      .Method("Function GetAutoFillMethod : TAutoFillMethod",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetAutoFillMethod()); })
      .Method("Procedure SetAutoFillMethod( iValue : TAutoFillMethod)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetAutoFillMethod(static_cast<TAutoFillMethod>(c.Int(0))); })
      .Method("Function GetFiller : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetFiller(), "IPlaylistItem"); })
      .Method("Procedure SetFiller( iValue : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetFiller(Arg<IPlaylistItem>(c, 0)); })
      .Done();

  using AC = IAdContainerPlaylistItem;
  // Read from the inside out: Interface opens the declaration, the advertising methods and then
  // the region mapping are added to it, and Done closes it. Each helper returns the same unit, so
  // every method lands in this one entry.
  ScriptApiRegionMappingMethods<AC>(ScriptApiAdMethods<AC>(u.Interface<AC>("IAdContainerPlaylistItem", "IContainerPlaylistItem",
                                                                         ScriptApiKindGUID<AC, C>(""))))
      .Done();
  using AR = IAdRegionContainerPlaylistItem;
  // The same advertising and mapping methods are added below the region container. The two ad
  // kinds have different parents, IContainerPlaylistItem here replaced by
  // IRegionContainerPlaylistItem, so neither can take the methods from the other.
  ScriptApiRegionMappingMethods<AR>(ScriptApiAdMethods<AR>(u.Interface<AR>("IAdRegionContainerPlaylistItem", "IRegionContainerPlaylistItem",
                                                                         ScriptApiKindGUID<AR, R>("{590E6EE7-0E5A-4820-8C02-67B7F4338C74}"))))
      .Done();
  // An entry names a single parent, and for both ad items that is a container kind, so the
  // advertising methods are declared in full here once more. Through this interface a script can
  // treat the two ad items alike, without the region mapping.
  ScriptApiAdMethods<IAdContainer>(u.Interface<IAdContainer>("IAdContainer", "", IAdContainer::IID.ToString())).Done();

  using MT = IMultiTrackContainerPlaylistItem;
  // The result is an IMultiPlaylist, so the playlist wrapper, which is fixed to IPlaylistPtr, does
  // not fit and the lambda is written out.
  u.Interface<MT>("IMultiTrackContainerPlaylistItem", "IPlaylistItem",
                  ScriptApiKindGUID<MT, IPlaylistItem>("{EC9274F3-C7CC-45B4-AD20-90C67217AB83}"))
      .Method("Function GetPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<MT>(s)->GetPlaylist(), "IMultiPlaylist"); })
      .Done();

  using N = INewsContainerPlaylistItem;
  // The content can be read as a whole playlist or item by item through a role. GetContent has no
  // setter here; a script changes the parts through SetItem.
  u.Interface<N>("INewsContainerPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<N, IPlaylistItem>("{B9C70A92-203F-4FDA-92AB-363356D4E6D4}"))
      .Method("Function GetContent : IPlaylist", playlist([](TScriptObject& s) { return Self<N>(s)->GetContent(); }))
      .Method("Function GetItem( iRole : TNewsContainerItemRole) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The role arrives as the integer behind the script's enum value, so
                // TNewsContainerItemRole must number its members as the script's declaration does,
                // or a script would reach the wrong item.
                c.Result = ScriptObjectValue(Self<N>(s)->GetItem(static_cast<TNewsContainerItemRole>(c.Int(0))), "IPlaylistItem");
              })
      .Method("Procedure SetItem( iRole : TNewsContainerItemRole; iValue : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) {
                // The role is argument 0 and the new item argument 1, in the order of the
                // declaration.
                Self<N>(s)->SetItem(static_cast<TNewsContainerItemRole>(c.Int(0)), Arg<IPlaylistItem>(c, 1));
              })
      .Done();

  using AF = IAutoFileContainerPlaylistItem;
  // Only the item count fits the int helper. Sort key and sort order are enums, which need a cast
  // on the way in and are written out below.
  auto [getItemCount, setItemCount] = ScriptApiIntProperty<AF>(&AF::GetItemCount, &AF::SetItemCount);
  // Folder, pattern, count and sorting are single values, while the import tasks are a set:
  // SetValue turns the native set into a script value, and SetArg, given the element type
  // TFileImportTask, turns it back. An enum added to the sort key or order has to keep the same
  // numbering on both sides.
  u.Interface<AF>("IAutoFileContainerPlaylistItem", "IPlaylistItem",
                  ScriptApiKindGUID<AF, IPlaylistItem>("{6BB1674A-C34D-428B-9F93-82C5C959E67E}"))
      .Method("Function GetFolder : string", ScriptApiTextGetter<AF>(&AF::GetFolder))
      .Method("Procedure SetFolder( iValue : string)", ScriptApiTextSetter<AF>(&AF::SetFolder))
      .Method("Function GetPattern : string", ScriptApiTextGetter<AF>(&AF::GetPattern))
      .Method("Procedure SetPattern( iValue : string)", ScriptApiTextSetter<AF>(&AF::SetPattern))
      .Method("Function GetItemCount : integer", getItemCount)
      .Method("Procedure SetItemCount( iValue : integer)", setItemCount)
      .Method("Function GetSortKey : TFileSortKey", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<AF>(s)->GetSortKey()); })
      .Method("Procedure SetSortKey( iValue : TFileSortKey)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetSortKey(static_cast<TFileSortKey>(c.Int(0))); })
      .Method("Function GetSortOrder : TFileSortOrder",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<AF>(s)->GetSortOrder()); })
      .Method("Procedure SetSortOrder( iValue : TFileSortOrder)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetSortOrder(static_cast<TFileSortOrder>(c.Int(0))); })
      .Method("Function GetImportTasks : TFileImportTasks",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<AF>(s)->GetImportTasks()); })
      .Method("Procedure SetImportTasks( iValue : TFileImportTasks)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetImportTasks(script::SetArg<TFileImportTask>(c[0])); })
      .Done();

  // Dummy and error items carry no data of their own for scripts, which can only tell them apart
  // by casting and otherwise use them as plain playlist items.
  ScriptApiMarkerKind<IDummyPlaylistItem, IPlaylistItem>(u, "IDummyPlaylistItem", "IPlaylistItem", "{937AC7C0-7DF0-412F-B300-B25C1FFAF8AC}");
  ScriptApiMarkerKind<IErrorPlaylistItem, IPlaylistItem>(u, "IErrorPlaylistItem", "IPlaylistItem", "{5079496F-0B7A-4D30-8933-CE61B528586F}");
  using K = ICommandPlaylistItem;
  // The command is passed as plain text in both directions; nothing in this binding parses or
  // checks it.
  u.Interface<K>("ICommandPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<K, IPlaylistItem>("{6D6142AF-F2AC-48DE-B1DC-05111AAD3F55}"))
      .Method("Function GetCommand : string", ScriptApiTextGetter<K>(&K::GetCommand))
      .Method("Procedure SetCommand( const iValue : string)", ScriptApiTextSetter<K>(&K::SetCommand))
      .Done();
  // Breaks and the two kinds of silence are markers too.
  ScriptApiMarkerKind<IBreakPlaylistItem, IPlaylistItem>(u, "IBreakPlaylistItem", "IPlaylistItem", "{A6E3D102-04E5-4DAA-8C63-47CFDD8612E1}");
  ScriptApiMarkerKind<ISilencePlaylistItem, IPlaylistItem>(u, "ISilencePlaylistItem", "IPlaylistItem", "{45F13967-96DF-43BA-BD16-5D5D20B26982}");
  // Infinite silence is declared as a sibling of ISilencePlaylistItem and not as its child, so the
  // script's type hierarchy does not make one assignable to the other.
  ScriptApiMarkerKind<IInfiniteSilencePlaylistItem, IPlaylistItem>(u, "IInfiniteSilencePlaylistItem", "IPlaylistItem",
                                                                   "{4BC4B46B-2B61-4257-BEE4-ADCA986BAF6F}");
  // an item made from a playlist file is an embedded playlist, and no item is a stub of another
  ScriptApiAbsentKind(u, "IPlaylistFilePlaylistItem", "IPlaylistItem", "{E1B42061-0491-4F7A-8915-0D0D05C945C5}").Done();
  // No gaps are chained before Done, as the kind declares no methods; the entry only makes the
  // name and the refusing cast available.
  ScriptApiAbsentKind(u, "IStubPlaylistItem", "", "{3F827276-8817-445E-9807-3021C9C1C31C}").Done();
  // the kinds offered for insertion into playlists
  u.Interface<IAddablePlaylistItem>("IAddablePlaylistItem", "IPlaylistItem", "{D74131BA-3E15-4E0E-98DA-53792C55F130}").Done();
}

// What a playlist keeps beside each of its items, after the list metadata it extends.
void AddItemMetadata(TScriptApiUnit& u) {
  using P = IPersistentPlaylistItemMetadata;
  // neither metadata interface has an ID of its own in the program: the script's are these
  u.Interface<P>("IPersistentPlaylistItemMetadata", "ISerializableListMetadata", "{262A2ECF-5E3A-4642-9677-B89A8E8368C3}")
      .Method("Function GetUniqueID : string", ScriptApiTextGetter<P>(&P::GetUniqueID))
      .Method("Procedure SetUniqueID( const iValue : string)", ScriptApiTextSetter<P>(&P::SetUniqueID))
      .Method("Function GetState : TPlaylistItemState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetState()); })
      .Method("Procedure SetState( iValue : TPlaylistItemState)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetState(static_cast<TPlaylistItemState>(c.Int(0))); })
      .Method("Function GetFlags : TPlaylistItemFlags", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<P>(s)->GetFlags()); })
      .Method("Procedure SetFlags( iValue : TPlaylistItemFlags)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFlags(script::SetArg<TPlaylistItemFlag>(c[0])); })
      .Done();
  using M = IPlaylistItemMetadata;
  // Builds on the persistent part above, which holds the unique ID, state and flags, and adds
  // status flags, start times and calculated durations. The flags and the status flags are
  // separate sets with separate element types, so a script value for one must not be passed to the
  // other. Start times are kept per type, hence the extra first argument on both accessors.
  u.Interface<M>("IPlaylistItemMetadata", "IPersistentPlaylistItemMetadata", "{F9D977A2-E8FC-496C-86BB-413D42D6A487}")
      .Method("Function GetStatusFlags : TPlaylistItemStatusFlags",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<M>(s)->GetStatusFlags()); })
      .Method("Procedure SetStatusFlags( iValue : TPlaylistItemStatusFlags)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SetStatusFlags(script::SetArg<TPlaylistItemStatusFlag>(c[0])); })
      .Method("Function GetStartTime( iType : TStartTimeType) : TDateTime",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<M>(s)->GetStartTime(static_cast<TStartTimeType>(c.Int(0)))); })
      .Method("Procedure SetStartTime( iType : TStartTimeType; iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SetStartTime(static_cast<TStartTimeType>(c.Int(0)), c.Float(1)); })
      .Method("Function GetCalculatedDuration( iType : TCalculatedDurationType) : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) {
                // The type selects which of the calculated durations is read, and the result goes
                // back as a float, the form TTimeValue has in these bindings.
                c.Result = Value::Float(Self<M>(s)->GetCalculatedDuration(static_cast<TCalculatedDurationType>(c.Int(0))));
              })
      .Method("Procedure SetCalculatedDuration( iType : TCalculatedDurationType; iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) {
                // The type is argument 0 and the duration argument 1; GetCalculatedDuration has to
                // be asked with the same type to concern the same value.
                Self<M>(s)->SetCalculatedDuration(static_cast<TCalculatedDurationType>(c.Int(0)), c.Float(1));
              })
      .Done();
}

// The standard attributes.
void AddStandardAttributes(TScriptApiUnit& u) {
  using SA = IStandardAttribute;
  // The kind crosses as an integer in both directions. The values are handed out as an IStrings
  // object and have no setter in this entry, unlike name and kind.
  u.Interface<SA>("IStandardAttribute", "ISerializable", SA::IID.ToString())
      .Method("Function GetName : string", ScriptApiTextGetter<SA>(&SA::GetName))
      .Method("Procedure SetName( const iValue : string)", ScriptApiTextSetter<SA>(&SA::SetName))
      .Method("Function GetKind : TAttributeKind", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<SA>(s)->GetKind()); })
      .Method("Procedure SetKind( iValue : TAttributeKind)",
              [](TScriptObject& s, TNativeCall& c) { Self<SA>(s)->SetKind(static_cast<TAttributeKind>(c.Int(0))); })
      .Method("Function GetValues : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SA>(s)->GetValues(), "IStrings"); })
      .Done();
  using SL = IStandardAttributeList;
  // GetItem is declared with IStandardAttribute as its result, so a script needs no cast after
  // fetching an entry by index. FindByName reaches an attribute by text instead, and Merge takes
  // another list of the same type through RequiredArg.
  u.Interface<SL>("IStandardAttributeList", "ISerializableList", "{2E6D8B40-15C7-4A93-9F0E-B3C7A1D5E829}")
      .Method("Function GetItem( iIndex : integer) : IStandardAttribute",
              ScriptApiListItem<SL>("IStandardAttribute"))
      .Method("Function GetNames : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SL>(s)->GetNames(), "IStrings"); })
      .Method("Function FindByName( iName : string) : IStandardAttribute",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SL>(s)->FindByName(c.Text(0)), "IStandardAttribute"); })
      .Method("Procedure Merge( iOtherList : IStandardAttributeList)",
              [](TScriptObject& s, TNativeCall& c) { Self<SL>(s)->Merge(RequiredArg<SL>(c, 0)); })
      .Done();
}

// The automatic mixing rules.
void AddAutoMixRules(TScriptApiUnit& u) {
  // One builder serves both the rule and the rule list, whose Execute methods have the same shape.
  // The argument is a type tag: a null pointer of the wanted class, from which decltype recovers
  // L. It is never dereferenced, so passing null is correct here.
  auto execute = [](auto* iList) {
    using L = std::remove_pointer_t<decltype(iList)>;
    // The returned lambda captures nothing; the class is already fixed in L. Both items go through
    // RequiredArg, in the order iItem1, iItem2, which matters because a rule keeps separate type
    // sets for the two.
    return [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<L>(s)->Execute(RequiredArg<IPlaylistItem>(c, 0), RequiredArg<IPlaylistItem>(c, 1))); };
  };
  using MR = IAutoMixRule;
  // Wraps a getter for a set of item types. The member pointer is captured by value, so the same
  // code serves the first and the second item's set.
  auto types = [](TPlaylistItemTypes (MR::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue((Self<MR>(s)->*iGet)()); };
  };
  // The reverse of the getter wrapper: SetArg is told the element type TPlaylistItemType and
  // builds the set that the native setter takes.
  auto setTypes = [](void (MR::*iSet)(TPlaylistItemTypes)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<MR>(s)->*iSet)(script::SetArg<TPlaylistItemType>(c[0])); };
  };
  // A rule holds one set of item types for each of the two neighbouring items, and Execute takes
  // the pair itself. The null pointer cast to MR only picks the class for the execute builder.
  u.Interface<MR>("IAutoMixRule", "IConfigObject", MR::IID.ToString())
      .Method("Function GetItem1Types : TPlaylistItemTypes", types(&MR::GetItem1Types))
      .Method("Procedure SetItem1Types( iValue : TPlaylistItemTypes)", setTypes(&MR::SetItem1Types))
      .Method("Function GetItem2Types : TPlaylistItemTypes", types(&MR::GetItem2Types))
      .Method("Procedure SetItem2Types( iValue : TPlaylistItemTypes)", setTypes(&MR::SetItem2Types))
      .Method("Function Execute( iItem1, iItem2 : IPlaylistItem) : boolean", execute(static_cast<MR*>(nullptr)))
      .Done();
  using ML = IAutoMixRuleList;
  // Execute on the list calls the list's own native method with the pair; which rules are tried,
  // and in what order, is decided there and not in this binding. Casting the null pointer to ML is
  // what directs the builder to the list instead of a single rule.
  u.Interface<ML>("IAutoMixRuleList", "IConfigObjectList", ML::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IAutoMixRule",
              ScriptApiListItem<ML>("IAutoMixRule"))
      .Method("Function Execute( iItem1, iItem2 : IPlaylistItem) : boolean", execute(static_cast<ML*>(nullptr)))
      .Done();
}

// The file item in full, ahead of the modules' units, which name it.
void AddFileItem(TScriptApiUnit& u) {
  using F = IFilePlaylistItem;
  // Fixing the parameter type to a member of F shortens the entries below and lets an accessor
  // that F inherits convert to a member of F, so that the script object is looked up as a file
  // item.
  auto text = [](std::string (F::*iGet)()) { return ScriptApiTextGetter<F>(iGet); };
  // Setters take their text by const reference; a native setter with another signature would not
  // convert to this parameter and needs a lambda of its own, as SetMaxAge has.
  auto setText = [](void (F::*iSet)(const std::string&)) { return ScriptApiTextSetter<F>(iSet); };
  // the program's file item has no ID of its own (it would inherit the item's): scripts cast to it by this one
  u.Interface<F>("IFilePlaylistItem", "IPlaylistItem", "{1274E295-CAC8-43C3-8067-5BB6BA618D62}")
      .Method("Function GetFilename : string", text(&F::GetFilename))
      .Method("Procedure SetFilename( const iValue : string)", setText(&F::SetFilename))
      .Method("Function GetBackupFilename : string", text(&F::GetBackupFilename))
      .Method("Procedure SetBackupFilename( const iValue : string)", setText(&F::SetBackupFilename))
      .Method("Function GetCacheFilename : string", text(&F::GetCacheFilename))
      .Method("Procedure SetCacheFilename( const iValue : string)", setText(&F::SetCacheFilename))
      .Method("Function GetMaxAge : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<F>(s)->GetMaxAge()); })
      .Method("Procedure SetMaxAge( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetMaxAge(static_cast<int>(c.Int(0))); })
      .Method("Function GetMaxAgeFilename : string", text(&F::GetMaxAgeFilename))
      .Method("Procedure SetMaxAgeFilename( const iValue : string)", setText(&F::SetMaxAgeFilename))
      .Method("Function GetRAMFileData : IFileData",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->GetRAMFileData(), "IFileData"); })
      .Method("Procedure SetRAMFileData( iValue : IFileData)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetRAMFileData(Arg<IFileData>(c, 0)); })
      .Method("Function GetLevel( iType : TLevelType) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<F>(s)->GetLevel(static_cast<TLevelType>(c.Int(0)))); })
      .Method("Procedure SetLevel( iType : TLevelType; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetLevel(static_cast<TLevelType>(c.Int(0)), c.Float(1)); })
      .Method("Function GetFileTagData( iTag : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<F>(s)->GetFileTagData(c.Text(0))); })
      .Method("Function LoadSMD : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->LoadSMD()); })
      .Method("Procedure SaveSMD", [](TScriptObject& s, TNativeCall&) { Self<F>(s)->SaveSMD(); })
      .Method("Function CreateFileData( iPurpose : TAudioPurpose) : IFileData",
              [](TScriptObject& s, TNativeCall& c) {
                // The purpose is cast from the script's integer to TAudioPurpose, and the result
                // is typed IFileData, the interface that AddFileData declares.
                c.Result = ScriptObjectValue(Self<F>(s)->CreateFileData(static_cast<TAudioPurpose>(c.Int(0))), "IFileData");
              })
      .Method("Function GetFileDate( out oDate : TDateTime) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The date starts at 0 so that the out parameter has a defined value even when
                // GetFileDate answers false without setting it.
                TDateTime date = 0;
                c.Result = Value::Bool(Self<F>(s)->GetFileDate(date));
                // Copied back after the call and whatever it answered. A script should look at the
                // boolean first, because a date of 0 may simply mean that none was found.
                c[0] = Value::Float(date);
              })
      .Method("Procedure Normalize( iMethod : TNormalizationMethod; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // The method is argument 0 and the progress indicator argument 1. The procedure
                // hands nothing back through c.Result.
                Self<F>(s)->Normalize(static_cast<TNormalizationMethod>(c.Int(0)), Arg<IProgressIndicator>(c, 1));
              })
      .Done();
}

// The version record of a stored playlist, as the playout's content and the database hand it out.
void AddPlaylistVersionInfo(TScriptApiUnit& u) {
  using V = IPlaylistVersionInfo;
  // The same shorthand as for the file item, tied here to the version record: version, user and
  // computer are read as text through it.
  auto text = [](std::string (V::*iGet)()) { return ScriptApiTextGetter<V>(iGet); };
  // Serves the three text setters. The edit time is a TDateTime and so has its own pair of
  // lambdas, which pass it as a float.
  auto setText = [](void (V::*iSet)(const std::string&)) { return ScriptApiTextSetter<V>(iSet); };
  // as the file item: an ID of the script's own, not the inherited one
  u.Interface<V>("IPlaylistVersionInfo", "ISerializable", "{68FD232D-ACB3-4710-B773-C45C15EB7A11}")
      .Method("Function GetVersion : string", text(&V::GetVersion))
      .Method("Procedure SetVersion( const iValue : string)", setText(&V::SetVersion))
      .Method("Function GetEditUser : string", text(&V::GetEditUser))
      .Method("Procedure SetEditUser( const iValue : string)", setText(&V::SetEditUser))
      .Method("Function GetEditComputer : string", text(&V::GetEditComputer))
      .Method("Procedure SetEditComputer( const iValue : string)", setText(&V::SetEditComputer))
      .Method("Function GetEditTime : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->GetEditTime()); })
      .Method("Procedure SetEditTime( iValue : TDateTime)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->SetEditTime(c.Float(0)); })
      .Done();
}

// An item's audio data.
void AddFileData(TScriptApiUnit& u) {
  using D = IFileData;
  // the program's audio data has no ID of its own (it would inherit the update object's): scripts cast to it by this one
  u.Interface<D>("IFileData", "IUpdateObject", "{045C52AF-C933-4E4C-9072-3B41EC0F7831}")
      .Method("Function GetSize : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetSize()); })
      .Method("Function GetDownloadPosition : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetDownloadPosition()); })
      .Method("Procedure WaitForPosition( iPosition : int64)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->WaitForPosition(c.Int(0)); })
      .Gap("Function Read( iOffset : int64; iBuffer : pointer; iCount : integer) : integer",
           "reads into a native buffer, which a script cannot hand over")
      .Method("Function IsIncomplete : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<D>(s)->IsIncomplete()); })
      .Method("Function GetSummary : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetSummary()); })
      .Done();
}

}  // namespace skarvel
