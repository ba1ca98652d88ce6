#pragma once
// The persistent value tree: JSON-shaped, reference-counted value nodes through
// which objects are loaded and saved, network messages are built and log
// entries carry structured data. The JSON text written is byte-exact on
// purpose: stored files, hashes and messages depend on it.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

enum TPersistentType : int {
  ptNull = 0,
  ptNumber = 1,
  ptString = 2,
  ptBoolean = 3,
  ptDateTime = 4,  // declared for completeness; no node of this kind exists
  ptArray = 5,
  ptObject = 6
};

class IPersistentStorage;
class IPersistentNull;
class IPersistentNumber;
class IPersistentString;
class IPersistentBoolean;
class IPersistentDateTime;
class IPersistentArray;
class IPersistentObject;
class IPersistentArrayEnumerator;

using IPersistentStoragePtr = std::shared_ptr<IPersistentStorage>;
using IPersistentNullPtr = std::shared_ptr<IPersistentNull>;
using IPersistentNumberPtr = std::shared_ptr<IPersistentNumber>;
using IPersistentStringPtr = std::shared_ptr<IPersistentString>;
using IPersistentBooleanPtr = std::shared_ptr<IPersistentBoolean>;
using IPersistentDateTimePtr = std::shared_ptr<IPersistentDateTime>;
using IPersistentArrayPtr = std::shared_ptr<IPersistentArray>;
using IPersistentObjectPtr = std::shared_ptr<IPersistentObject>;
using IPersistentArrayEnumeratorPtr = std::shared_ptr<IPersistentArrayEnumerator>;

// Negative, zero or positive, as iLeft sorts before, with or after iRight.
using TPersistentComparison = std::function<int(const IPersistentStoragePtr& iLeft, const IPersistentStoragePtr& iRight)>;

class IPersistentStorage : public virtual IInterface {
public:
  static constexpr TGUID IID = "{240C0D27-2664-4308-906C-1940D4C4A01D}"_guid;

  virtual TPersistentType GetType() const = 0;
  // The same node seen as a narrower kind; another kind raises EIntfCastError.
  virtual IPersistentNullPtr AsNull() = 0;
  virtual IPersistentNumberPtr AsNumber() = 0;
  virtual IPersistentStringPtr AsString() = 0;
  virtual IPersistentBooleanPtr AsBoolean() = 0;
  virtual IPersistentArrayPtr AsArray() = 0;
  virtual IPersistentObjectPtr AsObject() = 0;
  // Leaves are copied; containers are new but share their member nodes.
  virtual IPersistentStoragePtr Clone() const = 0;
  // True only for an array or object without members.
  virtual bool IsEmpty() const = 0;
  virtual bool Equals(const IPersistentStoragePtr& iOther) const = 0;
  virtual std::string AsJSon(bool iIndent, bool iEscape) const = 0;
  // Writes AsJSon(true, true) as UTF-8 without byte order mark, atomically.
  virtual void Save(const std::string& iFilename) const = 0;
  // New, unattached containers.
  virtual IPersistentArrayPtr CreateArray() const = 0;
  virtual IPersistentObjectPtr CreateObject() const = 0;
};

class IPersistentNull : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{AFEC53DE-F239-4F87-AA54-131C5E9F5FCC}"_guid;
};

class IPersistentNumber : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{A887CB3C-773C-4A6F-8550-500B4A56A6A6}"_guid;
  virtual double GetValue() const = 0;
  virtual void SetValue(double iValue) = 0;
  // Nearest integer, halves to the even neighbour.
  virtual int64_t GetIntValue() const = 0;
};

class IPersistentString : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{30C4516B-9B8E-4CD9-A1A0-95F30E4F0C6F}"_guid;
  virtual std::string GetValue() const = 0;
  virtual void SetValue(const std::string& iValue) = 0;
};

class IPersistentBoolean : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{6CAAE86B-C79B-4F86-A5FD-17789C7D11FA}"_guid;
  virtual bool GetValue() const = 0;
  virtual void SetValue(bool iValue) = 0;
};

