#pragma once
// What the DHD windows take from the console's configuration tool and show of
// the console: the sections of an ID export (devices, their logic and audio
// IDs and, in the extended export, the fader channels of each mixer), the
// descriptions of the 4096 logics with the picker's word filter, and the
// fader law between a fader's travel and its level.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Classes/text/IniFile.h"
#include "modules/DHD/DHDTypes.h"

namespace skarvel {

using TDHDNameValueLines = std::vector<std::pair<std::string, std::string>>;

// An ID export read as an INI file, whatever its file name says.
class TDHDToolboxExport {
public:
  // Raises EFileError for a file that cannot be read.
  void LoadFromFile(const std::string& iFileName);
  void SetText(const std::string& iText);
  // The names after "Logic." of the sections, in file order.
  std::vector<std::string> Devices() const;
  // The names after "Channels.<device>." of the device's channel sections.
  std::vector<std::string> Mixers(const std::string& iDevice) const;
  TDHDNameValueLines LogicIDs(const std::string& iDevice) const;
  TDHDNameValueLines AudioIDs(const std::string& iDevice) const;
  TDHDNameValueLines FaderChannels(const std::string& iDevice, const std::string& iMixer) const;

private:
  std::vector<std::string> SectionsAfter(const std::string& iPrefix) const;
  TDHDNameValueLines Lines(const std::string& iSection) const;
  TIniFile fFile;
};

// The descriptions of logic IDs 1..4095 from "0x<hex>"=name lines; ID 0 is "(None)".
class TDHDLogicDescriptions {
public:
  // Lines whose name is no hexadecimal number after its first two
  // characters, or whose number (kept to 16 bits) is not 1..4095, are left out.
  void Set(const TDHDNameValueLines& iLines);
  const std::string& Get(int iLogic) const;
  // The text the filter searches: the ID, a blank and the lower-case description.
  std::string FilterText(int iLogic) const;

private:
  std::array<std::string, MAX_DHD_LOGIC + 1> fDescriptions;
};

// True when every word of the trimmed, lower-cased filter occurs in the text.
bool DHDFilterMatches(const std::string& iText, const std::string& iFilter);

// A fader's level in dB at its travel (0 at the bottom, 1 at the top), and back.
double DHDFaderLevel(double iPosition);
double DHDFaderPosition(double iLevel);

// "name=value" lines and back; lines without "=" are names with an empty value.
std::vector<std::string> DHDLinesText(const TDHDNameValueLines& iLines);
TDHDNameValueLines DHDLinesFromText(const std::vector<std::string>& iLines);

}  // namespace skarvel
