#pragma once
// How libcurl users take the process's TLS settings (TlsSettings.h). Kept
// free of curl.h: CURL is libcurl's opaque handle type, declared as libcurl
// declares it.
typedef void CURL;

namespace skarvel {

// Starts libcurl once for the process; false while it cannot start (a later
// call tries again).
bool EnsureCurlInitialised();

// Gives a handle the settings in force: the oldest version, the checks of the
// server's certificate and name, and the trusted certificates. ETlsError when
// the extra certificates cannot be read or libcurl refuses a setting.
void ApplyTlsSettings(CURL* iHandle);

}  // namespace skarvel
