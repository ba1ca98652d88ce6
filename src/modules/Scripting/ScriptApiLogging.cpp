// The logs as scripts reach them: the logger's outputs and the tickets of
// plays, the play logger, and the instance's system log with its outputs.
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "platform/script/ScriptVariants.h"

namespace skarvel {

// The logger's outputs, the tickets of plays, and the system log's outputs.
void AddLoggingTickets(TScriptApiUnit& u) {
  using LL = ILogInterfaceList;
  // The parent interface is named only by a string, so the C++ compiler does not notice a misspelt
  // one. The ID is taken from the C++ type, which keeps the script's ID and the program's from
  // drifting apart.
  u.Interface<LL>("ILogInterfaceList", "IConfigObjectList", LL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ILogInterface", ScriptApiListItem<LL>("ILogInterface"))
      .Done();
  using T = ILoggingTicket;
  u.Interface<T>("ILoggingTicket", "", T::IID.ToString())
      .Method("Function GetItem : IPlaylistItem", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<T>(s)->GetItem(), "IPlaylistItem"); })
      .Method("Function GetUniqueID : string", ScriptApiTextGetter<T>(&T::GetUniqueID))
      .Method("Procedure SetCurrentTitle( const iTitle : string)", ScriptApiTextSetter<T>(&T::SetCurrentTitle))
      .Done();
  using TL = ILoggingTicketList;
  u.Interface<TL>("ILoggingTicketList", "IUpdateObject", TL::IID.ToString())
      .Method("Procedure Add( iTicket : ILoggingTicket)", [](TScriptObject& s, TNativeCall& c) { Self<TL>(s)->Add(RequiredArg<T>(c, 0)); })
      .Method("Procedure RemoveByUniqueID( const iID : string)", ScriptApiTextSetter<TL>(&TL::RemoveByUniqueID))
      .Done();
  using SL = ISystemLogInterfaceList;
  u.Interface<SL>("ISystemLogInterfaceList", "IConfigObjectList", SL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ISystemLogInterface", ScriptApiListItem<SL>("ISystemLogInterface"))
      .Done();
}

// The play logger: tickets for items that start playing, and events injected or forwarded as a record.
void AddLogger(TScriptApiUnit& u) {
  // Unpacks the script's record by position, from the timestamp at 0 to NotPlayingSeq at 10. The
  // order must stay that of the record's declaration, since two swapped fields of the same kind
  // would be read without complaint. A record with too few fields makes at() throw before the
  // logger is called.
  auto event = [](TNativeCall& c) {
    const auto& f = c[0].Agg().v;
    // A script value keeps reals in d and whole numbers in i, so reading d alone would miss a
    // field that was assigned an integer. A Float of 2.5 gives 2.5, and an integer 3 gives 3.0.
    auto number = [](const Value& v) { return v.k == script::VKind::Float ? v.d : static_cast<double>(v.i); };
    TLoggingEvent e;
    e.CurrentTimestamp = number(f.at(0));
    e.Scope = static_cast<TLoggingScopeOption>(f.at(1).i);
    // An object of another kind casts to null here and raises nothing, so the event then goes to
    // the logger without an item.
    e.Item = std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(f.at(2)));
    e.Region = static_cast<uint8_t>(f.at(3).i);
    e.OnAir = f.at(4).i != 0;
    e.UniqueID = f.at(5).ToUtf8();
    e.StartTime = number(f.at(6));
    e.ActualDuration = number(f.at(7));
    e.CurrentTitle = f.at(8).ToUtf8();
    e.NoForward = f.at(9).i != 0;
    e.NotPlayingSeq = f.at(10).i;
    return e;
  };
  // Shared by StartLog and StartLogEx, which both take the region as their second parameter. The
  // cast keeps the low eight bits, so 255 stays 255 and 256 becomes 0.
  auto region = [](TNativeCall& c, size_t iIndex) { return static_cast<uint8_t>(c.Int(iIndex)); };
  using L = ILogger;
  u.Interface<L>("ILogger", "IUpdateObject", L::IID.ToString())
      .Method("Function GetLogInterfaces : ILogInterfaceList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetLogInterfaces(), "ILogInterfaceList"); })
      .Method("Function StartLog( iItem : IPlaylistItem; const iRegion : byte; const iForceNoForward : boolean) : ILoggingTicket",
              [region](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<L>(s)->StartLog(RequiredArg<IPlaylistItem>(c, 0), region(c, 1), c.Bool(2)), "ILoggingTicket");
              })
      .Method("Function StartLogEx( iItem : IPlaylistItem; const iRegion : byte; const iOnAir : boolean; const iForceNoForward : boolean) : "
              "ILoggingTicket",
              [region](TScriptObject& s, TNativeCall& c) {
                // The on-air flag sits at index 2 here and moves the no-forward flag to index 3,
                // whereas StartLog has no-forward at index 2. The indexes count the declaration's
                // parameters from zero, so a change to either signature string has to be carried
                // into these numbers.
                c.Result = ScriptObjectValue(Self<L>(s)->StartLogEx(RequiredArg<IPlaylistItem>(c, 0), region(c, 1), c.Bool(2), c.Bool(3)),
                                             "ILoggingTicket");
              })
      .Method("Procedure Inject( const iEvent : TLoggingEvent)", [event](TScriptObject& s, TNativeCall& c) { Self<L>(s)->Inject(event(c)); })
      .Method("Procedure ForwardEvent( const iEvent : TLoggingEvent)",
              [event](TScriptObject& s, TNativeCall& c) { Self<L>(s)->ForwardEvent(event(c)); })
      .Done();
}

