/*
 * Keeps settings in INI files, one per category, and offers them as strings, numbers, switches,
 * colours, passwords, fonts and whole sections. A category's file is loaded on first use and stays
 * in memory; writes change only that copy, and the disk follows on a flush, a release or the
 * destructor. An operation holds the store's lock through a TOperation, fetches the file with Open
 * and converts between typed values and text on top of DoReadString and DoWriteString. Operations
 * call each other, so the same thread must be able to take the lock again. Messages raised
 * meanwhile are queued and logged once the outermost operation has let go of it.
 */
#include "Instance/services/Configuration.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "Classes/text/PathTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/StartOptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"

namespace skarvel {

namespace {

constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";
constexpr const char* LINE_END = "\r\n";
// More skipped lines of one file are summed up in one entry.
constexpr size_t MAX_REPORTED_LINES = 20;
constexpr size_t MAX_QUOTED_LINE = 80;

// Lookup, the check for repeated sections and erasing all compare names here and so agree on what
// counts as the same name; a second way of comparing would let duplicates in.
bool SameName(const std::string& iName1, const std::string& iName2) {
  return CompareTextIgnoreCase(iName1, iName2) == 0;
}

// For messages only. The limit counts bytes: a text of 80 passes whole, one of 81 becomes its
// first 80 plus "...", 83 in all.
std::string Quote(const std::string& iText) {
  return iText.size() <= MAX_QUOTED_LINE ? iText : iText.substr(0, MAX_QUOTED_LINE) + "...";
}

// prefix + one or more digits, the prefix's letter case ignored.
bool IsNumberedSection(const std::string& iName, const std::string& iPrefix) {
  // The name must be longer than the prefix, so at least one digit is left to check. With the
  // prefix "Room", "room12" passes, while "Room" and "Room1a" do not.
  if (iName.size() <= iPrefix.size() || !SameName(iName.substr(0, iPrefix.size()), iPrefix)) return false;
  for (size_t i = iPrefix.size(); i < iName.size(); ++i)
    if (iName[i] < '0' || iName[i] > '9') return false;
  return true;
}

// A name that would not read back as itself, or would spill into further lines.
void CheckNames(const std::string& iSection, const std::string& iKey) {
  // An "=" is allowed here, unlike in a key: Parse recognises the brackets before it looks for a
  // separator, so "[a=b]" reads back as the section "a=b".
  if (iSection.find_first_of("\r\n") != std::string::npos)
    throw EArgumentOutOfRange("Invalid configuration section name \"" + Quote(iSection) + "\"");
  // Parse splits at the first "=", so the key "a=b" with the value "c" would come back as the key
  // "a" with the value "b=c".
  if (iKey.find_first_of("\r\n=") != std::string::npos)
    throw EArgumentOutOfRange("Invalid configuration key \"" + Quote(iKey) + "\"");
}

// One failure per line, without a line break at the end; no failures give an empty text.
std::string JoinFailures(const std::vector<std::string>& iFailures) {
  std::string result;
  for (const auto& failure : iFailures) result += (result.empty() ? "" : "\n") + failure;
  return result;
}

}  // namespace

// ---------------------------------------------------------------- TAutoSaveMemIniFile

// One category file in memory: sections of key=value lines in file order, the
// values in their stored form. Names compare without regard to letter case.
class TAutoSaveMemIniFile {
  // Without a separator, Key holds the whole trimmed line and Value stays empty. Lookups must
  // therefore test HasSeparator before they compare Key.
  struct TLine {
    std::string Key;
    std::string Value;
    // A line without "=" is kept as it stands but holds no value.
    bool HasSeparator;
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
  };

public:
  // A line that Parse left out of memory, numbered from 1 for the log. A later save writes the
  // file without it.
  struct TSkippedLine {
    int Number;
    std::string Text;
    std::string Reason;
  };

  // Does not touch the disk; Load has to follow before the contents mean anything.
  explicit TAutoSaveMemIniFile(std::string iFileName) : fFileName(std::move(iFileName)) {}

  const std::string& FileName() const { return fFileName; }
  // Set by the editing methods even if they end up altering nothing, and cleared by a successful
  // Save. Loading does not set it, so a file that was merely read is not written back.
  bool Changed() const { return fChanged; }
  // The file exists but could not be read: writing it would destroy its settings.
  bool Unreadable() const { return fUnreadable; }

