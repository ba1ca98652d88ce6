#pragma once
// TStringList: the plain (unlocked) list of lines with a data word each and
// name=value access. TStringsAdapter: the IStrings implementation that serves
// such a list under one re-entrant mutex.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Mutex.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

// Letter case is ignored by folding ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic letters to lower case; the order is that of the folded code
// points. Case-sensitive comparison orders like the folded one and breaks
// ties by the bytes, so "a" < "B" < "b" < "C".
int CompareTextIgnoreCase(const std::string& iText1, const std::string& iText2);
// Ordering for maps and sets keyed by text without regard to letter case.
struct TTextLessIgnoreCase {
  bool operator()(const std::string& a, const std::string& b) const { return CompareTextIgnoreCase(a, b) < 0; }
};
int CompareTextWithCase(const std::string& iText1, const std::string& iText2);

struct TStringItem {
  std::string Line;
  uint32_t Data = 0;
};

// Not thread-safe by itself; an adapter guards it.
class TStringList {
public:
  static constexpr const char* NAME_VALUE_SEPARATOR = "=";

  int Count() const { return static_cast<int>(fItems.size()); }
  const std::string& Get(int iIndex) const;
  uint32_t GetData(int iIndex) const;
  const std::vector<TStringItem>& Items() const { return fItems; }

  // Index of the line (a sorted list returns the existing line's index when it ignores a duplicate).
  int Add(const std::string& iLine, uint32_t iData = 0);
  void Insert(int iIndex, const std::string& iLine, uint32_t iData = 0);
  // Replaces the line and keeps its data word.
  void Put(int iIndex, const std::string& iLine);
  void SetData(int iIndex, uint32_t iData);
  void Delete(int iIndex);
  void Clear();
  void Exchange(int iIndex1, int iIndex2);
  // Lines and data words of iSource; keeps this list's sorted and case settings.
  void Assign(const TStringList& iSource);

  int IndexOf(const std::string& iLine) const;
  int IndexOfName(const std::string& iName) const;
  std::string GetName(int iIndex) const;
  std::string GetValueFromIndex(int iIndex) const;
  std::string GetValue(const std::string& iName) const;
  // The empty value removes the name's line; otherwise the line is replaced in place or appended.
  void SetValue(const std::string& iName, const std::string& iValue);
  void SetValueFromIndex(int iIndex, const std::string& iValue);

  std::string GetText() const;
  void SetText(const std::string& iText);
  std::string GetCommaText() const;
  void SetCommaText(const std::string& iText);

  bool Sorted() const { return fSorted; }
  void SetSorted(bool iValue);
  bool CaseSensitive() const { return fCaseSensitive; }
  void SetCaseSensitive(bool iValue);
  int CompareStrings(const std::string& iText1, const std::string& iText2) const;
  // Stable; the comparison need not be consistent (a faulty one gives some order, never a crash).
  void CustomSort(const std::function<int(const std::string&, const std::string&)>& iCompare);

  // Update state: OnChange fires once when the outermost update ends, and only after a change.
  void BeginUpdate() { ++fUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return fUpdateCount; }
  std::function<void()> OnChange;

private:
  void CheckIndex(int iIndex) const;
  void CheckNotSorted() const;
  // First index whose line is not below iLine; oFound when that line equals it.
  int Find(const std::string& iLine, bool& oFound) const;
  void Changed();
  void SortItems();

  std::vector<TStringItem> fItems;
  bool fSorted = false;
  bool fCaseSensitive = false;
  int fUpdateCount = 0;
  bool fChangedInUpdate = false;
};

// IStrings is a virtual base so that extended list interfaces (configuration
// values) can share this implementation.
class TStringsAdapter : public virtual IStrings, public std::enable_shared_from_this<TStringsAdapter> {
protected:
  struct TPrivate {};  // only the Create functions and derived lists construct

public:
  // A new own list with a new mutex.
  static std::shared_ptr<TStringsAdapter> Create();
  // Serves the outside list iStrings (not owned: its owner keeps it alive while the adapter is used).
  static std::shared_ptr<TStringsAdapter> Create(TStringList& iStrings, IMutexPtr iMutex = nullptr);
  // A new own list locked by a mutex shared with other objects.
  static std::shared_ptr<TStringsAdapter> CreateWithMutex(IMutexPtr iMutex);
  // A new own list holding the lines and data words of iStrings.
  static std::shared_ptr<TStringsAdapter> CreateCloned(const TStringList& iStrings);

  TStringsAdapter(TPrivate, TStringList* iStrings, IMutexPtr iMutex);
  ~TStringsAdapter() override;
  TStringsAdapter(const TStringsAdapter&) = delete;
  TStringsAdapter& operator=(const TStringsAdapter&) = delete;

  const IMutexPtr& Mutex() const { return fMutex; }

