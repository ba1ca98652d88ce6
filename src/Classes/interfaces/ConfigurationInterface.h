#pragma once
// IConfiguration: the instance's settings, one INI file per category, read
// and written by category, section and key. The instance core implements it;
// the foundation reads its own settings and section snapshots through it.
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/text/Tools.h"

namespace skarvel {

class IConfigValues;
using IConfigValuesPtr = std::shared_ptr<IConfigValues>;
class IConfigValuesList;
using IConfigValuesListPtr = std::shared_ptr<IConfigValuesList>;

class IConfiguration : public virtual IInterface {
public:
  static constexpr TGUID IID = "{76548E84-3866-4225-BBE5-091CBFD802E2}"_guid;

  virtual bool ConfigExists(const std::string& iCategory) = 0;
  virtual bool SectionExists(const std::string& iCategory, const std::string& iSection) = 0;

  // The stored value, or the default when the key is missing.
  virtual std::string ReadString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                                 const std::string& iDefault) = 0;
  virtual void WriteString(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           const std::string& iValue) = 0;
  virtual int ReadInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                          int iDefault) = 0;
  virtual void WriteInteger(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                            int iValue) = 0;
  virtual double ReadFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           double iDefault) = 0;
  virtual void WriteFloat(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                          double iValue) = 0;
  // True only for "on" or "true" in exactly that letter case.
  virtual bool ReadOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                         bool iDefault) = 0;
  // Stores "on" or "off".
  virtual void WriteOnOff(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                          bool iValue) = 0;
  virtual TColor ReadColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                           TColor iDefault) = 0;
  virtual void WriteColor(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                          TColor iValue) = 0;
  // Decoded with DecodePassword / stored with EncodePassword.
  virtual std::string ReadPassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                                   const std::string& iDefault) = 0;
  virtual void WritePassword(const std::string& iCategory, const std::string& iSection, const std::string& iKey,
                             const std::string& iValue) = 0;
  virtual void DeleteKey(const std::string& iCategory, const std::string& iSection, const std::string& iKey) = 0;
  virtual void EraseSection(const std::string& iCategory, const std::string& iSection) = 0;

  // A new, independent copy of the section's name=value lines; empty when the section is missing.
  virtual IConfigValuesPtr ReadSectionValues(const std::string& iCategory, const std::string& iSection) = 0;
  // The sections prefix + "0", prefix + "1", ... up to the first missing number.
  virtual IConfigValuesListPtr ReadMultiSectionValues(const std::string& iCategory, const std::string& iPrefix) = 0;
  // Erases every section named prefix + digits, then writes value set i as section prefix + i.
  virtual void WriteMultiSectionValues(const std::string& iCategory, const std::string& iPrefix,
                                       const IConfigValuesListPtr& iValues) = 0;

  // Writes every changed category file.
  virtual void Flush() = 0;

  // The operations below have defaults in terms of those above, so that
  // small stand-ins need not write them; the file store overrides them all
  // to run each one under its lock.

  // Starts with the default; the last section that has the key wins.
  virtual std::string ReadStringEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                   const std::string& iKey, const std::string& iDefault) {
    std::string result = iDefault;
    for (const auto& section : iSections) result = ReadString(iCategory, section, iKey, result);
    return result;
  }
  // iDefault untouched when the key is missing (ReadString gives a multi-line default in its read-back form).
  virtual std::string ReadStringSafe(const std::string& iCategory, const std::string& iSection,
                                     const std::string& iKey, const std::string& iDefault) {
    static const std::string unset = "$$UNSET$$";
    const std::string result = ReadString(iCategory, iSection, iKey, unset);
    return result == unset ? iDefault : result;
  }
  virtual int ReadIntegerEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                            const std::string& iKey, int iDefault) {
    int result = iDefault;
    for (const auto& section : iSections) result = ReadInteger(iCategory, section, iKey, result);
    return result;
  }
  virtual double ReadFloatEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                             const std::string& iKey, double iDefault) {
    double result = iDefault;
    for (const auto& section : iSections) result = ReadFloat(iCategory, section, iKey, result);
    return result;
  }
  virtual bool ReadOnOffEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                           const std::string& iKey, bool iDefault) {
    bool result = iDefault;
    for (const auto& section : iSections) result = ReadOnOff(iCategory, section, iKey, result);
    return result;
  }
  virtual TColor ReadColorEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                             const std::string& iKey, TColor iDefault) {
    TColor result = iDefault;
    for (const auto& section : iSections) result = ReadColor(iCategory, section, iKey, result);
    return result;
  }
  // The keys <id>FontName, <id>FontSize, <id>FontStyle and <id>FontColor, each
  // defaulting to the font's current setting.
  virtual void ReadFont(const std::string& iCategory, const std::string& iSection, const std::string& iFontID,
                        TFont& ioFont) {
    ReadSectionValues(iCategory, iSection)->ReadFont(iFontID, ioFont);
  }
  // Later sections override earlier ones.
  virtual void ReadFontEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                          const std::string& iFontID, TFont& ioFont) {
    for (const auto& section : iSections) ReadFont(iCategory, section, iFontID, ioFont);
  }
  virtual void WriteFont(const std::string& iCategory, const std::string& iSection, const std::string& iFontID,
                         const TFont& iFont, bool iIncludeColor) {
    WriteString(iCategory, iSection, iFontID + "FontName", iFont.Name);
    WriteInteger(iCategory, iSection, iFontID + "FontSize", iFont.Size);
    WriteString(iCategory, iSection, iFontID + "FontStyle", FontStylesToStr(iFont.Style));
    if (iIncludeColor) WriteColor(iCategory, iSection, iFontID + "FontColor", iFont.Color);
  }
  // Replaces the whole section by the name=value lines of iValues.
  virtual void WriteSectionValues(const std::string& iCategory, const std::string& iSection,
                                  const IStringsPtr& iValues) {
    EraseSection(iCategory, iSection);
    AppendSectionValues(iCategory, iSection, iValues);
  }
  // Writes every name=value line of iValues; other keys of the section stay.
  virtual void AppendSectionValues(const std::string& iCategory, const std::string& iSection,
                                   const IStringsPtr& iValues) {
    if (!iValues) return;
    for (const auto& line : iValues->ToStringArray()) {
      const size_t separator = line.find('=');
      if (separator != std::string::npos)
        WriteString(iCategory, iSection, line.substr(0, separator), line.substr(separator + 1));
    }
  }
  // The sections merged in array order; a later section's value replaces an earlier one.
  virtual IConfigValuesPtr ReadSectionValuesEx(const std::string& iCategory,
                                               const std::vector<std::string>& iSections) {
    IConfigValuesPtr result = TConfigStringList::Create();
    for (const auto& section : iSections) result->Merge(ReadSectionValues(iCategory, section));
    return result;
  }
  // The values of "Item0", "Item1", ... up to the first missing number.
  virtual IStringsPtr ReadSectionItems(const std::string& iCategory, const std::string& iSection) {
    return ReadSectionValues(iCategory, iSection)->ReadList("Item");
  }
  // Replaces the section by "Item0", "Item1", ...
  virtual void WriteSectionItems(const std::string& iCategory, const std::string& iSection,
                                 const IStringsPtr& iValues) {
    EraseSection(iCategory, iSection);
    if (!iValues) return;
    const std::vector<std::string> items = iValues->ToStringArray();
    for (size_t i = 0; i < items.size(); ++i) WriteString(iCategory, iSection, "Item" + std::to_string(i), items[i]);
  }
  // The section names of the category in file order.
  virtual IStringsPtr GetSections(const std::string&) { throw EIntfCastError("Interface not supported"); }
  // Drops the category from memory and deletes its file.
  virtual void EraseCategory(const std::string&) { throw EIntfCastError("Interface not supported"); }
  // Writes the category if it changed and drops it from memory; the next use reads the file again.
  virtual void ReleaseFile(const std::string&) { Flush(); }
  virtual void ReleaseAllFiles() { Flush(); }
};
using IConfigurationPtr = std::shared_ptr<IConfiguration>;

}  // namespace skarvel
