/*
 * Each line of a class's description turns into one field object that pairs a key with a pointer
 * to member and a default or a fallback rule. TFieldDeclarer builds that object, appends it to the
 * description and hands back TFieldOptions to adjust it. The field object holds no value of any
 * instance: every operation is given the TSerializableObject to work on, casts it to the declaring
 * class and reaches the member. Scalars convert through a table of functions, enumerations through
 * their type description, and lists and nested objects through the shared helpers in detail.
 */
#pragma once
// TSerializableObject: objects that are saved, loaded, copied and compared
// through the persistent fields their classes declare. Two stored forms share
// the keys: an XML element and a value-tree object.
//
// Declaring fields, one line each, in the class's description:
//
//   static void DescribeClass(TClassDescription& d) {
//     d.ClassID("Example").XMLNodeName("Example");
//     TFieldDeclarer<TExample> f(d);
//     f.String("Title", &TExample::fTitle).Filter(2);
//     f.Integer("Count", &TExample::fCount, 1);
//     f.TimeValue("Duration", &TExample::fDuration).XMLAttribute();
//     f.Strings("Lines", "Line", &TExample::fLines);
//     f.Serializable("Actions", &TExample::fActions).OmitIfEmpty();
//   }
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/PersistentField.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

// Declared ahead so that the interface's own methods can take and return the shared pointer.
class ISerializable;
using ISerializablePtr = std::shared_ptr<ISerializable>;

// The base is virtual so that an object which also inherits IUpdateObject virtually by another
// path holds one such part, not two.
class ISerializable : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{DF9B1F9D-09D1-4790-BC9E-D299A578B71A}"_guid;
  virtual void HandleTranslatedClassName(const std::string& iClassName) = 0;
  virtual bool IsEmpty() = 0;
  virtual void Load(const IPersistentStoragePtr& iSource) = 0;
  virtual IPersistentObjectPtr Save(uint32_t iFilter = 0) = 0;
  virtual void SaveXMLData(const std::shared_ptr<ISXMLNode>& iParent, uint32_t iFilter = 0) = 0;
  virtual ISXMLNodePtr SaveAsXML(const std::shared_ptr<ISXMLDocument>& iDocument, uint32_t iFilter = 0) = 0;
  virtual ISXMLNodePtr SaveAsXMLRenamed(const std::shared_ptr<ISXMLDocument>& iDocument, const std::string& iTagName, uint32_t iFilter = 0) = 0;
  virtual void LoadFromXML(const ISXMLNodePtr& iXML) = 0;
  virtual ISXMLDocumentPtr GetXMLDoc() = 0;
  virtual std::string GetXML(bool iIndent) = 0;
  virtual TVariant GetField(const std::string& iName) = 0;
  virtual void SetField(const std::string& iName, const TVariant& iValue) = 0;
  virtual void Clear() = 0;
  // Nested fields choose between this and AssignCopy: TNestedField::Copy calls AssignCopy for a
  // deep copy and Assign for a shallow one.
  virtual void Assign(const ISerializablePtr& iItem) = 0;
  virtual void AssignCopy(const ISerializablePtr& iSource) = 0;
  virtual ISerializablePtr Clone() = 0;
  // Gives the way from the interface to the implementing class. TSerializableObject inherits
  // ISerializable virtually, and C++ does not allow a static_cast down from a virtual base.
  virtual TSerializableObject* GetImplementor() = 0;
  virtual std::string GetHash(int64_t iFilter = 0) = 0;
  virtual bool Equals(const ISerializablePtr& iOther, uint32_t iFilter = 0) = 0;
};

class TSerializableObject : public TUpdateObject, public virtual ISerializable {
  SKARVEL_CLASS(TSerializableObject, TUpdateObject)

public:
  explicit TSerializableObject(IInstanceData& iInstance);

  void HandleTranslatedClassName(const std::string&) override {}
  // A class whose objects can be empty has to override this. While it returns false,
  // EmptyIsDefault has no effect on a nested field, and a lazily made source object counts as
  // filled as soon as it exists.
  bool IsEmpty() override { return false; }
  void Load(const IPersistentStoragePtr& iSource) override;
  IPersistentObjectPtr Save(uint32_t iFilter = 0) override;
  void SaveXMLData(const std::shared_ptr<ISXMLNode>& iParent, uint32_t iFilter = 0) override;
  ISXMLNodePtr SaveAsXML(const std::shared_ptr<ISXMLDocument>& iDocument, uint32_t iFilter = 0) override;
  ISXMLNodePtr SaveAsXMLRenamed(const std::shared_ptr<ISXMLDocument>& iDocument, const std::string& iTagName, uint32_t iFilter = 0) override;
  void LoadFromXML(const ISXMLNodePtr& iXML) override;
  ISXMLDocumentPtr GetXMLDoc() override;
  std::string GetXML(bool iIndent) override;
  TVariant GetField(const std::string& iName) override;
  void SetField(const std::string& iName, const TVariant& iValue) override;
  void Clear() override;
  void Assign(const ISerializablePtr& iItem) override;
  void AssignCopy(const ISerializablePtr& iSource) override;
  ISerializablePtr Clone() override;
  // The plain pointer carries no ownership, so the caller must keep its shared pointer for as long
  // as it uses the result.
  TSerializableObject* GetImplementor() override { return this; }
  std::string GetHash(int64_t iFilter = 0) override;
  bool Equals(const ISerializablePtr& iOther, uint32_t iFilter = 0) override;