  // A missing file reads as empty. False, with oError, when the file exists but
  // cannot be read; the contents stay empty then.
  bool Load(std::vector<TSkippedLine>& oSkipped, std::string& oError) {
    std::error_code ec;
    const auto status = std::filesystem::status(fFileName, ec);
    // Tested before ec, because a missing file may set the error code as well and would then count
    // as unreadable.
    if (status.type() == std::filesystem::file_type::not_found) return true;
    // A directory or device under this name ends up here too, and fUnreadable then keeps Save from
    // putting a file in its place.
    if (ec || status.type() != std::filesystem::file_type::regular) {
      fUnreadable = true;
      oError = ec ? ec.message() : "not a regular file";
      return false;
    }
    // Binary, so that the decoder gets the bytes as they are on disk, without any translation of
    // line ends.
    std::ifstream file(fFileName, std::ios::binary);
    if (!file) {
      fUnreadable = true;
      oError = std::strerror(errno);
      return false;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
      fUnreadable = true;
      oError = "read error";
      return false;
    }
    Parse(DecodeFileBytes(bytes), oSkipped);
    // Written readable by everyone by an older version: closed now, not at the next change.
    if (HoldsSecret()) RestrictToOwner(fFileName);
    return true;
  }

  bool SectionExists(const std::string& iSection) const { return FindSection(iSection) != nullptr; }

  // Null means that the section or key is missing, while a key stored without a value gives a
  // pointer to an empty text. Of duplicate keys the first wins. The pointer leads into the
  // section's line, so use it before the file is changed again.
  const std::string* FindValue(const std::string& iSection, const std::string& iKey) const {
    const TSection* section = FindSection(iSection);
    if (!section) return nullptr;
    for (const auto& line : section->Lines)
      if (line.HasSeparator && SameName(line.Key, iKey)) return &line.Value;
    return nullptr;
  }

  // The default is encoded and decoded like a stored value, so a caller gets the same form whether
  // or not the key exists.
  std::string ReadString(const std::string& iSection, const std::string& iKey, const std::string& iDefault) const {
    const std::string* value = FindValue(iSection, iKey);
    return DecodeConfigValue(value ? *value : EncodeConfigValue(iDefault));
  }

  // Expects names that CheckNames has accepted. A missing section is created and a new key goes to
  // the end of its section.
  void WriteString(const std::string& iSection, const std::string& iKey, const std::string& iValue) {
    TSection& section = EnsureSection(iSection);
    const std::string stored = EncodeConfigValue(iValue);
    fChanged = true;
    for (auto& line : section.Lines)
      if (line.HasSeparator && SameName(line.Key, iKey)) {
        // Changes the line where it stands: its place and the spelling of its key stay. With
        // duplicates this is the first one, the same that FindValue returns.
        line.Value = stored;
        return;
      }
    section.Lines.push_back({iKey, stored, true});
  }

  // Marks the file as changed even when the section is already there. The reference is good only
  // until a section is added or erased, since the vector may then move its elements.
  TSection& EnsureSection(const std::string& iSection) {
    fChanged = true;
    if (TSection* section = FindSection(iSection)) return *section;
    fSections.push_back({iSection, {}});
    return fSections.back();
  }

  // Takes the section's lines without "=" along. The file counts as changed even if no such
  // section existed, so the next flush writes it anyway.
  void EraseSection(const std::string& iSection) {
    fChanged = true;
    std::erase_if(fSections, [&](const TSection& s) { return SameName(s.Name, iSection); });
  }

  // Every line of the key: a hand-made duplicate must not surface once the first is gone.
  void DeleteKey(const std::string& iSection, const std::string& iKey) {
    fChanged = true;
    if (TSection* section = FindSection(iSection))
      std::erase_if(section->Lines, [&](const TLine& l) { return l.HasSeparator && SameName(l.Key, iKey); });
  }

  std::vector<std::string> SectionNames() const {
    std::vector<std::string> names;
    names.reserve(fSections.size());
    for (const auto& section : fSections) names.push_back(section.Name);
    return names;
  }

  // Decoded name=value lines in file order.
  std::vector<std::string> SectionValues(const std::string& iSection) const {
    // Lines without "=" are left out and duplicate keys all appear. An unknown section gives an
    // empty list, the same as an empty one.
    std::vector<std::string> lines;
    if (const TSection* section = FindSection(iSection))
      for (const auto& line : section->Lines)
        if (line.HasSeparator) lines.push_back(line.Key + "=" + DecodeConfigValue(line.Value));
    return lines;
  }

  // A section "Main" holding Size=10 becomes "[Main]", "Size=10" and a blank line, each ended by
  // CR LF. Lines without "=" go out as they were read, so they survive a rewrite.
  std::string ToText() const {
    std::string text = UTF8_BOM;
    for (const auto& section : fSections) {
      text += "[" + section.Name + "]" + LINE_END;
      for (const auto& line : section.Lines) text += (line.HasSeparator ? line.Key + "=" + line.Value : line.Key) + LINE_END;
      text += LINE_END;
    }
    return text;
  }

