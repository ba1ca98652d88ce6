/*
 * Carries whole libraries in and out of the database through files. On import, a run collects
 * changed and new items in two playlists by way of callbacks, and the database stores both lists
 * in one step after the importer has returned. Line-based and table-based importers share that
 * path and differ in how they cut the file into records. On export, the settings are kept first,
 * then header, item lines and footer are gathered in memory and written to disk at the end.
 * Helpers find a file's existing item, create importers and exporters by class ID, and split
 * loosely delimited text.
 */
#include "DB/Library/DBLibrary.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "Classes/core/Exceptions.h"
#include "Classes/core/ParallelWork.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "DB/Library/CSVLibrary.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- importers

void TBaseDBImporter::ImportFile(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                                 const IPlaylistPtr& iPlaylistModified, const IPlaylistPtr& iPlaylistNew,
                                 const IProgressIndicatorPtr& iProgressIndicator) {
  // The importer knows only these two callbacks, so the same ImportWithCallback can feed other
  // targets than playlists.
  const TItemCallback modified = [&](const IPlaylistItemPtr& iItem) { iPlaylistModified->Add(iItem); };
  const TItemCallback added = [&](const IPlaylistItemPtr& iItem) { iPlaylistNew->Add(iItem); };
  // One change of each list for the whole file, not one per item.
  TUpdateScope modifiedUpdate(*iPlaylistModified);
  TUpdateScope newUpdate(*iPlaylistNew);
  ImportWithCallback(iDatabase, iFilename, modified, added, iProgressIndicator);
  // The scopes are ended in the reverse order of their opening, and only after the importer has
  // returned without an exception.
  newUpdate.End();
  modifiedUpdate.End();
}

bool TBaseDBImporter::ReportIfChanged(const IPlaylistItemPtr& iUnchanged, const IPlaylistItemPtr& iItem,
                                      const TItemCallback& iModified) {
  // An item that equals its earlier state is not reported, so it stays out of the modified list
  // and isn't stored again. The return value tells the caller whether it was reported.
  if (iItem->Equals(iUnchanged, 0)) return false;
  iModified(iItem);
  return true;
}

void TBaseDBImporter::Skip(const std::string& iReason) {
  AddWarning(fRecordName.empty() ? iReason : fRecordName + ": " + iReason);
}

IPlaylistItemPtr TBaseDBImporter::CreateNewFileItem(const std::string& iFilename) {
  TFileImportTasks tasks = GetFactoryDefaultImportTasks(Instance());
  tasks.Exclude(fitAutoSaveSMD);
  return CreateImportedFileItem(Instance(), iFilename, tasks);
}