  // Sets a field by key without comparing; ORs the field's change bits.
  void SetValue(const std::string& iName, const TVariant& iValue);
  // Goes through the virtual GetField, so a class that overrides GetField changes this too.
  TVariant GetValue(const std::string& iName) { return GetField(iName); }

protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  virtual void DoLoadFromXML(const ISXMLNodePtr& iXML);
  virtual void DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter);
  virtual void DoLoad(const IPersistentObjectPtr& iSource);
  virtual IPersistentObjectPtr DoSave(uint32_t iFilter);
  virtual void DoClear() {}
  virtual void DoAssign(TSerializableObject& iSource, bool iCopy);
  virtual void DoAfterLoad() {}

private:
  const TPersistentFieldInfo& FieldOf(const std::string& iName) const;
};
using TSerializableObjectPtr = std::shared_ptr<TSerializableObject>;

// ---------------------------------------------------------------- field declarations

class TFieldOptions {
public:
  // Keeps a bare reference to the field. The class description holds the shared pointer that keeps
  // the field alive, so the options are good for chaining calls within the declaration.
  explicit TFieldOptions(TPersistentFieldInfo& iField) : fField(iField) {}
  // Replaces the earlier value and does not add to it: Filter(1).Filter(2) leaves 2, while
  // Filter(1 | 2) sets both bits. Change works the same way.
  TFieldOptions& Filter(uint32_t iFilter) { fField.Filter = iFilter; return *this; }
  TFieldOptions& Change(uint32_t iChange) { fField.Change = iChange; return *this; }
  // Stored as an XML attribute of the object's element (scalars only).
  TFieldOptions& XMLAttribute() { fField.XMLAttribute = true; return *this; }
  // Sets the same flag of the field as TNestedFieldMode::OmitIfEmpty, so a nested field can get it
  // by either route.
  TFieldOptions& OmitIfEmpty() { fField.OmitIfEmpty = true; return *this; }

private:
  TPersistentFieldInfo& fField;
};

