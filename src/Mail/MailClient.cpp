/*
 * Builds a plain-text e-mail from the fields of a mail object and hands it to libcurl for delivery
 * over SMTP. SendEmail first validates the settings and addresses, then composes headers and body
 * into one string, and only then opens a connection, so bad input fails before any network
 * traffic. During the transfer libcurl pulls the message through a read callback and reports the
 * protocol dialogue to a trace object. If the transfer fails, the result code and that trace
 * together decide the text of the ESMTPError.
 */
#include "Mail/MailClient.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TlsSettings.h"
#include "Net/CurlTls.h"
#include <fstream>
#include "Net/CurlHandles.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// Bounds the connection phase only, not the whole transfer.
constexpr long kConnectTimeoutMs = 30000;
// Header lines stay well below the 998-octet limit; longer texts are encoded and folded.
constexpr size_t kMaxPlainHeaderText = 900;
// 45 bytes give 60 Base64 characters: an encoded word of at most 72 characters.
constexpr size_t kEncodedWordBytes = 45;

// Name is already unquoted and may be empty; Address carries no angle brackets.
struct TMailbox {
  std::string Name;
  std::string Address;
};

// Control characters shown as "?", so that error texts stay on one line.
std::string Printable(const std::string& iText) {
  std::string result = iText;
  for (auto& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return result;
}

// The range excludes tab, CR and LF as well as bytes of UTF-8 sequences, so a text that passes
// fits on a single header line.
bool IsPlainASCII(const std::string& iText) {
  return std::all_of(iText.begin(), iText.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// RFC 2047 encoded words, cut between UTF-8 characters and folded.
std::string EncodeWords(const std::string& iText) {
  std::string result;
  size_t pos = 0;
  while (pos < iText.size()) {
    // Takes up to 45 bytes, then steps back while the next byte is a UTF-8 continuation byte
    // (10xxxxxx). If a two-byte character starts at offset 44, the word ends after 44 bytes and
    // the character moves whole into the next word. The "pos + 1" bound guarantees progress even
    // on malformed input made of continuation bytes.
    size_t end = std::min(iText.size(), pos + kEncodedWordBytes);
    while (end < iText.size() && end > pos + 1 && (static_cast<unsigned char>(iText[end]) & 0xC0) == 0x80) --end;
    // The line break plus space folds the header; decoders drop white space between adjacent
    // encoded words, so the text joins up again without a gap.
    if (!result.empty()) result += "\r\n ";
    result += "=?UTF-8?B?" + BytesToBase64(AnsiStrToBytes(iText.substr(pos, end - pos))) + "?=";
    pos = end;
  }
  return result;
}

// Unstructured header text. Anything that could break out of the header line
// (CR, LF) or be misread as an encoded word is encoded.
std::string EncodeHeaderText(const std::string& iText) {
  if (IsPlainASCII(iText) && iText.size() <= kMaxPlainHeaderText && iText.find("=?") == std::string::npos)
    return iText;
  return EncodeWords(iText);
}

// Display name for an address header. Plain names are put in quotes, so a comma as in "Last,
// First" does not split the list; names that need encoding must stay outside quotes, because
// encoded words are not recognised inside a quoted string.
std::string EncodePhrase(const std::string& iName) {
  if (!IsPlainASCII(iName) || iName.size() > kMaxPlainHeaderText || iName.find("=?") != std::string::npos)
    return EncodeWords(iName);
  std::string result = "\"";
  for (char c : iName) {
    // Quote and backslash would otherwise end the quoted string or change the character after
    // them.
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

std::string FormatMailbox(const TMailbox& iMailbox) {
  if (iMailbox.Name.empty()) return iMailbox.Address;
  return EncodePhrase(iMailbox.Name) + " <" + iMailbox.Address + ">";
}

std::string FormatMailboxList(const std::vector<TMailbox>& iList) {
  std::string result;
  for (const auto& mailbox : iList) {
    // One mailbox per line; the leading space marks the line as a continuation of the same header.
    if (!result.empty()) result += ",\r\n ";
    result += FormatMailbox(mailbox);
  }
  return result;
}

// Envelope addresses go verbatim into SMTP commands: nothing that could end
// the command or the path may pass.
void CheckAddress(const std::string& iAddress, const char* iField) {
  // An empty address fails too. Bytes above 0x7F pass, so UTF-8 addresses are accepted here.
  bool valid = !iAddress.empty();
  for (char c : iAddress) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || std::string_view("<>\"(),;\\").find(c) != std::string_view::npos) valid = false;
  }
  if (!valid) throw ESMTPError("Invalid e-mail address in " + std::string(iField) + ": \"" + Printable(iAddress) + "\"");
}

// Reverses the quoting of a display name; text that is not enclosed in quotes is returned
// unchanged.
std::string Unquote(const std::string& iText) {
  if (iText.size() < 2 || iText.front() != '"' || iText.back() != '"') return iText;
  std::string result;
  for (size_t i = 1; i + 1 < iText.size(); ++i) {
    // A backslash is dropped and the character after it kept, so \" yields a quote. A backslash
    // directly before the closing quote has nothing to escape and stays.
    if (iText[i] == '\\' && i + 2 < iText.size()) ++i;
    result += iText[i];
  }
  return result;
}

// "a@x.org, Name <b@y.org>, "Last, First" <c@z.org>": commas inside quotes or
// angle brackets do not separate.
std::vector<TMailbox> ParseAddressList(const std::string& iText, const char* iField) {
  // First pass: cut the text at separating commas, leaving quotes and escapes in place for the
  // second pass.
  std::vector<std::string> items;
  std::string current;
  bool inQuote = false;
  bool inAngle = false;
  for (size_t i = 0; i < iText.size(); ++i) {
    char c = iText[i];
    if (inQuote) {
      current += c;
      // Copies the escaped character along with its backslash, so that an escaped quote does not
      // end the quoted part.
      if (c == '\\' && i + 1 < iText.size()) current += iText[++i];
      else if (c == '"') inQuote = false;
      continue;
    }
    if (c == '"' && !inAngle) inQuote = true;
    else if (c == '<') inAngle = true;
    else if (c == '>') inAngle = false;
    else if (c == ',' && !inAngle) {
      items.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // The last item has no comma after it. An unclosed quote or bracket makes the remaining text
  // part of this item.
  items.push_back(current);

  std::vector<TMailbox> result;
  for (const auto& raw : items) {
    std::string item = Trim(raw);
    if (item.empty()) continue;
    // Second pass: find the "<" that opens the address, ignoring any inside a quoted name.
    size_t open = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < item.size() && open == std::string::npos; ++i) {
      if (item[i] == '\\' && quoted) ++i;
      else if (item[i] == '"') quoted = !quoted;
      else if (item[i] == '<' && !quoted) open = i;
    }
    TMailbox mailbox;
    if (open == std::string::npos) {
      mailbox.Address = item;
    } else {
      size_t close = item.find('>', open);
      if (close == std::string::npos || !Trim(item.substr(close + 1)).empty())
        throw ESMTPError("Invalid e-mail address in " + std::string(iField) + ": \"" + Printable(item) + "\"");
      mailbox.Address = Trim(item.substr(open + 1, close - open - 1));
      mailbox.Name = Unquote(Trim(item.substr(0, open)));
    }
    // Checked for bare and bracketed forms alike, since these addresses later go into both headers
    // and SMTP commands.
    CheckAddress(mailbox.Address, iField);
    result.push_back(std::move(mailbox));
  }
  return result;
}

std::string MessageIDDomain(const std::string& iSenderEmail) {
  size_t at = iSenderEmail.find('@');
  if (at == std::string::npos) return "UNKNOWN";
  size_t next = iSenderEmail.find('@', at + 1);
  return iSenderEmail.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
}

std::string NewMessageID(const std::string& iSenderEmail) {
  std::string guid = TGUID::NewGUID().ToString();
  // Drops the first and last character, the braces around the GUID text.
  guid = guid.substr(1, guid.size() - 2);
  std::transform(guid.begin(), guid.end(), guid.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; });
  return "<" + guid + "@" + MessageIDDomain(iSenderEmail) + ">";
}

// RFC 5322 date of the local clock time with its offset from UTC.
std::string FormatDate(TDateTime iLocal) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  TDateTimeParts parts = DecodeDateTime(iLocal);
  // The offset is in seconds: -19800 gives -330 minutes, printed as "-0530". The sign is written
  // separately, so hours and minutes come from the absolute value.
  const long offsetMinutes = static_cast<long>(LocalUTCOffset(parts) / 60);
  // Day 0 (30 December 1899) was a Saturday.
  auto day = static_cast<long long>(std::floor(iLocal));
  // Day 0 gives (-1 % 7 + 7) % 7 = 6, "Sat". The added 7 is needed because % keeps the sign of a
  // negative number in C++.
  int weekDay = static_cast<int>(((day - 1) % 7 + 7) % 7);
  char buffer[64];
  long absOffset = std::labs(offsetMinutes);
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[weekDay], parts.Day,
                kMonths[parts.Month - 1], parts.Year, parts.Hour, parts.Minute, parts.Second,
                offsetMinutes < 0 ? '-' : '+', absOffset / 60, absOffset % 60);
  return buffer;
}

// Body lines may carry line breaks of their own; each becomes a line of the message.
std::vector<std::string> SplitBodyLines(const std::vector<std::string>& iBody) {
  // An empty entry still produces one empty line, and an entry ending in a line break produces an
  // empty line after it.
  std::vector<std::string> lines;
  for (const auto& entry : iBody) {
    std::string current;
    for (size_t i = 0; i < entry.size(); ++i) {
      char c = entry[i];
      if (c == '\r' || c == '\n') {
        lines.push_back(current);
        current.clear();
        // Skips the LF of a CRLF pair, so it counts as one break; a lone CR or LF counts as one
        // too.
        if (c == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') ++i;
      } else {
        current += c;
      }
    }
    lines.push_back(current);
  }
  return lines;
}

// Encodes one line without its line break. Lines are split beforehand, so any CR or LF in the
// output belongs to a soft break, which the reader removes.
std::string QuotedPrintableLine(const std::string& iLine) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  size_t lineLength = 0;
  for (size_t i = 0; i < iLine.size(); ++i) {
    auto c = static_cast<unsigned char>(iLine[i]);
    // A space or tab at the end of the line is encoded, because mail systems may strip trailing
    // white space.
    bool last = i + 1 == iLine.size();
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) piece = static_cast<char>(c);
    else piece = {'=', kHex[c >> 4], kHex[c & 0x0F]};
    // Encoded lines stay within 76 characters, the soft break's "=" included.
    if (lineLength + piece.size() > 75) {
      result += "=\r\n";
      lineLength = 0;
    }
    result += piece;
    lineLength += piece.size();
  }
  return result;
}

