/*
 * Declares a class tree in which the bases do the work and a concrete action is often no more than
 * a class ID, a caption text and a flag. TTargetPlaylistAction finds the playlist to change and
 * offers insertion and start; the file, playlist and URL bases add stored fields and a shared
 * method, which the leaves call from DoExecute with iPlay true or false. DescribeClass is static,
 * and each level declares only the fields it adds. Getters return the text as stored: where
 * variables are expanded, that happens during DoExecute.
 */
#pragma once
// The general-purpose actions of the core: serial output, text commands,
// files, streams and playlists put into a playlist, automation switches and
// the placeholder "no action". Each is registered with the factory under
// IAction by its class ID, which is how stored action lists name it.
#include <functional>
#include <memory>
#include <string>

#include "Playlist/Actions.h"

namespace skarvel {

// Declarations are enough here, as the types appear only by reference or inside shared_ptr; code
// that calls them needs their own headers.
class TModuleDescription;
class ISerialPortManager;
class ICommandRouter;

// What the actions need of a playlist's playback control beyond the playlist
// itself. The playout's playback controls answer it beside IPlaybackControl.
class IPlaybackAutomation : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5D0C8E2A-7B41-4F3E-9A16-C2E8B4D07F51}"_guid;
  // Defined in StandardActions.cpp, so code that derives from this interface must link with it.
  ~IPlaybackAutomation() override;
  virtual bool IsPlaying() = 0;
  // The index of the item that plays next; negative when there is none.
  virtual int GetNextIndex() = 0;
  // Reached through two actions of their own, one passing true and one false.
  virtual void SetAutomation(bool iValue) = 0;
  // Start calls this when the playlist was not playing before the change.
  virtual void AutomationPlay() = 0;
  // Start calls this when the playlist was already playing, so what was inserted at the next place
  // follows at once.
  virtual void AutomationNext() = 0;
  virtual void AutomationStop() = 0;
};
using IPlaybackAutomationPtr = std::shared_ptr<IPlaybackAutomation>;

// Stored as a set, so further options can be added beside this one. It takes effect only with
// importers derived from TBasePlaylistImporter.
enum TPlaylistActionOption { paoCurrentHourOnly };
SKARVEL_DESCRIBE_ENUM(TPlaylistActionOption, "pao",
                      (paoCurrentHourOnly, "Only load current hour (if supported by file type)"))
using TPlaylistActionOptions = TSet<TPlaylistActionOption>;

// Adds no methods: like the two interfaces below, it only gives the action a type of its own.
class IComPortAction : public virtual ICommandAction {};
class IExecuteCommandAction : public virtual ICommandAction {};
class IDummyAction : public virtual IAction {};

class IBaseFileAction : public virtual IAction {
public:
  // The file-dialog filter for choosing the action's file.
  virtual std::string GetFilter() = 0;
};

// What an editor needs to set up an action that reads a playlist file, beyond the file itself.
class IPlaylistAction : public virtual IBaseFileAction {
public:
  // The class ID of an importer; empty means that the importer is chosen by the file.
  virtual std::string GetFileFormat() = 0;
  virtual void SetFileFormat(const std::string& iValue) = 0;
  // Handed to the importer before it reads; importers outside TBasePlaylistImporter do not receive
  // them.
  virtual TFileImportTasks GetFileImportTasks() = 0;
  virtual void SetFileImportTasks(TFileImportTasks iValue) = 0;
  virtual TPlaylistActionOptions GetPlaylistOptions() = 0;
  virtual void SetPlaylistOptions(TPlaylistActionOptions iValue) = 0;
};

class IURLAction : public virtual IAction {
public:
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  // May be empty; stream actions then show the URL in their caption.
  virtual std::string GetItemTitle() = 0;
  virtual void SetItemTitle(const std::string& iValue) = 0;
};

class IStreamAction : public virtual IURLAction {
public:
  // 0 means a stream without a fixed end, not one of no length.
  virtual TTimeValue GetDuration() = 0;
  virtual void SetDuration(TTimeValue iValue) = 0;
};