namespace detail {

// How one scalar kind is written and read.
template <class T>
struct TScalarCodec {
  // Copied into the field when it is constructed, so the choice of codec also settles the field's
  // kind.
  TPersistentKind Kind;
  std::string (*ToText)(const T&);
  // Absent text does not reach this function: TScalarField::FromText assigns the default itself
  // when it gets a null pointer. Empty text does reach it.
  T (*FromText)(const std::string&, const T& iDefault);
  // Writing gets the containing object and the key, whereas FromStorage gets the member already
  // looked up, and TScalarField calls it with a non-null one.
  void (*ToStorage)(IPersistentObject&, const std::string& iKey, const T&);
  T (*FromStorage)(const IPersistentStoragePtr& iMember, const T& iDefault);
  TVariant (*ToVariant)(const T&);
  T (*FromVariant)(const TVariant&);
  // Decides two things at once: whether a value counts as the default and is left out of storage,
  // and whether SetVariant reports a change. A looser comparison would affect both.
  bool (*Equal)(const T&, const T&);
};

// The C++ type alone does not identify a codec: two serve std::string, two serve bool and four
// serve double. The declarer's method name makes the choice, and a wrong one would still compile.
const TScalarCodec<std::string>& StringCodec();
const TScalarCodec<std::string>& PasswordCodec();
const TScalarCodec<int32_t>& IntegerCodec();
const TScalarCodec<int64_t>& Int64Codec();
const TScalarCodec<bool>& BooleanCodec();
const TScalarCodec<bool>& OnOffCodec();
const TScalarCodec<double>& FloatCodec();
const TScalarCodec<double>& DateTimeCodec();
const TScalarCodec<double>& TimeCodec();
const TScalarCodec<double>& TimeValueCodec();
const TScalarCodec<TColor>& ColorCodec();
const TScalarCodec<std::vector<uint8_t>>& BytesCodec();

// Shared parts of the structured kinds, on the object behind the field.
void SaveStringsXML(const TPersistentFieldInfo& iField, const IStringsPtr& iList, const std::shared_ptr<ISXMLDocument>& iDocument,
                    const std::shared_ptr<ISXMLNode>& iParent);
// The list is passed on from the owner's member as it stands, without a null check in
// TStringsField.
void LoadStringsXML(const TPersistentFieldInfo& iField, const IStringsPtr& iList, const ISXMLNodePtr& iChild);
void SaveStringsStorage(const TPersistentFieldInfo& iField, const IStringsPtr& iList, IPersistentObject& ioTarget);
void LoadStringsStorage(const TPersistentFieldInfo& iField, const IStringsPtr& iList,
                        const IPersistentStoragePtr& iMember);
void SaveNestedXML(const TPersistentFieldInfo& iField, const ISerializablePtr& iObject, const std::shared_ptr<ISXMLDocument>& iDocument,
                   const std::shared_ptr<ISXMLNode>& iParent);
// Both arguments can be null. For a missing element the field passes the member as it is, and an
// object made on demand may not exist yet.
void LoadNestedXML(const ISerializablePtr& iObject, const ISXMLNodePtr& iChild);
void SaveNestedStorage(const TPersistentFieldInfo& iField, const ISerializablePtr& iObject, IPersistentObject& ioTarget);
// As with LoadNestedXML, either argument can be null, and iMember can also be something other than
// an object.
void LoadNestedStorage(const ISerializablePtr& iObject, const IPersistentStoragePtr& iMember);
// Marked noreturn so that the ToText overrides that call it can have a std::string result and no
// return statement.
[[noreturn]] void RaiseNotScalar(const TPersistentFieldInfo& iField);

// A field whose value is held directly in the owner's member. All conversion and comparison is
// left to the codec, so a new scalar kind needs a codec and a declarer method but no new field
// class.
template <class C, class T>
class TScalarField final : public TPersistentFieldInfo {
public:
  TScalarField(std::string iKey, T C::*iMember, T iDefault, const TScalarCodec<T>& iCodec)
      : fMember(iMember), fDefault(std::move(iDefault)), fCodec(iCodec) {
    Key = std::move(iKey);
    Kind = iCodec.Kind;
  }
  void SetDefault(TSerializableObject& o) const override { Ref(o) = fDefault; }
  bool IsDefault(TSerializableObject& o) const override { return fCodec.Equal(Ref(o), fDefault); }
  std::string ToText(TSerializableObject& o) const override { return fCodec.ToText(Ref(o)); }
  // Apart, not as one conditional: that would be a const value, copied in place of moved.
  void FromText(TSerializableObject& o, const std::string* iText) const override {
    // A null pointer means that nothing was stored, and the default applies. An empty string is a
    // stored value and is left to the codec.
    if (iText) Ref(o) = fCodec.FromText(*iText, fDefault);
    else Ref(o) = fDefault;
  }
  // A default value is not written, and FromStorage restores it from the missing member. With a
  // default of 1, a count of 1 writes nothing and loads as 1, while 0 is written. Changing a
  // declared default therefore changes what existing data without that member loads as.
  void ToStorage(TSerializableObject& o, IPersistentObject& ioTarget) const override {
    if (!IsDefault(o)) fCodec.ToStorage(ioTarget, Key, Ref(o));
  }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& iMember) const override {
    if (iMember) Ref(o) = fCodec.FromStorage(iMember, fDefault);
    else Ref(o) = fDefault;
  }
  // The deep flag is ignored because plain assignment already gives the target its own value.
  void Copy(TSerializableObject& iTarget, TSerializableObject& iSource, bool) const override {
    Ref(iTarget) = Ref(iSource);
  }
  TVariant GetVariant(TSerializableObject& o) const override { return fCodec.ToVariant(Ref(o)); }
  // Converts first and compares in the field's own type, so a variant of another type that
  // converts to the current value returns false. The result tells the caller whether the member
  // changed.
  bool SetVariant(TSerializableObject& o, const TVariant& iValue) const override {
    T value = fCodec.FromVariant(iValue);
    if (fCodec.Equal(Ref(o), value)) return false;
    Ref(o) = std::move(value);
    return true;
  }

private:
  // The cast is unchecked: the object must really be a C, which holds when the field is used with
  // instances of the class that declared it or of its descendants. The field is const, yet the
  // member it returns is writable because it belongs to the object.
  T& Ref(TSerializableObject& o) const { return static_cast<C&>(o).*fMember; }
  T C::*fMember;
  T fDefault;
  // Held by reference, so a codec must outlive the fields that use it; a temporary passed here
  // would dangle.
  const TScalarCodec<T>& fCodec;
};

