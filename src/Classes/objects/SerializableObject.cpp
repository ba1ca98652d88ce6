/*
 * Saves, loads, copies, compares and hashes objects by walking the field list of their class
 * configuration, to and from XML and the persistent value tree. Each scalar kind is described by a
 * codec, a table of functions that turn a value into text, a tree member or a variant and back;
 * enum sets, string lists and nested objects have helpers of their own. The public methods of
 * TSerializableObject open a read or update scope around the Do methods, which go through the
 * fields in order. Loads and copies end with all change bits set, and a copy holds both objects'
 * locks at once.
 */
#include "Classes/objects/SerializableObject.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"

namespace skarvel {

// ---------------------------------------------------------------- structured kinds (base behaviour)

void TPersistentFieldInfo::SaveXML(TSerializableObject& iObject, const std::shared_ptr<ISXMLDocument>&,
                                   const std::shared_ptr<ISXMLNode>& iParent) const {
  // A default value leaves no trace in the XML. For an element field that is undone on loading,
  // where a missing child reaches FromText as nullptr.
  if (IsDefault(iObject)) return;
  const std::string text = ToText(iObject);
  if (XMLAttribute) iParent->SetAttribute(Key, text);
  else iParent->AddChild(Key, text);
}

// FromText gets nullptr for a missing element but a pointer to the text for a present one, even
// when that text is empty, so the two cases stay apart.
void TPersistentFieldInfo::LoadXML(TSerializableObject& iObject, const std::shared_ptr<ISXMLNode>& iChild) const {
  if (!iChild) {
    FromText(iObject, nullptr);
    return;
  }
  std::string text;
  try {
    text = iChild->GetNodeText();
  } catch (const EXMLError&) {
    FromText(iObject, nullptr);  // markup where text belongs: the default
    return;
  }
  // Stands outside the try, so an EXMLError raised while the value is set is not mistaken for
  // unreadable markup.
  FromText(iObject, &text);
}

void TPersistentFieldInfo::LoadXMLFrom(TSerializableObject& iObject, const TSXMLChildIndex& iChildren) const {
  if (!IsScalar()) {
    LoadXML(iObject, iChildren.Find(Key));
    return;
  }
  std::string text;
  bool found = false;
  try {
    found = iChildren.FindText(Key, text);
  } catch (const EXMLError&) {
    found = false;  // markup where text belongs: the default
  }
  FromText(iObject, found ? &text : nullptr);
}

namespace detail {

namespace {

// Succeeds only if the whole text is one decimal integer that fits T. from_chars accepts neither
// blanks nor a plus sign, so one leading plus is skipped by hand, and p must reach the end: "+42"
// gives 42, while "42 " and "4x" fail. After a failure oValue must not be used.
template <class T>
bool ParseInt(const std::string& iText, T& oValue) {
  const char* begin = iText.data();
  const char* end = begin + iText.size();
  if (begin != end && *begin == '+') ++begin;
  auto [p, ec] = std::from_chars(begin, end, oValue);
  return ec == std::errc() && p == end && begin != end;
}

// Lets a string field accept a number member too: a stored 12 is read as "12", with a dot as
// separator for fractions. Other kinds clear oFound, which tells them apart from a string that is
// present but empty. iMember must not be null.
std::string StorageText(const IPersistentStoragePtr& iMember, bool& oFound) {
  oFound = true;
  switch (iMember->GetType()) {
    case ptString:
      return iMember->AsString()->GetValue();
    case ptNumber:
      return FloatToStrGeneral(iMember->AsNumber()->GetValue());
    default:
      oFound = false;
      return {};
  }
}

template <class T>
bool SameAs(const T& a, const T& b) {
  return a == b;
}

}  // namespace

// Entries are positional: kind, to text, from text, into the tree, out of the tree, into a
// variant, out of a variant, equality. Any text is a valid string, so the default matters only for
// a tree member that is neither string nor number.
const TScalarCodec<std::string>& StringCodec() {
  static const TScalarCodec<std::string> codec{
      pkString,
      [](const std::string& v) { return v; },
      [](const std::string& t, const std::string&) { return t; },
      [](IPersistentObject& o, const std::string& k, const std::string& v) { o.SetString(k, v); },
      [](const IPersistentStoragePtr& m, const std::string& d) {
        bool found;
        std::string text = StorageText(m, found);
        return found ? text : d;
      },
      [](const std::string& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsString(); },
      &SameAs<std::string>};
  return codec;
}

// Encoded wherever the value is written as text or into the tree, and decoded on the way back;
// variants carry the value unencoded. A tree member counts only as a string, so a number gives the
// default here although StringCodec would accept it.
const TScalarCodec<std::string>& PasswordCodec() {
  static const TScalarCodec<std::string> codec{
      pkPassword,
      [](const std::string& v) { return EncodePassword(v); },
      [](const std::string& t, const std::string&) { return DecodePassword(t); },
      [](IPersistentObject& o, const std::string& k, const std::string& v) { o.SetString(k, EncodePassword(v)); },
      [](const IPersistentStoragePtr& m, const std::string& d) {
        return m->GetType() == ptString ? DecodePassword(m->AsString()->GetValue()) : d;
      },
      [](const std::string& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsString(); },
      &SameAs<std::string>};
  return codec;
}

// Text must be a whole 32-bit number, while a fractional tree number is rounded by GetIntValue:
// the text 2.6 gives the default, the number 2.6 gives 3.
const TScalarCodec<int32_t>& IntegerCodec() {
  static const TScalarCodec<int32_t> codec{
      pkInteger,
      [](const int32_t& v) { return std::to_string(v); },
      [](const std::string& t, const int32_t& d) {
        int32_t v;
        return ParseInt(t, v) ? v : d;
      },
      [](IPersistentObject& o, const std::string& k, const int32_t& v) { o.SetNumber(k, v); },
      [](const IPersistentStoragePtr& m, const int32_t& d) -> int32_t {
        if (m->GetType() != ptNumber) return d;
        // Taken as 64 bits and tested before it is narrowed: 3000000000 gives the default, where a
        // plain cast would have made it -1294967296.
        const int64_t v = m->AsNumber()->GetIntValue();
        // A number beyond 32 bits cannot be this field's value.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return d;
        return static_cast<int32_t>(v);
      },
      [](const int32_t& v) { return TVariant(v); },
      [](const TVariant& v) { return static_cast<int32_t>(v.AsInt64()); },
      &SameAs<int32_t>};
  return codec;
}

const TScalarCodec<int64_t>& Int64Codec() {
  static const TScalarCodec<int64_t> codec{
      pkInt64,
      [](const int64_t& v) { return std::to_string(v); },
      [](const std::string& t, const int64_t& d) {
        int64_t v;
        return ParseInt(t, v) ? v : d;
      },
      [](IPersistentObject& o, const std::string& k, const int64_t& v) { o.SetNumber(k, static_cast<double>(v)); },
      [](const IPersistentStoragePtr& m, const int64_t& d) {
        return m->GetType() == ptNumber ? m->AsNumber()->GetIntValue() : d;
      },
      [](const int64_t& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsInt64(); },
      &SameAs<int64_t>};
  return codec;
}

namespace {
// Both boolean kinds come from here and differ in their kind and the words they write; they read
// text through the same OnOffToBool. In the tree both are a JSON boolean, so a string member gives
// the default.
TScalarCodec<bool> MakeBoolCodec(TPersistentKind iKind, std::string (*iToText)(const bool&)) {
  return TScalarCodec<bool>{
      iKind,
      iToText,
      [](const std::string& t, const bool& d) { return OnOffToBool(t, d); },
      [](IPersistentObject& o, const std::string& k, const bool& v) { o.SetBoolean(k, v); },
      [](const IPersistentStoragePtr& m, const bool& d) {
        return m->GetType() == ptBoolean ? m->AsBoolean()->GetValue() : d;
      },
      [](const bool& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsBoolean(); },
      &SameAs<bool>};
}
}  // namespace

const TScalarCodec<bool>& BooleanCodec() {
  static const TScalarCodec<bool> codec =
      MakeBoolCodec(pkBoolean, [](const bool& v) { return std::string(v ? "true" : "false"); });
  return codec;
}

const TScalarCodec<bool>& OnOffCodec() {
  static const TScalarCodec<bool> codec =
      MakeBoolCodec(pkOnOff, [](const bool& v) { return std::string(v ? "on" : "off"); });
  return codec;
}

namespace {
// Date-time kinds keep their value as text in the value tree.
TScalarCodec<double> MakeDateCodec(TPersistentKind iKind, std::string (*iToText)(const double&),
                                   double (*iFromText)(const std::string&, const double&)) {
  // The two null entries are the tree functions. Each caller has to fill them in before it hands
  // out the codec, or saving to the tree would call a null pointer.
  return TScalarCodec<double>{
      iKind,
      iToText,
      iFromText,
      nullptr,
      nullptr,
      [](const double& v) { return TVariant(TVariantDate{v}); },
      [](const TVariant& v) { return v.AsDouble(); },
      &SameAs<double>};
}
}  // namespace

// Text is rounded to 15 significant digits, so 0.30000000000000004 is written as 0.3, and uses a
// dot in any locale; the tree node receives the double unrounded.
const TScalarCodec<double>& FloatCodec() {
  static const TScalarCodec<double> codec{
      pkFloat,
      [](const double& v) { return FloatToStrGeneral(v); },
      [](const std::string& t, const double& d) { return StrToFloatDotDef(t, d); },
      [](IPersistentObject& o, const std::string& k, const double& v) { o.SetNumber(k, v); },
      [](const IPersistentStoragePtr& m, const double& d) {
        return m->GetType() == ptNumber ? m->AsNumber()->GetValue() : d;
      },
      [](const double& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsDouble(); },
      &SameAs<double>};
  return codec;
}

const TScalarCodec<double>& DateTimeCodec() {
  static TScalarCodec<double> codec = [] {
    auto c = MakeDateCodec(
        pkDateTime, [](const double& v) { return DateTimeToISO8601(v, false, false); },
        [](const std::string& t, const double& d) { return ISO8601ToDateTime(t, d); });
    c.ToStorage = [](IPersistentObject& o, const std::string& k, const double& v) {
      o.SetString(k, DateTimeToISO8601(v, false, false));
    };
    c.FromStorage = [](const IPersistentStoragePtr& m, const double& d) {
      return m->GetType() == ptString ? ISO8601ToDateTime(m->AsString()->GetValue(), d) : d;
    };
    return c;
  }();
  return codec;
}

const TScalarCodec<double>& TimeCodec() {
  static TScalarCodec<double> codec = [] {
    auto c = MakeDateCodec(
        pkTime, [](const double& v) { return FormatSignedTime(v); },
        [](const std::string& t, const double& d) { return StrToSignedTimeDef(t, d); });
    c.ToStorage = [](IPersistentObject& o, const std::string& k, const double& v) {
      o.SetString(k, FormatSignedTime(v));
    };
    c.FromStorage = [](const IPersistentStoragePtr& m, const double& d) {
      return m->GetType() == ptString ? StrToSignedTimeDef(m->AsString()->GetValue(), d) : d;
    };
    return c;
  }();
  return codec;
}

const TScalarCodec<double>& TimeValueCodec() {
  static const TScalarCodec<double> codec{
      pkTimeValue,
      [](const double& v) { return TimeValueToStr(v); },
      [](const std::string& t, const double& d) { return StrToTimeValueDef(t, d); },
      [](IPersistentObject& o, const std::string& k, const double& v) {
        // Rounded to thousandths, so 1.23456 becomes 1234.56, then 1235, and is stored as 1.235.
        // The value in memory keeps its further digits, and reading the tree back gives the
        // rounded one.
        o.SetNumber(k, std::nearbyint(v * 1000.0) / 1000.0);
      },
      [](const IPersistentStoragePtr& m, const double& d) {
        if (m->GetType() == ptNumber) return m->AsNumber()->GetValue();
        if (m->GetType() == ptString) return StrToTimeValueDef(m->AsString()->GetValue(), d);
        return d;
      },
      [](const double& v) { return TVariant(v); },
      [](const TVariant& v) { return v.AsDouble(); },
      &SameAs<double>};
  return codec;
}

const TScalarCodec<TColor>& ColorCodec() {
  static const TScalarCodec<TColor> codec{
      pkColor,
      [](const TColor& v) { return ColorToHTML(v); },
      [](const std::string& t, const TColor& d) { return StrToColorDef(t, d); },
      [](IPersistentObject& o, const std::string& k, const TColor& v) { o.SetString(k, ColorToHTML(v)); },
      [](const IPersistentStoragePtr& m, const TColor& d) {
        return m->GetType() == ptString ? StrToColorDef(m->AsString()->GetValue(), d) : d;
      },
      [](const TColor& v) { return TVariant(v); },
      [](const TVariant& v) { return static_cast<TColor>(v.AsInt64()); },
      &SameAs<TColor>};
  return codec;
}

// Bytes travel as Base64 in text and tree. The default is ignored on reading: a member that is not
// a string gives an empty array.
const TScalarCodec<std::vector<uint8_t>>& BytesCodec() {
  using TBytes = std::vector<uint8_t>;
  static const TScalarCodec<TBytes> codec{
      pkBytes,
      [](const TBytes& v) { return BytesToBase64(v); },
      [](const std::string& t, const TBytes&) { return Base64ToBytes(t); },
      [](IPersistentObject& o, const std::string& k, const TBytes& v) { o.SetString(k, BytesToBase64(v)); },
      [](const IPersistentStoragePtr& m, const TBytes&) {
        return m->GetType() == ptString ? Base64ToBytes(m->AsString()->GetValue()) : TBytes();
      },
      [](const TBytes& v) { return TVariant(std::string(v.begin(), v.end())); },
      [](const TVariant& v) {
        std::string s = v.AsString();
        return TBytes(s.begin(), s.end());
      },
      &SameAs<TBytes>};
  return codec;
}

int EnumOrdinalFromVariant(const TEnumTypeInfo& iType, const TVariant& iValue) {
  int ordinal;
  if (iValue.IsString() && iType.TryFromKey(iValue.AsString(), ordinal)) return ordinal;
  const int64_t value = iValue.AsInt64();
  // The comparison with the narrowed value is needed beside IsValid: 4294967296 narrows to 0,
  // which may well be a valid ordinal, yet is not equal to it.
  if (!iType.IsValid(static_cast<int>(value)) || value != static_cast<int>(value))
    throw ERangeError("Range check error: " + std::to_string(value) + " is no value of " + std::string(iType.Name()));
  return static_cast<int>(value);
}

// Splits at the three characters /,/ and collects the parts that are keys, dropping the others. In
// "a/,/b" the first end is 1, the next start 4, and the second part runs to the size 5; start then
// becomes 8 and the loop ends.
TOrdinalSet EnumSetDefaultFromText(const TEnumTypeInfo& iType, const std::string& iText) {
  TOrdinalSet result;
  size_t start = 0;
  while (start <= iText.size()) {
    size_t end = iText.find("/,/", start);
    if (end == std::string::npos) end = iText.size();
    int ordinal;
    if (iType.TryFromKey(iText.substr(start, end - start), ordinal)) result.Include(ordinal);
    start = end + 3;
  }
  return result;
}

void SaveEnumSetXML(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const TOrdinalSet& iSet,
                    const TOrdinalSet& iDefault, const ISXMLDocumentPtr& iDocument, const ISXMLNodePtr& iParent) {
  // An empty set is left out only when the default is empty too. Otherwise an empty element is
  // written, because a missing one would load as the default and bring the removed members back.
  if (iSet.Empty() && iDefault.Empty()) return;
  ISXMLNodePtr element = iDocument->CreateElement(iField.Key);
  for (int ordinal : iSet) {
    // Without an item tag the key itself is the element name; with one, the key goes into the Name
    // attribute. LoadEnumSetXML chooses by the same test, so the two must change together.
    if (iField.ItemTag.empty()) {
      element->AppendChild(iDocument->CreateElement(iType.Key(ordinal)));
    } else {
      ISXMLNodePtr item = iDocument->CreateElement(iField.ItemTag);
      item->SetAttribute("Name", iType.Key(ordinal));
      item->SetAttribute("Value", "on");
      element->AppendChild(item);
    }
  }
  iParent->AppendChild(element);
}

TOrdinalSet LoadEnumSetXML(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const ISXMLNodePtr& iChild,
                           const TOrdinalSet& iDefault) {
  if (!iChild) return iDefault;
  TOrdinalSet result;
  for (auto node : iChild->GetChildNodes()) {
    std::string key;
    if (iField.ItemTag.empty()) {
      key = node->GetNodeName();
    } else {
      if (node->GetNodeName() != iField.ItemTag) continue;
      key = node->GetAttribute("Name");
    }
    int ordinal;
    if (!key.empty() && iType.TryFromKey(key, ordinal)) result.Include(ordinal);  // unknown keys are ignored
  }
  return result;
}

void SaveEnumSetStorage(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const TOrdinalSet& iSet,
                        const TOrdinalSet& iDefault, IPersistentObject& ioTarget) {
  if (iSet.Empty() && iDefault.Empty()) return;
  IPersistentArrayPtr keys = ioTarget.CreateArray(iField.Key);
  for (int ordinal : iSet) keys->AddString(iType.Key(ordinal));
}

TOrdinalSet LoadEnumSetStorage(const TEnumTypeInfo& iType, const IPersistentStoragePtr& iMember,
                               const TOrdinalSet& iDefault) {
  // A member of another kind is treated like a missing one. An empty array is neither and gives
  // the empty set.
  if (!iMember || iMember->GetType() != ptArray) return iDefault;
  TOrdinalSet result;
  IPersistentArrayPtr keys = iMember->AsArray();
  for (int i = 0; i < keys->GetCount(); ++i) {
    IPersistentStoragePtr key = keys->GetItem(i);
    int ordinal;
    if (key->GetType() == ptString && iType.TryFromKey(key->AsString()->GetValue(), ordinal)) result.Include(ordinal);
  }
  return result;
}

void RaiseNotScalar(const TPersistentFieldInfo& iField) {
  throw EAssertionFailed("Field \"" + iField.Key + "\" has no text form");
}

void SaveStringsXML(const TPersistentFieldInfo& iField, const IStringsPtr& iList, const ISXMLDocumentPtr& iDocument,
                    const ISXMLNodePtr& iParent) {
  // An empty list is written as nothing, and LoadStringsXML clears the list when the child is
  // missing, so both ends agree.
  if (!iList || iList->GetCount() == 0) return;
  if (iField.Kind == pkStringsMap)
    iParent->AppendChild(iList->SaveMapAsXML(iDocument, iField.Key, iField.ItemTag, iField.NameTag, iField.ValueTag,
                                             iField.UseAttributes));
  else
    iParent->AppendChild(iList->SaveToXML(iDocument, iField.Key, iField.ItemTag));
}

void LoadStringsXML(const TPersistentFieldInfo& iField, const IStringsPtr& iList, const ISXMLNodePtr& iChild) {
  if (!iList) return;
  if (!iChild) iList->Clear();
  else if (iField.Kind == pkStringsMap)
    iList->LoadMapFromXML(iChild, iField.ItemTag, iField.NameTag, iField.ValueTag, iField.UseAttributes);
  else
    iList->LoadFromXML(iChild, iField.ItemTag);
}

void SaveStringsStorage(const TPersistentFieldInfo& iField, const IStringsPtr& iList, IPersistentObject& ioTarget) {
  if (!iList || iList->GetCount() == 0) return;
  if (iField.Kind == pkStringsMap) ioTarget.SetValue(iField.Key, iList->SaveMap());
  else ioTarget.SetValue(iField.Key, iList->Save());
}

void LoadStringsStorage(const TPersistentFieldInfo& iField, const IStringsPtr& iList,
                        const IPersistentStoragePtr& iMember) {
  if (!iList) return;
  // A map is an object in the tree, a plain list an array. A member of the wrong shape is handled
  // like a missing one and leaves the list empty.
  const TPersistentType wanted = iField.Kind == pkStringsMap ? ptObject : ptArray;
  if (!iMember || iMember->GetType() != wanted) {
    iList->Clear();
    return;
  }
  if (iField.Kind == pkStringsMap) iList->LoadMap(iMember);
  else iList->Load(iMember);
}

void SaveNestedXML(const TPersistentFieldInfo& iField, const ISerializablePtr& iObject,
                   const ISXMLDocumentPtr& iDocument, const ISXMLNodePtr& iParent) {
  if (!iObject || (iField.OmitIfEmpty && iObject->IsEmpty())) return;
  // Renamed to the field's key, since two fields can hold objects of one class, whose own node
  // name would not tell them apart. Filter 0 holds back no field of the nested object.
  ISXMLNodePtr element = iObject->SaveAsXMLRenamed(iDocument, iField.Key, 0);
  // An element without content says nothing.
  if (element->GetChildNodes()->GetCount() > 0) iParent->AppendChild(element);
}

void LoadNestedXML(const ISerializablePtr& iObject, const ISXMLNodePtr& iChild) {
  if (!iObject) return;
  if (iChild) iObject->LoadFromXML(iChild);
  else iObject->Clear();
}

void SaveNestedStorage(const TPersistentFieldInfo& iField, const ISerializablePtr& iObject, IPersistentObject& ioTarget) {
  if (!iObject || (iField.OmitIfEmpty && iObject->IsEmpty())) return;
  IPersistentObjectPtr saved = iObject->Save(0);
  // As in XML: an object that says nothing but its class is left out.
  const int count = saved->GetCount();
  // The count must be looked at together with the name: one member called Class is dropped, one
  // member of another name is kept, and so is Class with a second member.
  if (count == 0 || (count == 1 && saved->HasName("Class"))) return;
  ioTarget.SetValue(iField.Key, saved);
}

void LoadNestedStorage(const ISerializablePtr& iObject, const IPersistentStoragePtr& iMember) {
  if (!iObject) return;
  if (iMember && iMember->GetType() == ptObject) iObject->Load(iMember);
  else iObject->Clear();
}

}  // namespace detail

// ---------------------------------------------------------------- TSerializableObject

namespace {

// Runs an update bracket that ends with all change bits set.
template <class F>
void LoadBracket(TSerializableObject& iObject, uint32_t& ioChanged, F&& iBody) {
  // CHANGE_ALL is set after the body, so it covers whatever bits the fields set on their own, and
  // before End, so it stands when the bracket closes.
  TUpdateScope update(iObject);
  iBody();
  ioChanged = CHANGE_ALL;
  update.End();
}

}  // namespace

TSerializableObject::TSerializableObject(IInstanceData& iInstance) : TUpdateObject(iInstance) {}

void TSerializableObject::AfterClassConfig(const TClassConfig& iConfig) {
  TUpdateObject::AfterClassConfig(iConfig);
  for (const auto& field : iConfig.Fields) field->SetDefault(*this);
}

const TPersistentFieldInfo& TSerializableObject::FieldOf(const std::string& iName) const {
  const TPersistentFieldInfo* field = GetClassConfig().FindField(iName);
  if (!field) throw Exception("Unknown field: " + iName);
  return *field;
}

// A field is skipped when it shares any bit with iFilter: Filter 6 and iFilter 2 have bit 2 in
// common and skip it, iFilter 1 does not, and iFilter 0 saves all fields.
void TSerializableObject::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  ISXMLDocumentPtr document = iElement->GetOwnerDocument();
  for (const auto& field : GetClassConfig().Fields) {
    if (field->Filter & iFilter) continue;
    field->SaveXML(*this, document, iElement);
  }
}

