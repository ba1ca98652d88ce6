// Message queues that scripts make with the dispatcher: their messages reach
// the script's procedure on the script's own thread, in order, none lost; the
// queues go with the script; a procedure that raises is logged. Objects a
// script observes send it their changes; the play logger hands out tickets.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Classes/messages/MessageDispatcher.h"
#include "ScriptingTestSupport.h"
#include "modules/Scripting/NotificationScript.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel::test {
namespace {

// Scripts in these tests report what they see through a native procedure "Note", which stores the
// text and the calling thread in one list shared by the process. SetUp() empties that list and
// registers the plug-in that supplies "Note" before a test builds a script. A test then sends
// messages through the dispatcher, takes the list and compares order, texts and threads.
// Background scripts work on another thread, so Settle() comes between sending and taking; a
// one-shot host runs on the test's own thread and has its notes ready when Execute() returns.
struct TScriptNote {
  std::thread::id Thread;
  std::string Text;
};

// What scripts noted, with the thread each note was made on.
class TScriptNotes {
public:
  // The thread id is read here, inside the call, so a note carries the thread that ran the
  // script's procedure.
  void Add(std::string iText) {
    std::lock_guard<std::mutex> lock(fMutex);
    fNotes.push_back({std::this_thread::get_id(), std::move(iText)});
  }
  // Swaps in an empty list under the lock, so a note lands either in the returned list or in the
  // next one, never in both.
  std::vector<TScriptNote> Take() {
    std::lock_guard<std::mutex> lock(fMutex);
    return std::exchange(fNotes, {});
  }

private:
  // Guards fNotes, since script threads add while the test thread takes.
  std::mutex fMutex;
  std::vector<TScriptNote> fNotes;
};

TScriptNotes& ScriptMessageNotes() {
  // One list for the whole process: notes outlive the test that caused them until someone takes
  // them.
  static TScriptNotes notes;
  return notes;
}

// Gives every script "Note(text)".
class TNoteScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TNoteScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NoteScriptPlugin"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  // The native must be added at compile time, before the source that names it is resolved. The
  // lambda captures nothing and so doesn't depend on this object.
  void OnCompile(IScript& iScript) override {
    iScript.AddFunction("procedure Note(const iText: string);", [](script::TNativeCall& c) { ScriptMessageNotes().Add(c.Text(0)); });
  }
  void Finalize() override {}
};

// rfind with position 0 matches only at the start of the text, so a prefix found further in
// doesn't count. The empty default prefix matches every note; order is kept.
std::vector<std::string> NoteTexts(const std::vector<TScriptNote>& iNotes, const std::string& iPrefix = "") {
  std::vector<std::string> texts;
  for (const auto& note : iNotes)
    if (note.Text.rfind(iPrefix, 0) == 0) texts.push_back(note.Text);
  return texts;
}

// The number a note "<prefix><number>" carries.
TMessageHandle NotedHandle(const std::vector<TScriptNote>& iNotes, const std::string& iPrefix) {
  // Returns on the first match: with prefix "queue " the note "queue 12" gives 12. A later note
  // with the same prefix is ignored.
  for (const auto& text : NoteTexts(iNotes, iPrefix)) return static_cast<TMessageHandle>(std::stoul(text.substr(iPrefix.size())));
  // Marks the test as failed without ending it; the caller carries on with handle 0.
  ADD_FAILURE() << "no note " << iPrefix;
  return 0;
}

// The number as text, ready to be spliced into script source.
const std::string kToggle = std::to_string(MSG_ENCODER_INPUTTOGGLE);

