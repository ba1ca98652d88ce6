#pragma once
// The one road of the text command language. Whoever gives a command text
// (a server, a script, an action, a remote) hands it to the command router
// (ICommandRouter, a service of the instance). The router splits it, matches
// each command once against the verbs registered by the objects that serve
// them, and posts it to its owner's queue, where the verb's handler runs on
// the owner's own thread with the arguments already taken apart. A command
// that no one serves, or whose arguments do not fit, is logged once and
// answered as a failure that names it; a caller that wants to know what the
// commands handed out did waits for the result's outcome (WaitHandled), which
// names every handler that could not do its work. Every command handed out is also
// mirrored as MSG_EXECUTE to the router's observers, for those that want to
// see all of them (scripts, network sync, consoles).
//
// A module declares the verbs it serves next to their handlers, as a named
// set (RegisterCommands), whether or not the object that serves them runs
// yet: the command pickers list what is declared. The object that serves the
// set attaches to it when it comes to life and detaches when it goes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/objects/ObservableInterface.h"

namespace skarvel {

class IInstanceData;

// Kept by a handler whose work ends after it returns (a start that waits
// for its cart's load): the command's outcome stays open while a reference
// to it is held, and Fail names why the work was not done after all.
class TCommandHold {
public:
  virtual ~TCommandHold() = default;
  virtual void Fail(const std::string& iReason) = 0;
};
using TCommandHoldPtr = std::shared_ptr<TCommandHold>;

// One command as its handler gets it.
struct TCommandCall {
  std::string Command;              // the whole command, trimmed
  std::string Arguments;            // what follows the verb's words and the white space after them
  std::vector<std::string> Groups;  // what the verb's shape took out of the arguments
  // What the verb's preparation made of the command before it was handed
  // out (see TCommandVerb::Preparation); empty without one.
  std::shared_ptr<void> Prepared;
  // The command's outcome, for whoever waits for it (a REST caller). A
  // handler that cannot do its work raises an exception that says why; one
  // whose work ends later keeps a copy until it has ended.
  TCommandHoldPtr Outcome;
  // The group at iIndex; empty when there is none.
  const std::string& Group(size_t iIndex) const;
};

// How the arguments after a verb's words look. A verb without a shape takes
// none: the command is its words exactly. Letter case counts.
class TCommandShape {
public:
  // Checks the arguments and fills oGroups with the parts the handler needs.
  using TParse = std::function<bool(const std::string& iArguments, std::vector<std::string>& oGroups)>;

  TCommandShape() = default;
  // Any text; the one group is the text.
  static TCommandShape Text(std::string iSyntax);
  // A regular expression over the arguments, from their start; with iWhole
  // also to their end. The groups are the expression's groups 1 to n.
  static TCommandShape Pattern(const std::string& iExpression, std::string iSyntax, bool iWhole = true);
  static TCommandShape Custom(TParse iParse, std::string iSyntax);

  bool TakesArguments() const { return fTakesArguments; }
  bool Parse(const std::string& iArguments, std::vector<std::string>& oGroups) const;
  // How the arguments are written, for help texts ("<file>").
  const std::string& Syntax() const { return fSyntax; }

private:
  bool fTakesArguments = false;
  TParse fParse;
  std::string fSyntax;
};

// Runs on the owner's thread; iOwner is the object attached to the set, of
// the set's owner type.
using TCommandHandler = std::function<void(void* iOwner, const TCommandCall& iCall)>;

// Runs on the router's preparation thread, neither on the caller's nor on the
// owner's: work that takes long and needs no owner (reading a file the
// command names). What it returns reaches the handler as TCommandCall::Prepared.
using TCommandPreparation = std::function<std::shared_ptr<void>(IInstanceData& iInstance, const TCommandCall& iCall)>;

// One verb: its words, the shape of its arguments and its handler.
struct TCommandVerb {
  std::string Words;
  TCommandShape Shape;
  TCommandHandler Handler;
  // Work done before the command is handed out. The commands of the same
  // text (or of the remotes' lane) after it wait for it; those of other texts
  // and the owner's thread do not.
  TCommandPreparation Preparation;
  // The words are offered to command pickers (a verb with arguments as the
  // start of a command to complete).
  bool Listed = true;
  // Whole commands of this verb offered besides ("PLAYER 1-1 OPTION AutoLoad ON").
  std::vector<std::string> Forms;
  // Arguments that fit the shape, shown in help texts.
  std::string Example;
  std::string Help;
  // The words match without regard to letter case (remote IDs, which users type).
  bool IgnoreCase = false;

