/*
 * Converts the persistent fields of a configuration object to a flat list of named values and
 * back. Saving walks the class's fields and writes each into a fresh list, which is then copied
 * into XML children or string members. Loading collects such a list first and hands it to
 * SetConfig, which reads the fields inside one update scope and marks everything as changed.
 * TConfigObject adds two switches whose hooks run only while both are on, and restarts a running
 * object when an update carries the restart bit.
 */
#include "Classes/objects/ConfigObject.h"

#include "Classes/core/DebugTools.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/PersistentStorage.h"

namespace skarvel {

namespace {

// The key layout chosen here for each kind has to match what ReadConfigField looks up.
void WriteConfigField(TSerializableObject& iObject, const TPersistentFieldInfo& iField, IConfigValues& ioValues) {
  const std::string& key = iField.Key;
  switch (iField.Kind) {
    case pkString:
      ioValues.WriteString(key, iField.GetVariant(iObject).AsString());
      break;
    case pkInteger:
    case pkInt64:
      // WriteInteger takes an int, so both integer kinds go through 64-bit decimal text.
      ioValues.WriteString(key, std::to_string(iField.GetVariant(iObject).AsInt64()));
      break;
    case pkFloat:
      ioValues.WriteFloat(key, iField.GetVariant(iObject).AsDouble());
      break;
    case pkBoolean:
    case pkOnOff:
      ioValues.WriteOnOff(key, iField.GetVariant(iObject).AsBoolean());
      break;
    case pkEnum:
    case pkEnumSetList:
    case pkTime:
    case pkTimeValue:
      ioValues.WriteString(key, iField.ToText(iObject));
      break;
    case pkEnumSet:
      // One switch per value of the enumeration, keyed by the value's key alone.
      RttiSetToConfig(iField.EnumType(), iField.GetOrdinals(iObject), ioValues.This());
      break;
    case pkDateTime:
      ioValues.WriteString(key, DateTimeToISO8601(iField.GetVariant(iObject).AsDouble(), false, true));
      break;
    case pkPassword:
      ioValues.WritePassword(key, iField.GetVariant(iObject).AsString());
      break;
    case pkStrings:
      // Entries are numbered from 0 without gaps: "a", "b" under the key Item become Item0=a and
      // Item1=b. The reader stops at the first missing number.
      if (auto list = iField.GetStrings(iObject))
        for (int i = 0; i < list->GetCount(); ++i) ioValues.WriteString(key + std::to_string(i), list->GetItem(i));
      break;
    case pkStringsMap:
      // The underscore belongs to the prefix, so the name x under the key Map is stored as Map_x.
      if (auto list = iField.GetStrings(iObject)) ioValues.WriteValues(key + "_", TConfigStringList::Create(list));
      break;
    case pkSerializable:
    case pkBaseConfigObject:
    case pkConfigObject:
      if (auto nested = iField.GetNested(iObject)) {
        if (iField.OmitIfEmpty && nested->IsEmpty()) break;
        // The object's interface decides the form, not the field kind. A configuration object is
        // spread over several entries with the key put directly before each name (Sub and Enabled
        // give SubEnabled); any other object becomes one XML text.
        if (auto config = std::dynamic_pointer_cast<IBaseConfigObject>(nested))
          ioValues.WriteValues(key, config->GetConfig());
        else
          ioValues.WriteString(key, nested->GetXML(false));
      }
      break;
    case pkColor:
    case pkBytes:
      break;  // not part of the configuration form
  }
}

// Most kinds pass the present value as the default, so a key that is absent leaves the field as it
// was. The enum kinds fall back to the field's default text instead, and string lists are rebuilt
// from nothing.
void ReadConfigField(TSerializableObject& iObject, const TPersistentFieldInfo& iField, IConfigValues& iValues) {
  const std::string& key = iField.Key;
  const TVariant current = iField.GetVariant(iObject);
  switch (iField.Kind) {
    case pkString:
      iField.SetVariant(iObject, iValues.ReadString(key, current.AsString()));
      break;
    case pkInteger:
      iField.SetVariant(iObject, iValues.ReadInteger(key, current.AsInteger()));
      break;
    case pkInt64: {
      // ReadInteger covers only an int, so the text is parsed here. Missing, empty or non-numeric
      // text leaves the field alone.
      const std::string text = iValues.ReadString(key, "");
      int64_t value;
      if (!text.empty() && std::sscanf(text.c_str(), "%lld", reinterpret_cast<long long*>(&value)) == 1)
        iField.SetVariant(iObject, value);
      break;
    }
    case pkFloat:
      iField.SetVariant(iObject, iValues.ReadFloat(key, current.AsDouble()));
      break;
    case pkBoolean:
    case pkOnOff:
      iField.SetVariant(iObject, iValues.ReadOnOff(key, current.AsBoolean()));
      break;
    case pkEnum: {
      int ordinal;
      const std::string text = iValues.ReadString(key, iField.DefaultText());
      // A missing key selects the declared default, while a text that names no value of the
      // enumeration keeps the present one.
      if (iField.EnumType()->TryFromKey(text, ordinal)) iField.SetVariant(iObject, int64_t(ordinal));
      break;
    }
    case pkEnumSetList:
      iField.SetOrdinals(iObject,
                         RttiStringToSet(iField.EnumType(), iValues.ReadString(key, iField.DefaultText())));
      break;
    case pkEnumSet:
      iField.SetOrdinals(iObject, RttiSetFromConfig(iField.EnumType(), iValues.This(), iField.GetOrdinals(iObject)));
      break;
    case pkDateTime:
      iField.SetVariant(iObject, TVariantDate{ISO8601ToDateTime(iValues.ReadString(key, ""), current.AsDouble())});
      break;
    case pkTime:
      iField.SetVariant(iObject, TVariantDate{StrToSignedTimeDef(iValues.ReadString(key, ""), current.AsDouble())});
      break;
    case pkTimeValue:
      iField.SetVariant(iObject, StrToTimeValueDef(iValues.ReadString(key, ""), current.AsDouble()));
      break;
    case pkPassword:
      iField.SetVariant(iObject, iValues.ReadPassword(key, current.AsString()));
      break;
    case pkStrings:
      if (auto list = iField.GetStrings(iObject)) {
        // Cleared before reading, so a configuration without entry 0 empties the list. With Item0,
        // Item1 and Item3 present, two entries are read.
        list->Clear();
        for (int i = 0; iValues.IndexOfName(key + std::to_string(i)) >= 0; ++i)
          list->Add(iValues.ReadString(key + std::to_string(i), ""));
      }
      break;
    case pkStringsMap:
      if (auto list = iField.GetStrings(iObject)) list->Assign(iValues.ReadValues(key + "_"));
      break;
    case pkSerializable:
    case pkBaseConfigObject:
    case pkConfigObject:
      if (auto nested = iField.GetNested(iObject)) {
        if (auto config = std::dynamic_pointer_cast<IBaseConfigObject>(nested)) {
          config->SetConfig(iValues.ReadValues(key));
        } else if (iField.OmitIfEmpty && iValues.IndexOfName(key) < 0) {
          nested->Clear();  // left out when empty: a configuration without it means empty
        } else {
          const std::string text = iValues.ReadString(key, "");
          // Without OmitIfEmpty an absent key says nothing about the object, so it stays
          // untouched.
          if (!text.empty()) {
            try {
              nested->LoadFromXML(CreateXMLDocFromXML(text)->GetDocumentElement());
            } catch (const std::exception&) {
              // A setting that does not parse keeps what it had.
            }
          }
        }
      }
      break;
    case pkColor:
    case pkBytes:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- TBaseConfigObject

IConfigValuesPtr TBaseConfigObject::DoGetConfig() {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& field : GetClassConfig().Fields) WriteConfigField(*this, *field, *values);
  return values;
}

void TBaseConfigObject::DoSetConfig(const IConfigValuesPtr& iValues) {
  // Visits each field even if the list has no entry for it; ReadConfigField settles what absence
  // means.
  for (const auto& field : GetClassConfig().Fields) ReadConfigField(*this, *field, *iValues);
}

IConfigValuesPtr TBaseConfigObject::GetConfig() {
  TReadScope read(*this);
  return DoGetConfig();
}

void TBaseConfigObject::SetConfig(const IConfigValuesPtr& iValues) {
  TUpdateScope update(*this);
  DoSetConfig(iValues);
  // Has to be set before End, because the update that follows reads fChanged to decide on a
  // restart.
  fChanged = CHANGE_ALL;
  update.End();  // restarts a running object; its errors reach the caller
}

void TBaseConfigObject::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t) {
  if (!GetObjectClassID().empty()) iElement->SetAttribute("Class", GetObjectClassID());
  IConfigValuesPtr values = DoGetConfig();
  // Each entry becomes a child element with the key as its name and the value as its text, so
  // nested configuration objects appear as prefixed siblings, not as nested elements.
  for (int i = 0; i < values->GetCount(); ++i) iElement->AddChild(values->GetName(i), values->GetValueFromIndex(i));
}

void TBaseConfigObject::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (auto node : iXML->GetChildNodes()) {
    const std::string name = node->GetNodeName();
    // DOM gives text and comment nodes names such as "#text"; these are not settings.
    if (name.empty() || name[0] == '#') continue;
    try {
      values->WriteString(name, node->GetNodeText());
    } catch (const EXMLError&) {
      // markup where a value belongs: not a setting
    }
  }
  SetConfig(values);
}

IPersistentObjectPtr TBaseConfigObject::DoSave(uint32_t) {
  IPersistentObjectPtr result = CreatePersistentObject();
  if (!GetObjectClassID().empty()) result->SetString("Type", GetObjectClassID());
  IConfigValuesPtr values = DoGetConfig();
  for (int i = 0; i < values->GetCount(); ++i) result->SetString(values->GetName(i), values->GetValueFromIndex(i));
  return result;
}

void TBaseConfigObject::DoLoad(const IPersistentObjectPtr& iSource) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& name : iSource->GetNamesArray()) {
    IPersistentStoragePtr member = iSource->GetValue(name);
    // Members of another type are passed over, and their fields are then treated as absent.
    if (member->GetType() == ptString) values->WriteString(name, member->AsString()->GetValue());
  }
  SetConfig(values);
}

