#pragma once
// Tokens of the script language, with the always-on preprocessor applied.
#include "platform/script/Script.h"

#include <set>
#include <string>
#include <vector>

namespace skarvel::script {

enum class Tok : uint8_t { End, Ident, Int, Float, Str, Sym };

struct Token {
  Tok kind = Tok::End;
  std::string text;   // identifier in lower case, symbol text
  std::string orig;   // identifier as written
  int64_t ival = 0;
  bool bigInt = false; // does not fit Int64 (unsigned 64-bit)
  double fval = 0;
  std::u16string sval;
  int file = 0;  // index into Lexed::files
  int line = 1;
  int col = 1;
  bool Is(const char* s) const { return (kind == Tok::Sym || kind == Tok::Ident) && text == s; }
};

struct Lexed {
  std::vector<Token> tokens;
  std::vector<std::string> files;  // files[0] is the main source's name
  std::vector<TScriptMessage> errors;
};

Lexed Lex(const std::string& iSource, const std::string& iFileName, const TIncludeHandler& iInclude,
          std::set<std::string> iDefines);

std::string Lower(std::string_view s);

}  // namespace skarvel::script
