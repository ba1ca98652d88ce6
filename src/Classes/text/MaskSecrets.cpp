#include "Classes/text/MaskSecrets.h"

#include <cctype>

#include "Classes/text/Tools.h"

namespace skarvel {

bool FindURLUserInfo(const std::string& iURL, size_t& oBegin, size_t& oAt) {
  const size_t scheme = iURL.find("://");
  if (scheme == std::string::npos) return false;
  oBegin = scheme + 3;
  const size_t end = iURL.find_first_of("/?#", oBegin);
  oAt = iURL.rfind('@', end == std::string::npos ? std::string::npos : end);
  return oAt != std::string::npos && oAt >= oBegin;
}

namespace {

// Services that take a secret only in the query (streaming-server
// administration, station-data imports) name it one of these ways.
bool IsSecretQueryName(const std::string& iName) {
  static const char* const names[] = {"pass", "password", "passwd", "pwd", "key", "partnerkey",
                                      "apikey", "api_key", "token", "access_token", "secret"};
  const std::string name = LowerCaseASCII(iName);
  for (const char* candidate : names)
    if (name == candidate) return true;
  return false;
}

std::string MaskQuerySecrets(const std::string& iURL) {
  const size_t question = iURL.find('?');
  if (question == std::string::npos) return iURL;
  const size_t hash = iURL.find('#', question);
  const size_t end = hash == std::string::npos ? iURL.size() : hash;
  std::string result = iURL.substr(0, question + 1);
  size_t begin = question + 1;
  while (begin <= end) {
    size_t next = iURL.find('&', begin);
    if (next == std::string::npos || next > end) next = end;
    const std::string pair = iURL.substr(begin, next - begin);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos && IsSecretQueryName(pair.substr(0, equals)))
      result += pair.substr(0, equals + 1) + "***";
    else
      result += pair;
    if (next >= end) break;
    result += '&';
    begin = next + 1;
  }
  return result + iURL.substr(end);
}

}  // namespace

std::string MaskURLPassword(const std::string& iURL) {
  size_t begin, at;
  if (!FindURLUserInfo(iURL, begin, at)) return MaskQuerySecrets(iURL);
  const size_t colon = iURL.find(':', begin);
  if (colon == std::string::npos || colon > at) return MaskQuerySecrets(iURL);
  return MaskQuerySecrets(iURL.substr(0, colon + 1) + "***" + iURL.substr(at));
}

std::string MaskURLPasswordsInText(const std::string& iText) {
  size_t found = iText.find("://");
  if (found == std::string::npos) return iText;
  std::string result;
  size_t done = 0;
  auto isSchemeChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  };
  while (found != std::string::npos) {
    size_t begin = found;
    while (begin > done && isSchemeChar(iText[begin - 1])) --begin;
    size_t end = iText.find_first_of(" \t\r\n\"'<>`", found + 3);
    if (end == std::string::npos) end = iText.size();
    result += iText.substr(done, begin - done);
    result += begin < found ? MaskURLPassword(iText.substr(begin, end - begin)) : iText.substr(begin, end - begin);
    done = end;
    found = iText.find("://", end);
  }
  return result + iText.substr(done);
}

}  // namespace skarvel
