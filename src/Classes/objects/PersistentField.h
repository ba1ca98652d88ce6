#pragma once
// One persistent field of a class: its key, filter bits, change bits and the
// operations through which the serializer reads, writes, copies and compares
// it. Classes declare their fields in their description (see
// SerializableObject.h: TFieldDeclarer); nothing else is visible to the
// serializer, the configuration mapping or the access by key.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Variant.h"

namespace skarvel {

class TSerializableObject;
class ISXMLDocument;
class ISXMLNode;
class TSXMLChildIndex;
class IPersistentObject;
class IPersistentStorage;
class IStrings;
class ISerializable;

enum TPersistentKind {
  pkString,
  pkInteger,
  pkInt64,
  pkBoolean,
  pkOnOff,
  pkFloat,
  pkDateTime,
  pkTime,
  pkTimeValue,
  pkColor,
  pkEnum,
  pkEnumSetList,
  pkEnumSet,
  pkPassword,
  pkBytes,
  pkStrings,
  pkStringsMap,
  pkSerializable,
  pkBaseConfigObject,
  pkConfigObject
};

struct TPersistentFieldInfo {
  std::string Key;
  TPersistentKind Kind = pkString;
  uint32_t Filter = 0;
  uint32_t Change = 0xFFFFFFFF;
  bool XMLAttribute = false;
  // Structured kinds
  std::string ItemTag, NameTag, ValueTag;
  bool UseAttributes = false;
  bool OmitIfEmpty = false;

  virtual ~TPersistentFieldInfo() = default;
  bool IsScalar() const { return Kind < pkEnumSet || Kind == pkPassword || Kind == pkBytes; }

  virtual void SetDefault(TSerializableObject& iObject) const = 0;
  // Scalars: whether the value equals the default, and its text form.
  virtual bool IsDefault(TSerializableObject& iObject) const = 0;
  virtual std::string ToText(TSerializableObject& iObject) const = 0;
  // Reads the text; nullptr when the value is absent.
  virtual void FromText(TSerializableObject& iObject, const std::string* iText) const = 0;
  // Adds the member when the value is worth saving.
  virtual void ToStorage(TSerializableObject& iObject, IPersistentObject& ioTarget) const = 0;
  // Reads the member; nullptr when absent.
  virtual void FromStorage(TSerializableObject& iObject, const std::shared_ptr<IPersistentStorage>& iMember) const = 0;
  // Structured kinds: append the child element / read it (nullptr: not found).
  virtual void SaveXML(TSerializableObject& iObject, const std::shared_ptr<ISXMLDocument>& iDocument, const std::shared_ptr<ISXMLNode>& iParent) const;
  virtual void LoadXML(TSerializableObject& iObject, const std::shared_ptr<ISXMLNode>& iChild) const;
  // Reads the field from the element's children. A scalar takes its child's
  // text in place and goes to FromText, as LoadXML would; the others go to LoadXML.
  void LoadXMLFrom(TSerializableObject& iObject, const TSXMLChildIndex& iChildren) const;
  virtual void Copy(TSerializableObject& iTarget, TSerializableObject& iSource, bool iDeep) const = 0;
  virtual TVariant GetVariant(TSerializableObject& iObject) const = 0;
  // False when the value equals the current one (nothing changed).
  virtual bool SetVariant(TSerializableObject& iObject, const TVariant& iValue) const = 0;

  // What the configuration-values form needs of the structured kinds.
  virtual const TEnumTypeInfo* EnumType() const { return nullptr; }
  // The declared default as text (enumerations and sets).
  virtual std::string DefaultText() const { return {}; }
  virtual TOrdinalSet GetOrdinals(TSerializableObject&) const { return {}; }
  virtual void SetOrdinals(TSerializableObject&, const TOrdinalSet&) const {}
  virtual std::shared_ptr<IStrings> GetStrings(TSerializableObject&) const { return nullptr; }
  virtual std::shared_ptr<ISerializable> GetNested(TSerializableObject&) const { return nullptr; }
};
using TPersistentFieldInfoPtr = std::shared_ptr<TPersistentFieldInfo>;

}  // namespace skarvel
