#pragma once
// The blank and every control character (NUL to 0x1F, and DEL), each placed
// between a restricted verb and its argument and before the verb, with what
// the router reads there: the network doors refuse a text exactly when the
// router would read the restricted verb in it.
#include <cstdio>
#include <string>
#include <vector>

namespace skarvel::test {

struct TCommandControlCharacter {
  char Character;
  bool EndsWord;  // the router ends a verb's word at it (blank, tab, LF, VT, FF, CR)
  bool Dropped;   // the router drops it at either end of a command (everything up to the blank)
};

inline const std::vector<TCommandControlCharacter>& CommandControlCharacters() {
  static const std::vector<TCommandControlCharacter> characters = [] {
    std::vector<TCommandControlCharacter> result;
    for (int code = 0; code <= 0x20; ++code) {
      const char c = static_cast<char>(code);
      result.push_back({c, c == ' ' || (c >= '\t' && c <= '\r'), true});
    }
    result.push_back({'\x7f', false, false});
    return result;
  }();
  return characters;
}

// "0x0b": how a row names its character, readable in a failure's trace.
inline std::string ControlCharacterName(char iCharacter) {
  char name[16];
  std::snprintf(name, sizeof name, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(iCharacter)));
  return name;
}

struct TControlledCommand {
  std::string Place;     // where the character stands
  std::string Text;      // the restricted command alone
  std::string Sequence;  // and in one text with a harmless command, on the side away from the character
  bool Refused;          // the router reads the restricted verb, so a door without it allowed refuses the text
};

// A restricted verb with the character between it and its argument, and before it.
inline std::vector<TControlledCommand> ControlledCommands(const TCommandControlCharacter& iCharacter,
                                                          const std::string& iVerb, const std::string& iArgument,
                                                          const std::string& iHarmless) {
  const std::string c(1, iCharacter.Character);
  const std::string between = iVerb + c + iArgument, before = c + iVerb + " " + iArgument;
  return {{"between " + iVerb + " and its argument", between, iHarmless + ";" + between, iCharacter.EndsWord},
          {"before " + iVerb, before, before + ";" + iHarmless, iCharacter.Dropped}};
}

// The text as a JSON string's content: control characters as \u escapes.
inline std::string JSONEscapedCommand(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    const auto code = static_cast<unsigned>(static_cast<unsigned char>(c));
    if (code < 0x20 || code == 0x7f) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      result += escaped;
    } else {
      if (c == '"' || c == '\\') result += '\\';
      result += c;
    }
  }
  return result;
}

}  // namespace skarvel::test
