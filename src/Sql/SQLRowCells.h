#pragma once
// The current row of a forward result read where the driver holds it, for
// readers of many rows to whom a value and a copy of every cell cost more
// than the read itself. Every result of ExecuteQueryForward offers it.
#include <cstdint>
#include <string_view>

#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

class ISQLRowCells : public IInterface {
 public:
  static constexpr TGUID IID = "{DD19BF4E-5650-4D94-B5BF-C79ED32834C7}"_guid;

  // The cell as GetString gives it, without a copy when the cell is text.
  // Valid until the next Next, or the next CellText of the same column.
  virtual std::string_view CellText(int iColumn) const = 0;
  // The cell as GetInt gives it.
  virtual int64_t CellInt(int iColumn) const = 0;
};

// The in-place reading of a forward result; a result without one raises EAssertionFailed.
ISQLRowCells& SQLRowCells(const ISQLResultSetPtr& iRows);

}  // namespace skarvel
