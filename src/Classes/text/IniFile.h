#pragma once
// TIniFile: an in-memory reader of INI files (UTF-8, with or without byte
// order mark; UTF-16 with one). Sections in square brackets, lines of the form
// name=value, comment lines beginning with ";". Section and value names ignore
// letter case. Lines it cannot use are skipped, never fatal: each one is
// described in the warnings that the caller asked for.
#include <string>
#include <vector>

namespace skarvel {

struct TIniValue {
  std::string Name;
  std::string Value;
};

class TIniFile {
public:
  using TWarnings = std::vector<std::string>;

  // Replaces the contents by the file's (UTF-8, or UTF-16 by its byte-order
  // mark; a line that is no UTF-8 is reported and skipped). A missing or
  // unreadable file raises EFileError and leaves the contents empty.
  void LoadFromFile(const std::string& iFileName, TWarnings* oWarnings = nullptr);
  void SetText(const std::string& iText, TWarnings* oWarnings = nullptr);
  void SetLines(const std::vector<std::string>& iLines, TWarnings* oWarnings = nullptr,
                const std::string& iSourceName = "");
  void Clear() { fSections.clear(); }

  std::vector<std::string> Sections() const;
  bool SectionExists(const std::string& iSection) const;
  // The section's lines in file order; a section that appears twice gives the
  // lines of both. Empty for a missing section.
  std::vector<TIniValue> ReadSectionValues(const std::string& iSection) const;
  // The last value of the name in the section (later lines win), else iDefault.
  std::string ReadString(const std::string& iSection, const std::string& iName, const std::string& iDefault) const;

private:
  struct TSection {
    std::string Name;
    std::vector<TIniValue> Values;
  };
  const TSection* FindSection(const std::string& iSection) const;

  std::vector<TSection> fSections;
};

}  // namespace skarvel
