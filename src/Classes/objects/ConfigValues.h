#pragma once
// IConfigValues: the typed view of one configuration section, a name=value
// string list (names compared without regard to letter case) with readers and
// writers for the textual forms of the configuration files. Every operation
// is atomic under the list's lock; multi-key writes run in one write bracket.
//
// Stored forms: passwords "base64:" + Base64, switches "on"/"off", colours
// "#RRGGBB", fonts the keys <id>FontName, <id>FontSize, <id>FontStyle
// (letters B, I, U, S) and <id>FontColor, lists key0, key1, ... up to the
// first gap, sub-sections <prefix><n>_<key>.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/GUITypes.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Mutex.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"

namespace skarvel {

class IConfigValues;
using IConfigValuesPtr = std::shared_ptr<IConfigValues>;
class IConfigValuesList;
using IConfigValuesListPtr = std::shared_ptr<IConfigValuesList>;

// A thread-safe list of value sets (numbered sections or sub-sections).
class IConfigValuesList : public virtual IInterface {
public:
  static constexpr TGUID IID = "{289C63A7-E4B6-4811-BF39-1CCED2BA9B36}"_guid;
  virtual int GetCount() = 0;
  // EListError for an index outside the list.
  virtual IConfigValuesPtr GetItem(int iIndex) = 0;
  virtual void Put(int iIndex, const IConfigValuesPtr& iItem) = 0;
  virtual int Add(const IConfigValuesPtr& iItem) = 0;
  virtual void Insert(int iIndex, const IConfigValuesPtr& iItem) = 0;
  virtual void Delete(int iIndex) = 0;
  virtual void Clear() = 0;
  virtual void Exchange(int iIndex1, int iIndex2) = 0;
  // -1 when the object is not in the list.
  virtual int IndexOf(const IConfigValuesPtr& iItem) = 0;
  // The index the object had, or -1.
  virtual int Remove(const IConfigValuesPtr& iItem) = 0;
  virtual IConfigValuesPtr First() = 0;
  virtual IConfigValuesPtr Last() = 0;
  // Holds the list's lock across several operations.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class IConfigValues : public virtual IStrings {
public:
  static constexpr TGUID IID = "{06660F55-2040-4B11-A8A7-5BA110A8B1C8}"_guid;

  // The value of the first line with that name (also an empty one), else iDefault.
  virtual std::string ReadString(const std::string& iKey, const std::string& iDefault) = 0;
  virtual std::string ReadPassword(const std::string& iKey, const std::string& iDefault) = 0;
  // Decimal (or "$"/"0x" hexadecimal) 32-bit integer; iDefault when absent or no integer.
  virtual int ReadInteger(const std::string& iKey, int iDefault) = 0;
  // "." or "," as decimal separator; iDefault when absent or no number.
  virtual double ReadFloat(const std::string& iKey, double iDefault) = 0;
  // True exactly for "on" or "true" in that letter case; iDefault only when the key is absent.
  virtual bool ReadOnOff(const std::string& iKey, bool iDefault) = 0;
  // "#RRGGBB"/"#RGB", an integer, or a predefined colour key; else iDefault.
  virtual TColor ReadColor(const std::string& iKey, TColor iDefault) = 0;
  // Each of the four font keys defaults to the font's current setting.
  virtual void ReadFont(const std::string& iFontID, TFont& ioFont) = 0;
  // The values of key0, key1, ... up to the first missing number, as a new list.
  virtual IStringsPtr ReadList(const std::string& iKey) = 0;
  virtual std::vector<std::string> ReadStringArray(const std::string& iKey) = 0;
  // Names from key1 + i, values from key2 + i; the first empty name ends the list.
  virtual IStringsPtr ReadNameValueList(const std::string& iKey1, const std::string& iKey2) = 0;
  // The lines that begin with iPrefix (exact letter case), prefix removed.
  virtual IConfigValuesPtr ReadValues(const std::string& iPrefix) = 0;
  // Group n holds the keys <prefix><n>_<key> under <key>; the first empty group ends the list.
  virtual IConfigValuesListPtr ReadSubSection(const std::string& iPrefix) = 0;

  // Replaces the line in place or appends one; an empty value moves the key to the end as "key=".
  virtual void WriteString(const std::string& iKey, const std::string& iValue) = 0;
  virtual void WritePassword(const std::string& iKey, const std::string& iValue) = 0;
  virtual void WriteInteger(const std::string& iKey, int iValue) = 0;
  virtual void WriteFloat(const std::string& iKey, double iValue) = 0;
  virtual void WriteOnOff(const std::string& iKey, bool iValue) = 0;
  virtual void WriteColor(const std::string& iKey, TColor iValue) = 0;
  virtual void WriteFont(const std::string& iFontID, const TFont& iFont, bool iIncludeColor) = 0;
  // The numbered form that ReadList reads.
  virtual void WriteList(const std::string& iKey, const IStringsPtr& iList) = 0;
  virtual void WriteStringArray(const std::string& iKey, const std::vector<std::string>& iStrings) = 0;
  virtual void WriteNameValueList(const std::string& iKey1, const std::string& iKey2, const IStringsPtr& iList) = 0;
  virtual void WriteValues(const std::string& iPrefix, const IConfigValuesPtr& iValues) = 0;
  // Group n under <prefix><n>_<key>; an empty value removes its key.
  virtual void WriteSubSection(const std::string& iPrefix, const IConfigValuesListPtr& iValues) = 0;
  virtual void DeleteKey(const std::string& iKey) = 0;
  // Sets every name of iOther to its value; an empty value removes the name.
  virtual void Merge(const IStringsPtr& iOther) = 0;
  // An independent copy of the lines.
  virtual IStringsPtr AsStrings() = 0;
  virtual IConfigValuesPtr This() = 0;
};

// Lines without "=" do not survive the end of a write.
class TConfigStringList final : public TStringsAdapter, public IConfigValues {
  struct TKey {};

public:
  static std::shared_ptr<TConfigStringList> Create();
  // A new list holding a copy of iLines's lines.
  static std::shared_ptr<TConfigStringList> Create(const IStringsPtr& iLines);
  TConfigStringList(TKey, IMutexPtr iMutex);

