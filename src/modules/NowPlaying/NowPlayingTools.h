#pragma once
// Helpers the now-playing outputs share: addresses taken apart and put
// together again, and file names made from templates.
#include <string>

#include "Instance/services/LogInterface.h"

namespace skarvel {

// "scheme://user:password@host:port/path?query#fragment", taken apart
// without decoding; user and password are kept decoded and encoded again
// when the address is built.
struct TNowPlayingURI {
  std::string Scheme;
  std::string User;
  std::string Password;
  std::string Host;  // with ":port" when the address names one
  std::string Path;
  std::string Query;
  std::string Fragment;

  // An address without "://" gets iDefaultScheme.
  static TNowPlayingURI Parse(const std::string& iURL, const std::string& iDefaultScheme = "http");
  std::string Build() const;
};

// The file name template expanded for the event so that item data stays
// one name: each part between separators is expanded on its own, and in a
// part that held a placeholder separators become "_" and a part "", "." or
// ".." becomes "_". So "..", absolute paths and separators in titles cannot
// lead out of the folder the template names.
std::string ExpandLogFileName(TBaseLogInterface& iOutput, const std::string& iTemplate,
                              const TInternalLoggingEvent& iEvent);

}  // namespace skarvel
