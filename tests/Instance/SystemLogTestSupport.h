#pragma once
// What the system-log tests share: settings kept in memory, an instance that
// hands out the system log under test, and a queue that records what the
// system log announces.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/TestInstance.h"
#include "Instance/services/SystemLog.h"

namespace skarvel::systemlogtest {

// Categories and sections are found without regard to letter case, as in the files.
class TMemoryConfiguration final : public IConfiguration {
public:
  void Set(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
           const std::string& iValue) {
    Section(iCategory, iSection, true)->WriteString(iKey, iValue);
  }

  bool ConfigExists(const std::string& iCategory) override {
    std::lock_guard<std::mutex> guard(fMutex);
    return fData.count(Lower(iCategory)) != 0;
  }
  bool SectionExists(const std::string& iCategory, const std::string& iSection) override {
    return Section(iCategory, iSection, false) != nullptr;
  }
  std::string ReadString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                         const std::string& iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadString(iKey, iDefault) : iDefault;
  }
  void WriteString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   const std::string& iValue) override {
    Set(iCategory, iSection, iKey, iValue);
  }
  int ReadInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  int iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadInteger(iKey, iDefault) : iDefault;
  }
  void WriteInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                    int iValue) override {
    Section(iCategory, iSection, true)->WriteInteger(iKey, iValue);
  }
  double ReadFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   double iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadFloat(iKey, iDefault) : iDefault;
  }
  void WriteFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  double iValue) override {
    Section(iCategory, iSection, true)->WriteFloat(iKey, iValue);
  }
  bool ReadOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                 bool iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadOnOff(iKey, iDefault) : iDefault;
  }
  void WriteOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  bool iValue) override {
    Section(iCategory, iSection, true)->WriteOnOff(iKey, iValue);
  }
  TColor ReadColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   TColor iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadColor(iKey, iDefault) : iDefault;
  }
  void WriteColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  TColor iValue) override {
    Section(iCategory, iSection, true)->WriteColor(iKey, iValue);
  }
  std::string ReadPassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           const std::string& iDefault) override {
    auto values = Section(iCategory, iSection, false);
    return values ? values->ReadPassword(iKey, iDefault) : iDefault;
  }
  void WritePassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                     const std::string& iValue) override {
    Section(iCategory, iSection, true)->WritePassword(iKey, iValue);
  }
  void DeleteKey(const std::string& iCategory, const std::string& iSection, const std::string& iKey) override {
    if (auto values = Section(iCategory, iSection, false)) values->DeleteKey(iKey);
  }
  void EraseSection(const std::string& iCategory, const std::string& iSection) override {
    std::lock_guard<std::mutex> guard(fMutex);
    fData[Lower(iCategory)].erase(Lower(iSection));
  }
  IConfigValuesPtr ReadSectionValues(const std::string& iCategory, const std::string& iSection) override {
    auto values = Section(iCategory, iSection, false);
    return values ? TConfigStringList::Create(values->AsStrings()) : TConfigStringList::Create();
  }
  IConfigValuesListPtr ReadMultiSectionValues(const std::string& iCategory, const std::string& iPrefix) override {
    IConfigValuesListPtr result = TConfigStringListList::Create();
    for (int i = 0; SectionExists(iCategory, iPrefix + std::to_string(i)); ++i)
      result->Add(ReadSectionValues(iCategory, iPrefix + std::to_string(i)));
    return result;
  }
  void WriteMultiSectionValues(const std::string& iCategory, const std::string& iPrefix,
                               const IConfigValuesListPtr& iValues) override {
    for (int i = 0; SectionExists(iCategory, iPrefix + std::to_string(i)); ++i)
      EraseSection(iCategory, iPrefix + std::to_string(i));
    for (int i = 0; i < iValues->GetCount(); ++i) {
      IConfigValuesPtr values = iValues->GetItem(i);
      for (int k = 0; k < values->GetCount(); ++k)
        Set(iCategory, iPrefix + std::to_string(i), values->GetName(k), values->GetValueFromIndex(k));
    }
  }
  void Flush() override {}

