// The streaming encoder's script interfaces on the live encoder of the
// encoder module (the no-audio output on the virtual clock, one internal
// server connection on a loopback port): every declared method is called on
// a live object or listed with its reason, and what scripts set reaches the
// encoder and its connections.
#include <gtest/gtest.h>

#include <set>

#include "Classes/interfaces/EncoderInterfaces.h"
#include "ScriptingTestSupport.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

class EncoderScriptApiTest : public ScriptingFixture {
protected:
  TModuleClassListScope fWithEncoder{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                      MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                      MakeModuleClass<TScriptingModule>(), MakeModuleClass<TEncoderModule>()}};
  void Configure() override {
    ScriptingFixture::Configure();
    WriteConfig("encoder", "[Connection0]\nType=Internal Server\nPort=0\nBus=Main\n");
  }
  IBassStreamingEncoderPtr Encoder() { return GetEncoderModule(Instance())->GetEncoder(); }
  // Runs the main block; what the script wrote with SystemLog, in order.
  std::vector<std::string> Run(const std::string& iSource, const std::function<void(TSkarvelScript&)>& iFunctions = {}) {
    TSkarvelScript host(Instance(), nullptr);
    if (iFunctions) iFunctions(host);
    host.SetSource(iSource);
    host.Compile();
    const size_t before = LogLines(lcInfo).size();
    host.Execute();
    auto lines = LogLines(lcInfo);
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
};

TEST_F(EncoderScriptApiTest, ScriptsSetTheEncoderAndItsConnections) {
  auto encoder = Encoder();
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(encoder->GetConnections()->GetCount(), 1);
  auto lines = Run(R"(
var e: IBassStreamingEncoder; c: IBassEncEncoderConnection;
begin
  e := Encoder;
  e.SetDuckLevel(-12);
  e.SetInputEnabled(eiMic, True);
  e.SetOptions([eoLinkOnAir, eoPFLMute]);
  SystemLog(IntToStr(e.GetConnections.GetCount));
  c := e.GetConnections.GetItem(0) as IBassEncEncoderConnection;
  c.SetTitle('Skarvel FM');
  c.SetBitrate(192);
  c.SetRegions([1, 2]);
  c.SetBus(ebStereoMix2);
  SystemLog(c.GetTitle + ' ' + IntToStr(c.GetBitrate) + ' ' + IntToStr(Ord(c.GetBus)));
  if (eoPFLMute in e.GetOptions) and not (eoNoMicPlayback in e.GetOptions) then SystemLog('options');
  if e.GetInputEnabled(eiMic) and not e.GetInputEnabled(eiLine) then SystemLog('mic');
  if 2 in c.GetRegions then SystemLog('regions');
  if c.GetState = ecsDisconnected then SystemLog('disconnected');
  if e.GetMixerLevelInfo(emMaster) <> nil then SystemLog('levels');
end.)");
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "Skarvel FM 192 " + std::to_string(ebStereoMix2), "options", "mic", "regions",
                                             "disconnected", "levels"}));
  EXPECT_EQ(encoder->GetDuckLevel(), -12);
  EXPECT_TRUE(encoder->GetInputEnabled(eiMic));
  EXPECT_EQ(encoder->GetOptions(), (TEncoderOptions{eoLinkOnAir, eoPFLMute}));
  auto connection = std::dynamic_pointer_cast<IBassEncEncoderConnection>(encoder->GetConnections()->GetItem(0));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->GetTitle(), "Skarvel FM");
  EXPECT_EQ(connection->GetBitrate(), 192);
  EXPECT_EQ(connection->GetRegions(), (TOrdinalSet{1, 2}));
  EXPECT_EQ(connection->GetBus(), ebStereoMix2);
}

// Every method of the encoder's unit, called on the module, the encoder, its
// list and its connection; the gaps are refused when called, each with a reason.
TEST_F(EncoderScriptApiTest, EveryDeclaredMethodIsCallableOrListedWithItsReason) {
  ASSERT_NE(Encoder(), nullptr);
  const std::map<std::string, std::string> objects = {{"IEncoderModule", "LiveModule"},
                                                      {"IBassStreamingEncoder", "Encoder"},
                                                      {"IEncoderConnectionList", "Encoder.GetConnections"},
                                                      {"IEncoderConnection", "Encoder.GetConnections.GetItem(0)"},
                                                      {"IBassEncEncoderConnection", "LiveConnection"}};
  auto imports = ScriptApiImports();
  std::set<std::pair<std::string, std::string>> gaps;
  for (const auto& g : ScriptApiGaps()) {
    EXPECT_FALSE(g.Reason.empty()) << g.Interface << "." << g.Method;
    gaps.insert({g.Interface, script::Lower(g.Method)});
  }
  std::string calls, variables;
  int declared = 0;
  for (const auto& [name, object] : objects) {
    const script::Type* type = imports->Table().FindType(script::Lower(name));
    ASSERT_NE(type, nullptr) << name;
    for (const auto& m : type->methods) {
      ASSERT_FALSE(m.name.empty()) << name << ": a declaration did not compile";
      ++declared;
      if (m.name.rfind("filteredmethod_", 0) == 0) {
        EXPECT_TRUE(gaps.count({name, m.name})) << name << "." << m.display;
        continue;
      }
      EXPECT_NE(static_cast<bool>(m.impl), gaps.count({name, m.name}) > 0) << name << "." << m.display;
      std::string args;
      for (const auto& p : m.sig.params) {
        std::string arg;
        switch (p.t->k) {
          case script::TK::Enum: arg = p.t->name + "(0)"; break;
          case script::TK::Str: case script::TK::AStr: arg = "''"; break;
          case script::TK::Bool: arg = "False"; break;
          case script::TK::Set: arg = "[]"; break;
          default: arg = "0";
        }
        args += (args.empty() ? "" : ", ") + arg;
      }
      // a setter gets back what its getter gave where that matters for the live encoder
      if (m.name == "setsamplerate") args = "48000";
      if (m.name == "connect") args = "True";
      const std::string what = name + "." + m.display;
      calls += "  try " + object + "." + m.display + (args.empty() ? "" : "(" + args + ")") + ";\n"
               "  except if Pos('is not bound', GetExceptionMessage) > 0 then Print('refused " + what + "'); end;\n"
               "  Print('called " + what + "');\n";
    }
  }
  EXPECT_GT(declared, 80);
  std::string printed;
  auto module = GetEncoderModule(Instance());
  auto connection = Encoder()->GetConnections()->GetItem(0);
  Run("begin\n" + calls + "  Encoder.Disconnect;\nend.", [&](TSkarvelScript& host) {
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    host.AddFunction("function LiveModule: IEncoderModule;",
                     [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(module, "IEncoderModule"); });
    host.AddFunction("function LiveConnection: IBassEncEncoderConnection;",
                     [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(connection, "IBassEncEncoderConnection"); });
  });
  for (const auto& [name, object] : objects) {
    const script::Type* type = imports->Table().FindType(script::Lower(name));
    for (const auto& m : type->methods) {
      if (m.name.rfind("filteredmethod_", 0) == 0) continue;
      const std::string what = name + "." + m.display;
      EXPECT_NE(printed.find("called " + what + "\n"), std::string::npos) << what;
      EXPECT_EQ(printed.find("refused " + what + "\n") != std::string::npos, !m.impl) << what;
    }
  }
}

}  // namespace
}  // namespace skarvel::test