// Encoding is the value for the Content-Transfer-Encoding header and has to describe Text exactly,
// which is why both are produced together.
struct TComposedBody {
  std::string Encoding;
  std::string Text;
};

TComposedBody ComposeBody(const std::vector<std::string>& iBody) {
  std::vector<std::string> lines = SplitBodyLines(iBody);
  // One line that is over 998 characters or holds a control or non-ASCII byte switches the whole
  // body to quoted-printable, since the header declares a single encoding for all of it. Tabs are
  // allowed.
  bool sevenBit = std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.size() <= 998 &&
           std::all_of(line.begin(), line.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
  });
  TComposedBody result;
  result.Encoding = sevenBit ? "7bit" : "quoted-printable";
  for (const auto& line : lines) result.Text += (sevenBit ? line : QuotedPrintableLine(line)) + "\r\n";
  return result;
}

const char* PriorityNumber(TIdMessagePriority iPriority) {
  switch (iPriority) {
    case mpHighest: return "1 (Highest)";
    case mpHigh: return "2 (High)";
    case mpLow: return "4 (Low)";
    case mpLowest: return "5 (Lowest)";
    default: return "3 (Normal)";
  }
}

// What the server said, gathered from libcurl's protocol trace. Outgoing
// lines are looked at only for the command verb and the envelope paths, never
// for authentication data.
struct TSMTPTrace {
  // Received bytes without a line end yet; libcurl may deliver a reply in pieces.
  std::string Pending;
  // Lines of the reply being received, emptied once its final line has been handled.
  std::vector<std::string> ReplyLines;
  // In upper case, as Offers compares exactly.
  std::vector<std::string> OfferedMechanisms;
  std::string LastCommand;
  // Stays set for the whole transfer, so that a login failure can be told apart: refused by the
  // server, or never attempted.
  bool AuthSent = false;
  // True from the AUTH command until the server's final reply to it; lines sent in between hold
  // credentials.
  bool InAuthExchange = false;
  std::string ErrorReply;
  // Copied when the error reply arrives, since a later QUIT replaces LastCommand.
  std::string ErrorCommand;

