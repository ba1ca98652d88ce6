/*
 * Turns layout text into a list of places and back. Read and Load both parse through TIniFile and
 * meet in FromIni, which checks each value, stores the usable ones and adds a message for what it
 * rejects to the caller's list. Update merges new positions into the stored places, and ToText
 * writes the list out in its order for Save. The remaining functions word the messages for the
 * user and map preset names to file names and back.
 */
#include "Instance/layout/DesignedLayout.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/IniFile.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// The whole text must be one decimal int: "-5" gives -5, while "12px", "+3", " 7", an empty text
// and a number too large for int give nothing. Checking that parsing stopped at the end is what
// rejects "12px".
std::optional<int> ParseLayoutNumber(const std::string& iText) {
  int value = 0;
  const char* end = iText.data() + iText.size();
  auto [stop, error] = std::from_chars(iText.data(), end, value);
  if (iText.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Three results: on, off, or nothing for any other text, which lets the caller report it instead
// of taking it for off.
std::optional<bool> ParseLayoutSwitch(const std::string& iText) {
  for (const char* on : {"on", "1", "true"})
    if (CompareTextIgnoreCase(iText, on) == 0) return true;
  for (const char* off : {"off", "0", "false"})
    if (CompareTextIgnoreCase(iText, off) == 0) return false;
  return std::nullopt;
}

}  // namespace

TDesignedLayout TDesignedLayout::Read(const std::string& iText, std::vector<std::string>& oSkipped) {
  TIniFile ini;
  ini.SetText(iText, &oSkipped);
  return FromIni(ini, oSkipped);
}

TDesignedLayout TDesignedLayout::FromIni(const TIniFile& iIni, std::vector<std::string>& oSkipped) {
  TDesignedLayout layout;
  for (const std::string& section : iIni.Sections()) {
    // Adds the place even if the section turns out to have no usable key, so the section survives
    // a save. The reference holds for this pass only, since the next call may grow the list and
    // move its elements.
    TLayoutPlace& place = layout.Place(section);
    for (const TIniValue& value : iIni.ReadSectionValues(section)) {
      const std::string where = "[" + section + "] " + value.Name + "=" + value.Value;
      struct TNumberKey {
        const char* Name;
        std::optional<int> TLayoutPlace::*Field;
        bool MayBeNegative;
      };
      // Pairs each key with the field it fills. A new number key also needs its line in ToText and
      // its field in Update, or it would be read but neither saved nor merged.
      static const TNumberKey numbers[] = {{"Left", &TLayoutPlace::Left, true},
                                           {"Top", &TLayoutPlace::Top, true},
                                           {"Width", &TLayoutPlace::Width, false},
                                           {"Height", &TLayoutPlace::Height, false},
                                           {"ZOrder", &TLayoutPlace::ZOrder, true}};
      bool known = false;
      for (const TNumberKey& key : numbers) {
        if (CompareTextIgnoreCase(value.Name, key.Name) != 0) continue;
        known = true;
        const std::optional<int> number = ParseLayoutNumber(value.Value);
        // A rejected value leaves the field as it was, normally unset, and doesn't go to Other. So
        // "Width=-10" is reported and Width stays unset, while "Left=-10" is accepted.
        if (!number)
          oSkipped.push_back(where + ": not a whole number");
        else if (!key.MayBeNegative && *number < 0)
          oSkipped.push_back(where + ": a size cannot be negative");
        else
          place.*key.Field = number;
      }
      if (CompareTextIgnoreCase(value.Name, "Detached") == 0) {
        known = true;
        if (auto detached = ParseLayoutSwitch(value.Value))
          place.Detached = detached;
        else
          oSkipped.push_back(where + ": neither on nor off");
      }
      // An unknown key is both reported and kept, so ToText can write it back.
      if (!known) {
        oSkipped.push_back(where + ": unknown key");
        place.Other.emplace_back(value.Name, value.Value);
      }
    }
  }
  return layout;
}

TDesignedLayout TDesignedLayout::Load(const std::string& iFileName, std::vector<std::string>& oSkipped) {
  std::error_code error;
  // The overload with an error code keeps the check itself from throwing.
  if (!std::filesystem::exists(iFileName, error)) return {};
  TIniFile ini;
  ini.LoadFromFile(iFileName, &oSkipped);
  return FromIni(ini, oSkipped);
}

// Builds the text from the places alone: sections are parted by an empty line, known keys come
// first in a fixed order, then the kept unknown ones.
std::string TDesignedLayout::ToText() const {
  std::string text;
  for (const TLayoutPlace& place : fPlaces) {
    if (!text.empty()) text += "\n";
    text += "[" + place.Section + "]\n";
    auto number = [&](const char* iName, const std::optional<int>& iValue) {
      // Tests whether the value is set, not whether it is nonzero, so a Left of 0 is still written
      // as "Left=0".
      if (iValue) text += std::string(iName) + "=" + std::to_string(*iValue) + "\n";
    };
    number("Left", place.Left);
    number("Top", place.Top);
    number("Width", place.Width);
    number("Height", place.Height);
    number("ZOrder", place.ZOrder);
    if (place.Detached) text += std::string("Detached=") + (*place.Detached ? "on" : "off") + "\n";
    for (const auto& [name, value] : place.Other) text += name + "=" + value + "\n";
  }
  return text;
}

void TDesignedLayout::Save(const std::string& iFileName) const { SaveBytesToFileAtomic(iFileName, ToText()); }

// The pointer leads into the list and goes stale once Place adds a section or the layout is
// changed or destroyed.
const TLayoutPlace* TDesignedLayout::Find(const std::string& iSection) const {
  for (const TLayoutPlace& place : fPlaces)
    if (CompareTextIgnoreCase(place.Section, iSection) == 0) return &place;
  return nullptr;
}

// An existing section keeps the spelling it was first added with.
TLayoutPlace& TDesignedLayout::Place(const std::string& iSection) {
  for (TLayoutPlace& place : fPlaces)
    if (CompareTextIgnoreCase(place.Section, iSection) == 0) return place;
  TLayoutPlace& added = fPlaces.emplace_back();
  added.Section = iSection;
  return added;
}

// An unset field in iPlace means no change, so this can't clear a stored value; iPlace.Other is
// ignored.
void TDesignedLayout::Update(const TLayoutPlace& iPlace) {
  TLayoutPlace& place = Place(iPlace.Section);
  for (auto field : {&TLayoutPlace::Left, &TLayoutPlace::Top, &TLayoutPlace::Width, &TLayoutPlace::Height,
                     &TLayoutPlace::ZOrder})
    if (iPlace.*field) place.*field = iPlace.*field;
  if (iPlace.Detached) place.Detached = iPlace.Detached;
}

std::string DescribeSkippedLayout(const std::string& iFileName, const std::vector<std::string>& iSkipped) {
  if (iSkipped.empty()) return {};
  std::string text = "The layout \"" + iFileName + "\" was loaded without what it could not use (" +
                     std::to_string(iSkipped.size()) + (iSkipped.size() == 1 ? " entry" : " entries") + "): ";
  for (size_t i = 0; i < iSkipped.size(); ++i) text += (i ? "; " : "") + iSkipped[i];
  return text + ". The file was left as it is.";
}

std::string LayoutFileName(const std::string& iConfigFolder) {
  return IncludeTrailingPathDelimiter(iConfigFolder) + "layout.ini";
}

std::string LayoutPresetFileName(const std::string& iConfigFolder, const std::string& iName) {
  return IncludeTrailingPathDelimiter(iConfigFolder) + "layout-" + iName + ".ini";
}

std::vector<std::string> LayoutPresetNames(const std::string& iConfigFolder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that can't be opened yields an empty list, and an error while stepping ends the loop
  // with the names found so far.
  for (std::filesystem::directory_iterator it(iConfigFolder, error), end; !error && it != end; it.increment(error)) {
    // The shared error code may be set here, but the loop's increment resets it, so one unreadable
    // entry doesn't end the listing.
    if (!it->is_regular_file(error)) continue;
    const std::string file = it->path().filename().string();
    // 11 is the length of "layout-" (7) plus ".ini" (4), so at least one character of name is
    // required: "layout-a.ini" has 12 and gives "a", while "layout-.ini" and the plain
    // "layout.ini" are passed over. The length test also keeps the substr calls in range.
    if (file.size() > 11 && CompareTextIgnoreCase(file.substr(0, 7), "layout-") == 0 &&
        CompareTextIgnoreCase(file.substr(file.size() - 4), ".ini") == 0)
      names.push_back(file.substr(7, file.size() - 11));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  return names;
}

}  // namespace skarvel