  // EFileError when the file cannot be written; it stays changed then.
  void Save() {
    // After a failed Load the memory holds none of the file's settings, just what was written
    // since.
    if (fUnreadable)
      throw EFileError("Cannot write file \"" + fFileName +
                       "\": it could not be read, and writing it would replace its settings.");
    // Whether the file needs restricting is worked out from the present contents at each save, so
    // adding the first password is enough to close it.
    SaveBytesToFileAtomic(fFileName, ToText(), HoldsSecret());
    fChanged = false;
  }

  // A password (in its stored form) or a key named as a secret: the file is
  // for its owner's eyes only.
  bool HoldsSecret() const {
    for (const auto& section : fSections)
      for (const auto& line : section.Lines) {
        if (!line.HasSeparator) continue;
        // Any part of the key counts, in any letter case: "ApiToken" matches, and so does
        // "TokenCount". A needless match merely restricts the file, whereas a missed one would
        // leave a secret readable.
        const std::string key = LowerCaseASCII(line.Key);
        if (key.find("password") != std::string::npos || key.find("secret") != std::string::npos ||
            key.find("token") != std::string::npos || IsStoredPassword(DecodeConfigValue(line.Value)))
          return true;
      }
    return false;
  }

private:
  TSection* FindSection(const std::string& iSection) {
    for (auto& section : fSections)
      if (SameName(section.Name, iSection)) return &section;
    return nullptr;
  }
  const TSection* FindSection(const std::string& iSection) const {
    // The cast serves to share one search; the other overload changes nothing either.
    return const_cast<TAutoSaveMemIniFile*>(this)->FindSection(iSection);
  }

  // Fills the sections and reports what it drops. Blank lines and those starting with ";" are
  // passed over without a report and are not kept, so a save writes the file without them.
  void Parse(const std::string& iText, std::vector<TSkippedLine>& oSkipped) {
    // Null before the first section and inside a repeated one; the variable repeated tells the two
    // apart for the report.
    TSection* current = nullptr;
    std::string repeated;  // name of a repeated section whose lines are being dropped
    const std::vector<std::string> lines = SplitLines(iText);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string line = Trim(lines[i]);
      const int number = static_cast<int>(i) + 1;
      if (line.empty() || line[0] == ';') continue;
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        const std::string name = Trim(line.substr(1, line.size() - 2));
        // The first section of a name wins. In "[A]", "x=1", "[a]", "x=2" the last two lines are
        // reported as skipped and x stays 1.
        if (FindSection(name)) {
          current = nullptr;
          repeated = name;
          oSkipped.push_back({number, line, "section [" + name + "] appears again; its lines are skipped"});
        } else {
          fSections.push_back({name, {}});
          // Taken anew after each push_back, which may move the sections and leave an earlier
          // pointer dangling.
          current = &fSections.back();
          repeated.clear();
        }
        continue;
      }
      if (!current) {
        oSkipped.push_back({number, line,
                            repeated.empty() ? "before the first section" : "in the repeated section [" + repeated + "]"});
        continue;
      }
      // The first "=" separates, later ones belong to the value: "url = a=b" gives the key "url"
      // and the value "a=b".
      const size_t separator = line.find('=');
      if (separator == std::string::npos)
        current->Lines.push_back({line, "", false});
      else
        current->Lines.push_back({Trim(line.substr(0, separator)), Trim(line.substr(separator + 1)), true});
    }
  }

  std::string fFileName;
  std::vector<TSection> fSections;
  bool fChanged = false;
  bool fUnreadable = false;
};

// ---------------------------------------------------------------- TIniFileConfiguration

// Holds the store's lock for one public operation; the outermost one logs what
// was collected after letting go of the lock.
class TIniFileConfiguration::TOperation {
public:
  explicit TOperation(TIniFileConfiguration& iOwner) : fOwner(iOwner) {
    // The lock comes before the counter, since it guards fDepth as well as the open files and the
    // pending messages.
    fOwner.fMutex->Lock();
    ++fOwner.fDepth;
  }
  ~TOperation() {
    std::vector<std::pair<TLogCategory, std::string>> pending;
    // Taken out while the lock is still held. In ReadIntegerEx the depth goes from 1 to 2 and back
    // for each section, and just the last step to 0 collects the messages. This also happens when
    // the operation ends by an exception, so the reason for it is still logged.
    if (--fOwner.fDepth == 0) pending.swap(fOwner.fPendingLog);
    // Unlocked before logging: a log that reads settings, or waits for a thread that does, could
    // otherwise block against this store.
    fOwner.fMutex->Unlock();
    // Without a log the collected messages are simply dropped.
    if (!fOwner.fSystemLog) return;
    for (const auto& [category, message] : pending) {
      try {
        fOwner.fSystemLog->Log(category, message);
      } catch (...) {
        // A failing log must not turn a settings operation into a failure.
      }
    }
  }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

private:
  TIniFileConfiguration& fOwner;
};