  TCommandVerb& Unlisted() {
    Listed = false;
    return *this;
  }
  TCommandVerb& WithForms(std::vector<std::string> iForms) {
    Forms = std::move(iForms);
    return *this;
  }
  TCommandVerb& WithHelp(std::string iHelp, std::string iExample = "") {
    Help = std::move(iHelp);
    Example = std::move(iExample);
    return *this;
  }
  TCommandVerb& PreparedBy(TCommandPreparation iPreparation) {
    Preparation = std::move(iPreparation);
    return *this;
  }
  TCommandVerb& WithoutLetterCase() {
    IgnoreCase = true;
    return *this;
  }
};

// The verbs one kind of object serves under one name.
struct TCommandSet {
  // What owners attach by and logs name ("PLAYER 1-2", "CARTWALL").
  std::string Name;
  std::type_index OwnerType = typeid(void);
  std::vector<TCommandVerb> Verbs;
  // Several owners may attach; each gets every command (each playlist's
  // players for "ALL PLAYERS").
  bool EveryOwner = false;
  // Commands that change while the set is registered (the station's action
  // commands), asked for every command: one it knows goes to KnownHandler,
  // besides the owner of a verb that also matches it.
  std::function<bool(const std::string& iCommand)> Knows;
  std::function<std::vector<std::string>()> KnownCommands;
  TCommandHandler KnownHandler;
};

// Builds a set whose handlers are functions of TOwner.
template <class TOwner>
class TCommandSetBuilder {
public:
  explicit TCommandSetBuilder(std::string iName) {
    fSet.Name = std::move(iName);
    fSet.OwnerType = typeid(TOwner);
  }
  // iBody: void(TOwner&, const TCommandCall&).
  template <class F>
  TCommandVerb& Verb(std::string iWords, F iBody) {
    return Verb(std::move(iWords), TCommandShape(), std::move(iBody));
  }
  template <class F>
  TCommandVerb& Verb(std::string iWords, TCommandShape iShape, F iBody) {
    TCommandVerb verb;
    verb.Words = std::move(iWords);
    verb.Shape = std::move(iShape);
    verb.Handler = Handler(std::move(iBody));
    fSet.Verbs.push_back(std::move(verb));
    return fSet.Verbs.back();
  }
  template <class F>
  static TCommandHandler Handler(F iBody) {
    return [body = std::move(iBody)](void* iOwner, const TCommandCall& iCall) {
      body(*static_cast<TOwner*>(iOwner), iCall);
    };
  }
  TCommandSet& Set() { return fSet; }
  TCommandSet Build() { return std::move(fSet); }

private:
  TCommandSet fSet;
};

// What releasing undoes: an owner's attachment.
using TCommandToken = std::shared_ptr<void>;

// A declared set. The set stays declared while a reference to it is held.
class ICommandSetRegistration {
public:
  virtual ~ICommandSetRegistration() = default;
  virtual std::string GetName() = 0;
  // The set's texts offered to command pickers, in order.
  virtual std::vector<std::string> GetTemplates() = 0;
  // iOwner serves the set from now on; the handlers run on iQueue's thread,
  // so the owner must be alive while that queue is. The token takes it off
  // again. nullptr, and an error in the log, when iType is not the set's
  // owner type or another owner serves a set that is not EveryOwner.
  virtual TCommandToken Attach(void* iOwner, std::type_index iType, TMessageHandle iQueue) = 0;
};
using ICommandSetRegistrationPtr = std::shared_ptr<ICommandSetRegistration>;

template <class TOwner>
TCommandToken AttachCommandOwner(ICommandSetRegistration& iSet, TOwner& iOwner, TMessageHandle iQueue) {
  return iSet.Attach(&iOwner, typeid(TOwner), iQueue);
}

// Where a command would go, without running it.
struct TCommandMatch {
  // The set of the verb that matches, or whose words the command has though its
  // arguments do not fit; empty when there is none.
  std::string Set;
  std::string Words;    // that verb's words
  bool Served = false;  // it would be handed out now
  std::string Failure;  // why not, when it would not
};

class TCommandOutcome;

// The outcome of one command text.
struct TCommandResult {
  // One line per command that was not handed out, naming it and the reason;
  // after WaitHandled also one per command whose handler failed.
  std::vector<std::string> Failures;
  // A gate refused the text: none of it runs.
  bool Refused = false;
  // What became of the commands handed out; nullptr when none was.
  std::shared_ptr<TCommandOutcome> Outcome;
  bool Succeeded() const { return Failures.empty(); }
  // The failures joined by "; ".
  std::string Message() const;
  // Waits on the clock, at most iTimeoutMs, until every command handed out
  // has been handled (its preparation, its handler, the work a handler kept
  // open) and adds the failures among them. False when time ran out first,
  // or the wait was released: the failures known so far are in Failures and
  // the outcome is kept, so that a later call waits on for the rest. Once
  // everything was handled the result keeps no outcome.
  bool WaitHandled(int64_t iTimeoutMs);

