/*
 * Sorts the arguments in one pass into program name, two option tables and plain arguments, which
 * the lookups then read. The process-wide argument list sits behind a mutex, and Process parses it
 * anew on each call, so a parser obtained earlier does not see a later SetProcessArguments.
 */
#include "Classes/core/SimpleCmdLine.h"

#include <mutex>

namespace skarvel {

TSimpleCmdLineParser::TSimpleCmdLineParser(const std::vector<std::string>& iArguments) {
  size_t i = 0;
  if (!iArguments.empty()) fProgramName = iArguments[i++];
  while (i < iArguments.size()) {
    const std::string& element = iArguments[i++];
    std::map<std::string, std::string>* table = nullptr;
    std::string name;
    // Tested before the single dash: "--db" begins with "-" too and would otherwise land in the
    // short table as "-db".
    if (element.rfind("--", 0) == 0) {
      table = &fLong;
      name = element.substr(2);
    } else if (element.rfind("-", 0) == 0) {
      table = &fShort;
      name = element.substr(1);
    } else {
      fArguments.push_back(element);
      continue;
    }
    std::string value;
    // An option without a value is stored with an empty one, so HasFlag still finds it and
    // GetFlagValue returns the empty text, not iDefault.
    if (i < iArguments.size() && iArguments[i].rfind("-", 0) != 0) value = iArguments[i++];
    (*table)[name] = value;  // a repeated option keeps its last value
  }
}

std::string TSimpleCmdLineParser::GetFlagValue(const std::string& iShortName, const std::string& iLongName,
                                               const std::string& iDefault) const {
  if (auto it = fShort.find(iShortName); it != fShort.end()) return it->second;
  if (auto it = fLong.find(iLongName); it != fLong.end()) return it->second;
  return iDefault;
}

bool TSimpleCmdLineParser::HasFlag(const std::string& iShortName, const std::string& iLongName) const {
  return fShort.count(iShortName) || fLong.count(iLongName);
}

namespace {
std::mutex gProcessMutex;
std::vector<std::string> gProcessArguments;
}  // namespace

TSimpleCmdLineParser TSimpleCmdLineParser::Process() {
  std::lock_guard<std::mutex> guard(gProcessMutex);
  return TSimpleCmdLineParser(gProcessArguments);
}

void TSimpleCmdLineParser::SetProcessArguments(const std::vector<std::string>& iArguments) {
  std::lock_guard<std::mutex> guard(gProcessMutex);
  gProcessArguments = iArguments;
}

}  // namespace skarvel
