#include "Classes/text/IniFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"

namespace skarvel {

namespace {

// Well-formed UTF-8 without control characters other than tab: anything else
// would travel on into paths and names.
bool IsCleanUTF8(const std::string& iText) { return IsWellFormedUTF8(iText, true); }

}  // namespace

void TIniFile::LoadFromFile(const std::string& iFileName, TWarnings* oWarnings) {
  Clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(iFileName, ec)) throw EFileError("Cannot open file \"" + iFileName + "\".");
  std::ifstream file(iFileName, std::ios::binary);
  if (!file) throw EFileError("Cannot open file \"" + iFileName + "\".");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EFileError("Cannot read file \"" + iFileName + "\".");
  // A byte-order mark selects UTF-8 or UTF-16: a file that says it is UTF-8
  // has a line that is no UTF-8 reported and skipped. Without a mark, as
  // older programs and editors wrote settings, each line is UTF-8 where its
  // bytes are well-formed and Windows-1252 where not.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  else
    text = DecodeFileBytes(text);
  SetLines(SplitLines(text), oWarnings, iFileName);
}

void TIniFile::SetText(const std::string& iText, TWarnings* oWarnings) {
  TStringList lines;
  lines.SetText(iText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? iText.substr(3) : iText);
  std::vector<std::string> array;
  array.reserve(lines.Count());
  for (const auto& item : lines.Items()) array.push_back(item.Line);
  SetLines(array, oWarnings);
}

void TIniFile::SetLines(const std::vector<std::string>& iLines, TWarnings* oWarnings, const std::string& iSourceName) {
  Clear();
  auto warn = [&](size_t iIndex, const std::string& iReason, const std::string& iLine) {
    if (!oWarnings) return;
    std::string text = iSourceName.empty() ? std::string() : "\"" + iSourceName + "\" ";
    text += "line " + std::to_string(iIndex + 1) + ": " + iReason;
    // A line that is not clean text is not repeated in a log.
    if (IsCleanUTF8(iLine)) text += ": " + iLine;
    oWarnings->push_back(text + "; skipped");
  };

  // Lines after a broken section header belong to no section: giving them to
  // the section before would apply them where they were never meant to go.
  TSection* current = nullptr;
  for (size_t i = 0; i < iLines.size(); ++i) {
    const std::string line = Trim(iLines[i]);
    if (line.empty() || line[0] == ';') continue;
    if (!IsCleanUTF8(line)) {
      warn(i, "not valid UTF-8 text", line);
      continue;
    }
    if (line[0] == '[') {
      current = nullptr;
      const size_t close = line.find(']');
      const std::string rest = close == std::string::npos ? std::string() : Trim(line.substr(close + 1));
      const std::string name = close == std::string::npos ? std::string() : Trim(line.substr(1, close - 1));
      if (close == std::string::npos || (!rest.empty() && rest[0] != ';')) {
        warn(i, "malformed section header", line);
        continue;
      }
      if (name.empty()) {
        warn(i, "section without a name", line);
        continue;
      }
      for (auto& section : fSections)
        if (CompareTextIgnoreCase(section.Name, name) == 0) current = &section;
      if (!current) current = &fSections.emplace_back(TSection{name, {}});
      continue;
    }
    if (!current) {
      warn(i, "value outside a section", line);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      warn(i, "no \"=\" in the line", line);
      continue;
    }
    std::string name = Trim(line.substr(0, eq));
    if (name.empty()) {
      warn(i, "empty name", line);
      continue;
    }
    current->Values.push_back({std::move(name), Trim(line.substr(eq + 1))});
  }
}

const TIniFile::TSection* TIniFile::FindSection(const std::string& iSection) const {
  for (const auto& section : fSections)
    if (CompareTextIgnoreCase(section.Name, iSection) == 0) return &section;
  return nullptr;
}

std::vector<std::string> TIniFile::Sections() const {
  std::vector<std::string> result;
  for (const auto& section : fSections) result.push_back(section.Name);
  return result;
}

bool TIniFile::SectionExists(const std::string& iSection) const { return FindSection(iSection) != nullptr; }

std::vector<TIniValue> TIniFile::ReadSectionValues(const std::string& iSection) const {
  const TSection* section = FindSection(iSection);
  return section ? section->Values : std::vector<TIniValue>();
}

std::string TIniFile::ReadString(const std::string& iSection, const std::string& iName,
                                 const std::string& iDefault) const {
  const TSection* section = FindSection(iSection);
  if (!section) return iDefault;
  for (auto it = section->Values.rbegin(); it != section->Values.rend(); ++it)
    if (CompareTextIgnoreCase(it->Name, iName) == 0) return it->Value;
  return iDefault;
}

}  // namespace skarvel