  void Incoming(const char* iData, size_t iSize) {
    Pending.append(iData, iSize);
    size_t end;
    while ((end = Pending.find('\n')) != std::string::npos) {
      std::string line = Pending.substr(0, end);
      Pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ReplyLine(line);
    }
  }

  void ReplyLine(const std::string& iLine) {
    // Recognises "250-AUTH PLAIN LOGIN" and the older "250-AUTH=PLAIN LOGIN". The code and
    // separator take 4 characters and "AUTH " another 5, so the mechanisms start at index 9.
    if (iLine.size() >= 8 && (StartsTextASCII(iLine.substr(4), "AUTH ") || StartsTextASCII(iLine.substr(4), "AUTH="))) {
      std::istringstream words(iLine.substr(9));
      OfferedMechanisms.clear();
      for (std::string word; words >> word;) OfferedMechanisms.push_back(UpperCaseASCII(word));
    }
    ReplyLines.push_back(iLine);
    // A "-" after the code announces more lines; only the final line, as in "250 OK", completes
    // the reply.
    if (iLine.size() > 3 && iLine[3] == '-') return;
    std::string code = iLine.substr(0, 3);
    // 334 asks for the next step of the authentication, so the exchange goes on; any other code
    // ends it.
    if (code != "334") InAuthExchange = false;
    // 4xx is a temporary and 5xx a permanent failure. A newer error replaces the earlier one, with
    // all its lines joined by spaces.
    if (!code.empty() && (code[0] == '4' || code[0] == '5')) {
      ErrorReply.clear();
      for (const auto& part : ReplyLines) ErrorReply += (ErrorReply.empty() ? "" : " ") + part;
      ErrorCommand = LastCommand;
    }
    ReplyLines.clear();
  }

