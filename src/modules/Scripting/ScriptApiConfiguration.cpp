// The configuration as scripts reach it: configured objects, value sets and
// their lists, and the configuration with its readers of sections.
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/ConfigValues.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Binds the native configuration interfaces to the script engine: each Add function registers an
// interface on the unit it is given, pairing a Pascal-style declaration with a handler that runs
// when a script calls that method. A handler follows one path: Self turns the script object into
// the native interface, the call's arguments are read by zero-based position, the native method
// runs, and a function's answer is wrapped into c.Result. Two file-local helpers convert the
// arguments that need more than a plain read, arrays of section names and fonts. Handlers keep no
// state of their own between calls. Every chain starts with Interface and ends with Done.
void AddConfigObject(TScriptApiUnit& u) {
  // The three texts given here are the script name, the parent's name and the interface's IID in
  // string form. The getters and setters below are registered as plain methods, and a Procedure
  // leaves c.Result untouched because it has nothing to hand back.
  u.Interface<IConfigObject>("IConfigObject", "IBaseConfigObject", IConfigObject::IID.ToString())
      .Method("Function GetEnabled : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IConfigObject>(s)->GetEnabled()); })
      .Method("Procedure SetEnabled( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IConfigObject>(s)->SetEnabled(c.Bool(0)); })
      .Method("Function GetActive : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IConfigObject>(s)->GetActive()); })
      .Method("Procedure SetActive( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IConfigObject>(s)->SetActive(c.Bool(0)); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IConfigObject>(s)->GetCaption()); })
      .Done();
}

namespace {

// The open array of section names that the "Ex" readers take.
std::vector<std::string> ScriptApiTexts(const Value& iArray) {
  // The names are copied into a vector of their own, in array order and with duplicates kept. At
  // the call sites that vector is a temporary which lives until the native reader has returned.
  std::vector<std::string> texts;
  // A value without a payload counts as an empty array, so the reader receives an empty vector.
  // The test has to come before Agg(), which is used only once there is a payload to look into.
  if (iArray.p)
    for (const auto& e : iArray.Agg().v) texts.push_back(e.ToUtf8());
  return texts;
}

// Fetches argument i as a font and returns it by reference, so a native ReadFont fills the very
// font object the script passed in; that is how a Procedure delivers its outcome. The reference
// does not transfer ownership. Because arguments are evaluated before the call, a missing font
// stops the native method from running at all.
TFont& ScriptApiFont(TNativeCall& c, size_t i) {
  TFont* font = script::ScriptFontOf(c[i]);
  // A reference cannot stand for "no font", so null has to be turned into an exception here. The
  // script sees it under the class name that Delphi uses for access through a nil pointer.
  if (!font) throw script::EScriptException("EAccessViolation", "No font given");
  return *font;
}

}  // namespace

// Registers keyed access to one set of values. The key, font ID or prefix is argument 0, so
// defaults and values to write start at index 1; with two keys, as in WriteNameValueList, the list
// moves to index 2. Readers of single values pass the script's default through to the native
// method, which decides when to use it.
void AddConfigValues(TScriptApiUnit& u) {
  using V = IConfigValues;
  // The shared explanation for both Gap entries in this chain. Those two declarations are given
  // this text in place of a handler, under their names as they stand.
  const std::string arrays = "a list of strings as an array has no script form; ReadList and WriteList serve";
  // IStrings is named as the parent, while the methods added here are the ones for typed and
  // grouped values. AsStrings and This further down return the set to a script under the one or
  // the other interface name.
  u.Interface<V>("IConfigValues", "IStrings", V::IID.ToString())
      .Method("Function ReadString( iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<V>(s)->ReadString(c.Text(0), c.Text(1))); })
      .Method("Function ReadPassword( iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<V>(s)->ReadPassword(c.Text(0), c.Text(1))); })
      .Method("Function ReadInteger( iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<V>(s)->ReadInteger(c.Text(0), static_cast<int>(c.Int(1)))); })
      .Method("Function ReadFloat( iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->ReadFloat(c.Text(0), c.Float(1))); })
      .Method("Function ReadOnOff( iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<V>(s)->ReadOnOff(c.Text(0), c.Bool(1))); })
      .Method("Function ReadColor( iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                // Colours cross the script boundary as integers in both directions: the default is
                // cast from an integer to TColor going in, and the result is wrapped with
                // Value::Int coming out. WriteColor uses the same cast, so a colour that was read
                // can be passed straight back.
                c.Result = Value::Int(Self<V>(s)->ReadColor(c.Text(0), static_cast<TColor>(c.Int(1))));
              })
      .Method("Procedure ReadFont( iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->ReadFont(c.Text(0), ScriptApiFont(c, 1)); })
      .Method("Function ReadList( iKey : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->ReadList(c.Text(0)), "IStrings"); })
      .Gap("Procedure FilteredMethod_488F74D22531FF9D3C2E3F4852A07ABC", arrays)
      .Method("Function ReadNameValueList( iKey1, iKey2 : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // Both keys share one type in the declaration, "iKey1, iKey2 : string", yet they
                // are separate arguments 0 and 1. The interface name given to ScriptObjectValue is
                // plain text that the C++ compiler cannot check against the returned pointer, so
                // it must be kept equal to the result type in the declaration.
                c.Result = ScriptObjectValue(Self<V>(s)->ReadNameValueList(c.Text(0), c.Text(1)), "IStrings");
              })
      .Method("Function ReadValues( iPrefix : string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->ReadValues(c.Text(0)), "IConfigValues"); })
      .Method("Function ReadSubSection( iPrefix : string) : IConfigValuesList",
              [](TScriptObject& s, TNativeCall& c) {
                // Unlike ReadValues, which yields a single IConfigValues, this yields a list of
                // them, and the wrapper name differs accordingly. A script reaches the single sets
                // through GetItem of IConfigValuesList.
                c.Result = ScriptObjectValue(Self<V>(s)->ReadSubSection(c.Text(0)), "IConfigValuesList");
              })
      .Method("Procedure WriteString( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteString(c.Text(0), c.Text(1)); })
      .Method("Procedure WritePassword( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WritePassword(c.Text(0), c.Text(1)); })
      .Method("Procedure WriteInteger( iKey : string; iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteInteger(c.Text(0), static_cast<int>(c.Int(1))); })
      .Method("Procedure WriteFloat( iKey : string; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteFloat(c.Text(0), c.Float(1)); })
      .Method("Procedure WriteOnOff( iKey : string; iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteOnOff(c.Text(0), c.Bool(1)); })
      .Method("Procedure WriteColor( iKey : string; iValue : TColor)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteColor(c.Text(0), static_cast<TColor>(c.Int(1))); })
      .Method("Procedure WriteFont( iFontID : string; iFont : TFont; iIncludeColor : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteFont(c.Text(0), ScriptApiFont(c, 1), c.Bool(2)); })
      .Method("Procedure WriteList( iKey : string; iList : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteList(c.Text(0), Arg<IStrings>(c, 1)); })
      .Gap("Procedure FilteredMethod_E0EB03C98FBD7F5B029DA7E6D361F0A4", arrays)
      .Method("Procedure WriteNameValueList( iKey1, iKey2 : string; iList : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteNameValueList(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Procedure WriteValues( iPrefix : string; iValues : IConfigValues)",
              [](TScriptObject& s, TNativeCall& c) {
                // Held in a local so that it can be tested before anything is written; the prefix
                // is argument 0 and the set is argument 1.
                auto values = Arg<IConfigValues>(c, 1);
                // With nil the script gets an exception with this message, and WriteValues is
                // never entered, so the target set stays as it was.
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                Self<V>(s)->WriteValues(c.Text(0), values);
              })
      .Method("Procedure WriteSubSection( iPrefix : string; iValues : IConfigValuesList)",
              [](TScriptObject& s, TNativeCall& c) {
                // The same guard as in WriteValues, but for a list of sets: the argument is asked
                // for as IConfigValuesList, matching what ReadSubSection returns.
                auto values = Arg<IConfigValuesList>(c, 1);
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                // Reached only with a list present. A result of ReadSubSection can be passed here
                // under another prefix, which copies a group of sets by way of the script.
                Self<V>(s)->WriteSubSection(c.Text(0), values);
              })
      .Method("Procedure DeleteKey( iKey : string)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->DeleteKey(c.Text(0)); })
      .Method("Procedure Merge( iOther : IStrings)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->Merge(Arg<IStrings>(c, 0)); })
      .Method("Function AsStrings : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->AsStrings(), "IStrings"); })
      .Method("Function This : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->This(), "IConfigValues"); })
      .Done();
}

// Adds typed access on top of the parent named IInterfaceList: GetItem hands out an element
// already wrapped as IConfigValues, so a script can call the readers and writers of that interface
// on it directly.
void AddConfigValuesList(TScriptApiUnit& u) {
  u.Interface<IConfigValuesList>("IConfigValuesList", "IInterfaceList", IConfigValuesList::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                // The script's index is narrowed to int and otherwise passed on unchanged, so the
                // native GetItem alone decides which indexes are valid and where counting starts.
                c.Result = ScriptObjectValue(Self<IConfigValuesList>(s)->GetItem(static_cast<int>(c.Int(0))), "IConfigValues");
              })
      .Done();
}

// Registers the configuration as a whole, where a value is addressed by category, section and key
// instead of by key alone. Compared with the IConfigValues handlers, the default or value
// therefore moves from index 1 to index 3. The "Ex" variants take an array of section names at
// index 1 and leave the other positions unchanged.
void AddConfiguration(TScriptApiUnit& u) {
  using C = IConfiguration;
  // category, section and key first in every reader and writer
  auto text = [](TNativeCall& c, size_t i) { return c.Text(i); };
  // Names declared together still count one by one: "iCategory : string; iSection, iKey : string;
  // iDefault : string" gives indexes 0, 1, 2 and 3. The ReadString handler captures the text
  // helper by value, so it carries its own copy and does not depend on this function's locals
  // after it returns.
  u.Interface<C>("IConfiguration", "", C::IID.ToString())
      .Method("Function ConfigExists( iCategory : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->ConfigExists(c.Text(0))); })
      .Method("Function SectionExists( iCategory, iSection : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->SectionExists(c.Text(0), c.Text(1))); })
      .Method("Function ReadString( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [text](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadString(text(c, 0), text(c, 1), text(c, 2), text(c, 3))); })
      .Method("Function ReadStringEx( iCategory : string; iSections : array of string; iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) {
                // Argument 1 is read as a raw value, c[1], since it is an array and not a text.
                // For sections ['A', 'B'], key 'K' and default 'D', the native call receives the
                // category, a vector of "A" and "B", then "K" and "D".
                c.Result = Str(Self<C>(s)->ReadStringEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Text(3)));
              })
      .Method("Function ReadStringSafe( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadStringSafe(c.Text(0), c.Text(1), c.Text(2), c.Text(3))); })
      .Method("Procedure WriteString( iCategory : string; iSection, iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteString(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); })
      .Method("Function ReadInteger( iCategory : string; iSection, iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                // The default is narrowed to int on its way in, and the int that comes back is
                // wrapped again for the script. WriteInteger narrows its value in the same manner.
                c.Result = Value::Int(Self<C>(s)->ReadInteger(c.Text(0), c.Text(1), c.Text(2), static_cast<int>(c.Int(3))));
              })
      .Method("Function ReadIntegerEx( iCategory : string; iSections : array of string; iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                // Joins both conversions: the array of names at index 1 and the narrowed default
                // at index 3. An empty array reaches ReadIntegerEx as an empty vector, and the
                // outcome is then up to that method.
                c.Result = Value::Int(Self<C>(s)->ReadIntegerEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), static_cast<int>(c.Int(3))));
              })
      .Method("Procedure WriteInteger( iCategory : string; iSection, iKey : string; iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteInteger(c.Text(0), c.Text(1), c.Text(2), static_cast<int>(c.Int(3))); })
      .Method("Function ReadPassword( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadPassword(c.Text(0), c.Text(1), c.Text(2), c.Text(3))); })
      .Method("Procedure WritePassword( iCategory : string; iSection, iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WritePassword(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); })
      .Method("Function ReadFloat( iCategory : string; iSection, iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->ReadFloat(c.Text(0), c.Text(1), c.Text(2), c.Float(3))); })
      .Method("Function ReadFloatEx( iCategory : string; iSections : array of string; iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) {
                // Floating-point defaults need no cast, so c.Float(3) is passed as it is; only the
                // section names are converted.
                c.Result = Value::Float(Self<C>(s)->ReadFloatEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Float(3)));
              })
      .Method("Procedure WriteFloat( iCategory : string; iSection, iKey : string; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteFloat(c.Text(0), c.Text(1), c.Text(2), c.Float(3)); })
      .Method("Function ReadOnOff( iCategory : string; iSection, iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->ReadOnOff(c.Text(0), c.Text(1), c.Text(2), c.Bool(3))); })
      .Method("Function ReadOnOffEx( iCategory : string; iSections : array of string; iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Keep c.Bool and Value::Bool paired here, so that the script receives a boolean
                // as declared and not an integer.
                c.Result = Value::Bool(Self<C>(s)->ReadOnOffEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Bool(3)));
              })
      .Method("Procedure WriteOnOff( iCategory : string; iSection, iKey : string; iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteOnOff(c.Text(0), c.Text(1), c.Text(2), c.Bool(3)); })
      .Method("Function ReadColor( iCategory : string; iSection, iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                // The default colour sits at index 3 here, against index 1 in the reader of
                // IConfigValues; the casts to and from an integer are the same.
                c.Result = Value::Int(Self<C>(s)->ReadColor(c.Text(0), c.Text(1), c.Text(2), static_cast<TColor>(c.Int(3))));
              })
      .Method("Function ReadColorEx( iCategory : string; iSections : array of string; iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                // The one kind of reader where the array conversion and the colour cast meet.
                // Which of the named sections supplies the colour is settled inside ReadColorEx,
                // not here.
                c.Result = Value::Int(Self<C>(s)->ReadColorEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), static_cast<TColor>(c.Int(3))));
              })
      .Method("Procedure WriteColor( iCategory : string; iSection, iKey : string; iValue : TColor)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteColor(c.Text(0), c.Text(1), c.Text(2), static_cast<TColor>(c.Int(3))); })
      .Method("Procedure ReadFont( iCategory : string; iSection, iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReadFont(c.Text(0), c.Text(1), c.Text(2), ScriptApiFont(c, 3)); })
      .Method("Procedure ReadFontEx( iCategory : string; iSections : array of string; iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReadFontEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), ScriptApiFont(c, 3)); })
      .Method("Procedure WriteFont( iCategory : string; iSection, iFontID : string; iFont : TFont; iIncludeColor : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteFont(c.Text(0), c.Text(1), c.Text(2), ScriptApiFont(c, 3), c.Bool(4)); })
      .Method("Function ReadSectionValues( iCategory : string; iSection : string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                // Returns a whole section as one IConfigValues object, so a script can go on with
                // the keyed readers without repeating category and section. The writing
                // counterparts accept IStrings, the parent that IConfigValues is registered with.
                c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionValues(c.Text(0), c.Text(1)), "IConfigValues");
              })
      .Method("Procedure WriteSectionValues( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteSectionValues(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Procedure AppendSectionValues( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->AppendSectionValues(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Function ReadSectionValuesEx( iCategory : string; iSections : array of string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                // Takes several section names but still yields one IConfigValues, not a list;
                // ReadMultiSectionValues is the method that returns separate sets, chosen by
                // prefix.
                c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionValuesEx(c.Text(0), ScriptApiTexts(c[1])), "IConfigValues");
              })
      .Method("Function ReadSectionItems( iCategory : string; iSection : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionItems(c.Text(0), c.Text(1)), "IStrings"); })
      .Method("Procedure WriteSectionItems( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteSectionItems(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Function GetSections( iCategory : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetSections(c.Text(0)), "IStrings"); })
      .Method("Procedure EraseSection( iCategory : string; iSection : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->EraseSection(c.Text(0), c.Text(1)); })
      .Method("Procedure EraseCategory( iCategory : string)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->EraseCategory(c.Text(0)); })
      .Method("Function ReadMultiSectionValues( iCategory : string; iPrefix : string) : IConfigValuesList",
              [](TScriptObject& s, TNativeCall& c) {
                // The result goes out as IConfigValuesList, the same interface that
                // WriteMultiSectionValues takes back, so scripts can read a group of sections,
                // change the sets and write the group again.
                c.Result = ScriptObjectValue(Self<C>(s)->ReadMultiSectionValues(c.Text(0), c.Text(1)), "IConfigValuesList");
              })
      .Method("Procedure WriteMultiSectionValues( iCategory : string; iPrefix : string; iValues : IConfigValuesList)",
              [](TScriptObject& s, TNativeCall& c) {
                // Category and prefix come first, so the list is argument 2, one place later than
                // in WriteSubSection, which has no category.
                auto values = Arg<IConfigValuesList>(c, 2);
                // Raised before the configuration is touched: a nil list ends the script's call
                // with an error and leaves the sections under that prefix unchanged.
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                Self<C>(s)->WriteMultiSectionValues(c.Text(0), c.Text(1), values);
              })
      .Method("Procedure DeleteKey( iCategory : string; iSection : string; iKey : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->DeleteKey(c.Text(0), c.Text(1), c.Text(2)); })
      .Method("Procedure Flush", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->Flush(); })
      .Method("Procedure ReleaseFile( iCategory : string)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReleaseFile(c.Text(0)); })
      .Method("Procedure ReleaseAllFiles", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->ReleaseAllFiles(); })
      .Done();
}

}  // namespace skarvel