IPlaylistItemPtr TBaseDBImporter::LookupFile(const TDBAccessPtr& iDatabase, const std::string& iFilename) {
  // The first cDirectFileLookups calls each ask the database; from the next one on, an index of
  // all storage files answers. A small import thus avoids reading the whole file list, while a
  // large one avoids a query per file.
  if (++fFileLookups <= cDirectFileLookups) return iDatabase->ReverseLookup(iFilename);
  ReadStorageFiles(iDatabase);
  std::string storage, path;
  if (!SplitDBStorageReference(iDatabase->AdjustSingleFilenameBackward(iFilename), storage, path))
    return iDatabase->ReverseLookup(iFilename);  // outside the storages
  auto files = fStorageFiles.find(storage);
  if (files == fStorageFiles.end()) return nullptr;
  // The key must be built exactly as in ReadStorageFiles, native path form first and lower case
  // second, or files in the index would not be found.
  auto it = files->second.find(LowerCaseText(StoredPathToNative(path)));
  if (it == files->second.end()) return nullptr;
  // An item that cannot be created counts as not found, so one bad entry doesn't end the import;
  // callers can't tell the two cases apart.
  try {
    return iDatabase->CreatePlaylistItem(it->second, false);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Builds the index of storage ID to lower-case path to item ID, once per importer. When two paths
// of a storage differ only in case, emplace keeps the first ID. The flag is set last, so a read
// that throws is tried again at the next call.
void TBaseDBImporter::ReadStorageFiles(const TDBAccessPtr& iDatabase) {
  if (fStorageFilesRead) return;
  for (const TDBStorageInfo& storage : iDatabase->GetStorages()) {
    auto& files = fStorageFiles[storage.ID];
    for (const auto& [id, name] : iDatabase->GetStorageFiles(storage.ID))
      files.emplace(LowerCaseText(StoredPathToNative(name)), id);
  }
  fStorageFilesRead = true;
}

// Answers from the index alone, without creating an item. False means the name lies outside the
// storages and oHasItem is left untouched, so callers must check the result before they use it.
// Unlike LookupFile, it reads the index at the first call.
bool TBaseDBImporter::TryFileInDatabase(const TDBAccessPtr& iDatabase, const std::string& iFilename, bool& oHasItem) {
  std::string storage, path;
  if (!SplitDBStorageReference(iDatabase->AdjustSingleFilenameBackward(iFilename), storage, path)) return false;
  ReadStorageFiles(iDatabase);
  auto files = fStorageFiles.find(storage);
  oHasItem = files != fStorageFiles.end() && files->second.count(LowerCaseText(StoredPathToNative(path))) > 0;
  return true;
}

void TLineBasedDBImporter::ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                                              const TItemCallback& iModified, const TItemCallback& iNew,
                                              const IProgressIndicatorPtr& iProgressIndicator) {
  BeginImport(iDatabase);
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  // The file is read whole before the first record, because PrepareLines needs to see all lines
  // and the progress bar needs their number. BeginImport has run by then, so an importer can reset
  // its state there before PrepareLines fills it.
  const std::vector<std::string> lines = ReadTextFileLines(iFilename, GetEncoding());
  PrepareLines(iDatabase, lines);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(lines.size()), rmNumber);
  for (size_t i = 0; i < lines.size(); ++i) {
    fRecordName = "Line " + std::to_string(i + 1);
    std::string text;
    ImportLine(iDatabase, lines[i], iModified, iNew, text);
    progress->SetCurrentItem(text);
    progress->StepIt();
  }
  EndImport(iDatabase);
  fRecordName.clear();
}

void TDBLibraryRecord::Set(const std::string& iColumn, const std::string& iValue) {
  // Column names are stored in ASCII lower case and looked up the same way, so "Title" and "TITLE"
  // are one column; setting it twice keeps the later value.
  fValues[LowerCaseASCII(iColumn)] = iValue;
}

bool TDBLibraryRecord::Has(const std::string& iColumn) const { return fValues.count(LowerCaseASCII(iColumn)) > 0; }

const std::string& TDBLibraryRecord::Text(const std::string& iColumn) const {
  auto it = fValues.find(LowerCaseASCII(iColumn));
  // A missing column is an error, while a present but empty one is returned as empty text. Callers
  // with optional columns have to ask Has first.
  if (it == fValues.end()) throw Exception("Column not found: " + iColumn);
  return it->second;
}

double TDBLibraryRecord::Number(const std::string& iColumn) const {
  const std::string& text = Text(iColumn);
  // Only an empty value becomes 0; a missing column still throws in Text.
  return text.empty() ? 0 : StrToFloatDot(text);
}

void TBaseMDBDBImporter::ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                                            const TItemCallback& iModified, const TItemCallback& iNew,
                                            const IProgressIndicatorPtr& iProgressIndicator) {
  // The table is read completely before any record is imported, so a file that can't be read
  // reports no items.
  ImportRecords(iDatabase, ReadAccessTable(iFilename, GetTableName()), iModified, iNew, iProgressIndicator);
}

