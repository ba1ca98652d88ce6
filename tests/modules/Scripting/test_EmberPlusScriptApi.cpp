// The Ember+ consumer remotes' script half: scripts find the consumer
// remotes (Lawo and generic counted together) by position, read and set a
// console's parameters by identifier path and reach the command rules.
#include <gtest/gtest.h>

#include "ScriptApiTestSupport.h"
#include "modules/EmberPlus/EmberConsole.h"
#include "modules/EmberPlus/EmberPlusConsumerRemote.h"
#include "modules/EmberPlus/EmberPlusModule.h"

namespace skarvel::test {
namespace {

// The simulated console holds the parameters, a remote connects to it, and the script talks to
// that remote. Order matters: the parameters are declared first, and the script runs only after
// the connection is accepted and a value has arrived, since an unconnected remote answers with
// "Not connected". The result is checked on three sides: the script's output, what the console
// received and the rule object in C++.
class EmberPlusScriptTest : public ScriptRemoteFixture {
protected:
  TModuleClassListScope fRemoteModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                        MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                        MakeModuleClass<TScriptingModule>(), MakeModuleClass<TEmberPlusModule>()}};
  TEmberConsole fConsole;
};

TEST_F(EmberPlusScriptTest, ScriptsFindTheConsumerRemotesAndReachTheConsolesParameters) {
  fConsole.Declare("a/Gain", TGlowTreeValue::NewInteger(-30));
  fConsole.Declare("a/On", TGlowTreeValue::NewBoolean(false));
  // A Lawo remote that stays off, then a generic one connected to the console.
  AddRemote<TLawoEmberPlusConsumerRemote>({}, false);
  // Added second, so it has position 1 after the Lawo remote at 0, and position 2 is past the end.
  auto generic = AddRemote<TEmberPlusConsumerRemote>(
      {{"Host", std::string("127.0.0.1")}, {"Port", fConsole.Listener.Port()}});
  generic->SetRetryDelays(50, 100);
  auto rule = CreateInstanceObject<TEmberPlusCommand>(Instance());
  rule->SetParameter("a/On");
  rule->SetCommand("PLAYER 1-1 START");
  generic->GetCommands()->Add(rule);
  ASSERT_TRUE(fConsole.Accept(*fClock));
  // Waits for the declared False to reach the remote, which reports it as the text "false".
  ASSERT_TRUE(Until([&] { return generic->GetParameterValue("a/On") == "false"; }));

  // A leading slash makes no difference to a path, and the node 'a' reads as empty text. Setting
  // the unknown a/Nothing raises an exception that the script prints.
  const std::string printed = Run(
      "var Remote: IBaseEmberPlusConsumerRemote;\n"
      "begin\n"
      "  Remote := EmberPlusConsumerRemote(1);\n"
      "  Print(Remote.GetParameterValue('/a/Gain') + ' ' + Remote.GetParameterValue('a/Gain') + ' [' +\n"
      "        Remote.GetParameterValue('a') + ']');\n"
      "  Remote.SetParameterValue('/a/Gain', '12');\n"
      "  Remote.SetParameterValue('a/On', 'true');\n"
      "  try Remote.SetParameterValue('a/Nothing', '1'); except Print(GetExceptionMessage); end;\n"
      "  Print(IntToStr(Remote.GetCommands.GetCount) + ' ' + Remote.GetCommands.GetItem(0).GetParameter + ' ' +\n"
      "        Remote.GetCommands.GetItem(0).GetCommand);\n"
      "  Remote.GetCommands.GetItem(0).SetValue('true');\n"
      "  if Remote.GetCommands.GetItem(0).Matches('a/On', 'true') then Print('matches');\n"
      "  try EmberPlusConsumerRemote(0).GetParameterValue('a/On'); except Print(GetExceptionMessage); end;\n"
      "  try EmberPlusConsumerRemote(2); Print('found'); except Print(GetExceptionMessage); end;\n"
      "end.");
  EXPECT_EQ(printed,
            "-30 -30 []\nUnknown identifier path: a/Nothing\n1 a/On PLAYER 1-1 START\nmatches\nNot connected\n"
            "Unable to locate remote: No such item\n");
  ASSERT_TRUE(Until([&] { return fConsole.Received().size() >= 2; }));
  // Two entries for three attempts: the refused a/Nothing never reached the console, and '/a/Gain'
  // arrives without its slash.
  EXPECT_EQ(fConsole.Received(), (std::vector<std::string>{"a/Gain=12", "a/On=true"}));
  // The script changed the rule through the remote's list, so this shows that the list handed out
  // the same object that was added above.
  EXPECT_EQ(rule->GetValue(), "true");
}

}  // namespace
}  // namespace skarvel::test
