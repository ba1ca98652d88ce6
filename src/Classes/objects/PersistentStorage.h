/*
 * Implements the nodes of a JSON-shaped value tree: null, number, string and boolean leaves, and
 * the array and object containers that hold other nodes by shared pointer. TPersistentStorage
 * carries what the kinds have in common and leaves the compact JSON form to each of them; the
 * containers supply an indented form as well. A node can sit in several containers at once, so a
 * change made through one holder shows in the others. An object keeps its members in one vector,
 * which fixes their order, and finds them by position, through an index once it has grown.
 */
#pragma once
// The node classes of the persistent value tree. Callers normally go through
// the interfaces and the creator functions of PersistentStorageInterface.h.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

// The general number format with 15 significant digits: fixed notation for
// up to 15 integer digits and magnitudes from 0.0001, scientific ("1.5E-6",
// "1E20") otherwise; "NAN", "INF", "-INF". Independent of the C++ locale.
std::string FloatToStrGeneral(double iValue, std::string_view iDecimalSeparator = ".");
// The JSON form of a number: FloatToStrGeneral with ".0" appended to integers.
std::string FloatToJSON(double iValue);
// Appends iText as a quoted JSON string; with iEscape every character from
// 128 upward is written as \u escapes of its UTF-16 code units.
void AppendJSONString(std::string& ioText, std::string_view iText, bool iEscape);

// A node class inherits both this base and one narrower interface, and the two reach
// IPersistentStorage virtually, so they share a single such base. That lets the overrides here
// also fulfil the pure methods the narrower interface brings along; with plain inheritance
// AsNumber and the rest would stay abstract in the node classes. Nodes must be owned by a
// shared_ptr before shared_from_this can work, so they are not to be built on the stack.
class TPersistentStorage : public virtual IPersistentStorage,
                           public std::enable_shared_from_this<TPersistentStorage> {
public:
  IPersistentNullPtr AsNull() override;
  IPersistentNumberPtr AsNumber() override;
  IPersistentStringPtr AsString() override;
  IPersistentBooleanPtr AsBoolean() override;
  IPersistentArrayPtr AsArray() override;
  IPersistentObjectPtr AsObject() override;
  // Leaves keep this answer, so a null, an empty string and the number 0 count as content. The two
  // containers override it, and removal of empty members therefore concerns containers alone.
  bool IsEmpty() const override { return false; }
  std::string AsJSon(bool iIndent, bool iEscape) const override;
  void Save(const std::string& iFilename) const override;
  IPersistentArrayPtr CreateArray() const override;
  IPersistentObjectPtr CreateObject() const override;

  // Appends the node in indented form at the current indent; leaves write
  // their compact form.
  virtual void WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                                 bool iEscape) const;
  // Appends to ioText instead of returning a string, so a whole tree can be written into one
  // buffer. It has no default here, and a new node kind cannot be instantiated until it defines
  // its own.
  virtual void WriteCompactJSON(std::string& ioText, bool iEscape) const = 0;
};

class TPersistentNull final : public TPersistentStorage, public IPersistentNull {
public:
  TPersistentType GetType() const override { return ptNull; }
  IPersistentStoragePtr Clone() const override;
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;
};

class TPersistentNumber final : public TPersistentStorage, public IPersistentNumber {
public:
  explicit TPersistentNumber(double iValue = 0) : fValue(iValue) {}
  TPersistentType GetType() const override { return ptNumber; }
  IPersistentStoragePtr Clone() const override;
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;
  double GetValue() const override { return fValue; }
  void SetValue(double iValue) override { fValue = iValue; }
  int64_t GetIntValue() const override;

private:
  double fValue;
};

