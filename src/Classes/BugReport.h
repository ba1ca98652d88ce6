#pragma once
// Crash and debug reports with a symbolised backtrace.
#include <string>

namespace skarvel {

std::string BuildBugReport(const std::string& iThreadName, const std::string& iReason);
bool WriteBugReport(const std::string& iFilename, const std::string& iText);

}  // namespace skarvel