// Declared only: no class implements it and no such node is ever created.
class IPersistentDateTime : public virtual IPersistentStorage {
public:
  virtual TDateTime GetValue() const = 0;
  virtual void SetValue(TDateTime iValue) = 0;
};

class IPersistentArrayEnumerator {
public:
  static constexpr TGUID IID = "{8A6BD27D-28E8-49BB-AD11-EFCF829EA68A}"_guid;
  virtual ~IPersistentArrayEnumerator() = default;
  virtual IPersistentStoragePtr GetCurrent() const = 0;
  // Reads the array's count anew on every step.
  virtual bool MoveNext() = 0;
};

// Range-for over an array; like the enumerator it checks the live count on
// every step, so members deleted inside the loop end it early instead of
// reading past the end.
class TPersistentArrayIterator {
public:
  struct TEnd {};
  TPersistentArrayIterator(const IPersistentArray* iArray, int iIndex) : fArray(iArray), fIndex(iIndex) {}
  IPersistentStoragePtr operator*() const;
  TPersistentArrayIterator& operator++() {
    ++fIndex;
    return *this;
  }
  bool operator!=(TEnd) const;
  bool operator==(TEnd iEnd) const { return !(*this != iEnd); }

private:
  const IPersistentArray* fArray;
  int fIndex;
};

class IPersistentArray : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{0BACA3FF-80EC-475A-A308-5FF6EDE1BF2A}"_guid;
  virtual int GetCount() const = 0;
  // An index outside 0..Count-1 raises EArgumentOutOfRange.
  virtual IPersistentStoragePtr GetItem(int iIndex) const = 0;
  virtual void Add(const IPersistentStoragePtr& iItem) = 0;
  virtual void AddIfNotEmpty(const IPersistentStoragePtr& iItem) = 0;
  virtual IPersistentNumberPtr AddNumber(double iValue) = 0;
  virtual IPersistentStringPtr AddString(const std::string& iValue) = 0;
  virtual IPersistentBooleanPtr AddBoolean(bool iValue) = 0;
  IPersistentBooleanPtr AddBoolean(const char*) = delete;  // would silently become true
  virtual IPersistentObjectPtr AddObject() = 0;
  virtual void Delete(int iIndex) = 0;
  virtual void Clear() = 0;
  // Removes empty containers from the end, up to the first non-empty member.
  virtual void Truncate() = 0;
  // The order of members that compare equal is not kept.
  virtual void Sort(const TPersistentComparison& iComparison) = 0;
  virtual IPersistentArrayEnumeratorPtr GetEnumerator() = 0;

  TPersistentArrayIterator begin() const { return TPersistentArrayIterator(this, 0); }
  TPersistentArrayIterator::TEnd end() const { return {}; }
};

inline IPersistentStoragePtr TPersistentArrayIterator::operator*() const { return fArray->GetItem(fIndex); }
inline bool TPersistentArrayIterator::operator!=(TEnd) const { return fIndex < fArray->GetCount(); }

class IPersistentObject : public virtual IPersistentStorage {
public:
  static constexpr TGUID IID = "{E34B6230-386A-48E8-97C3-E0B4D8DC8072}"_guid;
  using IPersistentStorage::CreateArray;
  using IPersistentStorage::CreateObject;