  void Outgoing(const char* iData, size_t iSize) {
    // Must come before the line is copied or parsed, so that the client's answers to 334 are not
    // kept.
    if (InAuthExchange) return;
    std::string line(iData, iSize);
    line = line.substr(0, line.find_first_of("\r\n"));
    // Kept complete, because the error text names the address that was rejected.
    if (StartsTextASCII(line, "MAIL FROM:") || StartsTextASCII(line, "RCPT TO:")) {
      LastCommand = line;
      return;
    }
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    verb = UpperCaseASCII(verb);
    if (verb == "AUTH") {
      std::string mechanism;
      words >> mechanism;
      // Only the mechanism name is recorded; an initial response on the same line, which may
      // contain the password, is left out.
      LastCommand = "AUTH " + UpperCaseASCII(mechanism);
      AuthSent = true;
      InAuthExchange = true;
    } else {
      // A new EHLO, as sent after STARTTLS, brings a new list of mechanisms.
      if (verb == "EHLO") OfferedMechanisms.clear();
      LastCommand = verb;
    }
  }

  bool Offers(const std::string& iMechanism) const {
    return std::find(OfferedMechanisms.begin(), OfferedMechanisms.end(), iMechanism) != OfferedMechanisms.end();
  }
};

// Receives each trace event from libcurl but uses only protocol lines; message content and TLS
// data arrive under other types and are ignored. libcurl requires the return value 0.
int TraceCallback(CURL*, curl_infotype iType, char* iData, size_t iSize, void* iTrace) {
  auto* trace = static_cast<TSMTPTrace*>(iTrace);
  if (iType == CURLINFO_HEADER_IN) trace->Incoming(iData, iSize);
  else if (iType == CURLINFO_HEADER_OUT) trace->Outgoing(iData, iSize);
  return 0;
}

