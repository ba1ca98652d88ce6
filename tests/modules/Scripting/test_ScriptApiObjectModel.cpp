// Scripts reach the object model's plumbing (change payloads, persistence,
// locks, list searches and enumerators, streams) and the playlist storage
// classes: each call reaches the program's object, casts tell the kinds
// apart, and a missing object or a bad argument is a script error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ObjectModelTestSupport.h"
#include "ScriptApiTestSupport.h"
#include "Classes/core/Exceptions.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel::test {
namespace {

// Fixture for the plumbing tests. RunWith is for scripts that need the shared Live objects; tests
// that need only objects of their own call Run and offer those by name.
class ScriptApiObjectModel : public ScriptApiFixture {
protected:
  // Runs the script with the plumbing's live objects and the given ones.
  std::string RunWith(const std::string& iSource, const std::function<void(TSkarvelScript&)>& iMore = {}) {
    return Run(iSource, [&](TSkarvelScript& host) {
      // The live data holds six bytes, and the stream test counts on that size. These objects go
      // in before iMore adds a test's own.
      OfferObjectModelObjects(host, Instance(), MemoryData("abcdef"));
      if (iMore) iMore(host);
    });
  }
  // Whole file data with the bytes.
  IFileDataPtr MemoryData(const std::string& iBytes) {
    auto data = CreateInstanceObject<TMemoryFileData>(Instance());
    data->Append(iBytes.data(), static_cast<int>(iBytes.size()));
    return data;
  }
  IPlaylistItemPtr Titled(const std::string& iTitle, bool iBreak = false) {
    // Both arms are wrapped in IPlaylistItemPtr because the two factory calls need one common type
    // for the conditional.
    IPlaylistItemPtr item = iBreak ? IPlaylistItemPtr(Instance().GetFactory().CreateBreakPlaylistItem())
                                   : IPlaylistItemPtr(Instance().GetFactory().CreateDummyPlaylistItem());
    item->SetTitle(iTitle);
    return item;
  }
};

// Whether another thread takes the lock within a few seconds.
bool AnotherThreadLocks(const IMutexPtr& iMutex) {
  // The promise is shared because the thread is detached: if the wait below times out, this
  // function returns while the thread may still be blocked, and it must still have a live promise
  // to set.
  auto done = std::make_shared<std::promise<bool>>();
  auto got = done->get_future();
  std::thread([iMutex, done] {
    // The attempt has to come from a new thread, since a re-entrant lock would let its present
    // holder in again. A lock that was taken is given back on the same thread, so the check leaves
    // the mutex as it found it.
    const bool locked = iMutex->TryLock();
    if (locked) iMutex->Unlock();
    done->set_value(locked);
  }).detach();
  // A timeout counts as not locked. The && keeps get() from being called, and from blocking,
  // before the result is there.
  return got.wait_for(std::chrono::seconds(5)) == std::future_status::ready && got.get();
}

TEST_F(ScriptApiObjectModel, ScriptsReadTheChangesOfAPayload) {
  // The payload holds object 7 with details 1 and object 9 with details 4; the total joins them, 1
  // or 4 = 5. Print ends each line with a newline, so the expected text has three.
  EXPECT_EQ(RunWith("var C: TObjectChangesArray; i: integer;\n"
                    "begin C := LivePayload.GetChanges;\n"
                    "  for i := 0 to Length(C) - 1 do Print(IntToStr(C[i].ObjectID) + ':' + IntToStr(C[i].ChangedDetails));\n"
                    "  Print(IntToStr(LivePayload.GetAllChangedDetails)); end."),
            "7:1\n9:4\n5\n");
}

TEST_F(ScriptApiObjectModel, AStringListSavedThroughItsPersistenceLoadsIntoAnother) {
  auto from = Instance().GetFactory().CreateStrings();
  from->Add("a=1");
  from->Add("b=2");
  auto to = Instance().GetFactory().CreateStrings();
  // Both lists are offered as IPersistent only, so the script moves the content without seeing any
  // strings: what Save returns goes straight into Load.
  Run("begin Target.Load(Source.Save); end.", [&](TSkarvelScript& host) {
    Offer(host, "Source", "IPersistent", from);
    Offer(host, "Target", "IPersistent", to);
  });
  EXPECT_EQ(to->GetText(), from->GetText());
}

TEST_F(ScriptApiObjectModel, AnObjectTakesTheLockAScriptSharesWithIt) {
  auto item = Titled("shared");
  auto lock = CreateMutex();
  Run("begin Item.SetSharedLock(Lock); end.", [&](TSkarvelScript& host) {
    Offer(host, "Item", "IUpdateObject", item);
    Offer(host, "Lock", "IMutex", lock);
  });
  // held on another thread, the shared lock keeps the item from being changed here
  std::promise<void> locked, release;
  // The thread locks and unlocks the mutex itself, as a lock belongs to the thread that took it.
  // The locked promise reports that it is held, and release keeps it held until the check below is
  // done.
  std::thread holder([&] {
    lock->Lock();
    locked.set_value();
    release.get_future().wait();
    lock->Unlock();
  });
  // Without this wait the check could run before the holder has the lock, and the item would then
  // be free to change.
  locked.get_future().wait();
  // Were the script's lock not in use, the item would let this update begin. This is an EXPECT
  // because leaving the test here would destroy a thread that is still joinable, which ends the
  // process.
  EXPECT_FALSE(item->BeginUpdateWithTimeout(0));
  release.set_value();
  holder.join();
  // The join above guarantees the lock is free again. The ASSERT keeps EndUpdate from running
  // without an update that began.
  ASSERT_TRUE(item->BeginUpdateWithTimeout(0));
  item->EndUpdate();
}

TEST_F(ScriptApiObjectModel, TheFactoryMakesLocksAndALockAScriptLeavesIsReleasedWithItsCall) {
  auto lock = CreateMutex();
  // The host is made directly instead of through Run, because one compiled script is called here
  // several times, procedure by procedure.
  TSkarvelScript host(Instance(), nullptr);
  Offer(host, "Lock", "IMutex", lock);
  // Hold locks twice on one thread, which works only with a re-entrant lock, and returns without
  // unlocking either time. Stray unlocks without a hold. Made gets its mutex from the factory and
  // balances its own lock.
  host.SetSource(
      "procedure Hold; begin Lock.Lock; if not Lock.TryLock then RaiseException(erCustomError, 'not re-entrant'); end;\n"
      "procedure Stray; begin Lock.Unlock; end;\n"
      "function Made: boolean; var M: IMutex; begin M := Factory.CreateObject(IID_IMutex, 0) as IMutex; Result := M.TryLock; M.Unlock; end;\n"
      "begin end.");
  host.Compile();
  host.Call("Hold", {});
  // Hold left two locks open, so another thread gets in only if both were released when the call
  // ended. Trying it from this thread would prove nothing, as the lock is re-entrant.
  EXPECT_TRUE(AnotherThreadLocks(lock));
  // a script cannot release what it did not take
  EXPECT_ANY_THROW(host.Call("Stray", {}));
  // The script's boolean comes back in the integer field of the value, where nonzero means true.
  EXPECT_TRUE(host.Call("Made", {}).i != 0);
}

TEST_F(ScriptApiObjectModel, AListFindsItsItemsByInterfaceAndEnumeratesASnapshot) {
  auto list = Instance().GetFactory().CreatePlaylist();
  // Dummy and break items alternate, so an index among the breaks differs from a position in the
  // list: b2 is break 1 but item 3.
  for (auto item : {Titled("d1"), Titled("b1", true), Titled("d2"), Titled("b2", true)}) list->Add(item);
  // The index counts from zero among the items that have the interface. Break 1 is b2;
  // IPlaylistItem fits all four, so 2 gives d2; break 2 does not exist and raises. The enumerator
  // is taken before Delete(0), so it still yields d1 although the list has lost it.
  const std::string out = Run(
      "var E: IBaseListEnumerator; s: string;\n"
      "begin\n"
      "  Print((List.FindItemByGUID(IID_IBreakPlaylistItem, 1) as IPlaylistItem).GetTitle);\n"
      "  Print((List.FindItemByGUID(IID_IPlaylistItem, 2) as IPlaylistItem).GetTitle);\n"
      "  try List.FindItemByGUID(IID_IBreakPlaylistItem, 2); except Print(GetExceptionMessage); end;\n"
      "  try List.FindItemByGUID('nonsense', 0); except Print('bad guid'); end;\n"
      "  E := List.GetEnumerator; List.Delete(0);\n"
      "  while E.MoveNext do s := s + (E.GetCurrent as IPlaylistItem).GetTitle + ';';\n"
      "  Print(s);\n"
      "  try E.GetCurrent; except Print('past the end'); end;\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "List", "IBaseList", list); });
  EXPECT_EQ(out, "b2\nd2\nNo such item\nbad guid\nd1;b1;d2;b2;\npast the end\n");
}

TEST_F(ScriptApiObjectModel, TheImplementorIsTheObjectItselfAsScriptsCompareIt) {
  auto first = Titled("first");
  auto second = Titled("second");
  // Two separate calls must give equal references for one object. The comparison with the second
  // item guards against an implementor that is the same for everything.
  EXPECT_EQ(Run("var A, B: TObject; begin A := First.GetImplementor; B := First.GetImplementor;\n"
                "  if A = B then Print('same'); if A <> Second.GetImplementor then Print('other'); end.",
                [&](TSkarvelScript& host) {
                  Offer(host, "First", "ISerializable", first);
                  Offer(host, "Second", "ISerializable", second);
                }),
            "same\nother\n");
}

TEST_F(ScriptApiObjectModel, AScriptRegistersAFactoryClassItGotFromTheFactory) {
  const TGUID guid = "{0A4B6C8D-1E2F-4A3B-9C5D-6E7F8A9B0C1D}"_guid;
  // The GUID travels as text in the script's source, while the class is passed as an object
  // reference.
  RunWith("begin Factory.RegisterClass('" + guid.ToString() + "', LiveStorageClass, 7); end.");
  auto classes = Instance().GetFactory().GetClasses(guid);
  // Stops the test before classes[0] is read from an empty result.
  ASSERT_EQ(classes.size(), 1u);
  // Compares identity, not content: the factory must hold the very object the script passed. Both
  // sides are brought to IFactoryClass so that the pointers can be compared.
  EXPECT_EQ(classes[0], std::dynamic_pointer_cast<IFactoryClass>(FactoryClassAs<IFileStorageClass>(Instance(), IPlaylistImporter::IID)));
}

TEST_F(ScriptApiObjectModel, StreamsSeekMeasureAndCopy) {
  auto target = std::make_shared<TSkarvelStreamAdapter>(new TMemoryStream, true);
  // Traced on the six bytes abcdef: the seek to 2 prints 2, the copy then takes 6 - 2 = 4 bytes,
  // and the seek to 1 from the end lands on 6 - 1 = 5. Waiting for position 6 does not hang, since
  // the data is already whole.
  const std::string out = RunWith(
      "begin\n"
      "  LiveStream.Lock; Print(IntToStr(LiveStream.Seek(2, soBeginning))); LiveStream.Unlock;\n"
      "  Target.CopyFrom(LiveStream);\n"
      "  LiveStream.WaitForPosition(6);\n"
      "  Print(IntToStr(Target.GetSize) + ' ' + IntToStr(LiveStream.GetSize) + ' ' + IntToStr(LiveStream.Seek(1, soEnd)));\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Target", "IWritableStream", target); });
  // the copy runs from the source's position to its end; an offset from the end counts back
  EXPECT_EQ(out, "2\n4 6 5\n");
  std::string copied(4, '\0');
  // The copy left the target's position behind the last byte written, so it has to go back to the
  // start before reading.
  target->Seek(0, soBeginning);
  ASSERT_EQ(target->Read(copied.data(), 4), 4);
  EXPECT_EQ(copied, "cdef");
}

