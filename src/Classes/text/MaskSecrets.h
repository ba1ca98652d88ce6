#pragma once
// Secrets inside addresses kept out of what is shown: log lines, messages,
// thread names. Every server and client of the program masks with these.
#include <cstddef>
#include <string>

namespace skarvel {

// Where the user information of an address ("scheme://user:password@host")
// lies: [oBegin, oAt); false when it has none.
bool FindURLUserInfo(const std::string& iURL, size_t& oBegin, size_t& oAt);
// The address with its password (or bearer token) replaced by "***", and the
// values of query parameters that carry secrets ("pass", "password", "key",
// "partnerKey", "token" ...), for logs, messages and thread names.
std::string MaskURLPassword(const std::string& iURL);
// The same for every address ("scheme://...") inside a text, such as a log line.
std::string MaskURLPasswordsInText(const std::string& iText);

}  // namespace skarvel