// A field over a string list that the owner creates. The field changes the list's contents but
// does not replace the pointer, so others holding the same list see what is loaded or assigned.
template <class C>
class TStringsField final : public TPersistentFieldInfo {
public:
  // Sets just the key. TFieldDeclarer fills in the kind and the tags before it adds the field, and
  // those tell a plain list from a name/value list.
  TStringsField(std::string iKey, IStringsPtr C::*iMember) : fMember(iMember) { Key = std::move(iKey); }
  // A list has no declared default, so its present lines stay.
  void SetDefault(TSerializableObject&) const override {}
  // A missing list counts as empty, and the null test has to come first to guard the call.
  bool IsDefault(TSerializableObject& o) const override { return !Ref(o) || Ref(o)->GetCount() == 0; }
  std::string ToText(TSerializableObject&) const override { RaiseNotScalar(*this); }
  void FromText(TSerializableObject&, const std::string*) const override { RaiseNotScalar(*this); }
  // Unlike a scalar, the list is handed over even when it is empty or null; the helper deals with
  // those cases.
  void ToStorage(TSerializableObject& o, IPersistentObject& ioTarget) const override {
    SaveStringsStorage(*this, Ref(o), ioTarget);
  }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& iMember) const override {
    LoadStringsStorage(*this, Ref(o), iMember);
  }
  void SaveXML(TSerializableObject& o, const ISXMLDocumentPtr& d, const ISXMLNodePtr& p) const override {
    SaveStringsXML(*this, Ref(o), d, p);
  }
  void LoadXML(TSerializableObject& o, const ISXMLNodePtr& c) const override { LoadStringsXML(*this, Ref(o), c); }
  // Fills the target's existing list and leaves its pointer alone, so the two owners do not end up
  // holding one list. If either list is missing, the target stays unchanged.
  void Copy(TSerializableObject& t, TSerializableObject& s, bool) const override {
    if (Ref(t) && Ref(s)) Ref(t)->Assign(Ref(s));
  }
  // A missing list gives an empty variant, while a list without lines gives a variant made from
  // its text.
  TVariant GetVariant(TSerializableObject& o) const override {
    return Ref(o) ? TVariant(Ref(o)->GetText()) : TVariant();
  }
  // Compares the whole text before writing, so setting the same text again leaves the list
  // untouched and returns false. A missing list also returns false, since this field cannot create
  // one.
  bool SetVariant(TSerializableObject& o, const TVariant& iValue) const override {
    if (!Ref(o)) return false;
    std::string text = iValue.AsString();
    if (Ref(o)->GetText() == text) return false;
    Ref(o)->SetText(text);
    return true;
  }

  // Hands out the list itself, not a copy: edits made through it change the owner's data without
  // passing the comparison in SetVariant.
  IStringsPtr GetStrings(TSerializableObject& o) const override { return Ref(o); }

private:
  const IStringsPtr& Ref(TSerializableObject& o) const { return static_cast<C&>(o).*fMember; }
  IStringsPtr C::*fMember;
};

}  // namespace detail

// How a nested object field departs from the plain one (copied shallow or deep
// as the caller asks, unset only when missing).
struct TNestedFieldMode {
  // The owner's own entries: copying the owner always copies them one by one,
  // so that two owners never share (and lock, and edit) the same entries.
  bool AlwaysDeepCopy = false;
  // Makes an existing object whose IsEmpty returns true count as default. A missing object counts
  // as default with or without this flag.
  bool EmptyIsDefault = false;
  bool OmitIfEmpty = false;
};

