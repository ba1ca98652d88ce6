/*
 * Turns playlist files into playlists for the format importers and cuts a loaded playlist into
 * hour or block parts. A load through TBasePlaylistImporter starts with BeginImport, which drops
 * the state of the previous file; the subclass's DoLoadPlaylist or DoLoadPlaylistPart can then
 * build its items with LookupItem and CreateItemFromFile. An item that cannot be made becomes an
 * error item with a warning, while damage to the file itself is kept in fDamage and either
 * returned beside the playlist or thrown as EDamagedPlaylistFile. fReadFiles keeps the audio files
 * read during an import, keyed by resolved name; ReadFilesAhead fills it on several threads before
 * the items are asked for. The cut parts outlive a call, so that asking for one hour or block
 * after another does not read the file each time.
 */
#include "Playlist/PlaylistImporter.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/core/ParallelWork.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemLookup.h"
#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

namespace {

// Empty text counts as 0, so an empty hour or block group needs no case of its own. Digits beyond
// the range of int make std::stoi throw std::out_of_range.
int ToInt(const std::string& iDigits) { return iDigits.empty() ? 0 : std::stoi(iDigits); }

}  // namespace

// Walks the items once and puts each into the part of the current key; the mode decides when the
// key moves on and whether the item goes in before or after that. Keys start at iFirstKey, and a
// part exists only once an item was added to it, so callers must expect gaps. With smFixedTime,
// first key 0 and the timings normal, hard, normal, soft, part 0 gets the first item, part 1 the
// next two and part 2 the last.
void SplitPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iSource, TPlaylistSplitMode iMode, int iFirstKey,
                   TPlaylistParts& oParts, const std::string& iParameter) {
  oParts.clear();
  if (iMode == smAutomatic) throw Exception("Automatic splitting cannot cut a loaded playlist.");
  if (iMode == smNone) {
    // A clone, so that changes to the part do not reach the source playlist.
    oParts[iFirstKey] = std::dynamic_pointer_cast<IPlaylist>(iSource->Clone());
    return;
  }
  TTimeValue duration = 0;
  if (iMode == smDuration) {
    // Text that is no duration and an explicit zero both arrive here as 0 and are refused: every
    // part would reach a limit of 0 with its first item.
    duration = StrToTimeValueDef(iParameter, 0);
    if (duration == 0) throw Exception("When splitting by duration, a valid duration must be specified.");
  } else if (iMode != smFixedTime && iParameter.empty()) {
    // An empty text is found in every title, so the title modes would cut at each item.
    throw Exception("Title was not specified.");
  }

  int key = iFirstKey;
  const int count = iSource->GetCount();
  for (int i = 0; i < count; ++i) {
    IPlaylistItemPtr item = iSource->GetItem(i);
    // The part is created with its first item; a key that never gets one has no entry in oParts.
    const auto add = [&] {
      IPlaylistPtr& part = oParts[key];
      if (!part) part = iInstance.GetFactory().CreatePlaylist();
      part->Add(item);
    };
    // The first item never moves the key on: a playlist that begins with a fixed time or a
    // matching title still starts at iFirstKey instead of leaving that part out.
    const auto next = [&] {
      if (i > 0) ++key;
    };
    const std::string title = item->GetTitle();
    const bool contains = title.find(iParameter) != std::string::npos;
    const bool equals = title == iParameter;
    switch (iMode) {
      case smFixedTime:
        if (item->GetTiming() == timHard || item->GetTiming() == timSoft) next();
        add();
        break;
      // The item goes in before the limit is checked, so the one that crosses it stays in the
      // part. If the part's effective duration reads 25, 50 and 75 minutes against a limit of 60,
      // the third item still belongs to it and the fourth starts the next.
      case smDuration: {
        add();
        IPlaylistPtr part = oParts[key];
        if (part->GetEffectiveDuration() >= duration || part->GetEndTime() == -1) next();
        break;
      }
      case smTitle:
      case smExactTitle:
        if (iMode == smTitle ? contains : equals) next();
        add();
        break;
      // The matching item is only a separator and lands in no part. Two in a row move the key
      // twice: for the titles A, X, X, B with the parameter X and first key 0, A is in part 0, B
      // in part 2, and there is no part 1.
      case smTitleRemove:
      case smExactTitleRemove:
        if (iMode == smTitleRemove ? contains : equals)
          next();
        else
          add();
        break;
      default:
        break;
    }
  }
}

