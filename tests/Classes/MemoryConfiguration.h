#pragma once
// A configuration held in memory, section by section, as the files would give
// it; records every switch written, in order.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"

namespace skarvel::test {

class TMemoryConfiguration final : public IConfiguration {
public:
  std::vector<std::string> Written;

  std::shared_ptr<TConfigStringList> Section(const std::string& iCategory, const std::string& iSection) {
    auto& section = fSections[{iCategory, iSection}];
    if (!section) section = TConfigStringList::Create();
    return section;
  }

  bool ConfigExists(const std::string&) override { return false; }
  bool SectionExists(const std::string& iCategory, const std::string& iSection) override {
    return fSections.count({iCategory, iSection}) > 0;
  }
  std::string ReadString(const std::string& c, const std::string& s, const std::string& k,
                         const std::string& d) override {
    return Section(c, s)->ReadString(k, d);
  }
  void WriteString(const std::string& c, const std::string& s, const std::string& k, const std::string& v) override {
    Section(c, s)->WriteString(k, v);
  }
  int ReadInteger(const std::string& c, const std::string& s, const std::string& k, int d) override {
    return Section(c, s)->ReadInteger(k, d);
  }
  void WriteInteger(const std::string& c, const std::string& s, const std::string& k, int v) override {
    Section(c, s)->WriteInteger(k, v);
  }
  double ReadFloat(const std::string& c, const std::string& s, const std::string& k, double d) override {
    return Section(c, s)->ReadFloat(k, d);
  }
  void WriteFloat(const std::string& c, const std::string& s, const std::string& k, double v) override {
    Section(c, s)->WriteFloat(k, v);
  }
  bool ReadOnOff(const std::string& c, const std::string& s, const std::string& k, bool d) override {
    return Section(c, s)->ReadOnOff(k, d);
  }
  void WriteOnOff(const std::string& c, const std::string& s, const std::string& k, bool v) override {
    Written.push_back(k + "=" + (v ? "on" : "off"));
    Section(c, s)->WriteOnOff(k, v);
  }
  TColor ReadColor(const std::string& c, const std::string& s, const std::string& k, TColor d) override {
    return Section(c, s)->ReadColor(k, d);
  }
  void WriteColor(const std::string& c, const std::string& s, const std::string& k, TColor v) override {
    Section(c, s)->WriteColor(k, v);
  }
  std::string ReadPassword(const std::string& c, const std::string& s, const std::string& k,
                           const std::string& d) override {
    return Section(c, s)->ReadPassword(k, d);
  }
  void WritePassword(const std::string& c, const std::string& s, const std::string& k, const std::string& v) override {
    Section(c, s)->WritePassword(k, v);
  }
  void DeleteKey(const std::string& c, const std::string& s, const std::string& k) override {
    Section(c, s)->DeleteKey(k);
  }
  void EraseSection(const std::string& c, const std::string& s) override { fSections.erase({c, s}); }
  IConfigValuesPtr ReadSectionValues(const std::string& c, const std::string& s) override {
    return TConfigStringList::Create(Section(c, s));
  }
  // Sections prefix0, prefix1, ... up to the first missing number, as the files keep them.
  IConfigValuesListPtr ReadMultiSectionValues(const std::string& c, const std::string& p) override {
    IConfigValuesListPtr list = TConfigStringListList::Create();
    for (int i = 0; SectionExists(c, p + std::to_string(i)); ++i) list->Add(ReadSectionValues(c, p + std::to_string(i)));
    return list;
  }
  void WriteMultiSectionValues(const std::string& c, const std::string& p, const IConfigValuesListPtr& v) override {
    for (int i = 0; SectionExists(c, p + std::to_string(i)); ++i) EraseSection(c, p + std::to_string(i));
    for (int i = 0; v && i < v->GetCount(); ++i) Section(c, p + std::to_string(i))->Assign(v->GetItem(i));
  }
  void Flush() override {}

private:
  std::map<std::pair<std::string, std::string>, std::shared_ptr<TConfigStringList>> fSections;
};

}  // namespace skarvel::test