// The directory gets its trailing delimiter here because GetCategoryFileName just appends the file
// name to it.
TIniFileConfiguration::TIniFileConfiguration(const std::string& iDirectory, ISystemLogPtr iLog)
    : fMutex(CreateMutex()), fDirectory(IncludeTrailingPathDelimiter(iDirectory)), fSystemLog(std::move(iLog)) {}

std::shared_ptr<TIniFileConfiguration> TIniFileConfiguration::Create(const std::string& iDirectory,
                                                                     ISystemLogPtr iLog) {
  return std::make_shared<TIniFileConfiguration>(iDirectory, std::move(iLog));
}

TIniFileConfiguration::~TIniFileConfiguration() {
  try {
    // Lives inside the try block, so its messages go out while the log and the other members still
    // exist.
    TOperation operation(*this);
    std::vector<std::string> failures;
    for (auto& [category, file] : fIniFiles)
      if (file->Changed()) Save(category, *file, failures);
  } catch (...) {
    // Nothing may leave a destructor; failures were logged by Save.
  }
}

// A redirect is taken as the complete file name, with neither directory nor ".ini" added.
// Otherwise an alias "chat" in the directory "cfg/" gives "cfg/chat.ini".
std::string TIniFileConfiguration::GetCategoryFileName(const std::string& iCategory) const {
  const std::string redirect = GetConfigRedirect(iCategory);
  if (!redirect.empty()) return redirect;
  return fDirectory + StoredPathToNative(GetConfigAlias(iCategory)) + ".ini";
}

// Only queues the message. Call it within a TOperation, whose end delivers it.
void TIniFileConfiguration::Log(TLogCategory iCategory, const std::string& iMessage) {
  fPendingLog.emplace_back(iCategory, iMessage);
}

// Loads a category once and then serves it from memory, so edits made to the file on disk are not
// seen until the category is released. Needs a TOperation around it. The reference stays good
// while other categories are opened, as each file has its own allocation, but not after Release.
TAutoSaveMemIniFile& TIniFileConfiguration::Open(const std::string& iCategory) {
  auto found = fIniFiles.find(iCategory);
  if (found != fIniFiles.end()) return *found->second;
  auto file = std::make_unique<TAutoSaveMemIniFile>(GetCategoryFileName(iCategory));
  std::vector<TAutoSaveMemIniFile::TSkippedLine> skipped;
  std::string error;
  // The file is kept even after a failed load: reads then give defaults, writes stay in memory,
  // and the failure is logged once instead of at each access.
  if (!file->Load(skipped, error))
    Log(lcError, "Cannot read configuration file \"" + file->FileName() + "\" (" + error + "); the settings of \"" +
                     iCategory + "\" start empty and the file will not be written.");
  // With 25 skipped lines, 20 are logged one by one and the entry below reports 5 more.
  for (size_t i = 0; i < skipped.size() && i < MAX_REPORTED_LINES; ++i)
    Log(lcError, "Configuration file \"" + file->FileName() + "\", line " + std::to_string(skipped[i].Number) +
                     " skipped (" + skipped[i].Reason + "): " + Quote(skipped[i].Text));
  if (skipped.size() > MAX_REPORTED_LINES)
    Log(lcError, "Configuration file \"" + file->FileName() + "\": " +
                     std::to_string(skipped.size() - MAX_REPORTED_LINES) + " more lines skipped.");
  return *fIniFiles.emplace(iCategory, std::move(file)).first->second;
}

// Turns a failed write into a log entry and an item in ioFailures, so that callers can go on with
// the remaining files and throw at the end. The file stays marked as changed, and the next flush
// tries again.
bool TIniFileConfiguration::Save(const std::string& iCategory, TAutoSaveMemIniFile& iFile,
                                 std::vector<std::string>& ioFailures) {
  try {
    iFile.Save();
    return true;
  } catch (const std::exception& e) {
    const std::string message = "Settings of \"" + iCategory + "\" not saved: " + e.what();
    Log(lcError, message);
    ioFailures.push_back(message);
    return false;
  }
}