// Matches the bare file name, without folder and extension, against the pattern of the style;
// iStyle is the index into PATTERNS, so their order must follow the enum. In the third style
// 2024-05-17-18-2 gives 18:00 on 17 May 2024 and block 2. The dash before the block is required
// even where the others are left out, since nothing else separates the digits of hour and block.
// Without a match the outputs stay untouched.
bool PlaylistFilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                            int& oBlock) {
  // The year has four digits starting with 20, or two. The dashes between
  // the parts are either all there or all left out: with some optional, a
  // day name such as 2024-05-17 would also read as the hour 17 of a
  // "20-24-05". Groups: 1 year, 2 dash or nothing, 3 month, 4 day, 5 hour, 6 block.
  static const char* const PATTERNS[] = {
      R"(^(20\d\d|\d\d)(-?)(\d\d)\2(\d\d)$)",
      R"(^(20\d\d|\d\d)(-?)(\d\d)\2(\d\d)\2(\d\d)$)",
      R"(^(20\d\d|\d\d)(-?)(\d\d)\2(\d\d)\2(\d\d)-(\d+)$)",
  };
  TRegExValues m;
  if (!TryRegExMatch(ExtractFileNameWithoutExt(iFilename), PATTERNS[iStyle], m)) return false;
  TDateTimeParts parts;
  const std::string year = m.GetString(1);
  // A two-digit year belongs to this century: 24 becomes 2024.
  parts.Year = year.size() == 2 ? 2000 + ToInt(year) : ToInt(year);
  parts.Month = ToInt(m.GetString(3));
  parts.Day = ToInt(m.GetString(4));
  TDateTime date;
  // A name of the right shape with an impossible date, such as month 13, throws; false is kept for
  // names of another shape.
  if (!TryEncodeDateTime(parts, date)) throw EConvertError("Invalid argument to date encode");
  // A TDateTime counts in days, so hour 18 adds 0.75.
  oSlot = date + ToInt(m.GetString(5)) / 24.0;
  oBlock = ToInt(m.GetString(6));
  return true;
}

// ---------------------------------------------------------------- importer

TBaseFileStorage::TBaseFileStorage(IInstanceData& iInstance)
    : TUpdateObject(iInstance), fWarnings(TStringsAdapter::Create()) {}

// Hands out a copy: the caller's list neither grows with later warnings nor changes the importer's
// own. BeginImport does not empty the warnings, so they add up over several loads.
IStringsPtr TBaseFileStorage::GetWarnings() {
  auto copy = TStringsAdapter::Create();
  copy->AddStrings(fWarnings);
  return copy;
}

void TBaseFileStorage::AddWarning(const std::string& iMessage) { fWarnings->Add(iMessage); }

// Both sources are optional. Without the settings service the import tasks keep their initial
// value, and without a first database that can look up items fItemLookup stays empty, which makes
// LookupItem search the enabled databases.
TBasePlaylistImporter::TBasePlaylistImporter(IInstanceData& iInstance) : TBaseFileStorage(iInstance) {
  if (auto settings = iInstance.GetService<IFactoryImportSettings>())
    fFileImportTasks = settings->GetDefaultImportTasks();
  if (std::shared_ptr<IDatabaseList> databases = iInstance.GetDatabases()) {
    // Count and first item are read under one lock, so the list cannot empty in between.
    TReadScope read(*databases);
    if (databases->GetCount() > 0) fItemLookup = std::dynamic_pointer_cast<IItemLookup>(databases->GetItem(0));
  }
}

// Keeps the extension with its dot: "mp3" becomes ".mp3". Empty stays empty and means that
// ResolveItemFilename appends nothing.
void TBasePlaylistImporter::SetAudioFileExtension(const std::string& iValue) {
  fAudioFileExtension = iValue.empty() || iValue[0] == '.' ? iValue : "." + iValue;
}

bool TBasePlaylistImporter::FilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle,
                                           TDateTime& oSlot, int& oBlock) {
  return PlaylistFilenameToSlot(iFilename, iStyle, oSlot, oBlock);
}