void TBaseConfigObject::DoAssign(TSerializableObject& iSource, bool) {
  // A source of another kind changes nothing. GetConfig finishes and leaves its read scope before
  // SetConfig opens the update scope here, so the two scopes do not overlap.
  if (auto* source = dynamic_cast<TBaseConfigObject*>(&iSource)) SetConfig(source->GetConfig());
}

// ---------------------------------------------------------------- TConfigObject

void TConfigObject::BeforeDestruction() {
  // Done here and not in a destructor, where the virtual DoTurnOff would no longer reach a derived
  // class's override.
  SetActive(false);
  TBaseConfigObject::BeforeDestruction();
}

std::string TConfigObject::GetCaption() {
  TReadScope read(*this);
  return DoGetCaption();
}

// Common setter of both flags; iOther is the state of the flag not being set. The hooks run only
// if that one is on: enabling an inactive object just stores the flag, and activating it
// afterwards calls DoTurnOn.
void TConfigObject::Switch(bool& ioFlag, bool iValue, bool iOther) {
  TUpdateScope update(*this);
  if (ioFlag != iValue) {
    try {
      // Stored ahead of the hook, so the hook already sees the new state.
      ioFlag = iValue;
      if (iOther) {
        if (iValue) DoTurnOn();
        else DoTurnOff();
      }
      fChanged |= CHANGE_CONFIG_SWITCHES;
    } catch (const std::exception& e) {
      // Puts the former value back. The hook's failure is logged and not passed on, so a caller
      // has to read the flag to learn whether the switch took effect.
      ioFlag = !iValue;
      // Logging calls a virtual caption method and may fail too; that must not replace the
      // handling of the first error.
      try {
        if (auto log = Instance().GetSystemLog())
          log->Log(lcError, "Error (de-)activating object \"" + DoGetCaption() + "\": " + e.what());
        SaveDebugBugReport(Instance(), false);
      } catch (...) {
      }
    }
  }
  update.End();
}

void TConfigObject::SetEnabled(bool iValue) { Switch(fEnabled, iValue, ReadField(fActive)); }

void TConfigObject::SetActive(bool iValue) { Switch(fActive, iValue, ReadField(fEnabled)); }

void TConfigObject::DoUpdate() {
  TBaseConfigObject::DoUpdate();
  // A plain switch sets only bit 2, and 2 & 4 is 0, so an object that Switch has just turned on is
  // not started twice. On a restart the fields already hold the new settings when DoTurnOff runs,
  // so an override cannot rely on them to find what it started with.
  if (fActive && fEnabled && (fChanged & CHANGE_CONFIG_RESTART)) {
    DoTurnOff();
    DoTurnOn();
  }
}

}  // namespace skarvel