// How the actions reach the instance's services; the instance core answers
// both, other instances raise "Service not available: ...".
std::shared_ptr<ISerialPortManager> GetActionSerialPortManager(IInstanceData& iInstance);
// Both functions throw instead of returning null, so their result can be used directly.
std::shared_ptr<ICommandRouter> GetActionCommandRouter(IInstanceData& iInstance);

// ---------------------------------------------------------------- miscellaneous

class TComPortAction : public TBaseAction, public virtual IComPortAction {
  SKARVEL_CLASS(TComPortAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  // Resolves the port to its device through the instance's configuration, so the text can change
  // when that does.
  std::string GetCaption() override;
  // Uses neither argument: the data is sent without variable expansion and no playlist is
  // involved. Data that cannot be converted throws before a port is opened.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

  // The text as entered, not the bytes that are sent; ComPortDataToBytes makes those on execution.
  std::string GetData() { return ReadField(fData); }
  void SetData(const std::string& iValue) { WriteField(fData, iValue); }
  std::string GetPort() { return ReadField(fPort); }
  void SetPort(const std::string& iValue) { WriteField(fPort, iValue); }

private:
  std::string fData;
  std::string fPort;
};

// The bytes "ComPortSend" writes for its data: the text in the ANSI code
// page; after a leading "$" hexadecimal pairs ("$$" keeps the rest as it is).
// EConvertError for a pair that is no hexadecimal number.
std::string ComPortDataToBytes(const std::string& iData);

// Hands a line of text to the command router and does not wait for its outcome, so success here
// means no more than that it was accepted.
class TExecuteCommandAction : public TBaseAction, public virtual IExecuteCommandAction {
  SKARVEL_CLASS(TExecuteCommandAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  std::string GetCaption() override;
  // Variables are expanded at this moment with iTimeOffset, not later when the router gets to the
  // command.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

  std::string GetCommand() { return ReadField(fCommand); }
  void SetCommand(const std::string& iValue) { WriteField(fCommand, iValue); }

private:
  std::string fCommand;
};

// Can be stored, listed and run like any other action, which makes it usable where an entry has to
// exist but nothing should happen.
class TDummyAction : public TBaseAction, public virtual IDummyAction {
  SKARVEL_CLASS(TDummyAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DummyAction").Description("No action").Category("Miscellaneous");
  }
  using TBaseAction::TBaseAction;
  void DoExecute(int, int) override {}
};

// ---------------------------------------------------------------- the target playlist

// An action that changes its target playlist.
class TTargetPlaylistAction : public TBaseAction {
  // Leaves DoExecute to its subclasses and has no DescribeClass or fields of its own.
  SKARVEL_CLASS(TTargetPlaylistAction, TBaseAction)

public:
  using TBaseAction::TBaseAction;

protected:
  // Two views of one object, each sharing ownership of it. After GetTarget has returned neither is
  // null, so the subclasses use both without checks.
  struct TTarget {
    IPlaybackControlPtr Control;
    // The same object as Control, asked for its automation side.
    IPlaybackAutomationPtr Automation;
  };
  // The target's playback control with its automation side; EIntfCastError
  // when the control has none.
  TTarget GetTarget(int iDefaultPlaylist);
  // Where inserted items go: the next item's place, 0 when there is none.
  static int InsertPosition(const TTarget& iTarget);
  // Starts what was inserted: the next item when the playlist was playing.
  static void Start(const TTarget& iTarget, bool iWasPlaying);
  // Inserts the item next and, with iPlay, starts it; one change for the
  // target's observers. iCreate runs inside the target's bracket.
  void InsertItemNext(int iDefaultPlaylist, bool iPlay, const std::function<IPlaylistItemPtr()>& iCreate);
};

// Adds the file name and a caption that shows it. What is done with the file is left to the
// subclasses, which may also narrow the filter.
class TBaseFileAction : public TTargetPlaylistAction, public virtual IBaseFileAction {
  SKARVEL_CLASS(TBaseFileAction, TTargetPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TTargetPlaylistAction::TTargetPlaylistAction;
  // Shows the name with its variables unexpanded, for example "Play file (news.mp3)".
  std::string GetCaption() override;
  std::string GetFilter() override;

  // May contain variables; the code that opens the file expands them first.
  std::string GetFilename() { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) { WriteField(fFilename, iValue); }

protected:
  std::string fFilename;
};

// One audio file as a playlist item. The subclasses differ only in the flag they pass to
// InsertFile.
class TFileAction : public TBaseFileAction {
  SKARVEL_CLASS(TFileAction, TBaseFileAction)

public:
  using TBaseFileAction::TBaseFileAction;
  // Replaces the "All files" filter of the base with the audio files this instance knows.
  std::string GetFilter() override;

protected:
  // Inserts the file as the next item. Name expansion and item creation run inside the target's
  // update bracket, and an exception from them leaves the playlist without a new item.
  void InsertFile(int iDefaultPlaylist, int iTimeOffset, bool iPlay);
};

// Goes in before the next item and starts at once, whether or not the playlist is playing.
class TPlayFileAction : public TFileAction {
  SKARVEL_CLASS(TPlayFileAction, TFileAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayFile").Description("Play file").Category("File"); }
  using TFileAction::TFileAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertFile(iDefaultPlaylist, iTimeOffset, true); }
};

// Queues the file as the next item and leaves playback alone.
class TInsertFileAction : public TFileAction {
  SKARVEL_CLASS(TInsertFileAction, TFileAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("InsertFile").Description("Insert file").Category("File");
  }
  using TFileAction::TFileAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertFile(iDefaultPlaylist, iTimeOffset, false); }
};

// Base of the actions that take a whole playlist from a file. They share LoadPlaylistFile and
// differ in what they do with the result: replace, insert or append.
class TBasePlaylistAction : public TBaseFileAction, public virtual IPlaylistAction {
  SKARVEL_CLASS(TBasePlaylistAction, TBaseFileAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseFileAction::TBaseFileAction;
  // Offers the formats that can be imported as playlists, not audio files.
  std::string GetFilter() override;

  std::string GetFileFormat() override { return ReadField(fFileFormat); }
  void SetFileFormat(const std::string& iValue) override { WriteField(fFileFormat, iValue); }
  TFileImportTasks GetFileImportTasks() override { return ReadField(fFileImportTasks); }
  void SetFileImportTasks(TFileImportTasks iValue) override { WriteField(fFileImportTasks, iValue); }
  // With paoCurrentHourOnly the hour follows the instance's clock and the action's own offset,
  // while the file name is expanded with the caller's offset.
  TPlaylistActionOptions GetPlaylistOptions() override { return ReadField(fPlaylistOptions); }
  void SetPlaylistOptions(TPlaylistActionOptions iValue) override { WriteField(fPlaylistOptions, iValue); }

protected:
  // A new playlist with the file's content, read by the chosen importer.
  IPlaylistPtr LoadPlaylistFile(int iTimeOffset);

  std::string fFileFormat;
  // Declared with the default "All" in DescribeClass.
  TFileImportTasks fFileImportTasks;
  TPlaylistActionOptions fPlaylistOptions;
};

// Replaces the target's content and does not start or stop anything itself.
class TLoadPlaylistAction : public TBasePlaylistAction {
  SKARVEL_CLASS(TLoadPlaylistAction, TBasePlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LoadPlaylist").Description("Load playlist").Category("Playlist");
  }
  using TBasePlaylistAction::TBasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Replaces the content and then starts it: by moving on when the playlist was playing, by a fresh
// start otherwise.
class TLoadAndPlayPlaylistAction : public TBasePlaylistAction {
  SKARVEL_CLASS(TLoadAndPlayPlaylistAction, TBasePlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LoadAndPlayPlaylist").Description("Load and play playlist").Category("Playlist");
  }
  using TBasePlaylistAction::TBasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Puts the loaded items before the next one without touching playback; the subclass below reuses
// InsertNext with the flag turned on.
class TInsertPlaylistAction : public TBasePlaylistAction {
  SKARVEL_CLASS(TInsertPlaylistAction, TBasePlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("InsertPlaylist").Description("Insert playlist").Category("Playlist");
  }
  using TBasePlaylistAction::TBasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertNext(iDefaultPlaylist, iTimeOffset, false); }

protected:
  // Loads first and changes the target only afterwards, so a file that cannot be read leaves the
  // playlist untouched. The list goes in, and with iPlay starts, within one update bracket.
  void InsertNext(int iDefaultPlaylist, int iTimeOffset, bool iPlay);
};

// Derives from the plain insertion and replaces only its description and the flag, so a change to
// InsertNext affects both.
class TInsertAndPlayPlaylistAction : public TInsertPlaylistAction {
  SKARVEL_CLASS(TInsertAndPlayPlaylistAction, TInsertPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("InsertAndPlayPlaylist").Description("Insert and play playlist").Category("Playlist");
  }
  using TInsertPlaylistAction::TInsertPlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertNext(iDefaultPlaylist, iTimeOffset, true); }
};

// The one playlist action that ignores the next item's place: its content is added at the end.
class TAppendPlaylistAction : public TBasePlaylistAction {
  SKARVEL_CLASS(TAppendPlaylistAction, TBasePlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AppendPlaylist").Description("Append playlist").Category("Playlist");
  }
  using TBasePlaylistAction::TBasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// Works on what the target already holds: DoExecute loads nothing and reads no file name, format
// or import task.
class TShufflePlaylistAction : public TBasePlaylistAction {
  SKARVEL_CLASS(TShufflePlaylistAction, TBasePlaylistAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ShufflePlaylist").Description("Shuffle playlist").Category("Playlist");
  }
  using TBasePlaylistAction::TBasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// ---------------------------------------------------------------- automation

class TBaseAutomationAction : public TTargetPlaylistAction {
  SKARVEL_CLASS(TBaseAutomationAction, TTargetPlaylistAction)

public:
  using TTargetPlaylistAction::TTargetPlaylistAction;
  // Finds the target and passes its automation side to Perform. The temporary target lives until
  // Perform has returned, so the reference stays valid for the whole call, but Perform must not
  // keep it.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;

protected:
  // The single call that makes up the action; the argument is never null, as GetTarget throws
  // first.
  virtual void Perform(IPlaybackAutomation& iAutomation) = 0;
};

// Writes out a complete action class around one call. Call is pasted behind "iAutomation.", so it
// has to be a method with its arguments: SetAutomation(true) becomes
// iAutomation.SetAutomation(true). The macro is undefined again after its last use.
#define SKARVEL_AUTOMATION_ACTION(Class, ID, Text, Call)                                       \
  class Class : public TBaseAutomationAction {                                                 \
    SKARVEL_CLASS(Class, TBaseAutomationAction)                                                \
                                                                                               \
  public:                                                                                      \
    static void DescribeClass(TClassDescription& d) {                                          \
      d.ClassID(ID).Description(Text).Category("Automation");                                  \
    }                                                                                          \
    using TBaseAutomationAction::TBaseAutomationAction;                                        \
                                                                                               \
  protected:                                                                                   \
    void Perform(IPlaybackAutomation& iAutomation) override { iAutomation.Call; }              \
  };

// The second argument is the class ID by which stored lists find the action, so changing one cuts
// existing lists off from it; the third is only the text shown.
SKARVEL_AUTOMATION_ACTION(TAutomationOnAction, "AutomationOn", "Enable automation", SetAutomation(true))
SKARVEL_AUTOMATION_ACTION(TAutomationOffAction, "AutomationOff", "Disable automation", SetAutomation(false))
SKARVEL_AUTOMATION_ACTION(TAutomationPlayAction, "AutomationPlay", "Start automation playback", AutomationPlay())
SKARVEL_AUTOMATION_ACTION(TAutomationNextAction, "AutomationNext", "Fade to next item", AutomationNext())
SKARVEL_AUTOMATION_ACTION(TAutomationStopAction, "AutomationStop", "Stop automation playback", AutomationStop())
#undef SKARVEL_AUTOMATION_ACTION

// ---------------------------------------------------------------- URLs

class TBaseURLAction : public TTargetPlaylistAction, public virtual IURLAction {
  // Common base of the stream and network file actions: it inserts, and CreateItem decides what
  // kind of item the URL becomes.
  SKARVEL_CLASS(TBaseURLAction, TTargetPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TTargetPlaylistAction::TTargetPlaylistAction;
  // May contain variables; CreateItem receives the expanded text.
  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteField(fURL, iValue); }
  // Given to the new item as it is, without expansion, even when empty.
  std::string GetItemTitle() override { return ReadField(fItemTitle); }
  void SetItemTitle(const std::string& iValue) override { WriteField(fItemTitle, iValue); }

protected:
  // The new item for the URL, already expanded.
  virtual IPlaylistItemPtr CreateItem(const std::string& iURL) = 0;
  // Expands the URL, lets CreateItem build the item and then sets the title, all inside the
  // target's update bracket.
  void InsertURL(int iDefaultPlaylist, int iTimeOffset, bool iPlay);