// Has to run before anything is loaded: damage left from an earlier file would make
// RequireUndamaged refuse a good one. The built hour and block parts are deliberately not touched
// here, as LoadPlaylistHour and LoadPlaylistBlock call this before they look at them. Running it
// twice for one load, as those two do when they go on to LoadPlaylistFile, does no harm.
void TBasePlaylistImporter::BeginImport(const std::string& iFilename) {
  fCurrentFilename = iFilename;
  fDamage.reset();
  fCurrentContext.clear();
  fCurrentDatabaseTried = false;
  fCurrentDatabase.reset();
  // Files may have changed since an earlier import.
  fReadFiles.clear();
}

// A subclass that answers true to SupportsHourFilter or SupportsBlockFilter must override this;
// for the others the callers throw before they get here.
IPlaylistPtr TBasePlaylistImporter::DoLoadPlaylistPart(const std::string&, int, int, const IProgressIndicatorPtr&) {
  throw Exception("This file type cannot be filtered by itself.");
}

// Does not throw for damage that the subclass reported with NoteDamage: the caller gets the items
// that were read together with the damage and decides.
TPlaylistLoadResult TBasePlaylistImporter::LoadPlaylistFile(const std::string& iFilename,
                                                            const IProgressIndicatorPtr& iProgressIndicator) {
  BeginImport(iFilename);
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  IPlaylistPtr playlist = DoLoadPlaylist(iFilename, indicator);
  return {playlist, fDamage};
}

// For callers that cannot take a partial playlist: damage throws here.
IPlaylistPtr TBasePlaylistImporter::LoadPlaylist(const std::string& iFilename,
                                                 const IProgressIndicatorPtr& iProgressIndicator) {
  return RequireWholePlaylist(LoadPlaylistFile(iFilename, iProgressIndicator));
}

// With smAutomatic the subclass reads just the hour from the file. In the other modes the whole
// file is cut once and the parts are kept under its name for the next hours. The n-th cut is hour
// n, counted from 0, so with smNone hour 0 holds everything.
IPlaylistPtr TBasePlaylistImporter::LoadPlaylistHour(const std::string& iFilename, int iHour,
                                                     const IProgressIndicatorPtr& iProgressIndicator) {
  BeginImport(iFilename);
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  if (fHourSplitMode == smAutomatic) {
    if (!SupportsHourFilter()) throw Exception("Automatic splitting of hours is not supported for this file type.");
    return RequireUndamaged(DoLoadPlaylistPart(iFilename, iHour, -1, indicator));
  }
  if (!fHourPartsBuilt || fLastProcessedFilename != iFilename) {
    // Cleared before loading and set only after the split: SplitPlaylist empties the parts first,
    // so an exception on the way must not let the next call take them for complete.
    fHourPartsBuilt = false;
    IPlaylistPtr whole = RequireWholePlaylist(LoadPlaylistFile(iFilename, indicator));
    SplitPlaylist(Instance(), whole, fHourSplitMode, 0, fLastHourParts, fHourSplitParameter);
    fLastProcessedFilename = iFilename;
    fHourPartsBuilt = true;
  }
  // A kept part is returned itself, not as a copy, so a caller's changes show when the same hour
  // is asked for again. An hour without a part gives a new empty playlist, never null.
  auto it = fLastHourParts.find(iHour);
  return it != fLastHourParts.end() ? it->second : Instance().GetFactory().CreatePlaylist();
}

// Works like LoadPlaylistHour one level down, with parts kept per file and hour. An iHour of -1
// cuts the blocks from the whole file, and blocks count from 1 where hours count from 0.
IPlaylistPtr TBasePlaylistImporter::LoadPlaylistBlock(const std::string& iFilename, int iHour, int iBlock,
                                                      const IProgressIndicatorPtr& iProgressIndicator) {
  BeginImport(iFilename);
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  if (fBlockSplitMode == smAutomatic) {
    if (!SupportsBlockFilter()) throw Exception("Automatic splitting of blocks is not supported for this file type.");
    return RequireUndamaged(DoLoadPlaylistPart(iFilename, iHour, iBlock, indicator));
  }
  if (!fBlockPartsBuilt || fLastBlockFilename != iFilename || fLastProcessedHour != iHour) {
    fBlockPartsBuilt = false;
    fLastBlockParts.clear();
    // An hour comes from LoadPlaylistHour and its own kept parts, so unless hours are split
    // automatically, going through the blocks of several hours still reads the file once. Both
    // branches throw on damage, which leaves fBlockPartsBuilt false.
    IPlaylistPtr source = iHour != -1 ? LoadPlaylistHour(iFilename, iHour, indicator)
                                      : RequireWholePlaylist(LoadPlaylistFile(iFilename, indicator));
    SplitPlaylist(Instance(), source, fBlockSplitMode, 1, fLastBlockParts, fBlockSplitParameter);
    fLastBlockFilename = iFilename;
    fLastProcessedHour = iHour;
    fBlockPartsBuilt = true;
  }
  auto it = fLastBlockParts.find(iBlock);
  return it != fLastBlockParts.end() ? it->second : Instance().GetFactory().CreatePlaylist();
}

