/*
 * Logs in to a streaming server as a source and then sends it audio and title updates, in one of
 * three protocols picked by the form of the address. Open parses the address, resets the failure
 * state and runs the matching handshake, so it has to succeed before Send or SetTitle is used.
 * Audio passes through Send, optionally by way of the flip-bit scanner, and goes out raw or, after
 * a Shoutcast 2 login, cut into frames. A nonzero fUltravoxData marks that login as complete and
 * steers both Send and SetTitle. Handshake and title errors are thrown, while a failed audio send
 * is recorded once and reported through the handler.
 */
#include "modules/Encoder/CastSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// Handed to each single connect, send and read, so a login made of many requests may take longer
// than this in total.
constexpr int CAST_TIMEOUT_MS = 10000;

// Header values come from settings and titles: a line break would start a header of its own.
std::string CastHeaderValue(const std::string& iValue) {
  std::string result;
  for (char c : iValue)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

// Works on one source character at a time, so the ampersands it inserts are not escaped again:
// "R&B" becomes "R&amp;B".
std::string CastXmlText(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      case '\'': result += "&apos;"; break;
      default: result += c;
    }
  }
  return result;
}

std::string CastStatusLine(const std::string& iHead) {
  const auto end = iHead.find_first_of("\r\n");
  return iHead.substr(0, end);
}

}  // namespace

// Cuts the address from the back: first the mount at the first "/", then the stream ID at the
// comma, then the port at the last colon. "host:8000,2" gives port 8000 and stream ID "2". The
// mount has to go first, so that a comma or colon inside it is not taken for a separator.
TCastAddress ParseCastAddress(const std::string& iAddress) {
  TCastAddress result;
  std::string rest = iAddress;
  const auto slash = rest.find('/');
  if (slash != std::string::npos) {
    result.Mount = rest.substr(slash);
    rest.resize(slash);
  }
  const auto comma = rest.find(',');
  if (comma != std::string::npos) {
    result.StreamID = rest.substr(comma + 1);
    rest.resize(comma);
  }
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos) throw EMessage("Invalid server address: " + iAddress);
  result.Host = rest.substr(0, colon);
  try {
    result.Port = std::stoi(rest.substr(colon + 1));
  } catch (...) {
    throw EMessage("Invalid server address: " + iAddress);
  }
  return result;
}

void TCastSource::Open(const std::string& iAddress, const std::string& iUser, const std::string& iPassword,
                       const TStreamInfo& iInfo) {
  try {
    fAddress = ParseCastAddress(iAddress);
    fUser = iUser;
    fPassword = iPassword;
    fCharset = iInfo.Charset;
    {
      // A source that failed earlier can be opened again; without this reset Send would go on
      // dropping everything.
      std::lock_guard lock(fFailureMutex);
      fFailed = false;
      fFailure.clear();
    }
    // Stays 0 until a Shoutcast 2 login is complete, so the other two protocols send their data
    // unframed.
    fUltravoxData = 0;
    if (!fAddress.StreamID.empty()) {
      OpenUltravox(iInfo);
    } else if (fAddress.IsIcecast()) {
      fSocket.Connect(fAddress.Host, fAddress.Port, CAST_TIMEOUT_MS);
      std::string request = "PUT " + fAddress.Mount + " HTTP/1.1\r\nHost: " + fAddress.Host + ":" +
                            std::to_string(fAddress.Port) + "\r\nUser-Agent: Skarvel\r\nAuthorization: " +
                            BasicAuthorization(iUser.empty() ? "source" : iUser, iPassword) +
                            "\r\nContent-Type: " + CastHeaderValue(iInfo.ContentType) +
                            "\r\nIce-Public: " + (iInfo.Public ? "1" : "0") +
                            "\r\nIce-Name: " + CastHeaderValue(iInfo.Name) +
                            "\r\nIce-Description: " + CastHeaderValue(iInfo.Description) +
                            "\r\nIce-URL: " + CastHeaderValue(iInfo.URL) +
                            "\r\nIce-Genre: " + CastHeaderValue(iInfo.Genre) +
                            "\r\nIce-Bitrate: " + std::to_string(iInfo.Bitrate) + "\r\n\r\n";
      if (!fSocket.SendAll(request, CAST_TIMEOUT_MS)) throw EMessage("the server closed the connection");
      std::string head;
      if (!fSocket.ReadHead(head, CAST_TIMEOUT_MS)) throw EMessage("the server did not answer");
      const auto status = CastStatusLine(head);
      const auto space = status.find(' ');
      // "HTTP/1.1 401 Unauthorized" gives 401, as atoi stops at the next space. A status line
      // without a space gives 0 and is treated as a refusal.
      const int code = space == std::string::npos ? 0 : std::atoi(status.c_str() + space + 1);
      if (code != 200 && code != 100) {
        // Icecast says why in the body ("Mountpoint in use", "Authentication Required").
        const auto body = Trim(fSocket.ReadAll(2000, 4096));
        throw EMessage(status + (body.empty() ? std::string() : " (" + body + ")"));
      }
    } else {
      // The source login is on the port after the configured one, 8001 for "host:8000"; title
      // updates go to the configured port itself.
      fSocket.Connect(fAddress.Host, fAddress.Port + 1, CAST_TIMEOUT_MS);
      if (!fSocket.SendAll(CastHeaderValue(iPassword) + "\r\n", CAST_TIMEOUT_MS))
        throw EMessage("the server closed the connection");
      std::string line;
      if (!fSocket.ReadHead(line, CAST_TIMEOUT_MS, true)) throw EMessage("the server did not answer");
      // Anything that does not begin with "OK" is a refusal, and the server's own line becomes the
      // error text.
      if (line.rfind("OK", 0) != 0) throw EMessage(Trim(line));
      const std::string headers = "icy-name:" + CastHeaderValue(iInfo.Name) +
                                  "\r\nicy-genre:" + CastHeaderValue(iInfo.Genre) +
                                  "\r\nicy-url:" + CastHeaderValue(iInfo.URL) +
                                  "\r\nicy-pub:" + (iInfo.Public ? "1" : "0") +
                                  "\r\nicy-br:" + std::to_string(iInfo.Bitrate) +
                                  "\r\nicy-aim:" + CastHeaderValue(iInfo.AIM) +
                                  "\r\nicy-irc:" + CastHeaderValue(iInfo.IRC) +
                                  "\r\nicy-icq:" + CastHeaderValue(iInfo.ICQ) +
                                  "\r\ncontent-type:" + CastHeaderValue(iInfo.ContentType) + "\r\n\r\n";
      if (!fSocket.SendAll(headers, CAST_TIMEOUT_MS)) throw EMessage("the server closed the connection");
    }
  } catch (const std::exception& e) {
    // A half-finished login must not leave the connection open; the error is then raised again
    // with the server address in front.
    fSocket.Close();
    throw EMessage("Error connecting to streaming server " + iAddress + ": " + e.what());
  }
}

