#pragma once
// TIniFileConfiguration: the instance's settings store, one INI file per
// category in the config folder. A category is read on first use and kept in
// memory; it reaches the disk only on Flush, on release and when the store is
// destroyed, and then always as a whole file written beside the target and
// renamed over it. The start options "ConfigRedirect_<category>" (a complete
// file name) and "ConfigAlias_<category>" (another category's file) choose
// the file. Problems with a file are written to the system log given to the
// store; they never touch the other categories.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Mutex.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

class TAutoSaveMemIniFile;

class TIniFileConfiguration final : public IConfiguration {
public:
  // iLog may be empty: problems then raise as usual but are not written anywhere.
  TIniFileConfiguration(const std::string& iDirectory, ISystemLogPtr iLog);
  static std::shared_ptr<TIniFileConfiguration> Create(const std::string& iDirectory, ISystemLogPtr iLog);
  // Writes every changed category; a file that cannot be written is logged.
  ~TIniFileConfiguration() override;
  TIniFileConfiguration(const TIniFileConfiguration&) = delete;
  TIniFileConfiguration& operator=(const TIniFileConfiguration&) = delete;

  // With a trailing delimiter.
  const std::string& GetDirectory() const { return fDirectory; }
  // The file that holds the category now (redirect, else alias, else the category).
  std::string GetCategoryFileName(const std::string& iCategory) const;

  // True only when the category's file exists on disk.
  bool ConfigExists(const std::string& iCategory) override;
  bool SectionExists(const std::string& iCategory, const std::string& iSection) override;

  // A missing key gives iDefault in the form it would read back in (a
  // multi-line default ends with CR LF).
  std::string ReadString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                         const std::string& iDefault) override;
  std::string ReadStringEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                           const std::string& iKey, const std::string& iDefault) override;
  std::string ReadStringSafe(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                             const std::string& iDefault) override;
  // Section and key names must not hold line breaks, keys no "=" (EArgumentOutOfRange).
  void WriteString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   const std::string& iValue) override;
  int ReadInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  int iDefault) override;
  int ReadIntegerEx(const std::string& iCategory, const std::vector<std::string>& iSections, const std::string& iKey,
                    int iDefault) override;
  void WriteInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                    int iValue) override;
  double ReadFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   double iDefault) override;
  double ReadFloatEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                     const std::string& iKey, double iDefault) override;
  void WriteFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  double iValue) override;
  bool ReadOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                 bool iDefault) override;
  bool ReadOnOffEx(const std::string& iCategory, const std::vector<std::string>& iSections, const std::string& iKey,
                   bool iDefault) override;
  void WriteOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  bool iValue) override;
  TColor ReadColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                   TColor iDefault) override;
  TColor ReadColorEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                     const std::string& iKey, TColor iDefault) override;
  void WriteColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                  TColor iValue) override;
  std::string ReadPassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           const std::string& iDefault) override;
  void WritePassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                     const std::string& iValue) override;
  void ReadFont(const std::string& iCategory, const std::string& iSection, const std::string& iFontID,
                TFont& ioFont) override;
  void ReadFontEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                  const std::string& iFontID, TFont& ioFont) override;
  void WriteFont(const std::string& iCategory, const std::string& iSection, const std::string& iFontID,
                 const TFont& iFont, bool iIncludeColor) override;
  void DeleteKey(const std::string& iCategory, const std::string& iSection, const std::string& iKey) override;
  void EraseSection(const std::string& iCategory, const std::string& iSection) override;

  IConfigValuesPtr ReadSectionValues(const std::string& iCategory, const std::string& iSection) override;
  IConfigValuesPtr ReadSectionValuesEx(const std::string& iCategory,
                                       const std::vector<std::string>& iSections) override;
  void WriteSectionValues(const std::string& iCategory, const std::string& iSection,
                          const IStringsPtr& iValues) override;
  void AppendSectionValues(const std::string& iCategory, const std::string& iSection,
                           const IStringsPtr& iValues) override;
  IStringsPtr ReadSectionItems(const std::string& iCategory, const std::string& iSection) override;
  void WriteSectionItems(const std::string& iCategory, const std::string& iSection,
                         const IStringsPtr& iValues) override;
  IStringsPtr GetSections(const std::string& iCategory) override;
  IConfigValuesListPtr ReadMultiSectionValues(const std::string& iCategory, const std::string& iPrefix) override;
  // Every section named prefix + digits (letter case ignored, as everywhere
  // in the files) goes; value set i becomes section prefix + i, written even
  // when empty so that the numbering has no gap.
  void WriteMultiSectionValues(const std::string& iCategory, const std::string& iPrefix,
                               const IConfigValuesListPtr& iValues) override;

  // Writes every changed category. A file that cannot be written is logged
  // and stays changed; the others are written all the same, and EFileError
  // names the failures at the end.
  void Flush() override;
  // The category leaves memory after its file is written; if that fails it
  // stays, still changed, and EFileError is raised.
  void ReleaseFile(const std::string& iCategory) override;
  void ReleaseAllFiles() override;
  // Releases the category, then deletes its file.
  void EraseCategory(const std::string& iCategory) override;

private:
  class TOperation;
  using TIniFilePtr = std::unique_ptr<TAutoSaveMemIniFile>;

  // All of these expect the lock to be held.
  TAutoSaveMemIniFile& Open(const std::string& iCategory);
  std::string DoReadString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           const std::string& iDefault);
  void DoWriteString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                     const std::string& iValue);
  void DoReadFont(const std::string& iCategory, const std::string& iSection, const std::string& iFontID,
                  TFont& ioFont);
  IConfigValuesPtr DoReadSectionValues(const std::string& iCategory, const std::string& iSection);
  void DoAppendSectionValues(const std::string& iCategory, const std::string& iSection, const IStringsPtr& iValues);
  // False, with the failure logged and added to ioFailures, when the file could not be written.
  bool Save(const std::string& iCategory, TAutoSaveMemIniFile& iFile, std::vector<std::string>& ioFailures);
  // Release of one cached category; false when its file could not be written.
  bool Release(const std::string& iCategory, std::vector<std::string>& ioFailures);
  void Log(TLogCategory iCategory, const std::string& iMessage);

  IMutexPtr fMutex;
  std::string fDirectory;
  ISystemLogPtr fSystemLog;
  // Exact category names as given.
  std::map<std::string, TIniFilePtr> fIniFiles;
  // Entries collected under the lock, logged once the outermost operation
  // has let go of it: the log may itself read settings.
  std::vector<std::pair<TLogCategory, std::string>> fPendingLog;
  int fDepth = 0;
};
using TIniFileConfigurationPtr = std::shared_ptr<TIniFileConfiguration>;

}  // namespace skarvel
