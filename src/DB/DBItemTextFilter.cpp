/*
 * Decides row by row whether a list entry fits the typed text. The constructor turns the text into
 * lower-case words once; Matches() gathers a row's searched cells in lower case and wants each
 * word in some cell. Narrows() compares two filters by the same word rule, so a caller can tell
 * when rows already dropped stay dropped.
 */
#include "DB/DBItemTextFilter.h"

#include <algorithm>

#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"

namespace skarvel {

TDBItemTextFilter::TDBItemTextFilter(const std::string& iText, TDatabaseSearchFields iFields,
                                     std::vector<TAttribute> iAttributes)
    : fFields(iFields), fAttributes(std::move(iAttributes)) {
  fFullText = iFields.Contains(dbsfFullText);
  fAttributeColumns = iFields.Contains(dbsfStandardAttributes) || iFields.Contains(dbsfAllAttributes);
  const std::string text = LowerCaseUTF8(Trim(iText));
  // Text of nothing but blanks leaves no words, and then every row matches.
  if (text.empty()) return;
  if (!iFields.Contains(dbsfAdvanced)) {
    fWords.push_back(text);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && IsBlank(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (end > start) fWords.push_back(text.substr(start, end - start));
    start = end;
  }
}

std::string TDBItemTextFilter::DurationText(const IPersistentObjectPtr& iRow) {
  // EffectiveDuration goes first and Duration stands in when it is absent; zero or less gives no
  // text, so the cell is not searched.
  const double seconds = iRow->FindNumber("EffectiveDuration", iRow->FindNumber("Duration", 0));
  return seconds > 0 ? FormatSecondsHMS(seconds) : std::string();
}

bool TDBItemTextFilter::WordMatches(const std::string& iWord, const std::string& iCell) const {
  if (iCell.size() < iWord.size()) return false;
  // By the start, "dan" fits "dancing queen" but "queen" does not; with full text both fit.
  return fFullText ? iCell.find(iWord) != std::string::npos : iCell.compare(0, iWord.size(), iWord) == 0;
}

bool TDBItemTextFilter::Matches(const IPersistentObjectPtr& iRow) const {
  if (fWords.empty()) return true;
  if (!iRow) return false;
  // Each searched cell once, lower case, in the order the words try them.
  std::vector<std::string> cells;
  auto add = [&](std::string iText) {
    if (!iText.empty()) cells.push_back(LowerCaseUTF8(iText));
  };
  if (fFields.Contains(dbsfArtist)) add(iRow->FindString("Artist", ""));
  if (fFields.Contains(dbsfTitle)) add(iRow->FindString("Title", ""));
  if (fFields.Contains(dbsfDuration)) add(DurationText(iRow));
  if (fFields.Contains(dbsfID)) add(iRow->FindString("DatabaseID", ""));
  if (fFields.Contains(dbsfExternalID)) add(iRow->FindString("ExternalID", ""));
  if (fAttributeColumns && !fAttributes.empty()) {
    const IPersistentObjectPtr attributes = iRow->FindObjectOrEmpty("Attributes");
    for (const TAttribute& attribute : fAttributes)
      if (std::string value = attributes->FindString(attribute.Name, ""); !value.empty())
        add(FormatAttributeValue(attribute.Kind, value));
  }
  // The words may fit different cells: "ab da" keeps a row with artist "ABBA" and title "Dancing
  // Queen" when both are searched.
  return std::all_of(fWords.begin(), fWords.end(), [&](const std::string& iWord) {
    return std::any_of(cells.begin(), cells.end(), [&](const std::string& iCell) { return WordMatches(iWord, iCell); });
  });
}

bool TDBItemTextFilter::Narrows(const TDBItemTextFilter& iWider) const {
  // An empty filter on either side, or other fields or attributes, answers false, which only means
  // that all rows have to be looked at again.
  if (fWords.empty() || iWider.fWords.empty() || fFields != iWider.fFields || fAttributes != iWider.fAttributes) return false;
  // A cell that holds (or begins with) a word of this filter holds (or
  // begins with) every word that word holds (or begins with).
  return std::all_of(iWider.fWords.begin(), iWider.fWords.end(), [&](const std::string& iWide) {
    // The wider word is looked for inside the longer one: "dan" narrows "da", but "da" does not
    // narrow "dan".
    return std::any_of(fWords.begin(), fWords.end(),
                       [&](const std::string& iWord) { return WordMatches(iWide, iWord); });
  });
}

}  // namespace skarvel