TEST_F(ScriptApiObjectModel, AnImporterReadsWhatItsExporterWroteWithTheSettingsAScriptGives) {
  const std::string file = (fRoot / "hour.m3u").string();
  auto playlist = Instance().GetFactory().CreatePlaylist();
  auto stream = Instance().GetFactory().CreateStreamPlaylistItem();
  stream->SetTitle("one");
  playlist->Add(stream);
  // The import settings are given before LoadPlaylist, and the exporter has to write the file
  // before the importer can read it. With isBlock the name 2024-05-06-14-2 splits into the date,
  // hour 14 and block 2, returned through Slot and Block; notes.txt has no such parts, so the
  // function returns False instead of raising.
  const std::string out = RunWith(
      "var I: IPlaylistImporter; E: IPlaylistExporter; C: IFileStorageClass; L: IPlaylist; Slot: TDateTime; Block: integer;\n"
      "begin\n"
      "  I := Factory.CreateObjectByClassID(IID_IPlaylistImporter, 'M3U') as IPlaylistImporter;\n"
      "  I.SetFileImportTasks([]); I.SetHourSplitMode(smNone); I.SetAudioFileExtension('mp3');\n"
      "  E := Factory.CreateObjectByClassID(IID_IPlaylistExporter, 'M3U') as IPlaylistExporter;\n"
      "  E.SavePlaylist(Source, '" + file + "', nil);\n"
      "  L := I.LoadPlaylist('" + file + "', nil);\n"
      "  Print(IntToStr(L.GetCount) + ' ' + IntToStr(I.GetWarnings.GetCount));\n"
      "  if I.FilenameToSlot('2024-05-06-14-2.txt', isBlock, Slot, Block) then Print(FormatDateTime('yyyy-mm-dd hh', Slot) + ' ' + IntToStr(Block));\n"
      "  if not I.FilenameToSlot('notes.txt', isDay, Slot, Block) then Print('no slot');\n"
      "  C := LiveStorageClass;\n"
      "  Print(C.GetDefaultExtension + ' ' + C.GetExtensions.GetText);\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Source", "IPlaylist", playlist); });
  // The expected extensions are read from the program's own storage class, so the test holds
  // whatever they are.
  auto storage = FactoryClassAs<IFileStorageClass>(Instance(), IPlaylistImporter::IID);
  EXPECT_EQ(out, "1 0\n2024-05-06 14 2\nno slot\n" + storage->GetDefaultExtension() + " " + storage->GetExtensions()->GetText() + "\n");
}