void TBaseMDBDBImporter::ImportRecords(const TDBAccessPtr& iDatabase, const std::vector<TDBLibraryRecord>& iRecords,
                                       const TItemCallback& iModified, const TItemCallback& iNew,
                                       const IProgressIndicatorPtr& iProgressIndicator) {
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(iRecords.size()), rmNumber);
  for (size_t i = 0; i < iRecords.size(); ++i) {
    fRecordName = "Record " + std::to_string(i + 1);
    std::string text;
    ImportRecord(iDatabase, iRecords[i], iModified, iNew, text);
    // A record that gives no text leaves the previous one on display, unlike the line loop, which
    // passes on empty text too.
    if (!text.empty()) progress->SetCurrentItem(text);
    progress->StepIt();
  }
  fRecordName.clear();
}

// ---------------------------------------------------------------- exporters

IDBLibraryDialogsPtr TBaseFileDBLibraryExporter::Dialogs() { return Instance().GetService<IDBLibraryDialogs>(); }

std::string TBaseFileDBLibraryExporter::Setting(const std::string& iKey) {
  return fSettings ? fSettings->GetValue(iKey) : std::string();
}

namespace {

// Finds the registered class that describes an exporter's file type. A class with the right ID
// that lacks IFileStorageClass is passed over and the search goes on; nullptr means none was
// found, and the callers then fall back to an empty filter or extension.
IFileStorageClassPtr FindStorageClass(IInstanceData& iInstance, const TGUID& iGUID, const std::string& iClassID) {
  for (const auto& c : iInstance.GetFactory().GetClasses(iGUID))
    if (c->GetClassID() == iClassID)
      if (auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c)) return storage;
  return nullptr;
}

}  // namespace

IStringsPtr TBaseFileDBLibraryExporter::GetFileFilter() {
  auto storage = FindStorageClass(Instance(), IDBLibraryExporter::IID, GetObjectClassID());
  return storage ? storage->GetFileFilter() : TStringsAdapter::Create();
}

std::string TBaseFileDBLibraryExporter::GetDefaultExtension() {
  auto storage = FindStorageClass(Instance(), IDBLibraryExporter::IID, GetObjectClassID());
  return storage ? storage->GetDefaultExtension() : std::string();
}

bool TBaseFileDBLibraryExporter::SetupInteractive(const IStringsPtr& iSettings) {
  std::string filename = iSettings->GetValue(DBExportFilenameKey);
  IDBLibraryDialogsPtr dialogs = Dialogs();
  // Without a dialog service the export can go on only if the settings already name a file.
  if (!dialogs) return !filename.empty();
  // The name from the settings is the proposal, and the dialog puts the choice in the same
  // variable. A cancelled dialog returns before SetValue, so the settings keep their earlier name.
  if (!dialogs->PromptSaveFilename(GetFileFilter(), GetDefaultExtension(), filename)) return false;
  iSettings->SetValue(DBExportFilenameKey, filename);
  return true;
}

void TBaseFileDBLibraryExporter::ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                                             const IStringsPtr& iSettings, const IProgressIndicatorPtr& iPI) {
  // Must be set before DoExport, since Setting reads from fSettings there and in the derived
  // exporters. Missing settings become an empty list.
  fSettings = iSettings ? iSettings : TStringsAdapter::Create();
  DoExport(iDatabase, iItems, iPI, Setting(DBExportFilenameKey));
}

namespace {

// The file's lines, CR LF after each, in the exporter's encoding; the file is
// replaced whole once the last line is there, so an export that fails half-way
// leaves the earlier file as it was.
class TExportLineWriter {
 public:
  TExportLineWriter(std::string iFilename, TTextEncoding iEncoding) : fFilename(std::move(iFilename)) {
    // The UTF-8 byte order mark, placed before the first line.
    if (iEncoding == teUTF8) fText = "\xEF\xBB\xBF";
  }
  void Write(const std::string& iLine) {
    fText += iLine;
    fText += "\r\n";
  }
  // Room for about iLines more lines like the last one: a large export
  // would otherwise copy its text each time the text outgrew its memory.
  void ReserveLike(const std::string& iLine, size_t iLines) {
    // The 2 stands for CR LF, and a quarter of the lines is added as slack for longer ones. With a
    // line of 198 bytes and 1000 lines that is 200 * 1000 + 250 * 200 = 250,000 bytes on top of
    // the present text. It is an estimate only: longer text still fits, at the price of a copy.
    fText.reserve(fText.size() + (iLine.size() + 2) * iLines + iLines / 4 * (iLine.size() + 2));
  }
  void Commit() { SaveBytesToFileAtomic(fFilename, fText); }