  // How many of Failures came from the outcome (they are the last ones).
  size_t OutcomeFailures = 0;
};

// Ends every wait for the outcome at once, done or not: a server that stops
// lets the requests that wait for their commands go.
void ReleaseCommandWaits(TCommandOutcome& iOutcome);

// One part of a command text as the router reads it.
struct TCommandPart {
  std::string Text;  // trimmed
  // Its first word, ended where the router ends the words of a verb.
  std::string Word;
  bool Pause = false;      // "SLEEP <ms>", the router's own
  bool BugReport = false;  // "BUGREPORT", the router's own
  // Where a command goes, or why nowhere (a pause out of range names that here).
  TCommandMatch Match;
};

// Why a part of a text may not run; empty when it may. One refused part
// refuses the whole text.
using TCommandGate = std::function<std::string(const TCommandPart& iPart)>;

// A verb as help texts show it.
struct TCommandHelp {
  std::string Set;
  std::string Words;
  std::string Syntax;  // words and arguments ("PLAYLIST 1 LOAD <file>")
  std::string Help;
  bool TakesArguments = false;
  std::string Example;  // arguments that fit
};

class ICommandRouter : public virtual IObservable {
public:
  static constexpr TGUID IID = "{5E8B1D3A-27C4-4F96-A0D2-6B9C3E71F845}"_guid;
  // Splits the text into commands, checks each and hands the known ones out
  // in order with the text's pauses ("SLEEP <ms>"); returns at once. Commands
  // that are not handed out are logged once each and named in the result.
  // A pause beyond the integer range raises EConvertError: the commands
  // before it still go, those after it do not.
  virtual TCommandResult ExecuteCommand(const std::string& iText) = 0;
  // The same, for a text from outside (a network peer): every part is read
  // and resolved once, and iGate judges each as it was read; when it refuses
  // one, nothing of the text runs and the result is Refused with the reason.
  // The commands that run are those the gate saw.
  virtual TCommandResult ExecuteCommand(const std::string& iText, const TCommandGate& iGate) = 0;
  // The text's parts as ExecuteCommand reads them, without running any.
  virtual std::vector<TCommandPart> ReadText(const std::string& iText) = 0;
  // Declares a set of verbs. A set of the same name declared before is
  // returned instead (its verbs stay): the first declaration counts. A verb
  // whose words another set serves already is left out, with an error in the
  // log; but words without arguments and the same words with arguments are two
  // verbs, which two sets may serve ("PLAYLIST 1 LOAD" asks the window for a
  // file, "PLAYLIST 1 LOAD <file>" goes to the playlist).
  virtual ICommandSetRegistrationPtr RegisterCommands(TCommandSet iSet) = 0;
  // The texts offered to command pickers, set by set in order of declaration.
  virtual std::vector<std::string> GetTemplates() = 0;
  virtual std::vector<TCommandHelp> GetHelp() = 0;
  // Where one command goes. An unknown command's failure names the nearest
  // served words when one is close ("did you mean ...?").
  virtual TCommandMatch Resolve(const std::string& iCommand) = 0;
};
using ICommandRouterPtr = std::shared_ptr<ICommandRouter>;

// The instance's command router, the one door for commands; EIntfCastError
// while it has none.
ICommandRouterPtr RequireCommandRouter(IInstanceData& iInstance);

}  // namespace skarvel