namespace detail {

// A field over another serializable object. P is the member's own pointer type, which may point to
// a concrete class as long as it converts to ISerializablePtr. Access comes in two ways: Ref takes
// the member as it is, and Made first lets the owner create it. Reading and saving use Ref, so
// that looking at an owner does not create objects.
template <class C, class P>
class TNestedField final : public TPersistentFieldInfo {
public:
  // iEnsure: for an object the owner makes only when first needed (the member
  // empty until then); what writes into the field makes it first.
  TNestedField(std::string iKey, P C::*iMember, TNestedFieldMode iMode = {}, P (C::*iEnsure)() = nullptr)
      : fMember(iMember), fEnsure(iEnsure), fMode(iMode) {
    Key = std::move(iKey);
    Kind = pkSerializable;
    OmitIfEmpty = iMode.OmitIfEmpty;
  }
  // Leaves the nested object as it is; resetting its contents is not done through this method.
  void SetDefault(TSerializableObject&) const override {}
  // Without EmptyIsDefault an existing object is not default even when it is empty. The null test
  // comes first because IsEmpty is called through the pointer.
  bool IsDefault(TSerializableObject& o) const override {
    return !Ref(o) || (fMode.EmptyIsDefault && Ref(o)->IsEmpty());
  }
  std::string ToText(TSerializableObject&) const override { RaiseNotScalar(*this); }
  void FromText(TSerializableObject&, const std::string*) const override { RaiseNotScalar(*this); }
  void ToStorage(TSerializableObject& o, IPersistentObject& t) const override { SaveNestedStorage(*this, Ref(o), t); }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& m) const override {
    // Nothing stored leaves an object not made yet unmade: it is empty.
    const bool stored = m && m->GetType() == ptObject;
    // The helper is called even when no object was stored, with whatever object exists, so that it
    // can handle the absence.
    LoadNestedStorage(stored ? Made(o) : Ref(o), m);
  }
  void SaveXML(TSerializableObject& o, const ISXMLDocumentPtr& d, const ISXMLNodePtr& p) const override {
    SaveNestedXML(*this, Ref(o), d, p);
  }
  void LoadXML(TSerializableObject& o, const ISXMLNodePtr& c) const override { LoadNestedXML(c ? Made(o) : Ref(o), c); }
  void Copy(TSerializableObject& t, TSerializableObject& s, bool iDeep) const override {
    // Read through Ref, so copying from an owner does not make it create the object it has so far
    // done without.
    ISerializablePtr source = Ref(s);
    // An empty source not made yet: a target made already is emptied, one not made stays so.
    if (fEnsure && (!source || source->IsEmpty())) {
      // Returning without this would leave the target's old contents in place after a copy from an
      // empty source.
      if (ISerializablePtr target = Ref(t)) target->Clear();
      return;
    }
    // For a field without fEnsure this is the plain member and can be null, in which case nothing
    // is copied.
    ISerializablePtr target = Made(t);
    if (!target || !source) return;
    // The mode can turn a shallow copy into a deep one but not the reverse: a shallow request with
    // AlwaysDeepCopy set still ends in AssignCopy.
    if (iDeep || fMode.AlwaysDeepCopy) target->AssignCopy(source);
    else target->Assign(source);
  }
  TVariant GetVariant(TSerializableObject& o) const override {
    return Ref(o) ? TVariant(Ref(o)->GetXML(false)) : TVariant();
  }
  // Expects the object's XML as text, the form GetVariant gives. It does not compare, so it
  // returns true even when the text describes the present contents. A lazily made object is
  // created here.
  bool SetVariant(TSerializableObject& o, const TVariant& iValue) const override {
    ISerializablePtr target = Made(o);
    if (!target) return false;
    target->LoadFromXML(CreateXMLDocFromXML(iValue.AsString())->GetDocumentElement());
    return true;
  }

  // Asking for the nested object creates it if the owner makes it on demand, unlike IsDefault,
  // GetVariant and the save methods.
  ISerializablePtr GetNested(TSerializableObject& o) const override { return Made(o); }

private:
  // Returns a converted copy of the pointer, so the object can be changed through it but the
  // owner's member cannot be replaced.
  ISerializablePtr Ref(TSerializableObject& o) const { return static_cast<C&>(o).*fMember; }
  // The object, made now if the owner makes it when first needed.
  ISerializablePtr Made(TSerializableObject& o) const {
    return fEnsure ? ISerializablePtr((static_cast<C&>(o).*fEnsure)()) : Ref(o);
  }
  P C::*fMember;
  P (C::*fEnsure)();
  TNestedFieldMode fMode;
};

// Enumeration fields keep their value by key; the description of the type
// (DescribeEnum) gives keys and captions.
// An empty set writes nothing, unless its default is not empty: then an empty
// element (array) keeps the emptiness from turning into the default on loading.
void SaveEnumSetXML(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const TOrdinalSet& iSet,
                    const TOrdinalSet& iDefault, const ISXMLDocumentPtr& iDocument, const ISXMLNodePtr& iParent);
TOrdinalSet LoadEnumSetXML(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const ISXMLNodePtr& iChild,
                           const TOrdinalSet& iDefault);
TOrdinalSet LoadEnumSetStorage(const TEnumTypeInfo& iType, const IPersistentStoragePtr& iMember,
                               const TOrdinalSet& iDefault);
void SaveEnumSetStorage(const TPersistentFieldInfo& iField, const TEnumTypeInfo& iType, const TOrdinalSet& iSet,
                        const TOrdinalSet& iDefault, IPersistentObject& ioTarget);
// Member keys of a default text split at "/,/".
TOrdinalSet EnumSetDefaultFromText(const TEnumTypeInfo& iType, const std::string& iText);
// The result is cast straight to the enumeration type by TEnumField::SetVariant, without a further
// range check there.
int EnumOrdinalFromVariant(const TEnumTypeInfo& iType, const TVariant& iValue);