void TSerializableObject::SaveXMLData(const ISXMLNodePtr& iParent, uint32_t iFilter) {
  TReadScope read(*this);
  DoSaveXMLData(iParent, iFilter);
}

ISXMLNodePtr TSerializableObject::SaveAsXML(const ISXMLDocumentPtr& iDocument, uint32_t iFilter) {
  return SaveAsXMLRenamed(iDocument, GetClassConfig().XMLNodeName, iFilter);
}

ISXMLNodePtr TSerializableObject::SaveAsXMLRenamed(const ISXMLDocumentPtr& iDocument, const std::string& iTagName,
                                                   uint32_t iFilter) {
  TReadScope read(*this);
  ISXMLNodePtr element = iDocument->CreateElement(iTagName);
  if (GetClassConfig().UseClassName) element->SetAttribute("Class", GetObjectClassID());
  DoSaveXMLData(element, iFilter);
  return element;
}

void TSerializableObject::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  std::optional<TSXMLChildIndex> children;  // only for objects with element fields
  for (const auto& field : GetClassConfig().Fields) {
    if (field->IsScalar() && field->XMLAttribute) {
      // A missing attribute counts as present with empty text.
      const std::string text = iXML->GetAttribute(field->Key);
      field->FromText(*this, &text);
    } else {
      // Built at the first field that needs it and reused for the rest, so the children are
      // indexed once.
      if (!children) children.emplace(iXML);
      field->LoadXMLFrom(*this, *children);
    }
  }
}

