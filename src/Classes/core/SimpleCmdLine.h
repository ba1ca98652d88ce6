#pragma once
// The option tables of the stand-alone tools ("-U name --db music"): built
// once from the process's arguments, then read by short or long name.
#include <map>
#include <string>
#include <vector>

namespace skarvel {

class TSimpleCmdLineParser {
public:
  // iArguments[0] is the program. An element after "-x" or "--name" that does
  // not begin with "-" is that option's value; a repeated option keeps its
  // last value; everything else is a plain argument.
  explicit TSimpleCmdLineParser(const std::vector<std::string>& iArguments);

  // The short table first, then the long one, else iDefault.
  std::string GetFlagValue(const std::string& iShortName, const std::string& iLongName,
                           const std::string& iDefault = {}) const;
  bool HasFlag(const std::string& iShortName, const std::string& iLongName) const;
  const std::string& GetProgramName() const { return fProgramName; }
  const std::vector<std::string>& GetArguments() const { return fArguments; }

  // The tables of this process; empty until SetProcessArguments.
  static TSimpleCmdLineParser Process();
  static void SetProcessArguments(const std::vector<std::string>& iArguments);

private:
  std::string fProgramName;
  std::map<std::string, std::string> fShort, fLong;
  std::vector<std::string> fArguments;
};

}  // namespace skarvel
