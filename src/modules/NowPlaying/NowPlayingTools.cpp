#include "modules/NowPlaying/NowPlayingTools.h"

#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

// User information keeps only the unreserved characters.
std::string NowPlayingEncodeUserInfo(const std::string& iText) {
  static const char* hex = "0123456789ABCDEF";
  std::string result;
  for (char c : iText) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      result += c;
    } else {
      result += '%';
      result += hex[b >> 4];
      result += hex[b & 15];
    }
  }
  return result;
}

bool NowPlayingIsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

TNowPlayingURI TNowPlayingURI::Parse(const std::string& iURL, const std::string& iDefaultScheme) {
  TNowPlayingURI result;
  std::string rest = iURL;
  const size_t schemeEnd = rest.find("://");
  if (schemeEnd != std::string::npos) {
    result.Scheme = rest.substr(0, schemeEnd);
    rest = rest.substr(schemeEnd + 3);
  } else {
    result.Scheme = iDefaultScheme;
  }
  const size_t hash = rest.find('#');
  if (hash != std::string::npos) {
    result.Fragment = rest.substr(hash + 1);
    rest.resize(hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string::npos) {
    result.Query = rest.substr(question + 1);
    rest.resize(question);
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) result.Path = rest.substr(slash);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const size_t colon = info.find(':');
    result.User = URLPercentDecode(info.substr(0, colon));
    if (colon != std::string::npos) result.Password = URLPercentDecode(info.substr(colon + 1));
  }
  result.Host = authority;
  return result;
}

std::string TNowPlayingURI::Build() const {
  std::string result = Scheme + "://";
  if (!User.empty() || !Password.empty()) {
    result += NowPlayingEncodeUserInfo(User);
    if (!Password.empty()) result += ":" + NowPlayingEncodeUserInfo(Password);
    result += "@";
  }
  result += Host;
  result += Path.empty() ? "/" : Path;
  if (!Query.empty()) result += "?" + Query;
  if (!Fragment.empty()) result += "#" + Fragment;
  return result;
}

std::string ExpandLogFileName(TBaseLogInterface& iOutput, const std::string& iTemplate,
                              const TInternalLoggingEvent& iEvent) {
  std::string result;
  size_t begin = 0;
  while (begin <= iTemplate.size()) {
    size_t end = begin;
    while (end < iTemplate.size() && !NowPlayingIsSeparator(iTemplate[end])) ++end;
    const std::string part = iTemplate.substr(begin, end - begin);
    if (part.find('%') == std::string::npos) {
      result += part;
    } else {
      std::string expanded = iOutput.ExpandEventVariables(part, iEvent);
      for (char& c : expanded)
        if (NowPlayingIsSeparator(c) || static_cast<unsigned char>(c) < 32) c = '_';
      if (expanded.empty() || expanded == "." || expanded == "..") expanded = "_";
      result += expanded;
    }
    if (end >= iTemplate.size()) break;
    result += '/';
    begin = end + 1;
  }
  return result;
}

}  // namespace skarvel