// Points at the message without owning it, so the string must stay alive and unchanged until the
// transfer ends.
struct TUploadSource {
  const std::string* Data;
  size_t Position = 0;
};

// Copies the next part of the message, at most what fits the buffer. Once everything is read the
// length is 0, which libcurl takes as the end of the upload.
size_t ReadCallback(char* iBuffer, size_t iSize, size_t iCount, void* iSource) {
  auto* source = static_cast<TUploadSource*>(iSource);
  size_t length = std::min(iSize * iCount, source->Data->size() - source->Position);
  std::copy_n(source->Data->data() + source->Position, length, iBuffer);
  source->Position += length;
  return length;
}


// For option calls only; the result of the transfer itself is interpreted in SendEmail.
void Check(CURLcode iCode) {
  if (iCode != CURLE_OK) throw ESMTPError(std::string("Cannot set up the SMTP transfer: ") + curl_easy_strerror(iCode));
}

std::string Scrub(std::string iText, const std::string& iSecret) {
  if (iSecret.empty()) return iText;
  for (size_t pos; (pos = iText.find(iSecret)) != std::string::npos;) iText.replace(pos, iSecret.size(), "***");
  return iText;
}

}  // namespace

TSSLEmail::TSSLEmail(const std::string& iSMTPServer, int iSMTPPort, const std::string& iUserName,
                     const std::string& iPassword)
    : FedSMTPPort(iSMTPPort), FedSMTPServer(iSMTPServer), FedPassword(iPassword), FedUserName(iUserName) {}

