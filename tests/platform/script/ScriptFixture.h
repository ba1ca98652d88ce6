#pragma once
// Runs a script source with a Print native that collects output lines.
#include "platform/script/Script.h"

#include <gtest/gtest.h>

namespace skarvel::script::test {

struct Outcome {
  bool compiled = false;
  std::string output;     // Print lines joined with "\n"
  std::string error;      // first compile message "line:col: text" or run error "row:col: Class: text"
};

inline std::string Joined(const std::vector<TScriptMessage>& m) {
  std::string r;
  for (auto& x : m) r += (r.empty() ? "" : " | ") + std::to_string(x.Line) + ":" + std::to_string(x.Col) + ": " + x.Text;
  return r;
}

inline void AddPrint(TScript& s, std::string& out) {
  s.AddFunction("procedure Print(const S: string)", [&out](TNativeCall& c) {
    if (!out.empty()) out += "\n";
    out += c.Text(0);
  });
}

inline Outcome RunSource(const std::string& src, std::shared_ptr<const TScriptImports> imports = StandardImports(),
                         const TIncludeHandler& include = nullptr) {
  Outcome o;
  TScript s(std::move(imports));
  AddPrint(s, o.output);
  if (include) s.SetIncludeHandler(include);
  s.SetSource(src);
  o.compiled = s.Compile();
  if (!o.compiled) {
    o.error = Joined(s.Messages());
    return o;
  }
  try {
    s.Execute();
  } catch (EScriptError& e) {
    o.error = std::to_string(e.Row) + ":" + std::to_string(e.Col) + ": " + e.ClassName + ": " + e.Message;
  }
  return o;
}

}  // namespace skarvel::script::test