void TSerializableObject::LoadFromXML(const ISXMLNodePtr& iXML) {
  LoadBracket(*this, fChanged, [&] {
    DoLoadFromXML(iXML);
    DoAfterLoad();
  });
}

ISXMLDocumentPtr TSerializableObject::GetXMLDoc() {
  ISXMLDocumentPtr document = CreateXMLDoc();
  document->SetDocumentElement(SaveAsXML(document, 0));
  return document;
}

std::string TSerializableObject::GetXML(bool iIndent) { return GetXMLDoc()->GetXML(iIndent); }

IPersistentObjectPtr TSerializableObject::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = CreatePersistentObject();
  for (const auto& field : GetClassConfig().Fields) {
    if (field->Filter & iFilter) continue;
    field->ToStorage(*this, *result);
  }
  return result;
}

IPersistentObjectPtr TSerializableObject::Save(uint32_t iFilter) {
  TReadScope read(*this);
  IPersistentObjectPtr result = DoSave(iFilter);
  if (GetClassConfig().UseClassName) result->SetString("Class", GetObjectClassID());
  return result;
}

void TSerializableObject::DoLoad(const IPersistentObjectPtr& iSource) {
  // FindValue gives nullptr for a missing name, and each field still gets its call, so it can fall
  // back to its default instead of keeping the old value.
  for (const auto& field : GetClassConfig().Fields) field->FromStorage(*this, iSource->FindValue(field->Key));
}