// Writes pending changes and forgets the file; the next access loads it from disk again. A
// category that is not loaded counts as released.
bool TIniFileConfiguration::Release(const std::string& iCategory, std::vector<std::string>& ioFailures) {
  auto found = fIniFiles.find(iCategory);
  if (found == fIniFiles.end()) return true;
  // When the write fails the file stays loaded, since memory holds the only copy of its changes.
  if (found->second->Changed() && !Save(iCategory, *found->second, ioFailures)) return false;
  fIniFiles.erase(found);
  return true;
}

std::string TIniFileConfiguration::DoReadString(const std::string& iCategory, const std::string& iSection,
                                                 const std::string& iKey, const std::string& iDefault) {
  return Open(iCategory).ReadString(iSection, iKey, iDefault);
}

void TIniFileConfiguration::DoWriteString(const std::string& iCategory, const std::string& iSection,
                                          const std::string& iKey, const std::string& iValue) {
  // Checked before Open, so a refused name neither loads nor changes anything.
  CheckNames(iSection, iKey);
  Open(iCategory).WriteString(iSection, iKey, iValue);
}

// ---------------------------------------------------------------- existence

bool TIniFileConfiguration::ConfigExists(const std::string& iCategory) {
  TOperation operation(*this);
  std::error_code ec;
  // Asks the disk, not the memory: a category that was written but not yet flushed does not exist
  // here. An error while looking also gives false.
  return std::filesystem::exists(GetCategoryFileName(iCategory), ec);
}

bool TIniFileConfiguration::SectionExists(const std::string& iCategory, const std::string& iSection) {
  TOperation operation(*this);
  return Open(iCategory).SectionExists(iSection);
}

// ---------------------------------------------------------------- strings

std::string TIniFileConfiguration::ReadString(const std::string& iCategory, const std::string& iSection,
                                              const std::string& iKey, const std::string& iDefault) {
  TOperation operation(*this);
  return DoReadString(iCategory, iSection, iKey, iDefault);
}

std::string TIniFileConfiguration::ReadStringEx(const std::string& iCategory,
                                                const std::vector<std::string>& iSections, const std::string& iKey,
                                                const std::string& iDefault) {
  TOperation operation(*this);
  std::string result = iDefault;
  // Each result is the default for the next section, so the last section that has the key wins.
  // With "a" in the first and "b" in the second the result is "b"; without the key in the second
  // it stays "a". List general sections first and specific ones last.
  for (const auto& section : iSections) result = DoReadString(iCategory, section, iKey, result);
  return result;
}

std::string TIniFileConfiguration::ReadStringSafe(const std::string& iCategory, const std::string& iSection,
                                                  const std::string& iKey, const std::string& iDefault) {
  // Stands for a missing key, so that iDefault can be returned exactly as passed, without the
  // encoding and decoding ReadString gives its default. A stored value of this very text would
  // count as missing.
  static const std::string unset = "$$UNSET$$";
  TOperation operation(*this);
  const std::string result = DoReadString(iCategory, iSection, iKey, unset);
  return result == unset ? iDefault : result;
}

void TIniFileConfiguration::WriteString(const std::string& iCategory, const std::string& iSection,
                                        const std::string& iKey, const std::string& iValue) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iKey, iValue);
}

// ---------------------------------------------------------------- typed values

int TIniFileConfiguration::ReadInteger(const std::string& iCategory, const std::string& iSection,
                                       const std::string& iKey, int iDefault) {
  TOperation operation(*this);
  int value;
  // The value is used only if the conversion succeeded; text that is not a number gives iDefault
  // instead of an error.
  return TryStrToInt32(DoReadString(iCategory, iSection, iKey, ""), value) ? value : iDefault;
}

int TIniFileConfiguration::ReadIntegerEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                         const std::string& iKey, int iDefault) {
  TOperation operation(*this);
  int result = iDefault;
  // A section whose text is not a number keeps the result so far: with a default of 5, "7" in the
  // first section and "abc" in the second give 7.
  for (const auto& section : iSections) result = ReadInteger(iCategory, section, iKey, result);
  return result;
}

void TIniFileConfiguration::WriteInteger(const std::string& iCategory, const std::string& iSection,
                                         const std::string& iKey, int iValue) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iKey, std::to_string(iValue));
}

double TIniFileConfiguration::ReadFloat(const std::string& iCategory, const std::string& iSection,
                                        const std::string& iKey, double iDefault) {
  TOperation operation(*this);
  return StrToFloatDotDef(DoReadString(iCategory, iSection, iKey, ""), iDefault);
}

double TIniFileConfiguration::ReadFloatEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                          const std::string& iKey, double iDefault) {
  TOperation operation(*this);
  double result = iDefault;
  for (const auto& section : iSections) result = ReadFloat(iCategory, section, iKey, result);
  return result;
}

