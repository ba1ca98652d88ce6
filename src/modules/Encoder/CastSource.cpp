#include "modules/Encoder/CastSource.h"

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr int CAST_TIMEOUT_MS = 10000;

// Header values come from settings and titles: a line break would start a header of its own.
std::string CastHeaderValue(const std::string& iValue) {
  std::string result;
  for (char c : iValue)
    if (c != '\r' && c != '\n') result += c;
  return result;
}

std::string CastStatusLine(const std::string& iHead) {
  const auto end = iHead.find_first_of("\r\n");
  return iHead.substr(0, end);
}

}  // namespace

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
    fFailed = false;
    if (!fAddress.StreamID.empty()) throw EMessage("Shoutcast 2 sources are not supported");
    if (fAddress.IsIcecast()) {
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
      const int code = space == std::string::npos ? 0 : std::atoi(status.c_str() + space + 1);
      if (code != 200 && code != 100) {
        // Icecast says why in the body ("Mountpoint in use", "Authentication Required").
        const auto body = Trim(fSocket.ReadAll(2000, 4096));
        throw EMessage(status + (body.empty() ? std::string() : " (" + body + ")"));
      }
    } else {
      fSocket.Connect(fAddress.Host, fAddress.Port + 1, CAST_TIMEOUT_MS);
      if (!fSocket.SendAll(CastHeaderValue(iPassword) + "\r\n", CAST_TIMEOUT_MS))
        throw EMessage("the server closed the connection");
      std::string line;
      if (!fSocket.ReadHead(line, CAST_TIMEOUT_MS, true)) throw EMessage("the server did not answer");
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
    fSocket.Close();
    throw EMessage("Error connecting to streaming server " + iAddress + ": " + e.what());
  }
}

void TCastSource::Send(const void* iData, size_t iLength) {
  if (fFailed.load()) return;
  if (fFlipBit) {
    const auto* bytes = static_cast<const uint8_t*>(iData);
    fFlipBuffer.assign(bytes, bytes + iLength);
    fFlipBit->Process(fFlipBuffer.data(), fFlipBuffer.size());
    iData = fFlipBuffer.data();
  }
  if (!fSocket.SendAll(iData, iLength, CAST_TIMEOUT_MS)) Fail("the server closed the connection or took nothing");
}

void TCastSource::Fail(const std::string& iText) {
  {
    std::lock_guard lock(fFailureMutex);
    if (fFailure.empty()) fFailure = iText;
  }
  fFailed = true;
}

std::string TCastSource::FailureText() {
  std::lock_guard lock(fFailureMutex);
  return fFailure;
}

void TCastSource::SetTitle(const std::string& iTitle) {
  THttpAnswer answer;
  if (fAddress.IsIcecast()) {
    answer = HttpGet(fAddress.Host, fAddress.Port,
                     "/admin/metadata?mount=" + URLEncodeUTF8(fAddress.Mount) +
                         "&mode=updinfo&charset=UTF-8&song=" + URLEncodeUTF8(iTitle),
                     fUser.empty() ? "source" : fUser, fPassword, CAST_TIMEOUT_MS);
  } else {
    answer = HttpGet(fAddress.Host, fAddress.Port,
                     "/admin.cgi?pass=" + URLEncodeUTF8(fPassword) + "&mode=updinfo&song=" + URLEncodeUTF8(iTitle),
                     "", "", CAST_TIMEOUT_MS);
  }
  if (answer.Status != 200) throw EMessage("Title update refused: " + CastStatusLine(answer.Head));
}

void TCastSource::Close() { fSocket.Close(); }

}  // namespace skarvel