void TSerializableObject::Load(const IPersistentStoragePtr& iSource) {
  if (!iSource) return;
  // Cast before the bracket opens: a source that is no object raises EIntfCastError while nothing
  // has been changed yet.
  IPersistentObjectPtr source = iSource->AsObject();
  LoadBracket(*this, fChanged, [&] {
    DoLoad(source);
    DoAfterLoad();
  });
}

void TSerializableObject::Clear() {
  TUpdateScope update(*this);
  DoClear();
  update.End();
}

// Climbs from the source's class until the target's class inherits from it. With B and C both
// derived from A, assigning a C to a B stops at A, so only A's fields are copied; with C derived
// from B, assigning a B to a C leaves C's own fields untouched.
void TSerializableObject::DoAssign(TSerializableObject& iSource, bool iCopy) {
  // The nearest class that both objects are.
  const TClassInfo* common = &iSource.ClassInfo();
  while (common && !ClassInfo().InheritsFrom(*common)) common = common->Parent;
  if (!common) AssertionFailure("Classes\\SerializableObject", 951);
  // Keys are unique across a class and its ancestors, so a key of the common
  // class names the same declaration in both objects.
  const TClassConfig& shared = GetClassConfigOf(*common);
  for (const auto& field : GetClassConfig().Fields)
    if (shared.FindField(field->Key)) field->Copy(*this, iSource, iCopy);
}