 private:
  std::string fFilename;
  std::string fText;
};

}  // namespace

void TLineBasedDBLibraryExporter::DoExport(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                                           const IProgressIndicatorPtr& iPI, const std::string& iFilename) {
  IProgressIndicatorPtr indicator = iPI;
  EnsureProgressIndicator(indicator);
  TExportLineWriter writer(iFilename, GetEncoding());
  BeginExport(iDatabase);
  std::vector<IPersistentObjectPtr> objects;
  objects.reserve(static_cast<size_t>(iItems->GetCount()));
  // The stored objects are fetched here, on the calling thread, so the parallel step below only
  // reads a finished vector.
  for (int i = 0; i < iItems->GetCount(); ++i) objects.push_back(iItems->GetItem(i)->AsObject());
  std::vector<std::string> header;
  DoWriteHeader(iDatabase, iItems, header);
  for (const std::string& line : header) writer.Write(line);
  ISimpleProgressIndicatorAccessPtr progress = indicator->StartSimpleProgress(iItems->GetCount(), rmNumber);
  // The shuffled lists are written in a random order; the others in the array's.
  std::vector<size_t> order(objects.size());
  // Indices are shuffled rather than the objects, so iItems, which the header is made from, keeps
  // its order.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (GetShuffle()) std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));
  // The items are made a batch at a time, on a few threads at once, and
  // gone once their lines are written: the next batch reuses their memory
  // instead of a large library taking all of its items' memory anew.
  constexpr size_t cBatch = 4096;
  std::vector<IPlaylistItemPtr> batch;
  std::string line;
  for (size_t first = 0; first < order.size(); first += cBatch) {
    const size_t size = std::min(cBatch, order.size() - first);
    batch.assign(size, nullptr);
    // Each call writes only its own slot k, so the threads share no element of batch. Lines are
    // made afterwards on this thread, one by one, which keeps the file's order and lets an
    // exporter reuse member buffers between lines. With 10,000 items the batches hold 4096, 4096
    // and 1808.
    RunInParallel(size, [&](size_t k) { batch[k] = iDatabase->DeserializePlaylistItem(objects[order[first + k]]); });
    for (size_t k = 0; k < size; ++k) {
      progress->SetCurrentItem(objects[order[first + k]]->FindString("Title", ""));
      line.clear();
      DoGenerateLine(iDatabase, batch[k], line);
      // True for the very first item only; its line serves as the sample for the whole export.
      if (first + k == 0) writer.ReserveLike(line, order.size());
      writer.Write(line);
      progress->StepIt();
    }
    batch.clear();
  }
  // An empty item list skips the loop but still gives a file with its header and footer.
  if (std::string footer = GetFooter(); !footer.empty()) writer.Write(footer);
  writer.Commit();
}

// ---------------------------------------------------------------- caller