// The part is loaded while the argument is evaluated, so fDamage already speaks of this load when
// it is checked.
IPlaylistPtr TBasePlaylistImporter::RequireUndamaged(IPlaylistPtr iPart) {
  if (fDamage) throw EDamagedPlaylistFile(*fDamage);
  return iPart;
}

// Keeps the place of an entry that could not be made, so the import can go on: the message becomes
// the title and the current context the comment. If no "Error" class is registered, this throws
// itself.
IPlaylistItemPtr TBasePlaylistImporter::CreateErrorItem(const std::string& iMessage) {
  AddWarning(iMessage);
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(
      CreateObjectFromClassList(Instance(), Instance().GetFactory().GetClasses(IPlaylistItem::IID), "Error"));
  if (!item) throw EIntfCastError("Interface not supported");
  item->SetTitle(iMessage);
  item->SetComment(fCurrentContext);
  return item;
}

// A second call replaces the damage, but the warnings of both remain.
void TBasePlaylistImporter::NoteDamage(const std::string& iFilename, const std::string& iDamage, int iItemsRead) {
  fDamage = TPlaylistFileDamage{iFilename, iDamage, iItemsRead};
  AddWarning(fDamage->Describe());
}

// Never returns null: a missing database, an unknown ID and a failing query all end in an error
// item.
IPlaylistItemPtr TBasePlaylistImporter::LookupItem(const std::string& iID, TLookupKind iKind) {
  try {
    // The database is chosen once per import. The flag also remembers a search that found none, so
    // a long list of IDs does not walk the databases for each. An enabled database that cannot
    // look up items casts to null, and the loop goes on to the next. The list's lock ends with the
    // search and is not held during the query.
    if (!fCurrentDatabaseTried) {
      fCurrentDatabase = fItemLookup;
      if (!fCurrentDatabase)
        if (std::shared_ptr<IDatabaseList> databases = Instance().GetDatabases()) {
          TReadScope read(*databases);
          for (int i = 0; i < databases->GetCount() && !fCurrentDatabase; ++i) {
            IDatabasePtr database = databases->GetItem(i);
            if (database->GetEnabled()) fCurrentDatabase = std::dynamic_pointer_cast<IItemLookup>(database);
          }
        }
      fCurrentDatabaseTried = true;
    }
    if (!fCurrentDatabase) throw Exception("No active database connection found.");
    IPlaylistItemPtr item = iKind == lkInternalID   ? fCurrentDatabase->LookupByInternalID(iID)
                            : iKind == lkExternalID ? fCurrentDatabase->LookupByExternalID(iID)
                                                    : fCurrentDatabase->LookupByID(iID);
    if (!item) throw Exception("ID " + iID + " not found");
    return item;
  } catch (const std::exception& e) {
    return CreateErrorItem(e.what());
  }
}

IPlaylistItemPtr TBasePlaylistImporter::CreateItemFromFile(const std::string& iFilename) {
  return CreateItemFromFileWithTasks(iFilename, fFileImportTasks);
}

