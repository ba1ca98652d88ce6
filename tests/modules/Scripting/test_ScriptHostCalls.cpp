// Calls into a script through its host: arguments written in place, the
// procedure found by name, and a native of the script calling into its own
// host again on the same thread while other threads wait their turn.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "ScriptingTestSupport.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel::test {
namespace {

using script::Value;

class ScriptHostCallsTest : public ScriptingFixture {
protected:
  std::unique_ptr<TSkarvelScript> Compiled(const std::string& iSource) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
    host->SetSource(iSource);
    host->Compile();
    host->Execute();
    return host;
  }
};

TEST_F(ScriptHostCallsTest, ArgumentsWrittenInPlaceReachTheProcedure) {
  auto host = Compiled(
      "var Last: string;\n"
      "procedure Note(const iText: string; iSmall: Byte; iCount: Integer = 7);\n"
      "begin Last := iText + ' ' + IntToStr(iSmall) + ' ' + IntToStr(iCount); end;\n"
      "procedure Six(a, b, c, d, e: Integer; f: string); begin Last := IntToStr(a + b + c + d + e) + f; end;\n"
      "function Get: string; begin Result := Last; end;\n"
      "begin end.");
  host->Call("Note", {Value::Str8("utf8"), Value::Int(3), Value::Int(4)});
  EXPECT_EQ(host->Call("Get").ToUtf8(), "utf8 3 4");
  host->Call("note", {Value::AStr("ansi"), Value::Int(258)});  // any case; a Byte keeps its low 8 bits; the default
  EXPECT_EQ(host->Call("GET", {}).ToUtf8(), "ansi 2 7");
  host->Call("Six", {Value::Int(1), Value::Int(2), Value::Int(3), Value::Int(4), Value::Int(5), Value::Str8("!")});
  EXPECT_EQ(host->Call("Get").ToUtf8(), "15!");
  // a vector still serves, and what is refused leaves the script as it was
  EXPECT_THROW(host->Call("Note", {Value::Int(1), Value::Int(1)}), std::invalid_argument);
  EXPECT_THROW(host->Call("Note", {Value::Str8("too"), Value::Int(1), Value::Int(1), Value::Int(1)}), std::invalid_argument);
  EXPECT_THROW(host->Call("Missing", {Value::Int(1)}), std::invalid_argument);
  EXPECT_THROW(host->Call("Missing"), std::invalid_argument);
  std::vector<Value> args{Value::Str8("vector"), Value::Int(9)};
  host->CallVar("Note", args);
  EXPECT_EQ(host->Call("Get").ToUtf8(), "vector 9 7");
}

TEST_F(ScriptHostCallsTest, ANativeCallingItsOwnHostAgainHoldsTheScriptUntilTheOuterCallEnds) {
  auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
  TSkarvelScript* self = host.get();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  host->AddFunction("procedure Again(n: Integer)", [self](script::TNativeCall& c) {
    // the script's own thread comes back in, twice nested
    if (c.Int(0) > 0) self->Call("Step", {Value::Int(c.Int(0) - 1)});
  });
  host->AddFunction("procedure Hold", [&entered, released](script::TNativeCall&) {
    entered.set_value();
    released.wait();
  });
  host->SetSource(
      "var Trace: string;\n"
      "procedure Step(n: Integer); begin Trace := Trace + IntToStr(n); Again(n); end;\n"
      "procedure Outer; begin Step(2); Hold; Trace := Trace + '.'; end;\n"
      "procedure Other; begin Trace := Trace + 'o'; end;\n"
      "function Get: string; begin Result := Trace; end;\n"
      "begin end.");
  host->Compile();
  auto outer = std::async(std::launch::async, [&] { host->Call("Outer"); });
  entered.get_future().wait();
  // another thread's call waits for the outer call, which holds the script
  auto other = std::async(std::launch::async, [&] { host->Call("Other"); });
  release.set_value();
  ASSERT_EQ(outer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  outer.get();
  other.get();
  EXPECT_EQ(host->Call("Get").ToUtf8(), "210.o");
}

}  // namespace
}  // namespace skarvel::test