void TIniFileConfiguration::WriteFloat(const std::string& iCategory, const std::string& iSection,
                                       const std::string& iKey, double iValue) {
  TOperation operation(*this);
  // ReadFloat parses this text with StrToFloatDotDef, so the two conversions have to agree on the
  // format.
  DoWriteString(iCategory, iSection, iKey, FloatToConfigText(iValue));
}

bool TIniFileConfiguration::ReadOnOff(const std::string& iCategory, const std::string& iSection,
                                      const std::string& iKey, bool iDefault) {
  TOperation operation(*this);
  const std::string text = DoReadString(iCategory, iSection, iKey, BoolToOnOff(iDefault));
  // Compared exactly, letter case included. Any other stored text, such as "On" or "yes", reads as
  // false even if iDefault is true; the default applies to a missing key.
  return text == "on" || text == "true";
}

bool TIniFileConfiguration::ReadOnOffEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                        const std::string& iKey, bool iDefault) {
  TOperation operation(*this);
  bool result = iDefault;
  // Unlike with numbers, an unknown word in a later section does not keep the earlier result but
  // turns it to false.
  for (const auto& section : iSections) result = ReadOnOff(iCategory, section, iKey, result);
  return result;
}

void TIniFileConfiguration::WriteOnOff(const std::string& iCategory, const std::string& iSection,
                                       const std::string& iKey, bool iValue) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iKey, BoolToOnOff(iValue));
}

TColor TIniFileConfiguration::ReadColor(const std::string& iCategory, const std::string& iSection,
                                        const std::string& iKey, TColor iDefault) {
  TOperation operation(*this);
  return StrToColorDef(DoReadString(iCategory, iSection, iKey, ""), iDefault);
}

TColor TIniFileConfiguration::ReadColorEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                          const std::string& iKey, TColor iDefault) {
  TOperation operation(*this);
  TColor result = iDefault;
  // As with numbers, a section without a usable colour passes the earlier result on.
  for (const auto& section : iSections) result = ReadColor(iCategory, section, iKey, result);
  return result;
}

void TIniFileConfiguration::WriteColor(const std::string& iCategory, const std::string& iSection,
                                       const std::string& iKey, TColor iValue) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iKey, ColorToHTML(iValue));
}

std::string TIniFileConfiguration::ReadPassword(const std::string& iCategory, const std::string& iSection,
                                                const std::string& iKey, const std::string& iDefault) {
  TOperation operation(*this);
  // Undoes the two encodings in reverse order: ReadString removes the one for stored values, then
  // DecodePassword its own. The default passes through DecodePassword too.
  return DecodePassword(DoReadString(iCategory, iSection, iKey, iDefault));
}

void TIniFileConfiguration::WritePassword(const std::string& iCategory, const std::string& iSection,
                                          const std::string& iKey, const std::string& iValue) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iKey, EncodePassword(iValue));
}

void TIniFileConfiguration::DoReadFont(const std::string& iCategory, const std::string& iSection,
                                       const std::string& iFontID, TFont& ioFont) {
  TAutoSaveMemIniFile& file = Open(iCategory);
  // Worked on as a copy, so the caller's font stays whole if a read throws midway. Parts without a
  // usable stored value keep what the caller passed in.
  TFont font = ioFont;
  font.Name = file.ReadString(iSection, iFontID + "FontName", font.Name);
  int size;
  if (TryStrToInt32(file.ReadString(iSection, iFontID + "FontSize", ""), size)) font.Size = size;
  // A stored empty style is "no style", as written for a plain font; only a
  // missing key keeps the current one.
  if (file.FindValue(iSection, iFontID + "FontStyle"))
    font.Style = StrToFontStylesDef(file.ReadString(iSection, iFontID + "FontStyle", ""), 0);
  font.Color = StrToColorDef(file.ReadString(iSection, iFontID + "FontColor", ""), font.Color);
  ioFont = font;
}

void TIniFileConfiguration::ReadFont(const std::string& iCategory, const std::string& iSection,
                                     const std::string& iFontID, TFont& ioFont) {
  TOperation operation(*this);
  DoReadFont(iCategory, iSection, iFontID, ioFont);
}

void TIniFileConfiguration::ReadFontEx(const std::string& iCategory, const std::vector<std::string>& iSections,
                                       const std::string& iFontID, TFont& ioFont) {
  TOperation operation(*this);
  // Sections overlay one another part by part: the size may come from the first and the colour
  // from the second.
  for (const auto& section : iSections) DoReadFont(iCategory, section, iFontID, ioFont);
}