class ScriptMessagesTest : public ScriptingFixture {
protected:
  // The base goes first because Instance() is used below. Take() drops whatever an earlier test
  // left in the shared list, and the plug-in is registered before any test body creates a script.
  void SetUp() override {
    ScriptingFixture::SetUp();
    ScriptMessageNotes().Take();
    Instance().GetFactory().RegisterClass(IScriptPlugin::IID,
                                          std::make_shared<TInstanceObjectFactoryClassAdapter>(TNoteScriptPlugin::StaticClassInfo()), 0);
  }
  TNotificationScriptPtr Background(const std::string& iName, const std::string& iSource) {
    return Scripting()->AddNotificationScript(WriteScript(iName, iSource));
  }
  // Sender 0, with the value as the script's iMessage.Data[0]. It is called from two threads at
  // once in the first test.
  void Toggle(int iValue) {
    Instance().GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_ENCODER_INPUTTOGGLE, MakeVariantArray({iValue}), nullptr));
  }
  // Null if the first playback control is no playlist, so the caller has to check.
  IPlaylistPtr FirstPlaylist() { return std::dynamic_pointer_cast<IPlaylist>(Playout()->GetEngineObject()->GetPlaybackControl(0)); }
};

TEST_F(ScriptMessagesTest, ABackgroundScriptsQueueDeliversOnTheScriptsThreadInOrder) {
  // One queue serves two sources: a subscription by message type and an observed playlist. The
  // procedure tells them apart by type first, then by comparing the sender with the playlist's
  // object id.
  Background("queue.sks",
             "var Queue: TMessageHandle;\n"
             "procedure OnQueue(const iMessage: TMessageRec);\n"
             "begin\n"
             "  if iMessage.MessageType = " + kToggle + " then Note('toggle ' + VarToStr(iMessage.Data[0]))\n"
             "  else if iMessage.Sender = Playlist(0).GetObjectID then Note('playlist ' + IntToStr(iMessage.MessageType));\n"
             "end;\n"
             "procedure OnLoad;\n"
             "var D: IMessageDispatcher;\n"
             "begin\n"
             "  D := Instance.GetMessageDispatcher;\n"
             "  Queue := D.CreateQueue(@OnQueue, False);\n"
             "  D.SubscribeToMessage(Queue, " + kToggle + ");\n"
             "  Playlist(0).AddObserver(Queue);\n"
             "end;\n"
             "procedure OnStartup; begin Note('startup'); end;\n");
  StartPlayout();
  // two senders at once: this thread and another
  constexpr int kEach = 150;
  // Values from 1000 up mark this sender; the test's own thread sends 0 to 149.
  std::thread other([this] {
    for (int i = 0; i < kEach; ++i) Toggle(1000 + i);
  });
  // Read before join(): a joined thread object only returns the id that stands for no thread.
  const auto otherThread = other.get_id();
  for (int i = 0; i < kEach; ++i) Toggle(i);
  other.join();
  // a change of the playlist on air goes to its observers
  auto playlist = FirstPlaylist();
  ASSERT_TRUE(playlist);
  playlist->Add(Instance().GetFactory().CreateDummyPlaylistItem());
  Settle();

  const auto notes = ScriptMessageNotes().Take();
  ASSERT_EQ(NoteTexts(notes, "startup").size(), 1u);
  // Starts as "no thread" and is surely set by the loop, because exactly one "startup" note was
  // asserted above.
  std::thread::id scriptThread;
  for (const auto& note : notes)
    if (note.Text == "startup") scriptThread = note.Thread;
  EXPECT_NE(scriptThread, std::this_thread::get_id());
  EXPECT_NE(scriptThread, otherThread);
  for (const auto& note : notes) EXPECT_EQ(note.Thread, scriptThread) << note.Text;
  // each sender's messages in its order, none lost
  std::vector<std::string> mine, others, expectMine, expectOthers;
  // "toggle " is 7 characters, so substr(7) is the number: "toggle 7" goes to mine, "toggle 1007"
  // to others. How the two senders interleave is not fixed, so each is compared on its own.
  for (const auto& text : NoteTexts(notes, "toggle ")) (std::stoi(text.substr(7)) < 1000 ? mine : others).push_back(text);
  for (int i = 0; i < kEach; ++i) {
    expectMine.push_back("toggle " + std::to_string(i));
    expectOthers.push_back("toggle " + std::to_string(1000 + i));
  }
  EXPECT_EQ(mine, expectMine);
  EXPECT_EQ(others, expectOthers);
  // The expected message number is asked of the playlist itself. The check wants at least one such
  // note and leaves open how many a single Add() causes.
  auto control = std::dynamic_pointer_cast<IUpdateObject>(playlist);
  ASSERT_TRUE(control);
  EXPECT_FALSE(NoteTexts(notes, "playlist " + std::to_string(control->GetChangeMessage())).empty());
}