// Gives the caller an item of its own for each request while the file is read once per name and
// set of tasks. The same file with other tasks is read again, because the tasks decide what its
// item holds.
IPlaylistItemPtr TBasePlaylistImporter::CreateItemFromFileWithTasks(const std::string& iFilename,
                                                                    TFileImportTasks iTasks) {
  // A worker told to end (the program stops) does not read the rest of a long list.
  if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated())
    throw Exception("Reading " + iFilename + " was stopped");
  // The check for termination stands before this try on purpose: its exception reaches the caller,
  // whereas one caught here would turn into an error item and the next file would be read.
  try {
    const std::string name = ResolveItemFilename(iFilename);
    // This makes an entry even if reading then fails. That is harmless, since a file counts as
    // read only when the entry's list holds its tasks.
    auto& read = fReadFiles[name];
    TReadFile* file = nullptr;
    for (TReadFile& known : read)
      if (known.Tasks == iTasks) file = &known;
    if (!file) {
      auto files = Instance().RequireService<IPlaylistItemFileFactory>();
      IPlaylistItemPtr item = files->CreatePlaylistItemFromFileWithDefaultType(name, iTasks, fDefaultItemType, fItemLookup);
      if (!item) throw Exception("No item for file: " + name);
      file = &read.emplace_back(TReadFile{iTasks, item, {}});
    }
    // Copies made by ReadFilesAhead are used up first, one per line that names the file; a further
    // request clones the item.
    if (!file->Copies.empty()) {
      IPlaylistItemPtr copy = std::move(file->Copies.back());
      file->Copies.pop_back();
      return copy;
    }
    // The line may change its item (title, cue points): the one read stays as it was.
    auto copy = std::dynamic_pointer_cast<IPlaylistItem>(file->Item->Clone());
    if (!copy) throw EIntfCastError("Interface not supported");
    return copy;
  } catch (const std::exception& e) {
    return CreateErrorItem(e.what());
  }
}

// The result is the key of fReadFiles, so every access must resolve the name here first, or a file
// read ahead would not be found. With the folder /music and the extension .mp3, "song" becomes
// /music/song.mp3; an absolute name keeps its folder and a name with an extension keeps that.
std::string TBasePlaylistImporter::ResolveItemFilename(const std::string& iFilename) const {
  std::string name = iFilename;
  if (!fAudioFileFolder.empty() && IsRelativeStoredPath(name))
    name = (std::filesystem::path(StoredPathToNative(fAudioFileFolder)) / StoredPathToNative(name))
               .lexically_normal()
               .string();
  if (!fAudioFileExtension.empty() && ExtractFileExtAnySeparator(name).empty()) name += fAudioFileExtension;
  return name;
}

// Only saves time: what it leaves out, or fails to read, is read by CreateItemFromFileWithTasks
// when its line comes up. It therefore adds no warnings and no error items.
void TBasePlaylistImporter::ReadFilesAhead(const std::vector<std::pair<std::string, TFileImportTasks>>& iFiles) {
  // Below this many files the threads cost more than they save.
  constexpr size_t kFewFiles = 8;
  if (iFiles.size() < kFewFiles) return;
  IFactory& factory = Instance().GetFactory();
  struct TToRead {
    std::string Name;
    TFileImportTasks Tasks;
    size_t Lines = 0;  // that name the file
    IPlaylistItemPtr Item;
    std::vector<IPlaylistItemPtr> Copies;
  };
  std::vector<TToRead> todo;
  std::map<std::string, std::vector<size_t>> seen;  // indexes into todo
  for (const auto& [filename, tasks] : iFiles) {
    if (filename.empty()) continue;
    std::string name = ResolveItemFilename(filename);
    // A playlist file is read with the list's own guard against including itself.
    if (factory.IsPlaylistFile(name)) continue;
    if (auto it = fReadFiles.find(name); it != fReadFiles.end() &&
        std::any_of(it->second.begin(), it->second.end(), [&](const TReadFile& iRead) { return iRead.Tasks == tasks; }))
      continue;
    auto& wanted = seen[name];
    auto known = std::find_if(wanted.begin(), wanted.end(), [&](size_t iIndex) { return todo[iIndex].Tasks == tasks; });
    // A repeated line only raises the number of copies to prepare.
    if (known != wanted.end()) {
      ++todo[*known].Lines;
      continue;
    }
    wanted.push_back(todo.size());
    todo.push_back(TToRead{std::move(name), tasks, 1, nullptr, {}});
  }
  // Checked again because repeats are now merged: a hundred lines that name three files do not
  // need threads.
  if (todo.size() < kFewFiles) return;

  auto files = Instance().RequireService<IPlaylistItemFileFactory>();
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  TSimpleThread* caller = TSimpleThread::Current();
  const TPlaylistItemType defaultType = fDefaultItemType;
  const auto work = [&] {
    for (size_t i = next++; i < todo.size() && !stop.load(); i = next++) {
      TToRead& file = todo[i];
      try {
        file.Item = files->CreatePlaylistItemFromFileWithDefaultType(file.Name, file.Tasks, defaultType, fItemLookup);
        // The copies for the lines are made here too: copying costs about as much as reading.
        for (size_t k = 0; file.Item && k < file.Lines && !stop.load(); ++k)
          if (auto copy = std::dynamic_pointer_cast<IPlaylistItem>(file.Item->Clone())) file.Copies.push_back(copy);
      } catch (const std::exception&) {
        // Its line reads it again and makes the error item with the line's context.
        file.Item = nullptr;
      }
      if (caller && caller->Terminated()) stop = true;
    }
  };
  // A reader a core the program may run on: reading a file is decoding
  // (lengths, cue points), not waiting for the disk.
  const unsigned readers = static_cast<unsigned>(CoreThreadCount(todo.size(), 2));
  // Freeing a reader tells it to end, and a file it is reading then stops
  // half read (its cue points not searched to the end): the readers are
  // freed only once they are done, unless this thread is told to end.
  std::atomic<unsigned> reading{0};
  TEvent readerDone;
  // The count drops before the event is set, so the waiting thread finds the new count when it
  // wakes.
  const auto helper = [&] {
    work();
    --reading;
    readerDone.SetEvent();
  };
  // Declared after everything the readers use by reference, so that if an exception leaves the
  // method the threads are destroyed first.
  std::vector<std::unique_ptr<TSimpleThread>> threads;
  // Starts at 1 because the calling thread is one of the readers.
  for (unsigned i = 1; i < readers; ++i) {
    // Counted before the thread starts: a quick reader could otherwise count itself down first and
    // wrap the unsigned count.
    ++reading;
    try {
      threads.push_back(std::make_unique<TSimpleThread>(false, helper, "Playlist file reader"));
    } catch (const std::exception&) {
      --reading;
      break;  // no more threads: the others share the files
    }
  }
  // With no helper at all, this call alone works through the list.
  work();
  // The event tells only of finished readers, so the wait wakes at this interval to notice that
  // the calling thread was told to end.
  constexpr int64_t kStopCheckMs = 50;
  while (reading.load() > 0 && !(caller && caller->Terminated())) readerDone.WaitFor(kStopCheckMs);
  threads.clear();
  for (TToRead& file : todo)
    if (file.Item) fReadFiles[file.Name].push_back(TReadFile{file.Tasks, file.Item, std::move(file.Copies)});
}