namespace {

// The source's and the target's locks, held together for a copy without an
// order between them: one is waited for and the other only tried; when the
// try fails both are let go and the other one is waited for next. The same
// lock (objects of one list) is simply held twice. An object's lock may be
// replaced while a thread waits for it (SetSharedLock); the thread then
// lets the old one go and tries again.
class TCopyLocks {
public:
  using TMutexOf = IMutex& (*)(TSerializableObject&);
  TCopyLocks(TSerializableObject& iTarget, TSerializableObject& iSource, TMutexOf iMutexOf)
      : fTarget(iTarget), fSource(iSource), fMutexOf(iMutexOf) {
    TSerializableObject* waited = &fTarget;
    TSerializableObject* tried = &fSource;
    for (;;) {
      IMutex& first = Current(*waited);
      if (TryCurrent(*tried)) return;
      // After a failed try the roles change, so the next round waits for the lock that was busy
      // instead of spinning on it. Say a thread holds A and fails on B: it frees A, yields, then
      // waits for B and tries A.
      first.Unlock();
      std::this_thread::yield();
      std::swap(waited, tried);
    }
  }
  ~TCopyLocks() {
    fMutexOf(fSource).Unlock();
    fMutexOf(fTarget).Unlock();
  }
  TCopyLocks(const TCopyLocks&) = delete;
  TCopyLocks& operator=(const TCopyLocks&) = delete;

private:
  // Asking again after Lock shows whether the object got a new lock during the wait; if so, the
  // one now held no longer guards it and is let go.
  IMutex& Current(TSerializableObject& iObject) {
    for (;;) {
      IMutex& mutex = fMutexOf(iObject);
      mutex.Lock();
      if (&mutex == &fMutexOf(iObject)) return mutex;
      mutex.Unlock();
    }
  }
  // Makes one attempt and counts a lock replaced in between as a failure; the constructor's loop
  // is what repeats it. Null means that nothing is held.
  IMutex* TryCurrent(TSerializableObject& iObject) {
    IMutex& mutex = fMutexOf(iObject);
    if (!mutex.TryLock()) return nullptr;
    if (&mutex == &fMutexOf(iObject)) return &mutex;
    mutex.Unlock();
    return nullptr;
  }

