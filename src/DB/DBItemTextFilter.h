#pragma once
// The library list's filter of the rows it shows, worked out on the rows
// themselves rather than by the database: a row stays when every word of the
// filter matches at least one of its searched cells (artist, title,
// duration, ID, external ID, the attribute columns, as the fields choose),
// by the cell's start or, with "Full Text Search", anywhere in it. Letter
// case does not count, in any script. With "Advanced Search" the filter is
// split into words at blanks; without, the whole filter is one word, blanks
// included. Thread-safe once made: the list's scan runs it on its worker.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

class TDBItemTextFilter {
 public:
  // An attribute column of the list: the attribute's name and how its values read.
  struct TAttribute {
    std::string Name;
    TAttributeKind Kind = akSingleLine;
    bool operator==(const TAttribute&) const = default;
  };

  TDBItemTextFilter(const std::string& iText, TDatabaseSearchFields iFields, std::vector<TAttribute> iAttributes);

  // No words: every row stays.
  bool Empty() const { return fWords.empty(); }
  bool Matches(const IPersistentObjectPtr& iRow) const;
  // Every row this filter keeps, iWider keeps too (a word typed further):
  // what iWider dropped need not be looked at again.
  bool Narrows(const TDBItemTextFilter& iWider) const;

  const std::vector<std::string>& Words() const { return fWords; }

  // The duration cell of a row ("00:03:25"; empty without a duration), as the list shows it.
  static std::string DurationText(const IPersistentObjectPtr& iRow);

 private:
  bool WordMatches(const std::string& iWord, const std::string& iCell) const;

  std::vector<std::string> fWords;  // lower case
  TDatabaseSearchFields fFields;
  std::vector<TAttribute> fAttributes;
  bool fFullText = false;
  bool fAttributeColumns = false;
};

}  // namespace skarvel