// A field over one enumeration value. Text and storage hold the key, while variants carry the
// ordinal. Reordering the enumerators therefore leaves stored data readable as long as the keys
// stay, but shifts the numbers that GetVariant gives.
template <class C, class E>
class TEnumField final : public TPersistentFieldInfo {
public:
  TEnumField(std::string iKey, E C::*iMember, E iDefault) : fMember(iMember), fDefault(iDefault) {
    Key = std::move(iKey);
    Kind = pkEnum;
  }
  void SetDefault(TSerializableObject& o) const override { Ref(o) = fDefault; }
  bool IsDefault(TSerializableObject& o) const override { return Ref(o) == fDefault; }
  std::string ToText(TSerializableObject& o) const override { return Type().Key(static_cast<int>(Ref(o))); }
  void FromText(TSerializableObject& o, const std::string* iText) const override {
    int ordinal;
    // The ordinal is read after TryFromKey has succeeded, so it needs no initial value. Missing
    // text and unknown keys both give the default, which means that data stored under a renamed
    // key loads as the default.
    Ref(o) = iText && Type().TryFromKey(*iText, ordinal) ? static_cast<E>(ordinal) : fDefault;
  }
  void ToStorage(TSerializableObject& o, IPersistentObject& t) const override {
    if (!IsDefault(o)) t.SetString(Key, ToText(o));
  }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& m) const override {
    // The type is tested before AsString is used; a member of another type is treated like a
    // missing one. The text needs a local variable because FromText takes a pointer.
    if (m && m->GetType() == ptString) {
      const std::string text = m->AsString()->GetValue();
      FromText(o, &text);
    } else {
      FromText(o, nullptr);
    }
  }
  void Copy(TSerializableObject& t, TSerializableObject& s, bool) const override { Ref(t) = Ref(s); }
  TVariant GetVariant(TSerializableObject& o) const override { return TVariant(int64_t(Ref(o))); }
  bool SetVariant(TSerializableObject& o, const TVariant& v) const override {
    const E value = static_cast<E>(EnumOrdinalFromVariant(Type(), v));
    if (Ref(o) == value) return false;
    Ref(o) = value;
    return true;
  }
  const TEnumTypeInfo* EnumType() const override { return &Type(); }
  std::string DefaultText() const override { return Type().Key(static_cast<int>(fDefault)); }

private:
  // The value E{} merely selects the overload. Argument-dependent lookup finds DescribeEnum at
  // instantiation, so it should be declared in the namespace of the enumeration.
  static const TEnumTypeInfo& Type() { return DescribeEnum(E{}); }
  E& Ref(TSerializableObject& o) const { return static_cast<C&>(o).*fMember; }
  E C::*fMember;
  E fDefault;
};

// A field over a set of enumeration values. S can be any set type for which TSetTraits converts to
// and from TOrdinalSet, and all the work here is done on ordinals. The kind chosen in the
// constructor decides between a list text and separate items at each step.
template <class C, class S>
class TEnumSetField final : public TPersistentFieldInfo {
  using E = typename TSetTraits<S>::Element;

public:
  // iItems: one child element per member (pkEnumSet); otherwise the list text (pkEnumSetList).
  TEnumSetField(std::string iKey, S C::*iMember, std::string iDefaultText, bool iItems)
      : fMember(iMember), fDefaultText(std::move(iDefaultText)) {
    Key = std::move(iKey);
    Kind = iItems ? pkEnumSet : pkEnumSetList;
  }
  void SetDefault(TSerializableObject& o) const override { Set(o) = Default(); }
  bool IsDefault(TSerializableObject& o) const override {
    // For items, a set that equals a non-empty default still does not count as default. With
    // default {A}, both {A} and {} give false; with an empty default, {} gives true. The save
    // helper thus remains the one to decide what an empty set writes.
    if (Kind == pkEnumSet) return Set(o).Empty() && Default().Empty();
    // List sets are compared by their text, so two sets that SetToString writes alike count as
    // equal.
    return Type().SetToString(Set(o)) == Type().SetToString(Default());
  }
  std::string ToText(TSerializableObject& o) const override { return Type().SetToString(Set(o)); }
  void FromText(TSerializableObject& o, const std::string* iText) const override {
    Set(o) = iText ? Type().SetFromString(*iText, Default()) : Default();
  }
  void ToStorage(TSerializableObject& o, IPersistentObject& t) const override {
    // The item form goes to the helper without a default test, because an empty set may need a
    // stored mark when its default is not empty.
    if (Kind == pkEnumSet) SaveEnumSetStorage(*this, Type(), Set(o), Default(), t);
    else if (!IsDefault(o)) t.SetString(Key, ToText(o));
  }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& m) const override {
    if (Kind == pkEnumSet) {
      Set(o) = LoadEnumSetStorage(Type(), m, Default());
    } else if (m && m->GetType() == ptString) {
      const std::string text = m->AsString()->GetValue();
      FromText(o, &text);
    } else {
      FromText(o, nullptr);
    }
  }
  void SaveXML(TSerializableObject& o, const ISXMLDocumentPtr& d, const ISXMLNodePtr& p) const override {
    // The list form is ordinary text, so the base class can store it as it does other scalars.
    if (Kind == pkEnumSet) SaveEnumSetXML(*this, Type(), Set(o), Default(), d, p);
    else TPersistentFieldInfo::SaveXML(o, d, p);
  }
  void LoadXML(TSerializableObject& o, const ISXMLNodePtr& c) const override {
    if (Kind == pkEnumSet) Set(o) = LoadEnumSetXML(*this, Type(), c, Default());
    else TPersistentFieldInfo::LoadXML(o, c);
  }
  void Copy(TSerializableObject& t, TSerializableObject& s, bool) const override {
    // The cast is needed: without it the assignment would pick TSetRef's own copy assignment,
    // which is deleted because the struct has a reference member.
    Set(t) = static_cast<TOrdinalSet>(Set(s));
  }
  TVariant GetVariant(TSerializableObject& o) const override { return TVariant(ToText(o)); }
  bool SetVariant(TSerializableObject& o, const TVariant& v) const override {
    // Uses the empty set as the fallback, where FromText uses the field's default.
    const TOrdinalSet value = Type().SetFromString(v.AsString(), TOrdinalSet());
    if (Set(o) == value) return false;
    Set(o) = value;
    return true;
  }
  const TEnumTypeInfo* EnumType() const override { return &Type(); }
  TOrdinalSet GetOrdinals(TSerializableObject& o) const override { return Set(o); }
  // Writes without comparing and reports nothing, so a caller that needs to know about a change
  // must compare beforehand.
  void SetOrdinals(TSerializableObject& o, const TOrdinalSet& iSet) const override { Set(o) = iSet; }
  std::string DefaultText() const override { return fDefaultText; }