class TPersistentString final : public TPersistentStorage, public IPersistentString {
public:
  explicit TPersistentString(std::string iValue = {}) : fValue(std::move(iValue)) {}
  TPersistentType GetType() const override { return ptString; }
  IPersistentStoragePtr Clone() const override;
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;
  std::string GetValue() const override { return fValue; }
  // Changes the node in place, so every container sharing it shows the new text. Clone the leaf
  // first where the old text has to survive elsewhere.
  void SetValue(const std::string& iValue) override { fValue = iValue; }

private:
  std::string fValue;
};

class TPersistentBoolean final : public TPersistentStorage, public IPersistentBoolean {
public:
  explicit TPersistentBoolean(bool iValue = false) : fValue(iValue) {}
  TPersistentType GetType() const override { return ptBoolean; }
  IPersistentStoragePtr Clone() const override;
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;
  bool GetValue() const override { return fValue; }
  void SetValue(bool iValue) override { fValue = iValue; }

private:
  bool fValue;
};

class TPersistentArray final : public TPersistentStorage, public IPersistentArray {
public:
  TPersistentType GetType() const override { return ptArray; }
  IPersistentStoragePtr Clone() const override;
  // Looks one level deep: an array whose single member is an empty array is not empty itself.
  bool IsEmpty() const override { return fItems.empty(); }
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                         bool iEscape) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;

  int GetCount() const override { return static_cast<int>(fItems.size()); }
  IPersistentStoragePtr GetItem(int iIndex) const override;
  void Add(const IPersistentStoragePtr& iItem) override;
  void AddIfNotEmpty(const IPersistentStoragePtr& iItem) override;
  IPersistentNumberPtr AddNumber(double iValue) override;
  IPersistentStringPtr AddString(const std::string& iValue) override;
  IPersistentBooleanPtr AddBoolean(bool iValue) override;
  IPersistentObjectPtr AddObject() override;
  void Delete(int iIndex) override;
  void Clear() override { fItems.clear(); }
  void Truncate() override;
  void Sort(const TPersistentComparison& iComparison) override;
  IPersistentArrayEnumeratorPtr GetEnumerator() override;

private:
  // Shared with whoever else holds the nodes, a clone of this array among them, so changing a
  // member here changes it there too.
  std::vector<IPersistentStoragePtr> fItems;
};

// CreateArray and CreateObject exist in two forms: without a name they make a loose container,
// with a name they concern a member of this object. The named overloads would hide the inherited
// ones, which the using declarations bring back into view.
class TPersistentObject final : public TPersistentStorage, public IPersistentObject {
public:
  using TPersistentStorage::CreateArray;
  using TPersistentStorage::CreateObject;

