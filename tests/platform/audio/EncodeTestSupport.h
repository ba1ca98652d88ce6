#pragma once
// Reads encoded files back with ffprobe: duration, rate, channels and tags.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace skarvel::audio::test {

struct ProbedFile {
  bool Ok = false;
  // Seconds of audio that ffmpeg decodes: the encoders' delay and padding
  // left out where the file says how much they are (LAME's header, Opus's
  // pre-skip), as a player hears it.
  double Duration = 0;
  double StatedDuration = 0;  // what the container says
  int Rate = 0;
  int Channels = 0;
  std::string Codec;
  std::map<std::string, std::string> Tags;  // keys in lower case, stream and format tags
};

inline std::string ProbeQuote(const std::string& iText) {
  std::string out = "'";
  for (char c : iText) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline ProbedFile ProbeAudioFile(const std::string& iFile) {
  ProbedFile r;
  const std::string cmd = "ffprobe -v error -select_streams a:0 -show_entries "
                          "stream=sample_rate,channels,codec_name,duration:format=duration:"
                          "format_tags:stream_tags -of default=nw=1 " + ProbeQuote(iFile) + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return r;
  std::istringstream lines(out);
  std::string line;
  double streamDuration = 0, formatDuration = 0;
  bool seenDuration = false;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "sample_rate") r.Rate = std::stoi(value);
    else if (key == "channels") r.Channels = std::stoi(value);
    else if (key == "codec_name") r.Codec = value;
    else if (key == "duration" && value != "N/A") {
      // The stream's duration comes first, the container's after.
      (seenDuration ? formatDuration : streamDuration) = std::stod(value);
      seenDuration = true;
    } else if (key.rfind("TAG:", 0) == 0) {
      std::string tag = key.substr(4);
      for (auto& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.Tags[tag] = value;
    }
  }
  r.StatedDuration = formatDuration > 0 ? formatDuration : streamDuration;
  r.Ok = r.Rate > 0 && r.Channels > 0;
  if (!r.Ok) return r;
  // One channel of 32-bit floats at the file's own rate: 4 bytes a frame.
  FILE* d = popen(("ffmpeg -v error -i " + ProbeQuote(iFile) + " -ac 1 -f f32le pipe:1 2>/dev/null").c_str(), "r");
  if (!d) return r;
  size_t bytes = 0;
  while ((n = fread(buf, 1, sizeof buf, d)) > 0) bytes += n;
  r.Ok = pclose(d) == 0;
  r.Duration = static_cast<double>(bytes / 4) / r.Rate;
  return r;
}

}  // namespace skarvel::audio::test