  std::string fURL;
  std::string fItemTitle;
};

// Adds a duration to the URL and title, and turns the URL into a stream item.
class TBaseStreamAction : public TBaseURLAction, public virtual IStreamAction {
  SKARVEL_CLASS(TBaseStreamAction, TBaseURLAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseURLAction::TBaseURLAction;
  // Prefers the title and falls back to the URL, for example "Play stream (Evening concert)".
  std::string GetCaption() override;
  TTimeValue GetDuration() override { return ReadField(fDuration); }
  void SetDuration(TTimeValue iValue) override { WriteField(fDuration, iValue); }

protected:
  // Picks the item class by the duration; throws EIntfCastError when the factory's stream item
  // lacks the expected interface.
  IPlaylistItemPtr CreateItem(const std::string& iURL) override;

  // Any value other than 0 becomes the length of the item.
  double fDuration = 0;
};

// Starts the stream as soon as it is inserted; a playlist that is playing moves on to it.
class TPlayStreamAction : public TBaseStreamAction {
  SKARVEL_CLASS(TPlayStreamAction, TBaseStreamAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlayStream").Description("Play stream").Category("Stream");
  }
  using TBaseStreamAction::TBaseStreamAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertURL(iDefaultPlaylist, iTimeOffset, true); }
};

// The same insertion without the start: the stream waits for its turn.
class TInsertStreamAction : public TBaseStreamAction {
  SKARVEL_CLASS(TInsertStreamAction, TBaseStreamAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("InsertStream").Description("Insert stream").Category("Stream");
  }
  using TBaseStreamAction::TBaseStreamAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertURL(iDefaultPlaylist, iTimeOffset, false); }
};

// Treats the URL as a file that happens to lie on the network: the item is a file item, so there
// is no duration to set here.
class TBaseNetworkFileAction : public TBaseURLAction {
  SKARVEL_CLASS(TBaseNetworkFileAction, TBaseURLAction)

public:
  using TBaseURLAction::TBaseURLAction;

protected:
  // Only stores the URL as the item's file name.
  IPlaylistItemPtr CreateItem(const std::string& iURL) override;
};

// Shares the category "File" with the local file actions, although it descends from the URL
// branch.
class TPlayNetworkFileAction : public TBaseNetworkFileAction {
  SKARVEL_CLASS(TPlayNetworkFileAction, TBaseNetworkFileAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlayNetworkFile").Description("Play network file").Category("File");
  }
  using TBaseNetworkFileAction::TBaseNetworkFileAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertURL(iDefaultPlaylist, iTimeOffset, true); }
};

// Differs from the class above only in its description and in leaving playback as it is.
class TInsertNetworkFileAction : public TBaseNetworkFileAction {
  SKARVEL_CLASS(TInsertNetworkFileAction, TBaseNetworkFileAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("InsertNetworkFile").Description("Insert network file").Category("File");
  }
  using TBaseNetworkFileAction::TBaseNetworkFileAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override { InsertURL(iDefaultPlaylist, iTimeOffset, false); }
};

// ---------------------------------------------------------------- registration

// Enters the actions above under IAction, in their fixed order from
// "ComPortSend" to "InsertStream" (the action-list actions among them).
void DescribeStandardActions(TModuleDescription& d);
// The same order into a bare registry (tests, tools).
void RegisterStandardActions(TFactoryRegistry& iFactory);

}  // namespace skarvel
