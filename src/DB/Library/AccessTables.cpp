// Access database files through mdbtools: only this file sees its headers.
// glib first: the mdbtools header would otherwise pull it in inside extern "C".
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "DB/Library/DBLibrary.h"

namespace skarvel {

// Loads a whole table into memory: each column is bound once to a buffer of its own, every fetch
// refills these buffers, and their texts are copied into a new record under the column names.
// Failures to open the file, find the table or read its columns raise EFileError; a table without
// rows gives an empty vector.
std::vector<TDBLibraryRecord> ReadAccessTable(const std::string& iFilename, const std::string& iTable) {
  std::unique_ptr<MdbHandle, void (*)(MdbHandle*)> mdb(mdb_open(iFilename.c_str(), MDB_NOFLAGS), mdb_close);
  if (!mdb) throw EFileError("Cannot open the Access database \"" + iFilename + "\"");
  // The lookup takes a non-const char pointer, so it gets a copy.
  std::string name = iTable;
  // Declared after mdb, so it is freed before the handle it was read from.
  std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(
      mdb_read_table_by_name(mdb.get(), name.data(), MDB_TABLE), mdb_free_tabledef);
  if (!table) throw EFileError("Table not found: " + iTable);
  if (!mdb_read_columns(table.get())) throw EFileError("Cannot read the columns of table " + iTable);
  mdb_rewind_table(table.get());
  const unsigned count = table->num_cols;
  std::vector<std::string> names(count);
  // Binding hands out the addresses of these buffers and lengths, so neither vector may be resized
  // while rows are fetched.
  std::vector<std::vector<char>> buffers(count, std::vector<char>(MDB_BIND_SIZE + 1));
  std::vector<int> lengths(count, 0);
  for (unsigned i = 0; i < count; ++i) {
    auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    names[i] = column->name;
    // mdbtools numbers bound columns from 1: index 0 binds as column 1.
    mdb_bind_column(table.get(), static_cast<int>(i + 1), buffers[i].data(), &lengths[i]);
  }
  std::vector<TDBLibraryRecord> rows;
  while (mdb_fetch_row(table.get())) {
    TDBLibraryRecord record;
    // The length, not a terminator, ends the value; a negative one counts as 0 and gives an empty
    // text.
    for (unsigned i = 0; i < count; ++i)
      record.Set(names[i], std::string(buffers[i].data(), static_cast<size_t>(std::max(lengths[i], 0))));
    rows.push_back(std::move(record));
  }
  return rows;
}

}  // namespace skarvel