  int GetCount() override;
  std::string GetItem(int iIndex) override;
  void SetItem(int iIndex, const std::string& iValue) override;
  void Delete(int iIndex) override;
  void Clear() override;
  void Assign(const IStringsPtr& iValue) override;
  IStringsPtr Add(const std::string& iValue) override;
  IStringsPtr AddValue(const std::string& iName, const std::string& iValue) override;
  IStringsPtr AddValueOrEmpty(const std::string& iName, const std::string& iValue) override;
  void AddObject(const std::string& iValue, uint32_t iData) override;
  void AddStrings(const IStringsPtr& iValues) override;
  void AddStringArray(const std::vector<std::string>& iValues) override;
  void Insert(int iIndex, const std::string& iValue) override;
  std::string GetValue(const std::string& iKey) override;
  void SetValue(const std::string& iKey, const std::string& iValue) override;
  std::string GetValueFromIndex(int iIndex) override;
  void SetValueFromIndex(int iIndex, const std::string& iValue) override;
  IStringsPtr GetAllValues() override;
  std::string GetName(int iIndex) override;
  int IndexOf(const std::string& iValue) override;
  int IndexOfName(const std::string& iValue) override;
  bool Contains(const std::string& iValue) override;
  bool GetSorted() override;
  void SetSorted(bool iValue) override;
  IStringsPtr Clone() override;
  std::string GetText() override;
  void SetText(const std::string& iValue) override;
  std::string GetCommaText() override;
  void SetCommaText(const std::string& iValue) override;
  std::string Join(const std::string& iDelimiter) override;
  void MergeValues(const IStringsPtr& iOther) override;
  uint32_t GetData(int iIndex) override;
  void LoadFromFile(const std::string& iFilename) override;
  void SaveToFile(const std::string& iFilename) override;
  void Shuffle() override;
  void SortNatural() override;
  void CustomSort(const TCompareFunc& iCompare) override;
  IStringsPtr Union(const IStringsPtr& iOther) override;
  IStringsPtr Intersect(const IStringsPtr& iOther) override;
  bool GetCaseSensitive() override;
  void SetCaseSensitive(bool iValue) override;
  void BeginRead() override;
  void EndRead() override;
  bool BeginWrite() override;
  void EndWrite() override;
  void Load(const IPersistentStoragePtr& iSource) override;
  IPersistentStoragePtr Save() override;
  void LoadMap(const IPersistentStoragePtr& iSource) override;
  IPersistentObjectPtr SaveMap() override;
  void LoadFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag) override;
  ISXMLNodePtr SaveToXML(const ISXMLDocumentPtr& iDocument, const std::string& iElementName,
                         const std::string& iItemTag) override;
  void LoadMapFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag, const std::string& iNameTag,
                      const std::string& iValueTag, bool iUseAttributes) override;
  ISXMLNodePtr SaveMapAsXML(const ISXMLDocumentPtr& iDocument, const std::string& iNodeName, const std::string& iItemTag,
                            const std::string& iNameTag, const std::string& iValueTag, bool iUseAttributes) override;
  std::vector<std::string> ToStringArray() override;
  IStringsEnumeratorPtr GetEnumerator() override;

protected:
  // The served list; only under the mutex.
  TStringList& Strings() const { return *fStrings; }
  // Takes the mutex, then enters the served list's update state; the end
  // leaves it (so OnChange runs while the list is still locked), then releases.
  virtual void BeginWriteBracket();
  virtual void EndWriteBracket();
  // Scope of a write bracket; an error of the change wins over one of the end.
  class TWriteBracket;

private:
  class TReadLock;
  // The lines in case-insensitive order without equal lines, as the map forms are written.
  TStringList SortedScratch() const;

  IMutexPtr fMutex;
  TStringList* fStrings;                     // the served list
  std::unique_ptr<TStringList> fStringList;  // the own list, when there is one
};

class TStringsAdapter::TWriteBracket {
public:
  explicit TWriteBracket(TStringsAdapter& iOwner) : fOwner(iOwner) { fOwner.BeginWriteBracket(); }
  // An error of the change itself wins over one of the closing notification.
  ~TWriteBracket() noexcept(false) {
    if (std::uncaught_exceptions() > fUncaught) {
      try {
        fOwner.EndWriteBracket();
      } catch (...) {
      }
    } else {
      fOwner.EndWriteBracket();
    }
  }
  TWriteBracket(const TWriteBracket&) = delete;
  TWriteBracket& operator=(const TWriteBracket&) = delete;

private:
  TStringsAdapter& fOwner;
  int fUncaught = std::uncaught_exceptions();
};


class TStringsEnumerator final : public IStringsEnumerator {
public:
  explicit TStringsEnumerator(IStringsPtr iList);
  ~TStringsEnumerator() override;
  TStringsEnumerator(const TStringsEnumerator&) = delete;
  TStringsEnumerator& operator=(const TStringsEnumerator&) = delete;

  std::string GetCurrent() override;
  bool MoveNext() override;

private:
  IStringsPtr fList;
  int fIndex = -1;
};

}  // namespace skarvel