TEST_F(ScriptMessagesTest, StoppingTheScriptDeletesItsQueues) {
  // The queue handles are created inside the script, so it notes them as numbers for the test to
  // post to directly.
  auto script = Background("stops.sks",
                           "procedure OnQueue(const iMessage: TMessageRec); begin Note('got ' + VarToStr(iMessage.Data[0])); end;\n"
                           "procedure OnLoad;\n"
                           "var D: IMessageDispatcher; Q: TMessageHandle;\n"
                           "begin\n"
                           "  D := Instance.GetMessageDispatcher;\n"
                           "  Q := D.CreateQueue(@OnQueue, False);\n"
                           "  D.SubscribeToMessage(Q, " + kToggle + ");\n"
                           "  Note('queue ' + IntToStr(Q));\n"
                           "  Note('catchall ' + IntToStr(D.CreateQueue(@OnQueue, True)));\n"
                           "end;\n");
  StartPlayout();
  const auto loaded = ScriptMessageNotes().Take();
  const TMessageHandle queues[] = {NotedHandle(loaded, "queue "), NotedHandle(loaded, "catchall ")};
  auto& dispatcher = Instance().GetMessageDispatcher();
  // Both queues must accept a post while the script lives; without this the refusals after
  // Unload() would prove nothing.
  for (TMessageHandle handle : queues) EXPECT_TRUE(dispatcher.PostMessage(handle, TMessageRec::Create(0, MSG_NONE))) << handle;
  Settle();
  // Drops whatever those posts caused, so the last check sees only what happens after Unload().
  ScriptMessageNotes().Take();

  script->Unload();
  for (TMessageHandle handle : queues) EXPECT_FALSE(dispatcher.PostMessage(handle, TMessageRec::Create(0, MSG_NONE))) << handle;
  // The posts above tested the handles; this broadcast tests that the subscription is gone too.
  Toggle(7);
  Settle();
  EXPECT_TRUE(ScriptMessageNotes().Take().empty());
}

TEST_F(ScriptMessagesTest, AProcedureThatRaisesIsLoggedWithNameAndLineAndTheNextMessageStillComes) {
  Background("raises.sks",
             "procedure OnQueue(const iMessage: TMessageRec);\n"
             "begin\n"
             "  if iMessage.Data[0] = 1 then\n"
             "    raise Exception.Create('no ' + VarToStr(iMessage.Data[0]));\n"
             "  Note('got ' + VarToStr(iMessage.Data[0]));\n"
             "end;\n"
             "procedure OnLoad;\n"
             "var D: IMessageDispatcher;\n"
             "begin D := Instance.GetMessageDispatcher; D.SubscribeToMessage(D.CreateQueue(@OnQueue, False), " + kToggle + "); end;\n");
  StartPlayout();
  for (int i = 0; i < 3; ++i) Toggle(i);
  Settle();
  EXPECT_EQ(CountLogged(lcError, "Runtime error \"no 1\" in background script " + (fRoot / "raises.sks").string() +
                                     " (line 4, column 5) handling message: MSG_ENCODER_INPUTTOGGLE"),
            1);
  // "got 1" is missing because the raise leaves the procedure before its Note; "got 2" shows the
  // queue still delivers afterwards.
  EXPECT_EQ(NoteTexts(ScriptMessageNotes().Take()), (std::vector<std::string>{"got 0", "got 2"}));
}

