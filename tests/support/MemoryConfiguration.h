#pragma once
// The configuration held in memory, section by section, as the files would
// give it: categories and sections are found without regard to letter case,
// reading leaves the store as it was, and every write of the code under test
// is counted (switches also written down), so that a test sees what the code
// changed.
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel::test {

class TMemoryConfiguration final : public IConfiguration {
public:
  // The section, made empty when it is missing; for a test to fill and read.
  std::shared_ptr<TConfigStringList> Section(const std::string& iCategory, const std::string& iSection) {
    std::lock_guard<std::mutex> guard(fMutex);
    auto& section = fSections[Key(iCategory, iSection)];
    if (!section) section = TConfigStringList::Create();
    return section;
  }
  // Stores a value without counting it as a write of the code under test.
  void Set(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
           const std::string& iValue) {
    Section(iCategory, iSection)->WriteString(iKey, iValue);
  }
  bool Has(const std::string& iCategory, const std::string& iSection, const std::string& iKey) {
    auto values = Find(iCategory, iSection);
    return values && values->IndexOfName(iKey) >= 0;
  }

  // Every switch written, in order, as "key=on" or "key=off".
  std::vector<std::string> Switches() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSwitches;
  }

  bool ConfigExists(const std::string& iCategory) override {
    std::lock_guard<std::mutex> guard(fMutex);
    const std::string category = Lower(iCategory) + '\n';
    auto next = fSections.lower_bound(category);
    return next != fSections.end() && next->first.compare(0, category.size(), category) == 0;
  }
  bool SectionExists(const std::string& iCategory, const std::string& iSection) override {
    return Find(iCategory, iSection) != nullptr;
  }
  std::string ReadString(const std::string& c, const std::string& s, const std::string& k,
                         const std::string& d) override {
    auto values = Find(c, s);
    return values ? values->ReadString(k, d) : d;
  }
  void WriteString(const std::string& c, const std::string& s, const std::string& k, const std::string& v) override {
    ++Writes;
    Section(c, s)->WriteString(k, v);
  }
  int ReadInteger(const std::string& c, const std::string& s, const std::string& k, int d) override {
    auto values = Find(c, s);
    return values ? values->ReadInteger(k, d) : d;
  }
  void WriteInteger(const std::string& c, const std::string& s, const std::string& k, int v) override {
    ++Writes;
    Section(c, s)->WriteInteger(k, v);
  }
  double ReadFloat(const std::string& c, const std::string& s, const std::string& k, double d) override {
    auto values = Find(c, s);
    return values ? values->ReadFloat(k, d) : d;
  }
  void WriteFloat(const std::string& c, const std::string& s, const std::string& k, double v) override {
    ++Writes;
    Section(c, s)->WriteFloat(k, v);
  }
  bool ReadOnOff(const std::string& c, const std::string& s, const std::string& k, bool d) override {
    auto values = Find(c, s);
    return values ? values->ReadOnOff(k, d) : d;
  }
  void WriteOnOff(const std::string& c, const std::string& s, const std::string& k, bool v) override {
    ++Writes;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fSwitches.push_back(k + "=" + (v ? "on" : "off"));
    }
    Section(c, s)->WriteOnOff(k, v);
  }
  TColor ReadColor(const std::string& c, const std::string& s, const std::string& k, TColor d) override {
    auto values = Find(c, s);
    return values ? values->ReadColor(k, d) : d;
  }
  void WriteColor(const std::string& c, const std::string& s, const std::string& k, TColor v) override {
    ++Writes;
    Section(c, s)->WriteColor(k, v);
  }
  std::string ReadPassword(const std::string& c, const std::string& s, const std::string& k,
                           const std::string& d) override {
    auto values = Find(c, s);
    return values ? values->ReadPassword(k, d) : d;
  }
  void WritePassword(const std::string& c, const std::string& s, const std::string& k, const std::string& v) override {
    ++Writes;
    Section(c, s)->WritePassword(k, v);
  }
  void DeleteKey(const std::string& c, const std::string& s, const std::string& k) override {
    ++Writes;
    if (auto values = Find(c, s)) values->DeleteKey(k);
  }
  void EraseSection(const std::string& c, const std::string& s) override {
    ++Writes;
    std::lock_guard<std::mutex> guard(fMutex);
    fSections.erase(Key(c, s));
  }
  IConfigValuesPtr ReadSectionValues(const std::string& c, const std::string& s) override {
    auto values = Find(c, s);
    return values ? TConfigStringList::Create(values) : TConfigStringList::Create();
  }
  // Sections prefix0, prefix1, ... up to the first missing number, as the files keep them.
  IConfigValuesListPtr ReadMultiSectionValues(const std::string& c, const std::string& p) override {
    IConfigValuesListPtr list = TConfigStringListList::Create();
    for (int i = 0; SectionExists(c, p + std::to_string(i)); ++i) list->Add(ReadSectionValues(c, p + std::to_string(i)));
    return list;
  }
  void WriteMultiSectionValues(const std::string& c, const std::string& p, const IConfigValuesListPtr& v) override {
    ++Writes;
    for (int i = 0; SectionExists(c, p + std::to_string(i)); ++i) {
      std::lock_guard<std::mutex> guard(fMutex);
      fSections.erase(Key(c, p + std::to_string(i)));
    }
    for (int i = 0; v && i < v->GetCount(); ++i) Section(c, p + std::to_string(i))->Assign(v->GetItem(i));
  }
  void Flush() override {}

  // The writes of the code under test (Set is none of them).
  std::atomic<int> Writes{0};

private:
  static std::string Lower(std::string iText) {
    for (char& c : iText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return iText;
  }
  static std::string Key(const std::string& iCategory, const std::string& iSection) {
    return Lower(iCategory) + '\n' + Lower(iSection);
  }
  std::shared_ptr<TConfigStringList> Find(const std::string& iCategory, const std::string& iSection) {
    std::lock_guard<std::mutex> guard(fMutex);
    auto it = fSections.find(Key(iCategory, iSection));
    return it == fSections.end() ? nullptr : it->second;
  }

  std::mutex fMutex;
  std::map<std::string, std::shared_ptr<TConfigStringList>> fSections;
  std::vector<std::string> fSwitches;
};

}  // namespace skarvel::test
