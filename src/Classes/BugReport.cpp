/*
 * Builds a report text with the calling thread's backtrace, and separately writes a given text to
 * a file by way of a temporary one.
 */
#include "Classes/BugReport.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Classes/SkarvelTypes.h"

namespace skarvel {

std::string BuildBugReport(const std::string& iThreadName, const std::string& iReason) {
  std::string text = "Skarvel " + GetProgramVersionString(true, true) + "\r\n";
  text += "thread: " + iThreadName + "\r\nreason: " + iReason + "\r\n\r\n";
  void* frames[64];
  int n = backtrace(frames, 64);
  // Null when memory runs out; the report then has only its header.
  if (char** symbols = backtrace_symbols(frames, n)) {
    for (int i = 0; i < n; ++i) text += std::string(symbols[i]) + "\r\n";
    // The strings share one block, so a single free releases them.
    std::free(symbols);
  }
  return text;
}

bool WriteBugReport(const std::string& iFilename, const std::string& iText) {
  std::string temp = iFilename + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << iText;
    if (!out.flush()) return false;
  }
  std::error_code ec;
  // Renaming only after a successful flush keeps an existing report intact when writing fails.
  std::filesystem::rename(temp, iFilename, ec);
  return !ec;
}

}  // namespace skarvel
