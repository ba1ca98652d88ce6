#pragma once
// IConfiguration: the instance's settings, one INI file per category, read
// and written by category, section and key. The instance core implements it;
// the foundation reads its own settings and section snapshots through it.
#include <memory>
#include <string>

#include "Classes/Guid.h"
#include "Classes/Interface.h"
#include "Classes/Tools.h"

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
};
using IConfigurationPtr = std::shared_ptr<IConfiguration>;

}  // namespace skarvel
