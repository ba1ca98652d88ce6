#pragma once
// A designed layout as data: the file "layout.ini" (and the layout presets
// "layout-<name>.ini" beside it) read into one place per laid-out part of
// the main window: its section name, position, size, stacking order and
// whether it lives in a window of its own. A key that is missing stays
// unset, so that the window keeps its own default for it. A damaged file is
// read as far as it goes: every line, key or value left out is named, and
// the stored file is never touched by reading it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvel {

class TIniFile;

struct TLayoutPlace {
  std::string Section;
  std::optional<int> Left;
  std::optional<int> Top;
  std::optional<int> Width;
  std::optional<int> Height;
  std::optional<int> ZOrder;
  std::optional<bool> Detached;
  // Keys of the section this program does not use, as read: written back
  // so that a file shared with another version loses nothing by a save.
  std::vector<std::pair<std::string, std::string>> Other;
};

class TDesignedLayout {
public:
  // Reads the text of a layout file; what it leaves out is appended to
  // oSkipped, one entry each.
  static TDesignedLayout Read(const std::string& iText, std::vector<std::string>& oSkipped);
  // A missing file reads as an empty layout; one that cannot be read raises.
  static TDesignedLayout Load(const std::string& iFileName, std::vector<std::string>& oSkipped);

  // The file's text: one section per place in order, the keys that are set.
  std::string ToText() const;
  // Writes the text atomically: a failed save leaves the old file whole.
  void Save(const std::string& iFileName) const;

  const std::vector<TLayoutPlace>& Places() const { return fPlaces; }
  // The place of a section (names ignore letter case), or nullptr.
  const TLayoutPlace* Find(const std::string& iSection) const;
  // The place of a section, added at the end when there is none.
  TLayoutPlace& Place(const std::string& iSection);
  // Sets the position, size, order and window of iPlace's section from it
  // where it has them, keeping the section's other keys.
  void Update(const TLayoutPlace& iPlace);
  bool Empty() const { return fPlaces.empty(); }

private:
  static TDesignedLayout FromIni(const TIniFile& iIni, std::vector<std::string>& oSkipped);
  std::vector<TLayoutPlace> fPlaces;
};

// One message for everything left out of a layout file (empty when nothing was).
std::string DescribeSkippedLayout(const std::string& iFileName, const std::vector<std::string>& iSkipped);

// The file of the designed layout and that of a named preset in iConfigFolder.
std::string LayoutFileName(const std::string& iConfigFolder);
std::string LayoutPresetFileName(const std::string& iConfigFolder, const std::string& iName);
// The names of the presets in iConfigFolder, numbers in them compared by value.
std::vector<std::string> LayoutPresetNames(const std::string& iConfigFolder);

}  // namespace skarvel