void TSSLEmail::SendEmail() {
  // 0 is allowed and means the default port of the chosen protocol.
  if (FedSMTPPort < 0 || FedSMTPPort > 65535) throw ERangeError("Range check error: SMTP port " + std::to_string(FedSMTPPort));
  if (FedSMTPServer.empty()) throw ESMTPError("No SMTP server given");
  if (!IsPlainHostName(FedSMTPServer))
    throw ESMTPError("Invalid SMTP server name: \"" + Printable(FedSMTPServer) + "\"");
  if (FedSenderEmail.empty()) throw ESMTPError("No sender e-mail address given");
  // The sender must be one bare address, not "Name <address>", because it is placed unchanged into
  // headers and the MAIL FROM command.
  CheckAddress(FedSenderEmail, "the sender");

  // The message.
  std::vector<TMailbox> to = ParseAddressList(FedToEmail, "To");
  std::vector<TMailbox> cc = ParseAddressList(FedCCEmail, "CC");
  std::vector<TMailbox> bcc = ParseAddressList(FedBCCEmail, "BCC");
  // One envelope for all three lists: an address named in both To and CC is delivered once. The
  // comparison is exact, so different letter case counts as different addresses.
  std::vector<std::string> recipients;
  for (const auto* list : {&to, &cc, &bcc})
    for (const auto& mailbox : *list)
      if (std::find(recipients.begin(), recipients.end(), mailbox.Address) == recipients.end())
        recipients.push_back(mailbox.Address);
  if (recipients.empty()) throw ESMTPError("No recipient e-mail address given");

  TComposedBody body = ComposeBody(FedBody);
  std::string message;
  message += "Date: " + FormatDate(Now()) + "\r\n";
  message += "From: " + FormatMailbox({FedSenderName, FedSenderEmail}) + "\r\n";
  message += "Reply-To: " + FedSenderEmail + "\r\n";
  // Bcc gets no header, so its recipients appear only in the SMTP envelope and the others do not
  // see them.
  if (!to.empty()) message += "To: " + FormatMailboxList(to) + "\r\n";
  if (!cc.empty()) message += "Cc: " + FormatMailboxList(cc) + "\r\n";
  message += "Subject: " + EncodeHeaderText(FedSubject) + "\r\n";
  message += "Message-ID: " + NewMessageID(FedSenderEmail) + "\r\n";
  // Normal priority is expressed by leaving the header out.
  if (FedPriority != mpNormal) message += std::string("X-Priority: ") + PriorityNumber(FedPriority) + "\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/plain; charset=UTF-8\r\n";
  message += "Content-Transfer-Encoding: " + body.Encoding + "\r\n";
  // The empty line separates headers from body; without it the first body lines would be read as
  // headers.
  message += "\r\n";
  message += body.Text;

  // The transfer.
  if (!EnsureCurlInitialised()) throw ESMTPError("Cannot initialise the SMTP library");
  TCurlPtr curl(curl_easy_init());
  if (!curl) throw ESMTPError("Cannot initialise the SMTP library");
  CURL* handle = curl.get();

  bool implicitTLS = FedSSLConnection && !FedRequireTLS;
  std::string host = FedSMTPServer;
  // An IPv6 address needs brackets in a URL, otherwise part of it would be taken for the port:
  // "::1" becomes "[::1]".
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = std::string(implicitTLS ? "smtps://" : "smtp://") + host;
  if (FedSMTPPort != 0) url += ":" + std::to_string(FedSMTPPort);
  // For error texts only, with the port that libcurl uses by default when none is set.
  std::string where = host + ":" + std::to_string(FedSMTPPort != 0 ? FedSMTPPort : (implicitTLS ? 465 : 25));

  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The handle keeps plain pointers to errorBuffer, trace and source, so all three must outlive
  // the transfer.
  TSMTPTrace trace;
  TUploadSource source{&message};
  Check(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
  Check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps"));
  // Keeps libcurl from using signals for timeouts, which could disturb other threads.
  Check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
  Check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs));
  Check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer));
  Check(curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, TraceCallback));
  Check(curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &trace));
  // The debug callback is called only while verbose mode is on; without it the trace stays empty
  // and the server's replies are missing from the error texts.
  Check(curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L));

  // CURLUSESSL_ALL makes the transfer fail when TLS cannot be established, instead of continuing
  // unencrypted.
  Check(curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(FedSSLConnection ? CURLUSESSL_ALL : CURLUSESSL_NONE)));
  if (FedSSLConnection) {
    try {
      ApplyTlsSettings(handle);
    } catch (const ETlsError& e) {
      throw ESMTPError(e.what());
    }
  }

  // Either value alone is enough to request authentication; with both empty no login is set up.
  bool authenticate = !FedUserName.empty() || !FedPassword.empty();
  if (authenticate) {
    Check(curl_easy_setopt(handle, CURLOPT_USERNAME, FedUserName.c_str()));
    Check(curl_easy_setopt(handle, CURLOPT_PASSWORD, FedPassword.c_str()));
    // LOGIN and PLAIN send the password readable: only inside TLS.
    std::string mechanisms = "AUTH=CRAM-MD5;AUTH=EXTERNAL";
    if (FedSSLConnection) mechanisms += ";AUTH=LOGIN;AUTH=PLAIN";
    Check(curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, mechanisms.c_str()));
  }

  std::string mailFrom = "<" + FedSenderEmail + ">";
  Check(curl_easy_setopt(handle, CURLOPT_MAIL_FROM, mailFrom.c_str()));
  // libcurl does not copy this list, so it has to exist until the transfer is over.
  TCurlSListPtr rcpt;
  for (const auto& address : recipients) {
    curl_slist* extended = curl_slist_append(rcpt.get(), ("<" + address + ">").c_str());
    if (!extended) throw ESMTPError("Out of memory");
    // Appending returns the head of the same list, which rcpt already owns; without the release,
    // reset would free the list it is about to keep. If appending fails, rcpt still owns the old
    // list and frees it.
    rcpt.release();
    rcpt.reset(extended);
  }
  Check(curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, rcpt.get()));
  Check(curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L));
  Check(curl_easy_setopt(handle, CURLOPT_READFUNCTION, ReadCallback));
  Check(curl_easy_setopt(handle, CURLOPT_READDATA, &source));
  // Lets libcurl announce the message size to servers that support the SIZE extension.
  Check(curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size())));

  // Blocks until the server has accepted the message or the transfer has failed. Closing the
  // handle afterwards can still write to the trace, which is therefore read only after that.
  CURLcode result = curl_easy_perform(handle);
  // Disconnects (QUIT) before any error is raised.
  curl.reset();
  if (result == CURLE_OK) return;

  // The error buffer is usually more specific, but libcurl may leave it empty; then the general
  // text for the code is used.
  std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
  std::string text;
  // Connection and TLS failures are explained from the result code. Other codes leave text empty,
  // so the steps below try the login state, then the server's reply, then a general message.
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      text = "Cannot resolve the SMTP server \"" + FedSMTPServer + "\": " + detail;
      break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      text = "Cannot connect to the SMTP server " + where + ": " + detail;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      text = "The TLS certificate of the SMTP server " + where + " could not be verified: " + detail;
      break;
    case CURLE_USE_SSL_FAILED:
      text = "The SMTP server " + where + " does not offer STARTTLS; nothing was sent";
      break;
    case CURLE_SSL_CONNECT_ERROR:
      text = "TLS with the SMTP server " + where + " failed: " + detail;
      break;
    default:
      break;
  }
  // Login failed although no AUTH command was sent, so no mechanism was usable. Without TLS, an
  // offer of PLAIN or LOGIN explains why.
  if (text.empty() && result == CURLE_LOGIN_DENIED && !trace.AuthSent) {
    if (!FedSSLConnection && (trace.Offers("PLAIN") || trace.Offers("LOGIN")))
      text = "The SMTP server " + where +
             " offers only authentication that sends the password readable (PLAIN, LOGIN); "
             "it is used only over TLS, so nothing was sent";
    else
      text = "The SMTP server " + where + " offers no supported authentication mechanism; nothing was sent";
  }
  // The command that received the error decides the wording. The 8 and 10 cut off below are the
  // lengths of "RCPT TO:" and "MAIL FROM:", leaving the address in its brackets.
  if (text.empty() && !trace.ErrorReply.empty()) {
    const std::string& command = trace.ErrorCommand;
    if (StartsTextASCII(command, "RCPT TO:"))
      text = "The SMTP server " + where + " rejected the recipient " + Trim(command.substr(8)) + ": " + trace.ErrorReply;
    else if (StartsTextASCII(command, "MAIL FROM:"))
      text = "The SMTP server " + where + " rejected the sender " + Trim(command.substr(10)) + ": " + trace.ErrorReply;
    else if (StartsTextASCII(command, "AUTH"))
      text = "Authentication as \"" + FedUserName + "\" at the SMTP server " + where + " failed: " + trace.ErrorReply;
    else
      text = "The SMTP server " + where + " refused the e-mail: " + trace.ErrorReply;
  }
  if (text.empty()) text = "Sending the e-mail via the SMTP server " + where + " failed: " + detail;
  throw ESMTPError(Scrub(Printable(text), FedPassword));
}

}  // namespace skarvel