void TIniFileConfiguration::WriteFont(const std::string& iCategory, const std::string& iSection,
                                      const std::string& iFontID, const TFont& iFont, bool iIncludeColor) {
  TOperation operation(*this);
  DoWriteString(iCategory, iSection, iFontID + "FontName", iFont.Name);
  DoWriteString(iCategory, iSection, iFontID + "FontSize", std::to_string(iFont.Size));
  DoWriteString(iCategory, iSection, iFontID + "FontStyle", FontStylesToStr(iFont.Style));
  // Without iIncludeColor a colour stored earlier is left in place, not removed.
  if (iIncludeColor) DoWriteString(iCategory, iSection, iFontID + "FontColor", ColorToHTML(iFont.Color));
}

void TIniFileConfiguration::DeleteKey(const std::string& iCategory, const std::string& iSection,
                                      const std::string& iKey) {
  TOperation operation(*this);
  // Names need no check here, as one that cannot be stored matches nothing.
  Open(iCategory).DeleteKey(iSection, iKey);
}

void TIniFileConfiguration::EraseSection(const std::string& iCategory, const std::string& iSection) {
  TOperation operation(*this);
  Open(iCategory).EraseSection(iSection);
}

// ---------------------------------------------------------------- sections

IConfigValuesPtr TIniFileConfiguration::DoReadSectionValues(const std::string& iCategory,
                                                            const std::string& iSection) {
  auto result = TConfigStringList::Create();
  result->AddStringArray(Open(iCategory).SectionValues(iSection));
  return result;
}

void TIniFileConfiguration::DoAppendSectionValues(const std::string& iCategory, const std::string& iSection,
                                                  const IStringsPtr& iValues) {
  // Keys already in the section get the new value and the others are added; existing keys that
  // iValues lacks remain. A null list changes nothing.
  if (!iValues) return;
  for (const auto& line : iValues->ToStringArray()) {
    // Split at the first "=", as in Parse. Lines without one are ignored, so a list of nothing
    // else does not even create the section.
    const size_t separator = line.find('=');
    if (separator != std::string::npos)
      DoWriteString(iCategory, iSection, line.substr(0, separator), line.substr(separator + 1));
  }
}

IConfigValuesPtr TIniFileConfiguration::ReadSectionValues(const std::string& iCategory,
                                                          const std::string& iSection) {
  TOperation operation(*this);
  return DoReadSectionValues(iCategory, iSection);
}

IConfigValuesPtr TIniFileConfiguration::ReadSectionValuesEx(const std::string& iCategory,
                                                            const std::vector<std::string>& iSections) {
  TOperation operation(*this);
  IConfigValuesPtr result = TConfigStringList::Create();
  // Merged in the order given; what happens to a name found in several sections is up to Merge.
  for (const auto& section : iSections) result->Merge(DoReadSectionValues(iCategory, section));
  return result;
}

void TIniFileConfiguration::WriteSectionValues(const std::string& iCategory, const std::string& iSection,
                                               const IStringsPtr& iValues) {
  TOperation operation(*this);
  // Erased first, so keys missing from iValues disappear. A null or empty list leaves no section
  // at all, and a rewritten one moves to the end of the file.
  Open(iCategory).EraseSection(iSection);
  DoAppendSectionValues(iCategory, iSection, iValues);
}

void TIniFileConfiguration::AppendSectionValues(const std::string& iCategory, const std::string& iSection,
                                                const IStringsPtr& iValues) {
  TOperation operation(*this);
  DoAppendSectionValues(iCategory, iSection, iValues);
}

IStringsPtr TIniFileConfiguration::ReadSectionItems(const std::string& iCategory, const std::string& iSection) {
  TOperation operation(*this);
  TAutoSaveMemIniFile& file = Open(iCategory);
  IStringsPtr result = TStringsAdapter::Create();
  // Counts up until a number is missing: with Item0, Item1 and Item3 the result has two entries.
  // The test is for the key, not its text, so an empty item does not end the list.
  for (int i = 0;; ++i) {
    const std::string key = "Item" + std::to_string(i);
    if (!file.FindValue(iSection, key)) break;
    result->Add(file.ReadString(iSection, key, ""));
  }
  return result;
}

void TIniFileConfiguration::WriteSectionItems(const std::string& iCategory, const std::string& iSection,
                                              const IStringsPtr& iValues) {
  TOperation operation(*this);
  // Without this, writing 3 items over 5 would leave Item3 and Item4 behind, and ReadSectionItems
  // would return them as part of the new list.
  Open(iCategory).EraseSection(iSection);
  if (!iValues) return;
  const std::vector<std::string> items = iValues->ToStringArray();
  for (size_t i = 0; i < items.size(); ++i) DoWriteString(iCategory, iSection, "Item" + std::to_string(i), items[i]);
}