// Adds 7 bytes to the payload: six of header and the closing 0. A 300-byte payload of type 0x7000
// starts 5A 00 70 00 01 2C. The size check also keeps the length within its 16-bit field.
std::string UltravoxFrame(uint16_t iType, std::string_view iPayload) {
  if (iPayload.size() > kUltravoxMaxPayload) throw EMessage("Shoutcast 2 message too long");
  std::string frame;
  frame.reserve(iPayload.size() + 7);
  frame += '\x5A';
  frame += '\0';
  frame += static_cast<char>(iType >> 8);
  frame += static_cast<char>(iType & 0xFF);
  frame += static_cast<char>(iPayload.size() >> 8);
  frame += static_cast<char>(iPayload.size() & 0xFF);
  frame.append(iPayload);
  frame += '\0';
  return frame;
}

std::string UltravoxCipherHex(const std::string& iKey, const std::string& iText) {
  uint8_t keyBytes[16] = {};
  for (size_t i = 0; i < iKey.size() && i < 16; ++i) keyBytes[i] = static_cast<uint8_t>(iKey[i]);
  uint32_t key[4];
  for (int i = 0; i < 4; ++i)
    key[i] = uint32_t{keyBytes[4 * i]} << 24 | uint32_t{keyBytes[4 * i + 1]} << 16 |
             uint32_t{keyBytes[4 * i + 2]} << 8 | uint32_t{keyBytes[4 * i + 3]};
  std::string text = iText;
  // Rounds up to whole blocks: 5 characters become 8 bytes, 8 stay 8, and an empty text stays
  // empty and gives an empty result. Each block yields 16 hex digits.
  text.resize((text.size() + 7) / 8 * 8, '\0');
  static const char* const kHex = "0123456789abcdef";
  std::string result;
  for (size_t block = 0; block < text.size(); block += 8) {
    uint32_t v[2];
    for (int w = 0; w < 2; ++w) {
      const auto* b = reinterpret_cast<const uint8_t*>(text.data() + block + 4 * w);
      v[w] = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
    uint32_t sum = 0;
    for (int round = 0; round < 32; ++round) {
      // The order matters: the second half is mixed with the already changed first half and with
      // the sum after its increase.
      v[0] += (((v[1] << 4) ^ (v[1] >> 5)) + v[1]) ^ (sum + key[sum & 3]);
      sum += 0x9E3779B9u;
      v[1] += (((v[0] << 4) ^ (v[0] >> 5)) + v[0]) ^ (sum + key[(sum >> 11) & 3]);
    }
    // The highest digit comes first and leading zeros are kept, so each word always takes 8
    // digits.
    for (uint32_t word : v)
      for (int shift = 28; shift >= 0; shift -= 4) result += kHex[(word >> shift) & 0xF];
  }
  return result;
}

uint16_t UltravoxDataType(const std::string& iContentType) {
  const std::string type = LowerCaseASCII(iContentType);
  if (type == "audio/aacp" || type == "audio/aac") return uvmAACData;
  if (type == "audio/ogg" || type == "application/ogg") return uvmOggData;
  return uvmMP3Data;
}

// One request and its answer; the answer's payload without its "ACK:".
std::string TCastSource::UltravoxRequest(uint16_t iType, const std::string& iPayload) {
  // Strictly one request, then its answer: the reply is read at once and must carry the same type,
  // so nothing else may use the socket meanwhile.
  if (!fSocket.SendAll(UltravoxFrame(iType, iPayload), CAST_TIMEOUT_MS))
    throw EMessage("the server closed the connection");
  uint8_t head[6];
  if (!fSocket.ReadExact(head, sizeof head, CAST_TIMEOUT_MS)) throw EMessage("the server did not answer");
  if (head[0] != 0x5A) throw EMessage("the server does not speak Shoutcast 2");
  const size_t length = size_t{head[4]} << 8 | head[5];
  // One byte more than the announced length, so that the closing 0 is consumed too and the next
  // answer starts at its own header.
  std::string payload(length + 1, '\0');
  if (!fSocket.ReadExact(payload.data(), payload.size(), CAST_TIMEOUT_MS))
    throw EMessage("the server did not answer");
  payload.pop_back();  // the frame's closing 0
  const uint16_t type = static_cast<uint16_t>(head[2] << 8 | head[3]);
  if (type != iType) throw EMessage("unexpected answer from the server");
  if (payload.rfind("ACK", 0) != 0) throw EMessage(payload.empty() ? std::string("refused") : payload);
  // "ACK:abc" gives "abc"; a bare "ACK" or "ACK:" gives an empty string.
  return payload.size() > 4 ? payload.substr(4) : std::string();
}

// The key has to be fetched first because user and password are ciphered with it. UltravoxRequest
// throws on any refusal, which ends the sequence there. The send lock is not taken, so no audio or
// title may go out during the login.
void TCastSource::OpenUltravox(const TStreamInfo& iInfo) {
  fSocket.Connect(fAddress.Host, fAddress.Port, CAST_TIMEOUT_MS);
  const std::string key = UltravoxRequest(uvmCipherKey, "2.1");
  UltravoxRequest(uvmAuthenticate, "2.1:" + fAddress.StreamID + ":" + UltravoxCipherHex(key, fUser) + ":" +
                                       UltravoxCipherHex(key, fPassword));
  UltravoxRequest(uvmMimeType, iInfo.ContentType);
  // Widened before multiplying so that the product cannot overflow an int; 128 is sent as
  // "128000:128000".
  const std::string bitrate = std::to_string(int64_t{iInfo.Bitrate} * 1000);
  UltravoxRequest(uvmSetup, bitrate + ":" + bitrate);
  UltravoxRequest(uvmMaxPayload, std::to_string(kUltravoxMaxPayload) + ":" + std::to_string(kUltravoxMaxPayload));
  UltravoxRequest(uvmIcyName, iInfo.Name);
  UltravoxRequest(uvmIcyGenre, iInfo.Genre);
  UltravoxRequest(uvmIcyURL, iInfo.URL);
  UltravoxRequest(uvmIcyPub, iInfo.Public ? "1" : "0");
  UltravoxRequest(uvmStandby, "");
  // Set last, so that a login that fails halfway leaves it at 0.
  fUltravoxData = UltravoxDataType(iInfo.ContentType);
}

bool TCastSource::SendFrames(uint16_t iType, const void* iData, size_t iLength, int& oError) {
  const auto* bytes = static_cast<const char*>(iData);
  // Held for the whole block, so a title's frames cannot land between or inside these. 40000 bytes
  // go out as frames of 16377, 16377 and 7246; a length of 0 sends nothing and counts as success.
  std::lock_guard lock(fSendMutex);
  while (iLength > 0) {
    const size_t piece = std::min(iLength, kUltravoxMaxPayload);
    fFrameBuffer = UltravoxFrame(iType, std::string_view(bytes, piece));
    if (!fSocket.SendAll(fFrameBuffer, CAST_TIMEOUT_MS, &oError)) return false;
    bytes += piece;
    iLength -= piece;
  }
  return true;
}

void TCastSource::Send(const void* iData, size_t iLength) {
  // After a failure further data is silently discarded until the next Open.
  if (fFailed.load()) return;
  if (fFlipBit) {
    const auto* bytes = static_cast<const uint8_t*>(iData);
    // The scanner gets a copy because the caller's data is const; the buffer is a member so that
    // its memory is reused between calls.
    fFlipBuffer.assign(bytes, bytes + iLength);
    fFlipBit->Process(fFlipBuffer.data(), fFlipBuffer.size());
    iData = fFlipBuffer.data();
  }
  int error = 0;
  // The unframed path needs no send lock, since titles for those protocols travel on a connection
  // of their own.
  const bool sent = fUltravoxData != 0 ? SendFrames(fUltravoxData, iData, iLength, error)
                                       : fSocket.SendAll(iData, iLength, CAST_TIMEOUT_MS, &error);
  if (sent) return;
  if (error == ETIMEDOUT)
    Fail("the server took no data for " + std::to_string(CAST_TIMEOUT_MS / 1000) + " seconds", ensWriteTimeout);
  else
    Fail(std::string("the server closed the connection (") + (error != 0 ? std::strerror(error) : "no reason given") + ")",
         ensConnectionDied);
}

// The first failure wins: later ones neither replace the text nor call the handler again. The
// handler runs after the lock is released, so it can call FailureText without a deadlock.
void TCastSource::Fail(const std::string& iText, TEncoderNotifyStatus iStatus) {
  {
    std::lock_guard lock(fFailureMutex);
    if (fFailed.load()) return;
    fFailure = iText;
    fFailed = true;
  }
  if (fOnFailure) fOnFailure(iStatus);
}

std::string TCastSource::FailureText() {
  std::lock_guard lock(fFailureMutex);
  return fFailure;
}

// Errors here are thrown to the caller only and do not mark the source as failed, so audio sending
// goes on.
void TCastSource::SetTitle(const std::string& iTitle) {
  if (fUltravoxData != 0) {
    const std::string xml = "<?xml version=\"1.0\" encoding=\"" + CastXmlText(fCharset) + "\" ?><metadata><TIT2>" +
                            CastXmlText(iTitle) + "</TIT2></metadata>";
    // Each piece carries the message's id, the count of pieces and its own number (from 1).
    constexpr size_t kPiece = kUltravoxMaxPayload - 6;
    // Rounds up: 20000 bytes of XML need 2 pieces of at most 16371 bytes, the 6 bytes taken off
    // being the piece header.
    const size_t count = std::max<size_t>(1, (xml.size() + kPiece - 1) / kPiece);
    if (count > 32) throw EMessage("Title update refused: the title is too long");
    // Keeps audio frames from slipping in between the pieces of one title.
    std::lock_guard lock(fSendMutex);
    for (size_t i = 0; i < count; ++i) {
      // Three big-endian 16-bit numbers; the second of two pieces starts 00 01 00 02 00 02. The
      // high bytes can be fixed at 0 because the count is at most 32. The list form keeps the zero
      // bytes, at which a string literal would end.
      std::string payload = {'\0', '\1', '\0', static_cast<char>(count), '\0', static_cast<char>(i + 1)};
      payload += xml.substr(i * kPiece, kPiece);
      if (!fSocket.SendAll(UltravoxFrame(uvmXmlMetadata, payload), CAST_TIMEOUT_MS))
        throw EMessage("Title update failed: the server closed the connection");
    }
    return;
  }
  THttpAnswer answer;
  if (fAddress.IsIcecast()) {
    // Uses the same "source" default as the login in Open, so both requests carry the same
    // credentials.
    answer = HttpGet(fAddress.Host, fAddress.Port,
                     "/admin/metadata?mount=" + URLEncodeUTF8(fAddress.Mount) +
                         "&mode=updinfo&charset=" + URLEncodeUTF8(fCharset) + "&song=" + URLEncodeUTF8(iTitle),
                     fUser.empty() ? "source" : fUser, fPassword, CAST_TIMEOUT_MS);
  } else {
    answer = HttpGet(fAddress.Host, fAddress.Port,
                     "/admin.cgi?pass=" + URLEncodeUTF8(fPassword) + "&mode=updinfo&song=" + URLEncodeUTF8(iTitle),
                     "", "", CAST_TIMEOUT_MS);
  }
  if (answer.Status != 200) throw EMessage("Title update refused: " + CastStatusLine(answer.Head));
}

// Leaves the failure flag and text alone, so FailureText still tells the reason after closing.
void TCastSource::Close() { fSocket.Close(); }

}  // namespace skarvel
