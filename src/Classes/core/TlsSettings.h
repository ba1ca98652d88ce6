#pragma once
// The TLS rules of the whole process, kept in one place: the e-mail client,
// the HTTP client, the update check and the audio library's URL streams read
// them when they connect. The instance fills in the extra certificates from
// "HTTPCAFile" in [Options] of its main settings.
#include <string>

#include "Classes/core/Exceptions.h"

namespace skarvel {

// The extra certificates cannot be read, or a client cannot take the settings.
SKARVEL_DECLARE_EXCEPTION(ETlsError, Exception);

enum TTlsVersion { tls12, tls13 };

struct TTlsSettings {
  // A PEM file of CA certificates trusted in addition to the system's; empty: the system's only.
  std::string CAFile;
  // The oldest protocol version a connection may use.
  TTlsVersion MinVersion = tls12;
  // Whether the server's certificate and name are checked.
  bool Verify = true;
};

// The settings in force. Safe from any thread.
TTlsSettings GetTlsSettings();
void SetTlsSettings(const TTlsSettings& iSettings);

// The system's trust store (Debian's ca-certificates).
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Every certificate trusted under iSettings as one PEM text: the system's,
// then those of CAFile. ETlsError when CAFile cannot be read.
std::string TrustedCABundle(const TTlsSettings& iSettings);

// The trusted certificates as a file, for libraries that take only a file
// name: the system's store itself, or an unnamed in-memory file that holds
// TrustedCABundle. The name stays valid while the object lives, so keep it
// for as long as the library may connect again.
class TTrustedCAFile {
public:
  // ETlsError when CAFile cannot be read.
  explicit TTrustedCAFile(const TTlsSettings& iSettings);
  ~TTrustedCAFile();
  TTrustedCAFile(const TTrustedCAFile&) = delete;
  TTrustedCAFile& operator=(const TTrustedCAFile&) = delete;

  const std::string& Path() const { return fPath; }

private:
  int fFile = -1;
  std::string fPath;
};

// Installs settings for the lifetime of a scope, then restores the earlier ones.
class TTlsSettingsScope {
public:
  explicit TTlsSettingsScope(const TTlsSettings& iSettings) : fSaved(GetTlsSettings()) { SetTlsSettings(iSettings); }
  ~TTlsSettingsScope() { SetTlsSettings(fSaved); }
  TTlsSettingsScope(const TTlsSettingsScope&) = delete;
  TTlsSettingsScope& operator=(const TTlsSettingsScope&) = delete;

private:
  TTlsSettings fSaved;
};

}  // namespace skarvel