// The instance's system log.
void AddSystemLog(TScriptApiUnit& u) {
  // as the module list: Log is the interface's, the rest the program's log's
  using L = TSystemLog;
  u.Interface<ISystemLog>("ISystemLog", "IUpdateObject", ISystemLog::IID.ToString())
      .Method("Procedure Log( iCategory : TLogCategory; const iMessage : string; iData : IPersistentObject; iLocalOnly : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // The data object is optional. Arg is used where a script may pass nil,
                // RequiredArg where the call cannot do without the object.
                Self<ISystemLog>(s)->Log(static_cast<TLogCategory>(c.Int(0)), c.Text(1), Arg<IPersistentObject>(c, 2), c.Bool(3));
              })
      .Method("Procedure LogFmt( iCategory : TLogCategory; const iMessage : string; iArgs : array of const; iData : IPersistentObject; "
              "iLocalOnly : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                std::vector<TVariant> args;
                // An argument array without a body has a null p and gives an empty argument list;
                // the check keeps Agg() from being used on it. Otherwise the elements are
                // converted in order, and one that does not convert stops the call before anything
                // is logged.
                if (c[2].p)
                  for (const auto& arg : c[2].Agg().v) args.push_back(script::ScriptToVariant(arg, "Could not convert a format argument"));
                Self<L>(s)->LogFmt(static_cast<TLogCategory>(c.Int(0)), c.Text(1), args, Arg<IPersistentObject>(c, 3), c.Bool(4));
              })
      .Method("Function GetSettings : TSystemLogSettings",
              [](TScriptObject& s, TNativeCall& c) {
                const TSystemLogSettings settings = Self<L>(s)->GetSettings();
                // The field order is a contract with SetSettings below, which reads the same four
                // positions back: limit, enabled flag, folder, categories. A script may fetch the
                // record, change one field and pass it back, so a new field has to be added in
                // both places.
                c.Result = ScriptApiRecord("TSystemLogSettings", {Value::Int(settings.EntryLimit), Value::Bool(settings.FileLogEnabled),
                                                                  Str(settings.FileLogFolder), script::SetValue(settings.FileLogCategories)});
              })
      .Method("Procedure SetSettings( const iSettings : TSystemLogSettings)",
              [](TScriptObject& s, TNativeCall& c) {
                const auto& fields = c[0].Agg().v;
                // Nothing is merged here with the settings in force: all four fields come from the
                // script's record. To change one value, a script starts from the result of
                // GetSettings.
                TSystemLogSettings settings;
                settings.EntryLimit = static_cast<int32_t>(fields.at(0).i);
                settings.FileLogEnabled = fields.at(1).i != 0;
                settings.FileLogFolder = fields.at(2).ToUtf8();
                settings.FileLogCategories = script::SetArg<TLogCategory>(fields.at(3));
                Self<L>(s)->SetSettings(settings);
              })
      .Method("Function GetLogInterfaces : ISystemLogInterfaceList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetLogInterfaces(), "ISystemLogInterfaceList"); })
      .Method("Function GetDefaultFileLogFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<L>(s)->GetDefaultFileLogFolder()); })
      .Method("Function GetEffectiveFileLogFolder : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<L>(s)->GetEffectiveFileLogFolder()); })
      .Method("Function GetEntries( const iStartSeq : int64) : TSystemLogEntryArray",
              [](TScriptObject& s, TNativeCall& c) {
                // A script array is a Value of kind Agg whose p points to the element holder. The
                // holder is created before the loop, so a query that finds no entries still
                // returns an array of length 0 and not a value with a null body.
                Value list;
                list.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                // Each entry becomes a record in the order number, time, level, message, data,
                // which has to match the declaration of TSystemLogEntry. The time goes over as a
                // Float, and the data object is wrapped as an IPersistentObject.
                for (const auto& entry : Self<L>(s)->GetEntries(c.Int(0)))
                  elements->v.push_back(ScriptApiRecord("TSystemLogEntry", {Value::Int(entry.SeqNo), Value::Float(entry.Timestamp),
                                                                            Value::Int(entry.LogLevel), Str(entry.LogMessage),
                                                                            ScriptObjectValue(entry.Data, "IPersistentObject")}));
                list.p = std::move(elements);
                c.Result = std::move(list);
              })
      .Method("Function GetFirstSeqNo : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetFirstSeqNo()); })
      .Method("Function GetLastSeqNo : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetLastSeqNo()); })
      .Done();
}

}  // namespace skarvel