TEST_F(ScriptApiObjectModel, AnOutsideImporterAnswersTheSlotAScriptAsksFor) {
  // The returned title spells out the arguments as they arrived, so a swapped or lost one shows. A
  // date counts in days, which makes 14 / 24 the hour 14; block 2 and region 3 differ so that they
  // can't be mistaken for each other.
  EXPECT_EQ(RunWith("begin Print(LiveExtImporter.GetPlaylist(EncodeDate(2024, 5, 6) + 14 / 24, 2, 3, nil, [fitAutoCue]).GetTitle); end."),
            "2024-05-06 14 block 2 region 3 autocue\n");
}

// Each cast a script makes reaches the objects of that kind and no others.
TEST_F(ScriptApiObjectModel, CastsTellTheKindsApart) {
  struct TCase {
    std::string Expression, Interface;
    bool Succeeds;
  };
  // Casts that must work stand beside casts that must fail, so neither a cast that lets everything
  // through nor one that refuses everything can pass. LiveExporter, for example, is an
  // IPlaylistStorage but no IPlaylistImporter.
  const TCase cases[] = {
      {"LiveStream", "IIncompleteStream", true},
      {"LiveWritableStream", "IIncompleteStream", false},
      {"LiveWritableStream", "IStream", true},
      {"LiveStream", "IWritableStream", false},
      {"LiveWritableData", "IWritableFileData", true},
      {"Factory.CreatePlaylist", "IWritableFileData", false},
      {"LiveDummyAction", "IDummyAction", true},
      {"Factory.CreateDummyPlaylistItem", "IDummyAction", false},
      {"LiveImporter", "IFileStorage", true},
      {"LiveExporter", "IPlaylistStorage", true},
      {"LiveExporter", "IPlaylistImporter", false},
      {"Factory.CreatePlaylist", "IFileStorage", false},
      {"LiveStorageClass", "IFileStorageClass", true},
      {"LiveFileItemClass", "IFileStorageClass", false},
      {"LiveFileItemClass", "IFilePlaylistItemClass", true},
      {"LiveMutex", "IMutex", true},
      {"Factory.CreateStrings", "IPersistent", true},
      {"Factory.CreatePlaylist", "IMutex", false},
      {"LiveExtImporter", "IBaseConfigObject", true},
  };
  for (const auto& c : cases) {
    // X has the type of the cast's target. The yes is printed inside the try after the cast, so a
    // cast that raises skips it and ends in no.
    const std::string out = RunWith("var X: " + c.Interface + ";\nbegin try X := " + c.Expression + " as " + c.Interface +
                                    "; Print('yes'); except Print('no'); end; end.");
    EXPECT_EQ(out, c.Succeeds ? "yes\n" : "no\n") << c.Expression << " as " << c.Interface;
  }
}

// A missing object or a wrong argument raises into the script; nothing reaches the program.
TEST_F(ScriptApiObjectModel, NilAndBadArgumentsAreScriptErrors) {
  auto item = Titled("x");
  // Most of these pass nil where an object is needed. The others give text that is no GUID, or
  // unlock a mutex the script does not hold.
  const std::string calls[] = {
      "Item.SetSharedLock(nil)",
      "LiveWritableStream.CopyFrom(nil)",
      "Factory.RegisterClass(IID_IMutex, nil, 0)",
      "Factory.RegisterClass('not a guid', LiveStorageClass, 0)",
      "LiveExporter.SavePlaylist(nil, 'x.m3u', nil)",
      "LivePersistent.Load(nil)",
      "LiveMutex.Unlock",
  };
  for (const auto& call : calls) {
    // Each call gets a script of its own and prints passed only if it returns, so a call that
    // ignores its bad argument is caught by name.
    EXPECT_EQ(RunWith("begin try " + call + "; Print('passed'); except Print('raised'); end; end.",
                      [&](TSkarvelScript& host) { Offer(host, "Item", "IUpdateObject", item); }),
              "raised\n")
        << call;
  }
}

}  // namespace
}  // namespace skarvel::test