  std::string ReadString(const std::string& iKey, const std::string& iDefault) override;
  std::string ReadPassword(const std::string& iKey, const std::string& iDefault) override;
  int ReadInteger(const std::string& iKey, int iDefault) override;
  double ReadFloat(const std::string& iKey, double iDefault) override;
  bool ReadOnOff(const std::string& iKey, bool iDefault) override;
  TColor ReadColor(const std::string& iKey, TColor iDefault) override;
  void ReadFont(const std::string& iFontID, TFont& ioFont) override;
  IStringsPtr ReadList(const std::string& iKey) override;
  std::vector<std::string> ReadStringArray(const std::string& iKey) override;
  IStringsPtr ReadNameValueList(const std::string& iKey1, const std::string& iKey2) override;
  IConfigValuesPtr ReadValues(const std::string& iPrefix) override;
  IConfigValuesListPtr ReadSubSection(const std::string& iPrefix) override;
  void WriteString(const std::string& iKey, const std::string& iValue) override;
  void WritePassword(const std::string& iKey, const std::string& iValue) override;
  void WriteInteger(const std::string& iKey, int iValue) override;
  void WriteFloat(const std::string& iKey, double iValue) override;
  void WriteOnOff(const std::string& iKey, bool iValue) override;
  void WriteColor(const std::string& iKey, TColor iValue) override;
  void WriteFont(const std::string& iFontID, const TFont& iFont, bool iIncludeColor) override;
  void WriteList(const std::string& iKey, const IStringsPtr& iList) override;
  void WriteStringArray(const std::string& iKey, const std::vector<std::string>& iStrings) override;
  void WriteNameValueList(const std::string& iKey1, const std::string& iKey2, const IStringsPtr& iList) override;
  void WriteValues(const std::string& iPrefix, const IConfigValuesPtr& iValues) override;
  void WriteSubSection(const std::string& iPrefix, const IConfigValuesListPtr& iValues) override;
  void DeleteKey(const std::string& iKey) override;
  void Merge(const IStringsPtr& iOther) override;
  IStringsPtr AsStrings() override;
  IConfigValuesPtr This() override;

  void EndWrite() override;

protected:
  void EndWriteBracket() override;

private:
  void RemoveLinesWithoutValue();
  // Removes key + i, key + i+1, ... while they are present.
  void RemoveNumberedFrom(const std::string& iKey, int iFirst);
};

class TConfigStringListList final : public IConfigValuesList {
public:
  TConfigStringListList() : fMutex(CreateMutex()) {}
  static IConfigValuesListPtr Create() { return std::make_shared<TConfigStringListList>(); }

  int GetCount() override;
  IConfigValuesPtr GetItem(int iIndex) override;
  void Put(int iIndex, const IConfigValuesPtr& iItem) override;
  int Add(const IConfigValuesPtr& iItem) override;
  void Insert(int iIndex, const IConfigValuesPtr& iItem) override;
  void Delete(int iIndex) override;
  void Clear() override;
  void Exchange(int iIndex1, int iIndex2) override;
  int IndexOf(const IConfigValuesPtr& iItem) override;
  int Remove(const IConfigValuesPtr& iItem) override;
  IConfigValuesPtr First() override;
  IConfigValuesPtr Last() override;
  void Lock() override { fMutex->Lock(); }
  void Unlock() override { fMutex->Unlock(); }

private:
  void CheckIndex(int iIndex, int iCount) const;
  IMutexPtr fMutex;
  std::vector<IConfigValuesPtr> fItems;
};

// General floating-point text: up to 15 significant digits, "." as decimal
// separator, exponent form ("1E20", "1.5E-5") outside the fixed range.
std::string FloatToConfigText(double iValue);

// How a value is coded on its line in a configuration file. Values with line
// breaks become "**multiline**" + the comma text of their lines; a value with
// blanks or control characters at either end, or one already enclosed in
// double quotes, is enclosed in double quotes.
std::string EncodeConfigValue(const std::string& iValue);
// The reverse; a multi-line value reads back with CR LF after every line.
std::string DecodeConfigValue(const std::string& iStored);

}  // namespace skarvel