IStringsPtr TIniFileConfiguration::GetSections(const std::string& iCategory) {
  TOperation operation(*this);
  IStringsPtr result = TStringsAdapter::Create();
  result->AddStringArray(Open(iCategory).SectionNames());
  return result;
}

IConfigValuesListPtr TIniFileConfiguration::ReadMultiSectionValues(const std::string& iCategory,
                                                                   const std::string& iPrefix) {
  TOperation operation(*this);
  TAutoSaveMemIniFile& file = Open(iCategory);
  IConfigValuesListPtr result = TConfigStringListList::Create();
  // Stops at the first missing number, so sections after a gap are not returned. A section without
  // any lines still counts as an entry.
  for (int i = 0;; ++i) {
    const std::string section = iPrefix + std::to_string(i);
    if (!file.SectionExists(section)) break;
    result->Add(DoReadSectionValues(iCategory, section));
  }
  return result;
}

void TIniFileConfiguration::WriteMultiSectionValues(const std::string& iCategory, const std::string& iPrefix,
                                                    const IConfigValuesListPtr& iValues) {
  TOperation operation(*this);
  TAutoSaveMemIniFile& file = Open(iCategory);
  // A snapshot of the list first: the sections are written from one consistent state of it.
  std::vector<IConfigValuesPtr> items;
  if (iValues) {
    // Held across the whole loop, so the count cannot change between GetCount and GetItem.
    iValues->Lock();
    try {
      for (int i = 0; i < iValues->GetCount(); ++i) items.push_back(iValues->GetItem(i));
    } catch (...) {
      // The list has to be unlocked by hand on this path too, or its other users would wait
      // forever.
      iValues->Unlock();
      throw;
    }
    iValues->Unlock();
  }
  // SectionNames returns a copy, so erasing does not disturb the loop. All old numbers go,
  // including those beyond the new count, while names like "RoomList" under the prefix "Room"
  // stay.
  for (const auto& name : file.SectionNames())
    if (IsNumberedSection(name, iPrefix)) file.EraseSection(name);
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string section = iPrefix + std::to_string(i);
    // EnsureSection does not check names itself, and an item without lines never reaches the check
    // in DoWriteString.
    CheckNames(section, "");
    // A null or empty item still gets its section. Otherwise the second of three items being null
    // would leave a gap, and ReadMultiSectionValues would stop before the third.
    file.EnsureSection(section);
    if (items[i]) DoAppendSectionValues(iCategory, section, items[i]);
  }
}

// ---------------------------------------------------------------- write-back

void TIniFileConfiguration::Flush() {
  TOperation operation(*this);
  std::vector<std::string> failures;
  // Tries all changed files before throwing: if two of three fail, the third is still saved and
  // the error has two lines.
  for (auto& [category, file] : fIniFiles)
    if (file->Changed()) Save(category, *file, failures);
  if (!failures.empty()) throw EFileError(JoinFailures(failures));
}

void TIniFileConfiguration::ReleaseFile(const std::string& iCategory) {
  TOperation operation(*this);
  std::vector<std::string> failures;
  // On this error the category is still loaded with its changes, so the call can be repeated.
  if (!Release(iCategory, failures)) throw EFileError(JoinFailures(failures));
}

void TIniFileConfiguration::ReleaseAllFiles() {
  TOperation operation(*this);
  std::vector<std::string> failures;
  std::vector<std::string> categories;
  // The names are copied first because Release erases from fIniFiles, which would invalidate the
  // iterator of a loop over the map itself.
  for (const auto& entry : fIniFiles) categories.push_back(entry.first);
  for (const auto& category : categories) Release(category, failures);
  if (!failures.empty()) throw EFileError(JoinFailures(failures));
}

void TIniFileConfiguration::EraseCategory(const std::string& iCategory) {
  TOperation operation(*this);
  std::vector<std::string> failures;
  // Forgets the copy in memory before the file is deleted; left loaded, a changed one would be
  // written back by the next flush. If its pending changes cannot be saved, the file is not
  // deleted.
  if (!Release(iCategory, failures)) throw EFileError(JoinFailures(failures));
  const std::string fileName = GetCategoryFileName(iCategory);
  std::error_code ec;
  // remove also returns false for a file that was not there, which is no failure; only a set error
  // code is.
  if (!std::filesystem::remove(fileName, ec) && ec) {
    const std::string message = "Settings of \"" + iCategory + "\" not erased: cannot delete file \"" + fileName +
                                "\": " + ec.message();
    Log(lcError, message);
    throw EFileError(message);
  }
}

}  // namespace skarvel
