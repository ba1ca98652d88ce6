// The core functions that reach outside the script: programs, mail, FTP,
// files found by a mask, regular expressions and the HTTP variants.
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <bitset>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <deque>
#include <filesystem>
#include <thread>

#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Instance/core/Startup.h"
#include "Instance/services/HttpClient.h"
#include "Instance/services/SerialPorts.h"
#include "Mail/ConfiguredEmail.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/MixerControl.h"
#include "modules/Scripting/ScriptHost.h"

// Registers native functions with a script host, and holds the helpers that do the work too long
// for a lambda. A registered function reads its arguments from the call by position, passes them
// to a helper, a service of the instance or the HTTP client, and leaves its answer in the call's
// Result or an out argument. Failures the code detects itself are raised as script exceptions.
// Playlist items are collected under a read lock and handed on after it is released, and the
// database functions share one selected index per registration.
extern char** environ;

namespace skarvel {

using script::TNativeCall;
using script::Value;

namespace {

// A name that runs as it stands: an executable file, or a program found on the search path.
bool ScriptCoreIsProgram(const std::string& iName) {
  // access() with X_OK also succeeds for a folder one may enter, so folders are ruled out
  // separately. A path that fails here is treated as a document to open.
  if (iName.find('/') != std::string::npos) return ::access(iName.c_str(), X_OK) == 0 && !std::filesystem::is_directory(iName);
  // Nothing is looked up here: a bare name counts as a program unless it holds a colon, as
  // "mailto:desk" does. Whether the program exists shows only when posix_spawnp searches the path.
  return iName.find(':') == std::string::npos;
}

// Starts the program in iArguments[0] and returns without waiting for it to end; its exit status
// is dropped. The list must hold at least the program. Only a failed start reaches the script, as
// an exception.
void ScriptCoreShellExecute(const std::vector<std::string>& iArguments) {
  std::vector<char*> argv;
  // The pointers borrow the strings of iArguments, which outlive the spawn call. The cast only
  // satisfies the argv type, and the null added below marks the end of the vector.
  for (const auto& a : iArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // the program has no console of ours to write to
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child inherits the calling thread's blocked signals and the signals the process ignores.
  // Unblocking all and restoring the defaults lets the program react to a terminate request as
  // usual; the flags below make these settings count, and SETSID puts the program in a session of
  // its own.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, which is why the message is
  // built from this value. It searches the path only for a name without a slash.
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0)
    throw script::EScriptException("Exception", "Cannot start \"" + iArguments[0] + "\": " + std::strerror(error));
  // nobody waits for the program; its end is collected so that it leaves no zombie
  std::thread([pid] {
    // The detached thread lives as long as the program. waitpid is repeated when a signal
    // interrupts it, since giving up then would leave the ended child uncollected.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// The largest gap between the mappings of the process's address space, in bytes.
uint64_t ScriptCoreLargestFreeBlock() {
  // The kernel lists the mappings in ascending address order, each line starting with "from-to" in
  // hexadecimal, so one pass comparing neighbours finds the gaps. If the file cannot be read the
  // answer is 0.
  std::ifstream maps("/proc/self/maps");
  uint64_t largest = 0, last = 0;
  std::string line;
  while (std::getline(maps, line)) {
    uint64_t from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &from, &to) != 2) continue;
    // With 1000-3000 followed by 8000-9000 the gap is 0x8000 - 0x3000 = 0x5000, or 20480 bytes.
    // While last is 0 there is no earlier mapping, so the space below the first one is not
    // counted; neither is the space above the last.
    if (last && from > last) largest = std::max(largest, from - last);
    last = std::max(last, to);
  }
  return largest;
}

// The heap in use as the C library counts it. Where another allocator took
// over malloc (a sanitizer's runtime), the C library counts nothing: the
// process's data segment stands in then.
uint64_t ScriptCoreAllocatedBytes() {
  // uordblks is the number of bytes in allocated blocks; freed memory the allocator still keeps is
  // not part of it.
  const uint64_t heap = mallinfo2().uordblks;
  if (heap > 0) return heap;
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  // statm counts in pages and data is its sixth field, so the five before it must be read first.
  // With pages of 4096 bytes, 250 pages give 1024000. A short or unreadable file gives 0.
  if (statm >> size >> resident >> shared >> text >> lib >> data)
    return data * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return 0;
}

}  // namespace

// Copies the text byte by byte, remembering where the current line starts and the last place it
// may break. "aaa bbb ccc" with a limit of 5 gives "aaa ", "bbb " and "ccc" on three lines: the
// blank stays at the end of its line. The limit counts bytes, so a multibyte UTF-8 character takes
// several columns. A word longer than the limit is not split.
std::string ScriptWrapText(const std::string& iLine, int iMaxCol) {
  // breaks after a blank, a hyphen or a tab once a line grows beyond iMaxCol
  static const std::string kBreak = "\r\n";
  std::string result;
  size_t lineStart = 0, breakAt = std::string::npos;
  for (char c : iLine) {
    result += c;
    // A line break already in the text starts the count afresh, and a break position from the line
    // before must not be used any more.
    if (c == '\n') {
      lineStart = result.size();
      breakAt = std::string::npos;
      continue;
    }
    // The position is the one after the character, so a hyphen or blank stays on the upper line.
    if (c == ' ' || c == '-' || c == '\t') breakAt = result.size();
    // When the character that exceeds the limit is itself a blank, breakAt equals the size and the
    // break waits for the next character. A trailing blank therefore adds no empty line at the
    // end.
    if (static_cast<int>(result.size() - lineStart) > iMaxCol && breakAt != std::string::npos && breakAt < result.size()) {
      result.insert(breakAt, kBreak);
      // The new line starts behind the inserted break, so its two characters do not count towards
      // the width. The part carried over holds no further break position, as breakAt was the last
      // one.
      lineStart = breakAt + kBreak.size();
      breakAt = std::string::npos;
    }
  }
  return result;
}

// Builds the argument vector for ScriptCoreShellExecute, program first.
std::vector<std::string> ScriptShellArguments(const std::string& iProgram, const std::string& iParameters) {
  // a document or an address opens with the desktop's handler, given as one argument
  if (!ScriptCoreIsProgram(iProgram)) {
    // iParameters plays no part here: the handler receives the document or address alone.
    std::vector<std::string> arguments{"xdg-open", iProgram};
    return arguments;
  }
  std::vector<std::string> arguments{iProgram};
  for (auto& word : SplitCommandLine(iParameters)) arguments.push_back(std::move(word));
  return arguments;
}

IStringsPtr ScriptFindFiles(const std::string& iPattern, bool iRecursive, const std::function<bool(const std::string&)>& iKeep) {
  namespace fs = std::filesystem;
  IStringsPtr result = TStringsAdapter::Create();
  const fs::path pattern(iPattern);
  fs::path folder = pattern.parent_path();
  // A bare mask such as "*.mp3" has no folder part and searches the current directory.
  if (folder.empty()) folder = ".";
  // only "*" and "?" are wild in a file mask; letter case does not matter
  std::string mask;
  // fnmatch would read brackets as a character set and a backslash as an escape. Escaped,
  // "[live]*.mp3" becomes "\[live\]*.mp3" and finds names that really start with "[live]".
  for (char c : pattern.filename().string()) {
    if (c == '[' || c == ']' || c == '\\') mask += '\\';
    mask += c;
  }
  // The folders still to visit form a queue: taking from the front and adding at the back searches
  // level by level, without recursion in the code.
  std::deque<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path current = std::move(folders.front());
    folders.pop_front();
    // With an error code the iterator does not throw: a folder that cannot be opened or read
    // further ends its own loop, and the search goes on with the next one, keeping what was found.
    std::error_code error;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(current, error), end; !error && it != end; it.increment(error)) {
      // Separate from the loop's error, so one entry whose type cannot be told does not end the
      // folder. Such an entry counts as no folder and goes on to the mask test.
      std::error_code typeError;
      const std::string name = it->path().filename().string();
      if (it->is_directory(typeError)) {
        const std::string lower = LowerCaseASCII(name);
        // Subfolders are entered whether or not their name fits the mask, which applies to files
        // only. The two system folders are compared in lower case to catch any spelling.
        if (iRecursive && lower != ".appledouble" && lower != "$recycle.bin") subfolders.push_back(it->path());
        continue;
      }
      // iKeep is asked only about names the mask has accepted.
      if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0 && (!iKeep || iKeep(it->path().string())))
        result->Add(it->path().string());
    }
    // folder by folder, each folder's subfolders after everything found so far
    for (auto& sub : subfolders) folders.push_back(std::move(sub));
  }
  return result;
}