// A script that runs once has no thread of its own: its queues deliver while it waits, on its thread.
TEST_F(ScriptMessagesTest, AOneShotScriptTakesItsMessagesWhileItWaitsAndItsTicketsReachTheLogger) {
  auto item = SineItem(400, 1.0);
  // Declared outside the block so that the handle can be tried again once the host is destroyed.
  TMessageHandle queue = 0;
  {
    TSkarvelScript host(Instance(), nullptr);
    // Hands the test's own item to the script. It is captured by reference, so item has to outlive
    // the host, as it does here.
    host.AddFunction("function LiveItem: IPlaylistItem;",
                     [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IPlaylistItem"); });
    // StartLog and SetCurrentTitle both send to the observing queue before the script notes
    // "waits", yet OnMsg can only run at Sleep(0). The 3 given to StartLog comes back as Data[1]
    // of the start message, the ticket's id as Data[3].
    host.SetSource("var Q: TMessageHandle; L: ILogger; T: ILoggingTicket;\n"
                   "procedure OnMsg(const iMessage: TMessageRec);\n"
                   "var Title: string;\n"
                   "begin\n"
                   "  Title := (iMessage.ExtData as IPlaylistItem).GetTitle;\n"
                   "  if iMessage.MessageType = " + std::to_string(MSG_ITEM_START) + " then\n"
                   "    Note('start ' + Title + ' ' + VarToStr(iMessage.Data[1]) + ' ' + VarToStr(iMessage.Data[3]))\n"
                   "  else if iMessage.MessageType = " + std::to_string(MSG_ITEM_CURRENTTITLE) + " then\n"
                   "    Note('title ' + Title + ' ' + VarToStr(iMessage.Data[2]));\n"
                   "end;\n"
                   "begin\n"
                   "  L := Instance.GetLogger;\n"
                   "  Q := Instance.GetMessageDispatcher.CreateQueue(@OnMsg, False);\n"
                   "  Note('queue ' + IntToStr(Q));\n"
                   "  L.AddObserver(Q);\n"
                   "  T := L.StartLog(LiveItem, 3, False);\n"
                   "  Note('ticket ' + T.GetItem.GetTitle + ' ' + T.GetUniqueID);\n"
                   "  T.SetCurrentTitle('Live now');\n"
                   "  Note('waits');\n"
                   "  Sleep(0);\n"
                   "  Note('woke');\n"
                   "  L.RemoveObserver(Q);\n"
                   "end.");
    host.Compile();
    host.Execute();
    const auto notes = ScriptMessageNotes().Take();
    for (const auto& note : notes) EXPECT_EQ(note.Thread, std::this_thread::get_id()) << note.Text;
    queue = NotedHandle(notes, "queue ");
    const auto tickets = NoteTexts(notes, "ticket 400 Hz ");
    ASSERT_EQ(tickets.size(), 1u);
    // The id is made at run time, so it is cut from the ticket note and then expected again in the
    // start note.
    const std::string id = tickets[0].substr(std::string("ticket 400 Hz ").size());
    EXPECT_FALSE(id.empty());
    std::vector<std::string> texts = NoteTexts(notes);
    texts.erase(texts.begin());  // the queue's handle
    // Both messages fall between "waits" and "woke", although they were sent before "waits".
    EXPECT_EQ(texts, (std::vector<std::string>{"ticket 400 Hz " + id, "waits", "start 400 Hz 3 " + id, "title 400 Hz Live now", "woke"}));
    // The script's main block has ended, but its queue lives as long as the host does.
    EXPECT_TRUE(Instance().GetMessageDispatcher().PostMessage(queue, TMessageRec::Create(0, MSG_NONE)));
  }
  // the queue went with the script
  EXPECT_FALSE(Instance().GetMessageDispatcher().PostMessage(queue, TMessageRec::Create(0, MSG_NONE)));
}

// The script broadcasts to itself and waits: the procedure runs inside that wait, an
// error of it is logged, and the bracket the script holds across the wait stays its own.
TEST_F(ScriptMessagesTest, AOneShotScriptsRaisingProcedureIsLoggedAndItsWaitGoesOn) {
  // The playlist is what the script reaches as CurrentPlaylist and brackets with BeginUpdate and
  // EndUpdate.
  TSkarvelScript host(Instance(), Instance().GetFactory().CreatePlaylist());
  const std::string file = (fRoot / "once.sks").string();
  // The loop sends 0, 1 and 2 to the script's own queue; they stay there until Sleep(0), so
  // "waits" is noted before "got 0".
  host.SetSource("procedure OnQueue(const iMessage: TMessageRec);\n"
                 "begin\n"
                 "  if iMessage.Data[0] = 1 then\n"
                 "    raise Exception.Create('no ' + VarToStr(iMessage.Data[0]));\n"
                 "  Note('got ' + VarToStr(iMessage.Data[0]));\n"
                 "end;\n"
                 "var D: IMessageDispatcher; R: TMessageRec; I: Integer;\n"
                 "begin\n"
                 "  D := Instance.GetMessageDispatcher;\n"
                 "  D.SubscribeToMessage(D.CreateQueue(@OnQueue, False), " + kToggle + ");\n"
                 "  R.MessageType := " + kToggle + ";\n"
                 "  for I := 0 to 2 do begin SetLength(R.Data, 1); R.Data[0] := I; D.BroadcastMessage(R); end;\n"
                 "  CurrentPlaylist.BeginUpdate;\n"
                 "  Note('waits');\n"
                 "  Sleep(0);\n"
                 "  Note('woke');\n"
                 "  CurrentPlaylist.EndUpdate;\n"
                 "  Note('closed');\n"
                 "end.",
                 file);
  host.Compile();
  host.Execute();
  // "woke" and "closed" show that the error for 1 ended neither the wait nor the main block.
  EXPECT_EQ(NoteTexts(ScriptMessageNotes().Take()), (std::vector<std::string>{"waits", "got 0", "got 2", "woke", "closed"}));
  EXPECT_EQ(CountLogged(lcError, "Runtime error \"no 1\" in script " + file + " (line 4, column 5) handling message: MSG_ENCODER_INPUTTOGGLE"), 1)
      << ::testing::PrintToString(LogLines(lcError));
}

TEST_F(ScriptMessagesTest, AScriptUsesOnlyItsOwnQueuesAndKnownMessageTypes) {
  struct TCase {
    const char* Statement;
    const char* Expected;
  };
  // Expected is only a part of the message: in the last case the handle is given at run time and
  // can't be written here.
  const TCase cases[] = {
      {"D.CreateQueue(nil, False)", "No message procedure given"},
      {"D.DeleteQueue(12345)", "Message queue 12345 is not one this script made"},
      {"D.SubscribeToMessage(12345, 1)", "Message queue 12345 is not one this script made"},
      {"D.SubscribeToMessage(D.CreateQueue(@P, False), 9999)", "Unknown message type 9999"},
      {"begin R.MessageType := 9999; D.BroadcastMessage(R); end", "Unknown message type 9999"},
      // a queue the script deleted is no longer its own
      {"begin Q := D.CreateQueue(@P, False); D.DeleteQueue(Q); D.DeleteQueue(Q); end", "is not one this script made"},
  };
  // A fresh host for each case, so no queue or variable carries over from the one before.
  for (const auto& c : cases) {
    TSkarvelScript host(Instance(), nullptr);
    // If the statement raises nothing, the script notes "no error", which contains none of the
    // expected texts and so fails the check below. A case with several steps brings its own begin
    // and end to fit in front of the semicolon.
    host.SetSource(std::string("var D: IMessageDispatcher; R: TMessageRec; Q: TMessageHandle;\n"
                               "procedure P(const iMessage: TMessageRec); begin end;\n"
                               "begin\n"
                               "  D := Instance.GetMessageDispatcher;\n"
                               "  try ") + c.Statement + "; Note('no error'); except Note(GetExceptionMessage); end;\n"
                   "end.");
    host.Compile();
    host.Execute();
    const auto texts = NoteTexts(ScriptMessageNotes().Take());
    ASSERT_EQ(texts.size(), 1u) << c.Statement;
    EXPECT_NE(texts[0].find(c.Expected), std::string::npos) << c.Statement << ": " << texts[0];
  }
}

}  // namespace
}  // namespace skarvel::test