  TPersistentType GetType() const override { return ptObject; }
  IPersistentStoragePtr Clone() const override;
  bool IsEmpty() const override { return fMembers.empty(); }
  bool Equals(const IPersistentStoragePtr& iOther) const override;
  void WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                         bool iEscape) const override;
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override;

  int GetCount() const override { return static_cast<int>(fMembers.size()); }
  void GetNames(std::vector<std::string>& oNames) const override { oNames = GetNamesArray(); }
  std::vector<std::string> GetNamesArray() const override;
  IPersistentStoragePtr GetValue(const std::string& iName) const override;
  IPersistentArrayPtr GetValues() const override;
  bool TryGetValue(const std::string& iName, IPersistentStoragePtr& oValue) const override;
  bool HasName(const std::string& iName) const override { return Find(iName) != std::string::npos; }
  IPersistentStoragePtr FindValue(const std::string& iName) const override;
  double FindNumber(const std::string& iName, double iDefault) const override;
  int64_t FindInteger(const std::string& iName, int64_t iDefault) const override;
  std::string FindString(const std::string& iName, const std::string& iDefault) const override;
  bool FindBoolean(const std::string& iName, bool iDefault) const override;
  bool FindArray(const std::string& iName, IPersistentArrayPtr& oResult) const override;
  bool FindObject(const std::string& iName, IPersistentObjectPtr& oResult) const override;
  void Add(const std::string& iName, const IPersistentStoragePtr& iItem) override;
  void AddIfNotEmpty(const std::string& iName, const IPersistentStoragePtr& iItem) override;
  // Same as Add, so setting an existing name replaces its value without moving it to the end.
  void SetValue(const std::string& iName, const IPersistentStoragePtr& iItem) override { Add(iName, iItem); }
  IPersistentObjectPtr SetNull(const std::string& iName) override;
  IPersistentObjectPtr SetNumber(const std::string& iName, double iValue) override;
  IPersistentObjectPtr SetString(const std::string& iName, const std::string& iValue) override;
  IPersistentObjectPtr SetBoolean(const std::string& iName, bool iValue) override;
  IPersistentObjectPtr SetArray(const std::string& iName, const IPersistentArrayPtr& iValue) override;
  IPersistentObjectPtr SetObject(const std::string& iName, const IPersistentObjectPtr& iValue) override;
  IPersistentObjectPtr SetNumberDef(const std::string& iName, double iValue, double iDefault) override;
  IPersistentObjectPtr SetStringDef(const std::string& iName, const std::string& iValue,
                                    const std::string& iDefault) override;
  IPersistentObjectPtr SetBooleanDef(const std::string& iName, bool iValue, bool iDefault) override;
  IPersistentArrayPtr CreateArray(const std::string& iName) override;
  IPersistentObjectPtr CreateObject(const std::string& iName) override;
  IPersistentObjectPtr FindOrCreateObject(const std::string& iName) override;
  IPersistentArrayPtr FindOrCreateArray(const std::string& iName) override;
  IPersistentObjectPtr FindObjectOrEmpty(const std::string& iName) const override;
  IPersistentArrayPtr FindArrayOrEmpty(const std::string& iName) const override;
  void DeleteValue(const std::string& iName) override;
  void TruncateValue(const std::string& iName) override;
  void Truncate() override;
  IPersistentObjectPtr Merge(const IPersistentObjectPtr& iValue) override;

private:
  struct TMember {
    std::string Name;
    IPersistentStoragePtr Value;
  };
  // Most objects hold a few members, found faster by a look along them than
  // through an index; an object that grows past this many gets an index.
  static constexpr std::size_t INDEXED = 16;

  IPersistentObjectPtr Self();
  // The member's place, or npos.
  std::size_t Find(std::string_view iName) const;
  void MakeIndex();

  // Looked up by a view of a name, without a copy of it.
  struct TNameHash {
    using is_transparent = void;
    // Hashes a view, and std::hash gives equal results for a string and a view of the same
    // characters, so stored keys and looked-up views meet in the same bucket. The is_transparent
    // mark here and the one in std::equal_to<> are both needed before find accepts a view.
    std::size_t operator()(std::string_view iName) const { return std::hash<std::string_view>()(iName); }
  };
  using TIndex = std::unordered_map<std::string, std::size_t, TNameHash, std::equal_to<>>;

  // Places in the index are positions in this vector. Removing a member from the middle moves the
  // later ones down by one, so with members a, b, c the removal of a turns the place of c from 2
  // into 1, and the index has to be renewed or dropped.
  std::vector<TMember> fMembers;  // member order: first insertion
  // Name to place, once the object has INDEXED members or more.
  std::unique_ptr<TIndex> fIndex;
};

class TPersistentArrayEnumerator final : public IPersistentArrayEnumerator {
public:
  // Shares ownership of the array, so it stays alive for as long as the enumerator does.
  explicit TPersistentArrayEnumerator(IPersistentArrayPtr iList) : fList(std::move(iList)) {}
  // Needs a MoveNext first: the start position -1 is out of range and raises EArgumentOutOfRange,
  // as does reading past the end.
  IPersistentStoragePtr GetCurrent() const override { return fList->GetItem(fIndex); }
  bool MoveNext() override;

private:
  IPersistentArrayPtr fList;
  int fIndex = -1;
};

}  // namespace skarvel