// Gives a temporary playlist with iItem first, whatever its type, then the later items of the
// engine's first playback control whose type is in iTypes. A null item gives an empty playlist;
// without an engine or a playback control the item stands alone.
IPlaylistPtr ScriptNextItems(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const std::bitset<256>& iTypes) {
  IPlaylistPtr result = iInstance.GetFactory().CreateTemporaryPlaylist();
  if (!iItem) return result;
  result->Add(iItem);
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(iInstance, engine) || !engine || engine->GetPlaybackControlCount() == 0) return result;
  IPlaybackControlPtr control = engine->GetPlaybackControl(0);
  std::vector<IPlaylistItemPtr> following;
  {
    // The lock keeps count and positions consistent during the walk. The matches go into a vector
    // first, so the result is filled after the lock is released.
    TReadScope read(*control);
    int index = 0;
    while (index < control->GetCount() && control->GetItem(index) != iItem) ++index;
    // Starts one past the item: with A, B, C and item A at 0, the loop sees 1 and 2. If the item
    // was not found, index already equals the count and nothing follows.
    for (++index; index < control->GetCount(); ++index) {
      auto item = control->GetItem(index);
      if (iTypes.test(static_cast<size_t>(item->GetItemType()))) following.push_back(item);
    }
  }
  for (const auto& item : following) result->Add(item);
  return result;
}

