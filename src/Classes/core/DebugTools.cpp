/*
 * Turns messages and variants into one-line debug texts and saves a bug report of the calling
 * thread on request. MessageRecToString joins the message type, the sender and each data value,
 * passing every value through VariantToDebugString, which picks a format by the type the variant
 * holds. DebugOutput and SaveDebugBugReport work independently of those texts: one writes a line
 * to stderr, the other writes a file and reports the outcome to the system log if there is one.
 */
#include "Classes/core/DebugTools.h"

#include <cstdio>
#include <cstdlib>

#include "Classes/core/BugReport.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

namespace {

// iDigits is a minimum width padded with zeros, so Hex(255, 4) gives "00FF", while a larger value
// is not cut. The buffer has room for the 16 digits of a full 64-bit value and the terminator.
std::string Hex(uint64_t iValue, int iDigits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%0*llX", iDigits, static_cast<unsigned long long>(iValue));
  return buffer;
}

std::string ReplaceNonASCIIChars(const std::string& iText) {
  // One "_" per character (not per UTF-8 byte) outside 32..127.
  std::string out;
  for (size_t i = 0; i < iText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(iText[i]);
    if (c >= 0x80) {
      // The lead byte gives the "_" and the loop then skips its continuation bytes (10xxxxxx), so
      // the two bytes C3 A9 become a single "_".
      out += '_';
      while (i + 1 < iText.size() && (static_cast<unsigned char>(iText[i + 1]) & 0xC0) == 0x80) ++i;
    } else {
      out += c < 32 ? '_' : static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string VariantToDebugString(const TVariant& iValue) {
  // Signed values are cast to the unsigned type of their own width before Hex widens them. An
  // int16_t of -1 thus prints as "FFFF"; widened directly, its sign would fill all 16 digits.
  if (auto v = std::get_if<int16_t>(&iValue)) return Hex(static_cast<uint16_t>(*v), 4);
  if (auto v = std::get_if<int32_t>(&iValue)) return Hex(static_cast<uint32_t>(*v), 8);
  if (auto v = std::get_if<uint32_t>(&iValue)) return Hex(*v, 8);
  if (auto v = std::get_if<uint8_t>(&iValue)) return Hex(*v, 2);
  if (auto v = std::get_if<int64_t>(&iValue)) return Hex(static_cast<uint64_t>(*v), 16);
  if (std::holds_alternative<float>(iValue) || std::holds_alternative<double>(iValue)) return iValue.AsString();
  if (auto v = std::get_if<TVariantDate>(&iValue)) {
    auto p = DecodeDateTime(v->Value);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d/%02d/%04d", p.Day, p.Month, p.Year);
    return buffer;
  }
  if (auto v = std::get_if<bool>(&iValue)) return *v ? "T" : "F";
  if (auto v = std::get_if<std::string>(&iValue)) return ReplaceNonASCIIChars(*v);
  return "?";
}

std::string MessageRecToString(const TMessageRec& iMessage) {
  std::string result(MessageTypeToString(iMessage.MessageType));
  result += ' ';
  result += Hex(static_cast<uint64_t>(iMessage.Sender), 16);
  for (size_t i = 0; i < iMessage.DataCount(); ++i) {
    result += ' ';
    result += VariantToDebugString(iMessage.DataAt(i));
  }
  return result;
}

void DebugOutput(const std::string& iText) {
  // The environment is read once, on the first call; changing the variable later has no effect in
  // the running process.
  static const bool enabled = std::getenv("SKARVEL_DEBUG_TRACE") != nullptr;
  if (enabled) std::fprintf(stderr, "[%s] %s\n", CurrentThreadName().c_str(), iText.c_str());
}

bool SaveDebugBugReport(IInstanceData& iInstance, bool iForce) {
  // iForce bypasses only the debug mode test; the settings can still refuse the report below.
  if (!iForce && !iInstance.GetOptions().Contains(goDebugMode)) return false;
  const TBugReportSettings settings = GetBugReportSettings();
  const std::string filename = settings.File.empty() ? iInstance.GetRootFolder() + "bugreport.txt" : settings.File;
  ISystemLogPtr log = iInstance.GetSystemLog();
  if (!settings.SavesReports()) {
    if (log) log->Log(lcWarning, "Bug report not saved: automatic saving of bug reports is off");
    return false;
  }
  std::string error;
  const bool saved = WriteBugReport(filename, BuildBugReport(CurrentThreadName(), "Debug bug report"), &error);
  if (log) log->Log(lcError, saved ? "Bug report saved as " + filename : "Error saving bug report " + filename + ": " + error);
  return saved;
}

}  // namespace skarvel