TDBLibraryImportResult RunDBLibraryImport(const TDBAccessPtr& iDatabase, const IDBLibraryImporterPtr& iImporter,
                                          const std::string& iFilename, const std::string& iFolder,
                                          const IProgressIndicatorPtr& iProgressIndicator) {
  IInstanceData& instance = iDatabase->GetInstance();
  IPlaylistPtr modified = instance.GetFactory().CreatePlaylist();
  IPlaylistPtr added = instance.GetFactory().CreatePlaylist();
  // Two steps on the caller's indicator, each with a bar of its own: the
  // importer starts the first, the store the second.
  IProgressIndicatorAccessPtr steps;
  if (iProgressIndicator) {
    IStringsPtr titles = TStringsAdapter::Create();
    titles->Add("Import Items");
    titles->Add("Saving...");
    steps = iProgressIndicator->StartProgressWithItems(titles);
  }
  // Gives nullptr when the caller passed no indicator; the importers here replace that with one of
  // their own through EnsureProgressIndicator.
  const auto step = [&steps](const char* iTitle) {
    return steps ? steps->CreateProgressIndicator(iTitle, true, acNever) : IProgressIndicatorPtr();
  };
  iImporter->ImportFile(iDatabase, iFilename, modified, added, step("Import Items"));
  TDBLibraryImportResult result;
  if (IStringsPtr warnings = iImporter->GetWarnings())
    for (int i = 0; i < warnings->GetCount(); ++i) result.Warnings.push_back(warnings->GetItem(i));
  // Nothing is stored when the file brought no changes, and NewIDs then stays empty. An exception
  // from ImportFile leaves before this point, so a half-read file's lists are never handed to the
  // store.
  if (added->GetCount() > 0 || modified->GetCount() > 0)
    result.NewIDs = iDatabase->StoreLibraryImport(added, modified, iFolder, step("Saving..."));
  result.Modified = modified->GetCount();
  return result;
}

namespace {

IInterfacePtr CreateLibraryClass(IInstanceData& iInstance, const TGUID& iGUID, const std::string& iClassID) {
  // The first class that accepts the ID wins, in the factory's order.
  for (const auto& c : iInstance.GetFactory().GetClasses(iGUID))
    if (c->SupportsClassID(iClassID)) return c->CreateInstance(iInstance);
  throw EMessage("Unknown class: " + iClassID);
}

}  // namespace

IDBLibraryImporterPtr CreateDBLibraryImporter(IInstanceData& iInstance, const std::string& iClassID) {
  // Checked first so that an installation without import filters gets its own message instead of
  // "Unknown class".
  if (iInstance.GetFactory().GetClasses(IDBLibraryImporter::IID).empty())
    throw EMessage("There aren't any database import filters available.");
  auto importer =
      std::dynamic_pointer_cast<IDBLibraryImporter>(CreateLibraryClass(iInstance, IDBLibraryImporter::IID, iClassID));
  // The class was found and created, but the object doesn't implement the interface it was
  // registered under.
  if (!importer) throw EIntfCastError("Interface not supported");
  return importer;
}

IDBLibraryExporterPtr CreateDBLibraryExporter(IInstanceData& iInstance, const std::string& iClassID) {
  auto exporter =
      std::dynamic_pointer_cast<IDBLibraryExporter>(CreateLibraryClass(iInstance, IDBLibraryExporter::IID, iClassID));
  if (!exporter) throw EIntfCastError("Interface not supported");
  return exporter;
}

// Splits at the delimiter and also at blanks outside quotes: "a b,c" gives a, b and c. Two
// delimiters in a row give an empty field, so "a,,b" has three, and an empty or all-blank line has
// none. A delimiter that is itself blank is skipped like other blanks and makes no empty fields.
std::vector<std::string> SplitLooseDelimitedText(const std::string& iLine, char iDelimiter) {
  std::vector<std::string> fields;
  size_t p = 0;
  const size_t n = iLine.size();
  // A NUL character is not taken as blank, so it stays part of the field's text.
  const auto blank = [&](size_t i) { return i < n && iLine[i] != '\0' && IsBlank(iLine[i]); };
  while (blank(p)) ++p;
  while (p < n) {
    std::string field;
    if (iLine[p] == '"') {
      // Moves p past the quoted item; blanks and delimiters inside the quotes don't split it.
      field = ReadQuotedItem(iLine, p);
    } else {
      const size_t start = p;
      while (p < n && !IsBlank(iLine[p]) && iLine[p] != iDelimiter) ++p;
      field = iLine.substr(start, p - start);
    }
    fields.push_back(std::move(field));
    while (blank(p)) ++p;
    if (p < n && iLine[p] == iDelimiter) {
      // A delimiter as the last character still promises a field: "a," gives a and an empty one.
      // The loop would end here without adding it.
      if (p + 1 == n) fields.emplace_back();
      ++p;
      while (blank(p)) ++p;
    }
  }
  return fields;
}

}  // namespace skarvel