// Declares the functions on iHost. The number given to c.Text, c.Int or c[] is the parameter's
// position in the declaration, from 0, so a changed signature needs its lambda changed with it.
// The lambdas hold the instance by reference and the host as a plain pointer, so neither may go
// away while these functions can still be called.
void AddScriptCoreFunctions(TSkarvelScript& iHost) {
  IInstanceData& instance = iHost.Instance();
  TSkarvelScript* host = &iHost;
  // An argument that holds some other kind of object comes out as null and is passed on that way.
  auto strings = [](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IStrings>(ScriptObjectOf(c[i])); };

  // programs: an argument vector, never a shell; there is no console window to show or hide
  for (const char* decl : {"procedure ShellExecute(iProgram, iParameters: string);",
                           "procedure ShellExecuteHidden(iProgram, iParameters: string);"})
    iHost.AddFunction(decl, [host](TNativeCall& c) {
      std::string program = c.Text(0);
      // Only a name with a slash is resolved as a path. A bare program name must stay bare, or it
      // would no longer be looked up on the search path.
      if (program.find('/') != std::string::npos) program = host->ResolvePath(program);
      ScriptCoreShellExecute(ScriptShellArguments(program, c.Text(1)));
    });
  iHost.AddFunction("procedure SendMail(iTo, iSubject, iBody: string);",
                    [&instance](TNativeCall& c) { SendConfiguredEmail(instance, c.Text(0), c.Text(1), c.Text(2)); });
  iHost.AddFunction("procedure FTPGet(iHost: string; iPort: integer; iUser, iPassword, iFilename, iLocalFile: string)",
                    [&instance, host](TNativeCall& c) {
                      // The order differs from the script's: DownloadFileFTP takes both file names
                      // before user and password, and the port as text. Only the local file goes
                      // through ResolvePath; the remote name is passed as given.
                      DownloadFileFTP(instance, c.Text(0), std::to_string(c.Int(1)), c.Text(4), host->ResolvePath(c.Text(5)),
                                      c.Text(2), c.Text(3));
                    });

  // files
  iHost.AddFunction("function FindFiles(const iPattern: string; iRecursive: boolean): IStrings;", [host](TNativeCall& c) {
    c.Result = ScriptObjectValue(ScriptFindFiles(host->ResolvePath(c.Text(0)), c.Bool(1), nullptr), "IStrings");
  });
  iHost.AddFunction("function FindAudioFiles(iPattern: string; iRecursive: boolean): IStrings;", [&instance, host](TNativeCall& c) {
    // The filter runs after the mask, so a file must fit the pattern and also count as audio for
    // the factory.
    auto keep = [&instance](const std::string& iFile) { return instance.GetFactory().IsAudioFile(iFile); };
    c.Result = ScriptObjectValue(ScriptFindFiles(host->ResolvePath(c.Text(0)), c.Bool(1), keep), "IStrings");
  });

  // text: the list is given even when nothing matched
  iHost.AddFunction("function preg_match(iPattern, iString: string; out oMatches: IStrings): boolean;", [](TNativeCall& c) {
    IStringsPtr matches;
    const bool found = TryRegExMatchStrings(c.Text(0), c.Text(1), matches);
    c[2] = ScriptObjectValue(matches, "IStrings");
    c.Result = Value::Bool(found);
  });

  iHost.AddFunction("function WrapText(const Line: string; MaxCol: Integer): string;",
                    [](TNativeCall& c) { c.Result = Value::Str8(ScriptWrapText(c.Text(0), static_cast<int>(c.Int(1)))); });
  // memory figures of the C library's allocator and the address space
  iHost.AddFunction("function GetAllocatedMemory: string;", [](TNativeCall& c) {
    // The script receives text with the unit, such as "1024000 bytes", not a number it can
    // calculate with.
    c.Result = Value::Str8(std::to_string(ScriptCoreAllocatedBytes()) + " bytes");
  });
  iHost.AddFunction("function GetLargestFreeBlock: string;",
                    [](TNativeCall& c) { c.Result = Value::Str8(std::to_string(ScriptCoreLargestFreeBlock()) + " bytes"); });

  // the application and the instance's services
  iHost.AddFunction("procedure SetApplicationTitle(iValue: string);", [](TNativeCall& c) { SetApplicationTitle(c.Text(0)); });
  iHost.AddFunction("function Config: IConfiguration;",
                    [&instance](TNativeCall& c) { c.Result = ScriptObjectValue(instance.GetConfig(), "IConfiguration"); });
  iHost.AddFunction("function ComPort(iPort: string): IComPort;", [&instance](TNativeCall& c) {
    c.Result = ScriptObjectValue(instance.RequireService<ISerialPortManager>()->GetPort(c.Text(0)), "IComPort");
  });
  iHost.AddFunction("function AlbumArtService: IAlbumArtService;", [&instance](TNativeCall& c) {
    auto modules = instance.GetModules();
    // No module list, no provider and a provider without a service all end in a null service, so
    // one test below covers the three cases.
    auto provider = modules ? std::dynamic_pointer_cast<IAlbumArtServiceProvider>(modules->Find(IAlbumArtServiceProvider::IID, false)) : nullptr;
    auto service = provider ? provider->GetAlbumArtService() : nullptr;
    if (!service) throw script::EScriptException("Exception", "No album art service: the core GUI module is not loaded");
    c.Result = ScriptObjectValue(service, "IAlbumArtService");
  });
  // the computer's own sound mixers
  iHost.AddFunction("function MixerCount: integer;",
                    [](TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>(MixerDeviceNames().size())); });
  iHost.AddFunction("function Mixer(iIndex: integer): IMixer;",
                    [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateMixerControl(static_cast<int>(c.Int(0))), "IMixer"); });

  // the engine's cartwall and what follows an item on air
  iHost.AddFunction("function Cartwall: ICartwallControl;", [&instance](TNativeCall& c) {
    IPlayoutEnginePtr engine;
    if (!TryGetPlayoutEngine(instance, engine) || !engine) throw script::EScriptException("Exception", "Engine not found");
    c.Result = ScriptObjectValue(engine->GetCartwallControl(), "ICartwallControl");
  });
  iHost.AddFunction("function GetNextItems(iItem: IPlaylistItem; iIncludeItemTypes: TPlaylistItemTypes): IPlaylist;",
                    [&instance](TNativeCall& c) {
                      auto item = std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(c[0]));
                      std::bitset<256> types;
                      // Without a set object the types stay empty, and the result is then the item
                      // alone. The cast is unchecked and relies on the declaration, which makes
                      // this parameter a set.
                      if (c[1].p) types = static_cast<script::SetObj*>(c[1].p.get())->bits;
                      c.Result = ScriptObjectValue(ScriptNextItems(instance, item, types), "IPlaylist");
                    });
  // the items are taken first: the script's procedure never runs under the playlist's lock
  iHost.AddFunction("procedure TraversePlaylist(iItems: IPlaylist; iRecursively: boolean; iCallback: TTraversePlaylistCallback);",
                    [](TNativeCall& c) {
                      auto list = std::dynamic_pointer_cast<IPlaylist>(ScriptObjectOf(c[0]));
                      if (!list) throw script::EScriptException("EAccessViolation", "No playlist given");
                      std::vector<IPlaylistItemPtr> items;
                      if (c.Bool(1)) {
                        // Both branches only fill the vector. The callbacks below thus work on a
                        // snapshot: what the script adds to or removes from the playlist meanwhile
                        // does not change which items it is called for.
                        list->Traverse([&](const IPlaylistItemPtr& iItem) { items.push_back(iItem); });
                      } else {
                        TReadScope read(*list);
                        for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItem(i));
                      }
                      const Value callback = c[2];
                      // An exception leaving the callback ends the loop, and the remaining items
                      // are not visited.
                      for (const auto& item : items) {
                        std::vector<Value> args{ScriptObjectValue(item, "IPlaylistItem")};
                        c.Script()->Invoke(callback, args);
                      }
                    });

  // the instance's databases; each script keeps its own selection
  auto selected = std::make_shared<int64_t>(0);
  auto databases = [&instance]() {
    auto list = instance.GetDatabases();
    if (!list) throw script::EScriptException("Exception", "The instance has no database list");
    return list;
  };
  // The range is checked at every access, also for the stored selection, as the list may have
  // become shorter since SelectDatabase. With three databases 0 to 2 pass and 3 raises
  // ERangeError. The check comes before the cast to int, so a large index cannot wrap into a valid
  // one.
  auto database = [databases](int64_t iIndex) {
    auto list = databases();
    if (iIndex < 0 || iIndex >= list->GetCount()) throw script::EScriptException("ERangeError", "Invalid database " + std::to_string(iIndex));
    return list->GetItem(static_cast<int>(iIndex));
  };
  iHost.AddFunction("function DatabaseCount: integer;", [&instance](TNativeCall& c) {
    // A missing list counts as zero databases here, whereas the functions that need an entry raise
    // an exception.
    auto list = instance.GetDatabases();
    c.Result = Value::Int(list ? list->GetCount() : 0);
  });
  iHost.AddFunction("function SelectDatabase(iIndex: integer): boolean;", [databases, selected](TNativeCall& c) {
    // A bad index gives false and leaves the earlier selection in place. A negative one is refused
    // before the list is even asked for.
    const bool ok = c.Int(0) >= 0 && c.Int(0) < databases()->GetCount();
    if (ok) *selected = c.Int(0);
    c.Result = Value::Bool(ok);
  });
  iHost.AddFunction("function Database(iIndex: integer): IDatabase;",
                    [database](TNativeCall& c) { c.Result = ScriptObjectValue(database(c.Int(0)), "IDatabase"); });
  iHost.AddFunction("function CurrentDatabase: IDatabase;",
                    [database, selected](TNativeCall& c) { c.Result = ScriptObjectValue(database(*selected), "IDatabase"); });

  // the first database that can resolves a database server's file reference
  iHost.AddFunction("function ResolveDBServerURL(iURL: string; iPurpose: TAudioPurpose; out oURL: string): boolean;",
                    [&instance](TNativeCall& c) {
                      std::string url;
                      bool resolved = false;
                      if (auto list = instance.GetDatabases()) {
                        // The list stays locked for reading through the whole walk, the
                        // ResolveDBUrl calls included, so the positions remain valid.
                        TReadScope read(*list);
                        for (int i = 0; i < list->GetCount() && !resolved; ++i)
                          if (auto client = std::dynamic_pointer_cast<IDBClientDatabase>(list->GetItem(i))) {
                            // Drops what an earlier database may have written before it failed.
                            url.clear();
                            resolved = client->ResolveDBUrl(c.Text(0), static_cast<TAudioPurpose>(c.Int(1)), true, url);
                          }
                      }
                      c[2] = Value::Str8(resolved ? url : std::string());
                      c.Result = Value::Bool(resolved);
                    });

  // HTTP: the synchronous forms block the script; the others return at once
  auto fields = [](const std::string& iText) {
    IStringsPtr list = TStringsAdapter::Create();
    list->SetText(iText);
    return list;
  };
  iHost.AddFunction("function HTTPGetEx(iURL: string; iCustomHeaders: IStrings): string;", [&instance, strings](TNativeCall& c) {
    c.Result = Value::Str8(TIdHTTPEx::GetSync(instance, c.Text(0), strings(c, 1)));
  });
  iHost.AddFunction("procedure HTTPGetAsync(iURL: string);",
                    [&instance](TNativeCall& c) { TIdHTTPEx::GetAsync(instance, c.Text(0), 0); });
  iHost.AddFunction("function HTTPPost(iURL: string; iData: string): string;", [&instance, fields](TNativeCall& c) {
    c.Result = Value::Str8(TIdHTTPEx::PostSync(instance, c.Text(0), fields(c.Text(1))));
  });
  iHost.AddFunction("procedure HTTPPostAsync(iURL: string; iData: string);", [&instance, fields](TNativeCall& c) {
    TIdHTTPEx::PostAsync(instance, c.Text(0), fields(c.Text(1)), feDefault, 0);
  });
  iHost.AddFunction("function HTTPPostRaw(iURL: string; iContentType: string; iData: RawByteString): string;",
                    [&instance](TNativeCall& c) {
                      // The script names the content type before the data, the client wants the
                      // data first, hence 2 before 1. The other raw calls below swap them
                      // likewise.
                      c.Result = Value::Str8(TIdHTTPEx::PostRawSync(instance, c.Text(0), c.Text(2), c.Text(1)));
                    });
  iHost.AddFunction("procedure HTTPPostRawAsync(iURL: string; iContentType: string; iData: RawByteString)",
                    [&instance](TNativeCall& c) { TIdHTTPEx::PostRawAsync(instance, c.Text(0), c.Text(2), c.Text(1), 0); });
  iHost.AddFunction("function HTTPPutRaw(iURL: string; iContentType: string; iData: AnsiString; iCustomHeaders: IStrings): string;",
                    [&instance, strings](TNativeCall& c) {
                      c.Result = Value::Str8(TIdHTTPEx::PutRawSync(instance, c.Text(0), c.Text(2), c.Text(1), strings(c, 3)));
                    });
}

}  // namespace skarvel