namespace {

// What iRead holds where ioItem holds nothing.
void TakeWhatIsNotStored(IPlaylistItem& ioItem, IPlaylistItem& iRead) {
  // Puts all the changes into one update bracket of the item.
  TUpdateScope update(ioItem);
  if (ioItem.GetTitle().empty()) ioItem.SetTitle(iRead.GetTitle());
  if (ioItem.GetArtist().empty()) ioItem.SetArtist(iRead.GetArtist());
  if (ioItem.GetComment().empty()) ioItem.SetComment(iRead.GetComment());
  if (ioItem.GetItemType() == pitUnknown) ioItem.SetItemType(iRead.GetItemType());
  if (ioItem.GetExternalID().empty()) ioItem.SetExternalID(iRead.GetExternalID());
  if (ioItem.GetEndType().empty()) ioItem.SetEndType(iRead.GetEndType());
  if (ioItem.GetDuration() <= 0) ioItem.SetDuration(iRead.GetDuration());
  IStringsPtr stored = ioItem.GetAttributes(), read = iRead.GetAttributes();
  for (int i = 0; i < read->GetCount(); ++i) {
    const std::string name = read->GetName(i);
    // An attribute already stored under that name wins, whatever its value; entries without a name
    // are skipped.
    if (!name.empty() && stored->IndexOfName(name) < 0) stored->Add(read->GetItem(i));
  }
  update.End();
}

}  // namespace