private:
  static const TEnumTypeInfo& Type() { return DescribeEnum(E{}); }
  TOrdinalSet Default() const {
    // The default text is read on each call, in a form that depends on the kind. For items,
    // "A/,/B" names the members A and B; for the list form the same default is written "A,B".
    return Kind == pkEnumSet ? EnumSetDefaultFromText(Type(), fDefaultText)
                             : Type().SetFromString(fDefaultText, TOrdinalSet());
  }
  // The field's ordinals, read and written in place.
  struct TSetRef {
    // Refers to the owner's member, so a TSetRef must not outlive the object it came from.
    S& Value;
    operator TOrdinalSet() const { return TSetTraits<S>::ToOrdinals(Value); }
    // Assigning to the temporary that Set returns writes through to the owner's member, which is
    // why Set(o) = value works.
    TSetRef& operator=(const TOrdinalSet& iSet) {
      Value = TSetTraits<S>::FromOrdinals(iSet);
      return *this;
    }
    bool Empty() const { return TSetTraits<S>::ToOrdinals(Value).Empty(); }
    bool operator==(const TOrdinalSet& iSet) const { return TSetTraits<S>::ToOrdinals(Value) == iSet; }
  };
  TSetRef Set(TSerializableObject& o) const { return TSetRef{static_cast<C&>(o).*fMember}; }
  S C::*fMember;
  std::string fDefaultText;
};

}  // namespace detail

// Adds the fields of class C to one description. Fields are appended in the order of the calls,
// and C must derive from TSerializableObject in a way that allows a static_cast, because the
// fields cast to it.
template <class C>
class TFieldDeclarer {
public:
  explicit TFieldDeclarer(TClassDescription& iDescription) : fDescription(iDescription) {}