  TSerializableObject& fTarget;
  TSerializableObject& fSource;
  TMutexOf fMutexOf;
};

}  // namespace

// A copy holds the source's lock (an item of a list that does not own it
// keeps its lock, and its message handlers may write while it is copied) and
// the target's together, taken without an order: the same objects are copied
// one way here and the other way elsewhere (a clone of a clone assigned back
// to the original), and nested objects copy inside their owners' brackets.
void TSerializableObject::Assign(const ISerializablePtr& iItem) {
  TSerializableObject* source = iItem ? iItem->GetImplementor() : nullptr;
  if (!source) AssertionFailure("Classes\\SerializableObject", 951);
  TCopyLocks locks(*this, *source, [](TSerializableObject& o) -> IMutex& { return o.Mutex(); });
  LoadBracket(*this, fChanged, [&] {
    DoAssign(*source, false);
    DoAfterLoad();
  });
}

// Differs from Assign in two ways: the fields are told to copy with iCopy set, and DoAfterLoad is
// not called.
void TSerializableObject::AssignCopy(const ISerializablePtr& iSource) {
  TSerializableObject* source = iSource ? iSource->GetImplementor() : nullptr;
  if (!source) AssertionFailure("Classes\\SerializableObject", 951);
  TCopyLocks locks(*this, *source, [](TSerializableObject& o) -> IMutex& { return o.Mutex(); });
  LoadBracket(*this, fChanged, [&] { DoAssign(*source, true); });
}