private:
  static std::string Lower(std::string iText) {
    for (char& c : iText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return iText;
  }
  IConfigValuesPtr Section(const std::string& iCategory, const std::string& iSection, bool iCreate) {
    std::lock_guard<std::mutex> guard(fMutex);
    auto category = fData.find(Lower(iCategory));
    if (category == fData.end()) {
      if (!iCreate) return nullptr;
      category = fData.emplace(Lower(iCategory), std::map<std::string, IConfigValuesPtr>()).first;
    }
    auto section = category->second.find(Lower(iSection));
    if (section == category->second.end()) {
      if (!iCreate) return nullptr;
      section = category->second.emplace(Lower(iSection), TConfigStringList::Create()).first;
    }
    return section->second;
  }

  std::mutex fMutex;
  std::map<std::string, std::map<std::string, IConfigValuesPtr>> fData;
};

// Hands out the system log under test (once set) and the settings in memory;
// the output classes are registered with its factory.
class TSystemLogTestInstance final : public test::TTestInstance {
public:
  TSystemLogTestInstance() : fConfig(Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>())) {
    RegisterSystemLogInterfaceClasses(Factory());
  }
  ~TSystemLogTestInstance() override { SetSystemLog(nullptr); }

  TMemoryConfiguration& Config() { return *fConfig; }

  // Without a log under test the recording log is the instance's again.
  void SetSystemLog(std::shared_ptr<TSystemLog> iLog) {
    std::shared_ptr<TSystemLog> old = std::exchange(fSystemLog, iLog);
    if (iLog)
      Provide<ISystemLog>(iLog);
    else
      UseRecordingLog();
    old.reset();  // its threads end outside the registry's lock
  }

private:
  std::shared_ptr<TMemoryConfiguration> fConfig;
  std::shared_ptr<TSystemLog> fSystemLog;
};

// Records the system log's announcements and other messages on a thread of its own.
class TLogRecorder {
public:
  explicit TLogRecorder(IInstanceData& iInstance)
      : fQueue(std::make_unique<TThreadMessageQueue>(iInstance, "TLogRecorder", false)) {
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      std::lock_guard<std::mutex> guard(fMutex);
      fMessages.push_back(iMessage);
    });
  }
  // The queue's thread stops before what it fills goes.
  ~TLogRecorder() { fQueue.reset(); }
  void Observe(const IObservablePtr& iObject) { fQueue->BeginObserve(iObject); }
  std::vector<TMessageRec> Messages() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fMessages;
  }
  std::vector<TMessageRec> Messages(TMessageType iType) {
    std::vector<TMessageRec> result;
    for (const auto& message : Messages())
      if (message.MessageType == iType) result.push_back(message);
    return result;
  }
  // The entries announced with MSG_SYSTEMLOG_LOG, in arrival order.
  std::vector<TSystemLogEntry> Entries() {
    std::vector<TSystemLogEntry> result;
    for (const auto& message : Messages(MSG_SYSTEMLOG_LOG))
      if (auto payload = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(message.ExtData))
        result.push_back(payload->GetData());
    return result;
  }

private:
  std::unique_ptr<TThreadMessageQueue> fQueue;
  std::mutex fMutex;
  std::vector<TMessageRec> fMessages;
};

inline std::string ReadFileText(const std::filesystem::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The lines of a CR LF file without their ends; fails the test on a bare LF.
inline std::vector<std::string> ReadCRLFLines(const std::filesystem::path& iPath) {
  const std::string text = ReadFileText(iPath);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (start != text.size()) lines.push_back("<unterminated>" + text.substr(start));
  return lines;
}

// 2024-05-01 13:45:07.250, local time.
inline TDateTime TestStartTime() {
  TDateTime result = 0;
  TryEncodeDateTime({2024, 5, 1, 13, 45, 7, 250}, result);
  return result;
}

}  // namespace skarvel::systemlogtest