  TFieldOptions String(std::string iKey, std::string C::*iField, std::string iDefault = {}) {
    return Scalar(std::move(iKey), iField, std::move(iDefault), detail::StringCodec());
  }
  TFieldOptions Password(std::string iKey, std::string C::*iField, std::string iDefault = {}) {
    return Scalar(std::move(iKey), iField, std::move(iDefault), detail::PasswordCodec());
  }
  TFieldOptions Integer(std::string iKey, int32_t C::*iField, int32_t iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::IntegerCodec());
  }
  TFieldOptions Int64(std::string iKey, int64_t C::*iField, int64_t iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::Int64Codec());
  }
  TFieldOptions Boolean(std::string iKey, bool C::*iField, bool iDefault = false) {
    return Scalar(std::move(iKey), iField, iDefault, detail::BooleanCodec());
  }
  TFieldOptions OnOff(std::string iKey, bool C::*iField, bool iDefault = false) {
    return Scalar(std::move(iKey), iField, iDefault, detail::OnOffCodec());
  }
  TFieldOptions Float(std::string iKey, double C::*iField, double iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::FloatCodec());
  }
  TFieldOptions DateTime(std::string iKey, double C::*iField, double iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::DateTimeCodec());
  }
  TFieldOptions Time(std::string iKey, double C::*iField, double iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::TimeCodec());
  }
  TFieldOptions TimeValue(std::string iKey, double C::*iField, double iDefault = 0) {
    return Scalar(std::move(iKey), iField, iDefault, detail::TimeValueCodec());
  }
  TFieldOptions Color(std::string iKey, TColor C::*iField, TColor iDefault = clNone) {
    return Scalar(std::move(iKey), iField, iDefault, detail::ColorCodec());
  }
  // Takes no default: the empty vector is the default, so empty data is left out of storage.
  TFieldOptions Bytes(std::string iKey, std::vector<uint8_t> C::*iField) {
    return Scalar(std::move(iKey), iField, std::vector<uint8_t>(), detail::BytesCodec());
  }
  template <class E>
  TFieldOptions Enum(std::string iKey, E C::*iField, E iDefault = E{}) {
    // The default E{} has the value zero, so an enumeration without a zero member needs its
    // default given.
    return Add(std::make_shared<detail::TEnumField<C, E>>(std::move(iKey), iField, iDefault));
  }
  // A set stored as its list text ("All", "-" or keys joined by ",").
  // Any set type with TSetTraits: TSet, and the database's sets.
  template <class S>
  TFieldOptions EnumSetList(std::string iKey, S C::*iField, std::string iDefault = {}) {
    // The final false selects the list form, so iDefault is a list text with keys joined by ",".
    return Add(std::make_shared<detail::TEnumSetField<C, S>>(std::move(iKey), iField, std::move(iDefault), false));
  }
  // A set stored as one child element per member: iItemTag elements with
  // "Name" and "Value", or, with an empty tag, elements named by the keys.
  template <class S>
  TFieldOptions EnumSet(std::string iKey, std::string iItemTag, S C::*iField, std::string iDefault = {}) {
    // The final true selects the item form, in which the keys of iDefault are separated by "/,/".
    auto field = std::make_shared<detail::TEnumSetField<C, S>>(std::move(iKey), iField, std::move(iDefault), true);
    field->ItemTag = std::move(iItemTag);
    return Add(field);
  }
  // A string list: each line a child element named iItemTag.
  TFieldOptions Strings(std::string iKey, std::string iItemTag, IStringsPtr C::*iField) {
    // The concrete type is kept in a local variable so that the kind and tag are set before the
    // field is added.
    auto field = std::make_shared<detail::TStringsField<C>>(std::move(iKey), iField);
    field->Kind = pkStrings;
    field->ItemTag = std::move(iItemTag);
    return Add(field);
  }
  // A name/value list: each pair an iItemTag element with name and value
  // under iNameTag and iValueTag (XML attributes when iUseAttributes).
  TFieldOptions StringsMap(std::string iKey, std::string iItemTag, std::string iNameTag, std::string iValueTag,
                           bool iUseAttributes, IStringsPtr C::*iField) {
    // Uses the same field class as Strings; the kind and the two extra tags tell the helpers to
    // split each line into a name and a value.
    auto field = std::make_shared<detail::TStringsField<C>>(std::move(iKey), iField);
    field->Kind = pkStringsMap;
    field->ItemTag = std::move(iItemTag);
    field->NameTag = std::move(iNameTag);
    field->ValueTag = std::move(iValueTag);
    field->UseAttributes = iUseAttributes;
    return Add(field);
  }
  // A nested serializable object, created by the owner's constructor.
  template <class P>
  TFieldOptions Serializable(std::string iKey, P C::*iField, TNestedFieldMode iMode = {}) {
    return Add(std::make_shared<detail::TNestedField<C, P>>(std::move(iKey), iField, iMode));
  }
  // A nested serializable object the owner makes only when first needed:
  // iEnsure makes it (once) and returns it. Until then the field is empty.
  template <class P>
  TFieldOptions LazySerializable(std::string iKey, P C::*iField, P (C::*iEnsure)(), TNestedFieldMode iMode = {}) {
    // The field's constructor takes the mode before the ensure function, the reverse of the order
    // here.
    return Add(std::make_shared<detail::TNestedField<C, P>>(std::move(iKey), iField, iMode, iEnsure));
  }
  // The description's shared pointer keeps the field alive once the parameter is gone, so the
  // reference in the returned options stays valid. A field class of one's own, derived from
  // TPersistentFieldInfo, can be added here directly.
  TFieldOptions Add(std::shared_ptr<TPersistentFieldInfo> iField) {
    fDescription.OwnFields().push_back(iField);
    return TFieldOptions(*iField);
  }

private:
  template <class T>
  TFieldOptions Scalar(std::string iKey, T C::*iField, T iDefault, const detail::TScalarCodec<T>& iCodec) {
    // T is deduced from the member, the default and the codec together, so a codec for another
    // type than the member's fails to compile.
    return Add(std::make_shared<detail::TScalarField<C, T>>(std::move(iKey), iField, std::move(iDefault), iCodec));
  }
  // The description must outlive the declarer, as it does when it is the parameter of
  // DescribeClass.
  TClassDescription& fDescription;
};

}  // namespace skarvel