ISerializablePtr TSerializableObject::Clone() {
  if (!ClassInfo().Create) AssertionFailure("Classes\\SerializableObject", 951, "Cannot clone an abstract class");
  auto clone = std::dynamic_pointer_cast<ISerializable>(ClassInfo().Create(Instance()));
  clone->AssignCopy(Ref<ISerializable>());
  return clone;
}

std::string TSerializableObject::GetHash(int64_t iFilter) {
  // The filter comes in as 64 bits but is a 32-bit mask, so anything outside 0 to 4294967295 is
  // refused instead of losing bits in the cast.
  if (iFilter < 0 || iFilter > 0xFFFFFFFF) throw ERangeError("Range check error");
  // Compact and escaped, so the hashed text is plain ASCII and independent of indentation.
  // Renaming a field's key or changing what is saved changes the hash of otherwise unchanged
  // objects.
  return StringToMD5Hex(Save(static_cast<uint32_t>(iFilter))->AsJSon(false, true));
}

bool TSerializableObject::Equals(const ISerializablePtr& iOther, uint32_t iFilter) {
  if (!iOther) return false;
  // Compares the saved trees, so fields held back by iFilter do not count, and with UseClassName
  // the class does. The saves run one after the other, so neither read scope is open during the
  // other save.
  return iOther->Save(iFilter)->Equals(Save(iFilter));
}

TVariant TSerializableObject::GetField(const std::string& iName) {
  const TPersistentFieldInfo& field = FieldOf(iName);
  TReadScope read(*this);
  return field.GetVariant(*this);
}

void TSerializableObject::SetField(const std::string& iName, const TVariant& iValue) {
  const TPersistentFieldInfo& field = FieldOf(iName);
  TUpdateScope update(*this);
  if (field.SetVariant(*this, iValue)) fChanged |= field.Change;
  update.End();
}

// Ignores SetVariant's result and sets the field's change bits in any case, so a call is marked as
// a change where SetField might not.
void TSerializableObject::SetValue(const std::string& iName, const TVariant& iValue) {
  const TPersistentFieldInfo& field = FieldOf(iName);
  TUpdateScope update(*this);
  field.SetVariant(*this, iValue);
  fChanged |= field.Change;
  update.End();
}

}  // namespace skarvel