  virtual int GetCount() const = 0;
  // Replaces the content of oNames with the names in member order.
  virtual void GetNames(std::vector<std::string>& oNames) const = 0;
  virtual std::vector<std::string> GetNamesArray() const = 0;
  // A missing name raises "No such item: %s".
  virtual IPersistentStoragePtr GetValue(const std::string& iName) const = 0;
  // A new array of the member values; callers must not rely on its order.
  virtual IPersistentArrayPtr GetValues() const = 0;
  virtual bool TryGetValue(const std::string& iName, IPersistentStoragePtr& oValue) const = 0;
  virtual bool HasName(const std::string& iName) const = 0;
  // The member or nullptr.
  virtual IPersistentStoragePtr FindValue(const std::string& iName) const = 0;
  virtual double FindNumber(const std::string& iName, double iDefault) const = 0;
  virtual int64_t FindInteger(const std::string& iName, int64_t iDefault) const = 0;
  // A number member is given as text in the locale's number format.
  virtual std::string FindString(const std::string& iName, const std::string& iDefault) const = 0;
  virtual bool FindBoolean(const std::string& iName, bool iDefault) const = 0;
  virtual bool FindArray(const std::string& iName, IPersistentArrayPtr& oResult) const = 0;
  virtual bool FindObject(const std::string& iName, IPersistentObjectPtr& oResult) const = 0;
  // A new name goes to the end of the member order; an existing one keeps its place.
  virtual void Add(const std::string& iName, const IPersistentStoragePtr& iItem) = 0;
  virtual void AddIfNotEmpty(const std::string& iName, const IPersistentStoragePtr& iItem) = 0;
  virtual void SetValue(const std::string& iName, const IPersistentStoragePtr& iItem) = 0;
  // The setters return the object itself so that calls chain.
  virtual IPersistentObjectPtr SetNull(const std::string& iName) = 0;
  virtual IPersistentObjectPtr SetNumber(const std::string& iName, double iValue) = 0;
  virtual IPersistentObjectPtr SetString(const std::string& iName, const std::string& iValue) = 0;
  virtual IPersistentObjectPtr SetBoolean(const std::string& iName, bool iValue) = 0;
  IPersistentObjectPtr SetBoolean(const std::string&, const char*) = delete;  // would silently become true
  virtual IPersistentObjectPtr SetArray(const std::string& iName, const IPersistentArrayPtr& iValue) = 0;
  virtual IPersistentObjectPtr SetObject(const std::string& iName, const IPersistentObjectPtr& iValue) = 0;
  // Set only when the value differs from the default; otherwise nothing changes.
  virtual IPersistentObjectPtr SetNumberDef(const std::string& iName, double iValue, double iDefault) = 0;
  virtual IPersistentObjectPtr SetStringDef(const std::string& iName, const std::string& iValue,
                                            const std::string& iDefault) = 0;
  virtual IPersistentObjectPtr SetBooleanDef(const std::string& iName, bool iValue, bool iDefault) = 0;
  virtual IPersistentArrayPtr CreateArray(const std::string& iName) = 0;
  virtual IPersistentObjectPtr CreateObject(const std::string& iName) = 0;
  // A member of another kind is replaced in place.
  virtual IPersistentObjectPtr FindOrCreateObject(const std::string& iName) = 0;
  virtual IPersistentArrayPtr FindOrCreateArray(const std::string& iName) = 0;
  // A new unattached container when the member is missing or of another kind.
  virtual IPersistentObjectPtr FindObjectOrEmpty(const std::string& iName) const = 0;
  virtual IPersistentArrayPtr FindArrayOrEmpty(const std::string& iName) const = 0;
  virtual void DeleteValue(const std::string& iName) = 0;
  virtual void TruncateValue(const std::string& iName) = 0;
  // One level only: removes the members whose values are empty.
  virtual void Truncate() = 0;
  // Members of iValue are shared, not copied.
  virtual IPersistentObjectPtr Merge(const IPersistentObjectPtr& iValue) = 0;
};

IPersistentNullPtr CreatePersistentNull();
IPersistentNumberPtr CreatePersistentNumber(double iValue);
IPersistentStringPtr CreatePersistentString(const std::string& iValue);
IPersistentBooleanPtr CreatePersistentBoolean(bool iValue);
IPersistentBooleanPtr CreatePersistentBoolean(const char*) = delete;  // would silently become true
IPersistentArrayPtr CreatePersistentArray();
IPersistentObjectPtr CreatePersistentObject();

// Every failure to read JSON raises EJSONError "Unexpected JSON value class".
IPersistentStoragePtr JSONToPersistentStorage(std::string_view iJSON);
// Reads from the stream's position to its end as UTF-8; a byte order mark is skipped.
IPersistentStoragePtr JSONStreamToPersistentStorage(std::istream& iStream);
// Writes iValue->AsJSon(true, true) as UTF-8 without byte order mark.
void PersistentStorageToJSONStream(const IPersistentStoragePtr& iValue, std::ostream& oStream);
// A file that cannot be opened raises EFileError.
IPersistentStoragePtr JSONFileToPersistentStorage(const std::string& iFilename);

}  // namespace skarvel
