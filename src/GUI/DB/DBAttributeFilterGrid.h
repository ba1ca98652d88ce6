#pragma once
// The attribute filter of a random template item or of a music block entry,
// as a grid of "Attribute" and "Filter": a row for every standard attribute,
// then a row for every name of the filter the standard list lacks, then one
// empty row where a name of its own can be typed. Listed names are fixed; the
// filter is typed into a combo of the values the library holds for the row's
// attribute, asked once per attribute.
#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skarvel {

class IInstanceData;
class TDBAccess;

// The names of the standard attributes of the instance and its databases.
QStringList DBStandardAttributeNames(IInstanceData& iInstance);
// The values an attribute has in the library, asked for the station; none
// when the database cannot say (the cell is then typed freely).
QStringList DBLibraryAttributeValues(const std::shared_ptr<TDBAccess>& iDatabase, const std::string& iStation,
                                     const std::string& iName);

class TDBAttributeFilterGrid : public QTableWidget {
 public:
  using TFilter = std::vector<std::pair<std::string, std::string>>;
  // iValues answers the library's values of an attribute name.
  using TValueSource = std::function<QStringList(const std::string& iName)>;
  TDBAttributeFilterGrid(QWidget* iParent, const QStringList& iStandardNames, TValueSource iValues);

  // The standard rows with the filter's values, then the filter's other names.
  void SetFilter(const TFilter& iFilter);
  // The value of a name; a name without a row gets one.
  void SetValue(const std::string& iName, const std::string& iValue);
  // Ends an open edit; the names that have a value, in row order.
  TFilter Filter();
  // What the filter cell of a name offers; read from the library once per name.
  QStringList ValueChoices(const std::string& iName);
  int ValueQueries() const { return fQueries; }

 private:
  void AddRow(const std::string& iName, const std::string& iValue, bool iFixedName);
  void KeepOneEmptyRow();
  std::string CellText(int iRow, int iColumn) const;

  QStringList fStandardNames;
  TValueSource fValues;
  std::map<std::string, QStringList> fChoices;
  int fQueries = 0;
};

}  // namespace skarvel