// Fills gaps in stored items from their files and never replaces a stored value. The items are
// collected first and changed after the walk, which also lets their files be read in parallel.
void TBasePlaylistImporter::TakeFileTagsOfUntitledItems(const IPlaylistPtr& iPlaylist) {
  const TFileImportTasks tasks{fitSMD, fitTags, fitNativeTags, fitDuration};
  std::vector<IFilePlaylistItemPtr> untitled;
  iPlaylist->Traverse([&](const IPlaylistItemPtr& iItem) {
    IFilePlaylistItemPtr file = iItem->AsFile();
    if (file && file->GetTitle().empty() && !file->GetFilename().empty() &&
        GetFileLocationKind(file->GetFilename()) == flkFile)
      untitled.push_back(file);
  });
  if (untitled.empty()) return;
  // Optional here, unlike in ReadFilesAhead: without a file reader the playlist still loads, with
  // its items untitled.
  auto factory = Instance().GetService<IPlaylistItemFileFactory>();
  if (!factory) {
    AddWarning("The tags of " + std::to_string(untitled.size()) +
               " file item(s) without a title were not read: no file reader is there");
    return;
  }
  std::vector<std::pair<std::string, TFileImportTasks>> files;
  // Each name goes in once. ReadFilesAhead prepares a copy for every mention, and here one read
  // item serves all the items of that name.
  std::set<std::string> named;
  for (const IFilePlaylistItemPtr& item : untitled)
    if (named.insert(item->GetFilename()).second) files.emplace_back(item->GetFilename(), tasks);
  ReadFilesAhead(files);
  for (const IFilePlaylistItemPtr& item : untitled) {
    const std::string name = ResolveItemFilename(item->GetFilename());
    IPlaylistItemPtr read;
    // Used without cloning, since it is only read from.
    for (const TReadFile& known : fReadFiles[name])
      if (known.Tasks == tasks) read = known.Item;
    // Reached when there were too few files to read ahead or the reading failed. A second failure
    // leaves the item as stored, without a warning.
    if (!read) {
      try {
        read = factory->CreatePlaylistItemFromFileWithDefaultType(name, tasks, fDefaultItemType, fItemLookup);
      } catch (const std::exception&) {
        // Playing the item says what is wrong with its file.
      }
      if (!read) continue;
      // Kept for further items that name the same file.
      fReadFiles[name].push_back(TReadFile{tasks, read, {}});
    }
    // The reader may answer with something other than a file item, whose values would not describe
    // this one.
    if (read->AsFile()) TakeWhatIsNotStored(*item, *read);
  }
}

// ---------------------------------------------------------------- load results

std::string TPlaylistFileDamage::Describe() const {
  // With 12 items read the text says that those after the first 12 are lost; with 0, that nothing
  // could be read.
  return "Damaged playlist file " + Filename +
         (ItemsRead > 0 ? ", items after the first " + std::to_string(ItemsRead) + " are lost: "
                        : std::string(", nothing could be read: ")) +
         Damage;
}

// One damage per line, without a line break at the end; no damages give an empty text.
std::string DescribePlaylistFileDamages(const std::vector<TPlaylistFileDamage>& iDamages) {
  std::string text;
  for (const TPlaylistFileDamage& damage : iDamages) text += (text.empty() ? "" : "\n") + damage.Describe();
  return text;
}

// The base class is initialized before the member, so the message is built before iDamages is
// moved away.
EDamagedPlaylistFile::EDamagedPlaylistFile(std::vector<TPlaylistFileDamage> iDamages)
    : Exception(DescribePlaylistFileDamages(iDamages)), Damages(std::move(iDamages)) {}

// On damage the items that were read are dropped with iResult; a caller that wants them must use
// the load result itself.
IPlaylistPtr RequireWholePlaylist(TPlaylistLoadResult iResult) {
  if (iResult.Damage) throw EDamagedPlaylistFile(std::move(*iResult.Damage));
  // A member of a parameter is not moved implicitly on return.
  return std::move(iResult.Playlist);
}

// An importer without IPlaylistFileLoader has no way to report damage, so an empty Damage then
// means only that none was reported.
TPlaylistLoadResult LoadPlaylistFileWith(const IPlaylistImporterPtr& iImporter, const std::string& iFilename,
                                         const IProgressIndicatorPtr& iProgressIndicator) {
  if (auto loader = std::dynamic_pointer_cast<IPlaylistFileLoader>(iImporter))
    return loader->LoadPlaylistFile(iFilename, iProgressIndicator);
  return {iImporter->LoadPlaylist(iFilename, iProgressIndicator), std::nullopt};
}

TPlaylistLoadResult LoadPlaylistFile(IInstanceData& iInstance, const std::string& iFilename,
                                     const IItemLookupPtr& iLookup, const IProgressIndicatorPtr& iProgressIndicator) {
  IPlaylistImporterPtr importer = CreatePlaylistImporterForFile(iInstance, iFilename);
  // Set before loading, because an importer built on TBasePlaylistImporter settles on its database
  // at the first ID it looks up.
  importer->SetItemLookup(iLookup);
  return LoadPlaylistFileWith(importer, iFilename, iProgressIndicator);
}

}  // namespace skarvel
