#pragma once
// IStrings: the thread-safe string list that crosses every boundary of the
// system (lines, name=value settings, attribute maps, command and file lists).
// Every operation is atomic; callers that need several operations to see one
// consistent list hold the list's own lock with BeginRead/EndRead or
// BeginWrite/EndWrite.
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {

// An object that loads itself from and saves itself to the value tree.
class IPersistent : public virtual IInterface {
public:
  static constexpr TGUID IID = "{DD106CBF-029C-40A5-A2AE-F512A31C1878}"_guid;
  virtual void Load(const IPersistentStoragePtr& iSource) = 0;
  virtual IPersistentStoragePtr Save() = 0;
};
using IPersistentPtr = std::shared_ptr<IPersistent>;

class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;

class IStringsEnumerator : public virtual IInterface {
public:
  static constexpr TGUID IID = "{BDA46273-317F-42B5-86E6-A723DFEB33CC}"_guid;
  virtual std::string GetCurrent() = 0;
  // Moves to the next line; false once past the last one (the count is read anew each time).
  virtual bool MoveNext() = 0;
};
using IStringsEnumeratorPtr = std::shared_ptr<IStringsEnumerator>;

// Range-for support. The iterator owns an enumerator, so the list stays
// read-locked for the whole loop.
class TStringsIterator {
public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string;
  using difference_type = std::ptrdiff_t;
  using pointer = const std::string*;
  using reference = const std::string&;

  TStringsIterator() = default;  // the end
  explicit TStringsIterator(IStringsEnumeratorPtr iEnumerator) : fEnumerator(std::move(iEnumerator)) { Next(); }

  reference operator*() const { return fCurrent; }
  pointer operator->() const { return &fCurrent; }
  TStringsIterator& operator++() {
    Next();
    return *this;
  }
  // Only comparisons with the end are meaningful for an input iterator.
  bool operator==(const TStringsIterator& iOther) const { return AtEnd() == iOther.AtEnd(); }

private:
  bool AtEnd() const { return !fValid; }
  void Next() {
    fValid = fEnumerator && fEnumerator->MoveNext();
    if (fValid) fCurrent = fEnumerator->GetCurrent();
    else fEnumerator.reset();  // releases the read lock as soon as the loop is through
  }
  IStringsEnumeratorPtr fEnumerator;
  std::string fCurrent;
  bool fValid = false;
};

// Every string list is persistent: Load takes an array of strings (one per
// line) or an object (name=value lines); Save gives the array.
class IStrings : public IPersistent {
public:
  static constexpr TGUID IID = "{A6212977-E9D0-4D30-BB9F-A4EDDD956125}"_guid;
  // Negative, zero or positive, as for sorting.
  using TCompareFunc = std::function<int(const std::string&, const std::string&)>;

  virtual int GetCount() = 0;
  virtual std::string GetItem(int iIndex) = 0;
  virtual void SetItem(int iIndex, const std::string& iValue) = 0;
  virtual void Delete(int iIndex) = 0;
  virtual void Clear() = 0;
  virtual void Assign(const IStringsPtr& iValue) = 0;
  virtual IStringsPtr Add(const std::string& iValue) = 0;
  virtual IStringsPtr AddValue(const std::string& iName, const std::string& iValue) = 0;
  virtual IStringsPtr AddValueOrEmpty(const std::string& iName, const std::string& iValue) = 0;
  virtual void AddObject(const std::string& iValue, uint32_t iData) = 0;
  virtual void AddStrings(const IStringsPtr& iValues) = 0;
  virtual void AddStringArray(const std::vector<std::string>& iValues) = 0;
  virtual void Insert(int iIndex, const std::string& iValue) = 0;
  virtual std::string GetValue(const std::string& iKey) = 0;
  virtual void SetValue(const std::string& iKey, const std::string& iValue) = 0;
  virtual std::string GetValueFromIndex(int iIndex) = 0;
  virtual void SetValueFromIndex(int iIndex, const std::string& iValue) = 0;
  virtual IStringsPtr GetAllValues() = 0;
  virtual std::string GetName(int iIndex) = 0;
  virtual int IndexOf(const std::string& iValue) = 0;
  virtual int IndexOfName(const std::string& iValue) = 0;
  virtual bool Contains(const std::string& iValue) = 0;
  virtual bool GetSorted() = 0;
  virtual void SetSorted(bool iValue) = 0;
  virtual IStringsPtr Clone() = 0;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& iValue) = 0;
  virtual std::string GetCommaText() = 0;
  virtual void SetCommaText(const std::string& iValue) = 0;
  virtual std::string Join(const std::string& iDelimiter) = 0;
  virtual void MergeValues(const IStringsPtr& iOther) = 0;
  virtual uint32_t GetData(int iIndex) = 0;
  // The file's text as DecodeFileBytes reads it.
  virtual void LoadFromFile(const std::string& iFilename) = 0;
  virtual void SaveToFile(const std::string& iFilename) = 0;
  virtual void Shuffle() = 0;
  virtual void SortNatural() = 0;
  virtual void CustomSort(const TCompareFunc& iCompare) = 0;
  virtual IStringsPtr Union(const IStringsPtr& iOther) = 0;
  virtual IStringsPtr Intersect(const IStringsPtr& iOther) = 0;
  virtual bool GetCaseSensitive() = 0;
  virtual void SetCaseSensitive(bool iValue) = 0;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual bool BeginWrite() = 0;
  virtual void EndWrite() = 0;
  // Replaces the lines by name=value lines of the object's string members;
  // any other member raises EIntfCastError.
  virtual void LoadMap(const IPersistentStoragePtr& iSource) = 0;
  // An object of the name=value lines, members in the lines' alphabetical order.
  virtual IPersistentObjectPtr SaveMap() = 0;
  // The texts of iXML's children named iItemTag (all children when it is empty).
  virtual void LoadFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag) = 0;
  // A new element, not attached, with one iItemTag child per line.
  virtual ISXMLNodePtr SaveToXML(const ISXMLDocumentPtr& iDocument, const std::string& iElementName,
                                 const std::string& iItemTag) = 0;
  // Name/value pairs from iItemTag children: attributes iNameTag and iValueTag,
  // or child elements of those names.
  virtual void LoadMapFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag, const std::string& iNameTag,
                              const std::string& iValueTag, bool iUseAttributes) = 0;
  virtual ISXMLNodePtr SaveMapAsXML(const ISXMLDocumentPtr& iDocument, const std::string& iNodeName,
                                    const std::string& iItemTag, const std::string& iNameTag,
                                    const std::string& iValueTag, bool iUseAttributes) = 0;
  virtual std::vector<std::string> ToStringArray() = 0;
  // Holds the list's read lock until the enumerator is destroyed.
  virtual IStringsEnumeratorPtr GetEnumerator() = 0;

  TStringsIterator begin() { return TStringsIterator(GetEnumerator()); }
  TStringsIterator end() { return TStringsIterator(); }
};

// Lets range-for run over an IStringsPtr directly.
inline TStringsIterator begin(const IStringsPtr& iList) { return iList->begin(); }
inline TStringsIterator end(const IStringsPtr& iList) { return iList->end(); }

}  // namespace skarvel
