// Decoding streams from files and file procedures, on libavformat/libavcodec.
//
// Positions are sample-exact: a seek lands a codec-dependent pre-roll before
// the target (so that decoders with overlap or a bit reservoir settle), and
// frames are placed by their timestamps relative to the first frame of the
// stream, then trimmed to the target.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <array>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/text/Tools.h"

#include "platform/audio/Channel.h"
#include "platform/audio/FileKinds.h"
#include "platform/audio/MpegAudioLength.h"
#include "platform/audio/SampleQueue.h"

namespace skarvel::audio::detail {

// The raw tag blocks of a file; a member of the streams below, so not file-local.
struct RawTags {
  std::string Id3v1, Id3v2, RiffInfo, RiffBext;
};

namespace {

// Raw bytes of the source, for tag blocks that FFmpeg does not hand out raw.
using RawRead = ByteRead;

uint32_t LE32(const char* p) {
  return static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8 | static_cast<uint8_t>(p[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}

// Reads the ID3v1/ID3v2 blocks and the RIFF INFO/bext chunks.
RawTags ReadRawTags(const RawRead& iRead, int64_t iSize) {
  RawTags t;
  std::string head = iRead(0, 12);
  if (head.size() >= 10 && head.compare(0, 3, "ID3") == 0) {
    auto b = [&](int i) { return static_cast<uint8_t>(head[i]) & 0x7F; };
    int64_t size = (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + 10;
    if (static_cast<uint8_t>(head[5]) & 0x10) size += 10;  // footer
    if (size <= iSize) t.Id3v2 = iRead(0, size);
  }
  if (iSize >= 128) {
    std::string tail = iRead(iSize - 128, 128);
    if (tail.size() == 128 && tail.compare(0, 3, "TAG") == 0) t.Id3v1 = tail;
  }
  if (head.size() == 12 && (head.compare(0, 4, "RIFF") == 0 || head.compare(0, 4, "RF64") == 0) &&
      head.compare(8, 4, "WAVE") == 0) {
    int64_t pos = 12;
    for (int guard = 0; guard < 256 && pos + 8 <= iSize; ++guard) {
      std::string ch = iRead(pos, 8);
      if (ch.size() < 8) break;
      int64_t len = LE32(ch.data() + 4);
      if (ch.compare(0, 4, "bext") == 0 && len <= (1 << 20)) t.RiffBext = iRead(pos + 8, len);
      if (ch.compare(0, 4, "LIST") == 0 && len >= 4 && len <= (1 << 20)) {
        std::string list = iRead(pos + 8, len);
        if (list.size() >= 4 && list.compare(0, 4, "INFO") == 0) {
          size_t p = 4;
          while (p + 8 <= list.size()) {
            std::string id = list.substr(p, 4);
            size_t l = LE32(list.data() + p + 4);
            if (p + 8 + l > list.size()) break;
            std::string text = list.substr(p + 8, l);
            text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
            t.RiffInfo += id + "=" + text;
            t.RiffInfo.push_back('\0');
            p += 8 + l + (l & 1);
          }
          if (!t.RiffInfo.empty()) t.RiffInfo.push_back('\0');
        }
      }
      if (ch.compare(0, 4, "data") == 0 && len == 0xFFFFFFFF) break;
      pos += 8 + len + (len & 1);
    }
  }
  return t;
}

std::string MetadataBlock(const AVDictionary* iDict) {
  std::string block;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(iDict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    block += e->key;
    block += '=';
    block += e->value;
    block.push_back('\0');
  }
  if (!block.empty()) block.push_back('\0');
  return block;
}

int MapOpenError(int iAvError) {
  if (iAvError == AVERROR(ENOENT) || iAvError == AVERROR(EACCES) || iAvError == AVERROR(EISDIR) ||
      iAvError == AVERROR(EIO) || iAvError == AVERROR(ECONNREFUSED) || iAvError == AVERROR(EHOSTUNREACH) ||
      iAvError == AVERROR(ENETUNREACH) || iAvError == AVERROR_HTTP_NOT_FOUND || iAvError == AVERROR_HTTP_FORBIDDEN ||
      iAvError == AVERROR_HTTP_BAD_REQUEST || iAvError == AVERROR_HTTP_SERVER_ERROR || iAvError == AVERROR_HTTP_OTHER_4XX)
    return ERROR_FILEOPEN;
  if (iAvError == AVERROR(ETIMEDOUT)) return ERROR_TIMEOUT;
  if (iAvError == AVERROR_PROTOCOL_NOT_FOUND) return ERROR_NONET;
  if (iAvError == AVERROR(ENOMEM)) return ERROR_MEM;
  return ERROR_FILEFORM;
}

// The channel type of a file by its codec and container (ffmpeg's format name).
DWORD FileStreamCodecType(AVCodecID iCodec, const char* iFormat) {
  const bool inWav = std::strcmp(iFormat, "wav") == 0 || std::strcmp(iFormat, "w64") == 0;
  switch (iCodec) {
    case AV_CODEC_ID_MP3: return CTYPE_STREAM_MP3;
    case AV_CODEC_ID_MP2: return CTYPE_STREAM_MP2;
    case AV_CODEC_ID_VORBIS: return CTYPE_STREAM_OGG;
    case AV_CODEC_ID_OPUS: return CTYPE_STREAM_OPUS;
    case AV_CODEC_ID_FLAC: return std::strcmp(iFormat, "ogg") == 0 ? CTYPE_STREAM_FLAC_OGG : CTYPE_STREAM_FLAC;
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE: return inWav ? CTYPE_STREAM_WAV_PCM : CTYPE_STREAM;
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE: return inWav ? CTYPE_STREAM_WAV_FLOAT : CTYPE_STREAM;
    default: return CTYPE_STREAM;
  }
}

// Frames to decode before a seek target so that the decoder's state is whole.
int64_t PrerollFrames(AVCodecID iCodec, int iRate) {
  switch (iCodec) {
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP1: return 1152 * 10;  // the bit reservoir reaches back several frames
    // Ogg stamps the packets of its last page from the page's end, which is
    // wrong when the stream is trimmed there: land at least a page earlier.
    case AV_CODEC_ID_VORBIS: return 8192 + iRate;
    case AV_CODEC_ID_OPUS: return 48000 / 10 + 48000;  // 80 ms is the codec's own advice
    case AV_CODEC_ID_AAC: return 4096;
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_ALAC: return 0;
    default:
      if (avcodec_descriptor_get(iCodec) && (avcodec_descriptor_get(iCodec)->props & AV_CODEC_PROP_LOSSLESS))
        return 0;
      return iRate / 10;
  }
}

}  // namespace

class FileStream final : public Channel {
public:
  ~FileStream() override { Close(); }

  using Options = std::vector<std::pair<std::string, std::string>>;
  // Opens the source; returns an error code (ERROR_OK on success).
  int Open(const std::string& iPath, AVIOContext* iIO, DWORD iFlags, RawRead iRaw, int64_t iSize,
           const Options& iOptions = {}, const AVIOInterruptCB* iInterrupt = nullptr);
  // The latest ICY metadata text and the ICY response headers of a network source.
  std::string IcyMeta() const;
  std::string IcyHeaders() const;
  // The length the container states (a file on a web server), or -1.
  int64_t StatedLength() const;
  // What an error of Open means for the file, in words a user understands:
  // what the file is and why it does not play. Empty for other errors.
  std::string FailureDetail(int iError);

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override;
  bool Seek(int64_t iFrame) override;
  // Length and raw tags as read by ReadLength and ReadTags: these two only
  // look at what those left, so any thread may ask once they have run.
  int64_t LengthFrames() override;
  const std::string* Tags(DWORD iKind) override;
  // The thread that decodes reads them, once; the decoder keeps its place.
  int64_t ReadLength();
  void ReadTags();
  // The length once read (or learnt on a seek to the end), else -1.
  int64_t KnownLength() const { return fLength; }

  // File procedures of a user stream.
  FileProcs fProcs{};
  void* fUser = nullptr;
  bool fUserFile = false;
  // Set when the stream is freed: the procedures are not called again (a
  // read under way is waited for).
  std::atomic<bool> fUserAbort{false};
  // Calls the user's close, once.
  void CloseUser();
  // Read on the caller's thread (STREAMFILE_ONCALLER): closed when freed.
  bool fOnCaller = false;
  bool ReadsOnCaller() const override { return fOnCaller; }
  void OnFree() override {
    if (fOnCaller) CloseUser();
  }
  // The size the user's procedures state, for FFmpeg (an error if none).
  int64_t UserSize() const {
    const QWORD len = fProcs.length(fUser);
    return len ? static_cast<int64_t>(len) : AVERROR(ENOSYS);
  }

private:
  void Close();
  bool SeekExact(int64_t iFrame);
  int64_t MeasureLength();
  // What MP4's index, read at the open, states of the length (the edit
  // list's end), when it ends within the index's last packet; else -1.
  int64_t IndexedLength() const;
  // What the demuxer states of the length when it may look at the end of the
  // source (a user source, through a second opening); -1 if nothing.
  int64_t StatedBySeekableOpening();
  void ReturnTo(int64_t iFrame);
  // Decodes the next frame into fPending; false at the end or on a fatal error.
  bool DecodeNext();
  void TakeFrame(AVFrame* iFrame);
  bool SeekTo(int64_t iFrame, int64_t iPreroll);
  void IndexMpegFramesTo(int64_t iFrame);
  // Enters the next frame, at iOffset, into the demuxer's index (every few frames).
  void IndexMpegFrame(int64_t iOffset);

  AVFormatContext* fFormat = nullptr;
  AVCodecContext* fCodec = nullptr;
  AVIOContext* fIO = nullptr;
  AVPacket* fPacket = nullptr;
  AVFrame* fFrame = nullptr;
  int fStream = -1;
  AVRational fTimeBase{1, 1};
  int64_t fOrigin = 0;        // timestamp of the first frame, in frames
  bool fOriginKnown = false;
  std::vector<float> fPending;  // interleaved frames decoded, not yet handed out
  size_t fPendingPos = 0;       // frames of fPending already handed out
  int64_t fPendingStart = 0;    // position of fPending's first frame
  int64_t fDecodePos = 0;       // position after the last decoded frame
  int64_t fSkipTo = 0;          // frames before this position are dropped
  // Where the stream's first packet lies in the file (-1 before it is read), and its timestamp.
  int64_t fFirstPacketPos = -1;
  int64_t fFirstPacketDts = AV_NOPTS_VALUE;
  // MPEG audio's frames entered into the demuxer's index so far, stepped
  // through by their headers: where the next one lies, how many came before
  // it, and their format. A seek past them steps on first.
  int64_t fIndexedFrameAt = -1;
  int64_t fIndexedFrames = 0;
  MpegFrameHeader fIndexedFormat;
  bool fFrameIndexEnds = false;
  bool fPlaceNext = false;      // the next frame is placed by its timestamp
  bool fInputDone = false;
  bool fDecoderDrained = false;
  int64_t fOut = 0;             // position of the next frame Produce hands out
  int64_t fLength = -1;
  // The decoder gives more than the length (the container trims the end): cut there.
  bool fEndsAtLength = false;
  int fLengthError = ERROR_OK;  // why ReadLength found none
  int64_t fPreroll = 0;
  RawTags fRaw;
  RawRead fRawRead;
  int64_t fSize = 0;
  bool fRawDone = false;

public:
  int64_t fUserPos = 0;  // file position of a user source, restored after raw reads

private:
  // The head was read as a stream: what the demuxer would have read at the end
  // of the file (Ogg's last granule) was not.
  bool fHeadAsStream = false;
  std::string fOggTags, fMp4Tags;
};

static std::string IoOption(AVFormatContext* iFormat, const char* iName) {
  if (!iFormat || !iFormat->pb) return {};
  uint8_t* value = nullptr;
  if (av_opt_get(iFormat->pb, iName, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value) return {};
  std::string text(reinterpret_cast<char*>(value));
  av_free(value);
  return text;
}

std::string FileStream::IcyMeta() const { return IoOption(fFormat, "icy_metadata_packet"); }

std::string FileStream::IcyHeaders() const { return IoOption(fFormat, "icy_metadata_headers"); }

int64_t FileStream::StatedLength() const {
  const AVStream* st = fFormat->streams[fStream];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    return av_rescale_q(st->duration, fTimeBase, AVRational{1, static_cast<int>(Freq)});
  if (fFormat->duration != AV_NOPTS_VALUE && fFormat->duration > 0)
    return av_rescale(fFormat->duration, Freq, AV_TIME_BASE);
  return -1;
}

void FileStream::Close() {
  if (fFrame) av_frame_free(&fFrame);
  if (fPacket) av_packet_free(&fPacket);
  if (fCodec) avcodec_free_context(&fCodec);
  if (fFormat) avformat_close_input(&fFormat);
  if (fIO) {
    av_freep(&fIO->buffer);
    avio_context_free(&fIO);
  }
  CloseUser();
}

void FileStream::CloseUser() {
  if (fUserFile && fProcs.close) fProcs.close(fUser);
  fUserFile = false;
}

int FileStream::Open(const std::string& iPath, AVIOContext* iIO, DWORD iFlags, RawRead iRaw, int64_t iSize,
                     const Options& iOptions, const AVIOInterruptCB* iInterrupt) {
  fIO = iIO;
  // Read when first asked for: a source that is still filling would block
  // here on the tags at its end.
  fRawRead = std::move(iRaw);
  fSize = iSize;
  fFormat = avformat_alloc_context();
  if (!fFormat) return ERROR_MEM;
  if (fIO) {
    fFormat->pb = fIO;
    fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  if (iInterrupt) fFormat->interrupt_callback = *iInterrupt;
  AVDictionary* options = nullptr;
  // Exact timestamps after seeking instead of the estimate from the VBR table.
  av_dict_set(&options, "usetoc", "0", 0);
  for (const auto& [key, value] : iOptions) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // A user source may still be filling while its size is already known (a
  // download): demuxers that look at the end of a seekable input (ID3v1, Ogg's
  // last page, chunks after a WAV's data) would wait at the open until all of
  // it is there. Its head is read as a stream instead; only containers whose
  // index may lie at the end (MP4) must seek for it.
  const AVInputFormat* format = nullptr;
  bool headAsStream = false;
  if (fIO) {
    int probed = av_probe_input_buffer2(fIO, &format, "", nullptr, 0, 0);
    if (probed < 0) {
      av_dict_free(&options);
      avformat_free_context(fFormat);
      fFormat = nullptr;
      return MapOpenError(probed);
    }
    headAsStream = !std::strstr(format->name, "mp4") && !std::strstr(format->name, "mov");
    if (headAsStream) fIO->seekable = 0;
  }
  int r = avformat_open_input(&fFormat, fIO ? nullptr : iPath.c_str(), format, &options);
  av_dict_free(&options);
  if (r < 0) {
    fFormat = nullptr;  // freed by the failed open
    if (headAsStream) fIO->seekable = AVIO_SEEKABLE_NORMAL;
    return MapOpenError(r);
  }
  r = avformat_find_stream_info(fFormat, nullptr);
  // PCM in WAV comes in packets of 4 KiB: a read, an allocation and a decoder
  // call for every 1024 stereo frames. Bigger ones once the stream is known
  // (the codec probe at the open looks at each packet whole, so it keeps
  // the small ones).
  if (fFormat->iformat && fFormat->iformat->priv_class)
    av_opt_set_int(fFormat->priv_data, "max_size", 64 * 1024, 0);  // demuxers without the option ignore it
  if (headAsStream) {
    fIO->seekable = AVIO_SEEKABLE_NORMAL;
    fHeadAsStream = true;
  }
  if (r < 0) return ERROR_FILEFORM;
  fStream = av_find_best_stream(fFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (fStream < 0) return fStream == AVERROR_DECODER_NOT_FOUND ? ERROR_CODEC : ERROR_NOTAUDIO;
  AVStream* st = fFormat->streams[fStream];
  for (unsigned i = 0; i < fFormat->nb_streams; ++i)
    if (static_cast<int>(i) != fStream) fFormat->streams[i]->discard = AVDISCARD_ALL;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return ERROR_CODEC;
  fCodec = avcodec_alloc_context3(codec);
  if (!fCodec || avcodec_parameters_to_context(fCodec, st->codecpar) < 0) return ERROR_MEM;
  fCodec->pkt_timebase = st->time_base;
  fCodec->thread_count = 1;
  if (avcodec_open2(fCodec, codec, nullptr) < 0) return ERROR_CODEC;
  fTimeBase = st->time_base;
  Freq = static_cast<DWORD>(fCodec->sample_rate);
  Chans = static_cast<DWORD>(fCodec->ch_layout.nb_channels);
  if (Freq == 0 || Chans == 0 || Chans > 32) return ERROR_FORMAT;
  Flags = iFlags;
  CType = FileStreamCodecType(st->codecpar->codec_id, fFormat->iformat->name);
  FileName = iPath;
  fPacket = av_packet_alloc();
  fFrame = av_frame_alloc();
  if (!fPacket || !fFrame) return ERROR_MEM;
  fPreroll = PrerollFrames(st->codecpar->codec_id, static_cast<int>(Freq));

  const char* fmt = fFormat->iformat->name;
  // Vorbis comments: Ogg keeps them with the stream, FLAC with the file.
  if (std::strcmp(fmt, "ogg") == 0 || std::strcmp(fmt, "flac") == 0) {
    fOggTags = MetadataBlock(st->metadata);
    if (fOggTags.empty()) fOggTags = MetadataBlock(fFormat->metadata);
  }
  if (std::strstr(fmt, "mp4") || std::strstr(fmt, "m4a")) fMp4Tags = MetadataBlock(fFormat->metadata);

  // The first frame fixes the origin of the timestamps; a file without one holds no audio.
  if (!DecodeNext()) return ERROR_FILEFORM;
  // MP4 trims its end by the edit list, which the decoder does not see: the
  // stream ends at the length its index states, known from here on.
  if (const int64_t indexed = IndexedLength(); indexed > 0) {
    fLength = indexed;
    fEndsAtLength = true;
  }
  return ERROR_OK;
}

std::string FileStream::FailureDetail(int iError) {
  if (iError != ERROR_FILEFORM && iError != ERROR_NOTAUDIO && iError != ERROR_CODEC) return {};
  if (fSize == 0) return "the file is empty";
  std::string head;
  if (fRawRead && fSize != 0) head = fRawRead(0, std::min<int64_t>(fSize > 0 ? fSize : 4096, 4096));
  const std::string kind = FileContentKind(head, fSize);
  if (!kind.empty()) return "the file is " + kind + ", not audio";
  const AVInputFormat* format = fFormat ? fFormat->iformat : nullptr;
  const std::string container = format ? (format->long_name ? format->long_name : format->name) : "";
  if (iError == ERROR_CODEC && fFormat && fStream >= 0) {
    const AVCodecID codec = fFormat->streams[fStream]->codecpar->codec_id;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    const std::string name = descriptor && descriptor->long_name ? descriptor->long_name : avcodec_get_name(codec);
    return "its sound is coded as " + name + ", which no decoder on this computer reads";
  }
  if (iError == ERROR_NOTAUDIO && fFormat) {
    bool video = false;
    for (unsigned i = 0; i < fFormat->nb_streams; ++i)
      video = video || fFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (av_find_best_stream(fFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) == AVERROR_DECODER_NOT_FOUND)
      return "its sound is coded in a way no decoder on this computer reads (" + container + ")";
    return std::string(video ? "the file is a video without sound" : "the file holds no sound") +
           (container.empty() ? "" : " (" + container + ")");
  }
  if (!container.empty()) return "the file looks like " + container + ", but its sound cannot be decoded";
  return "the file's contents are in no audio format Skarvel reads";
}

void FileStream::TakeFrame(AVFrame* iFrame) {
  const int n = iFrame->nb_samples;
  const int ch = static_cast<int>(Chans);
  int64_t ts = iFrame->pts != AV_NOPTS_VALUE ? iFrame->pts : iFrame->best_effort_timestamp;
  int64_t start = fDecodePos;
  // Only the first frame of a run is placed by its timestamp; the rest follow
  // on, as in a straight decode (the last Ogg page stamps its packets late).
  if (ts != AV_NOPTS_VALUE && (!fOriginKnown || fPlaceNext)) {
    int64_t frames = av_rescale_q(ts, fTimeBase, AVRational{1, static_cast<int>(Freq)});
    if (!fOriginKnown) {
      fOrigin = frames;
      fOriginKnown = true;
    }
    start = frames - fOrigin;
  } else if (!fOriginKnown) {
    fOriginKnown = true;
  }
  fPlaceNext = false;
  fDecodePos = start + n;
  // Nothing past the length: a container that trims the stream's end in its
  // tables (MP4's edit list) hands the decoder the last packet whole.
  const int64_t end = fEndsAtLength ? std::min(fDecodePos, fLength) : fDecodePos;
  if (end <= fSkipTo || end <= start || iFrame->ch_layout.nb_channels != ch) return;
  int skip = static_cast<int>(std::max<int64_t>(0, fSkipTo - start));
  // Keep what was not handed out yet, then append.
  if (fPendingPos > 0) {
    fPending.erase(fPending.begin(), fPending.begin() + static_cast<ptrdiff_t>(fPendingPos * ch));
    fPendingStart += static_cast<int64_t>(fPendingPos);
    fPendingPos = 0;
  }
  if (fPending.empty()) fPendingStart = start + skip;
  const size_t base = fPending.size();
  const int count = static_cast<int>(end - start) - skip;
  fPending.resize(base + static_cast<size_t>(count) * ch);
  float* out = fPending.data() + base;
  auto fmt = static_cast<AVSampleFormat>(iFrame->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  // Interleaved float and 16-bit (WAV, most PCM) in one straight loop over
  // all samples; the same values as the loop per channel below.
  if (!planar && (fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_S16)) {
    const size_t total = static_cast<size_t>(count) * ch, from = static_cast<size_t>(skip) * ch;
    if (fmt == AV_SAMPLE_FMT_FLT) {
      std::memcpy(out, reinterpret_cast<const float*>(iFrame->extended_data[0]) + from, total * sizeof(float));
    } else {
      const auto* p = reinterpret_cast<const int16_t*>(iFrame->extended_data[0]) + from;
      for (size_t i = 0; i < total; ++i) out[i] = p[i] * (1.0f / 32768.0f);
    }
    return;
  }
  for (int c = 0; c < ch; ++c) {
    const uint8_t* plane = planar ? iFrame->extended_data[c] : iFrame->extended_data[0];
    const int stride = planar ? 1 : ch;
    const int off = planar ? 0 : c;
    float* o = out + c;
    switch (av_get_packed_sample_fmt(fmt)) {
      case AV_SAMPLE_FMT_FLT: {
        auto* p = reinterpret_cast<const float*>(plane);
        for (int i = 0; i < count; ++i) o[i * ch] = p[(i + skip) * stride + off];
        break;
      }
      case AV_SAMPLE_FMT_S16: {
        auto* p = reinterpret_cast<const int16_t*>(plane);
        for (int i = 0; i < count; ++i) o[i * ch] = p[(i + skip) * stride + off] * (1.0f / 32768.0f);
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* p = reinterpret_cast<const int32_t*>(plane);
        for (int i = 0; i < count; ++i) o[i * ch] = static_cast<float>(p[(i + skip) * stride + off] * (1.0 / 2147483648.0));
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* p = reinterpret_cast<const double*>(plane);
        for (int i = 0; i < count; ++i) o[i * ch] = static_cast<float>(p[(i + skip) * stride + off]);
        break;
      }
      case AV_SAMPLE_FMT_U8: {
        auto* p = plane;
        for (int i = 0; i < count; ++i) o[i * ch] = (p[(i + skip) * stride + off] - 128) * (1.0f / 128.0f);
        break;
      }
      case AV_SAMPLE_FMT_S64: {
        auto* p = reinterpret_cast<const int64_t*>(plane);
        for (int i = 0; i < count; ++i) o[i * ch] = static_cast<float>(p[(i + skip) * stride + off] / 9223372036854775808.0);
        break;
      }
      default:
        for (int i = 0; i < count; ++i) o[i * ch] = 0.0f;
    }
  }
}

bool FileStream::DecodeNext() {
  while (true) {
    int r = avcodec_receive_frame(fCodec, fFrame);
    if (r == 0) {
      TakeFrame(fFrame);
      av_frame_unref(fFrame);
      return true;
    }
    if (r == AVERROR_EOF) {
      fDecoderDrained = true;
      return false;
    }
    if (r != AVERROR(EAGAIN)) {
      // A broken frame: skip it and carry on with the next packet.
      if (fInputDone) return false;
    }
    if (fInputDone) {
      if (avcodec_send_packet(fCodec, nullptr) < 0) return false;
      continue;
    }
    r = av_read_frame(fFormat, fPacket);
    if (r < 0) {
      fInputDone = true;
      avcodec_send_packet(fCodec, nullptr);
      continue;
    }
    if (fPacket->stream_index == fStream) {
      if (fFirstPacketPos == -1) {
        fFirstPacketPos = fPacket->pos;
        fFirstPacketDts = fPacket->dts;
      }
      r = avcodec_send_packet(fCodec, fPacket);
      // Undecodable packets are skipped; the decoders resynchronise.
      (void)r;
    }
    av_packet_unref(fPacket);
  }
}

int64_t FileStream::Produce(float* oBuffer, int64_t iFrames, bool& oEnd) {
  int64_t done = 0;
  const size_t ch = Chans;
  while (done < iFrames) {
    size_t avail = fPending.size() / ch - fPendingPos;
    if (avail == 0) {
      fPending.clear();
      fPendingPos = 0;
      if (fDecoderDrained || !DecodeNext()) {
        oEnd = true;
        break;
      }
      continue;
    }
    size_t n = std::min<size_t>(avail, static_cast<size_t>(iFrames - done));
    std::memcpy(oBuffer + done * ch, fPending.data() + fPendingPos * ch, n * ch * sizeof(float));
    fPendingPos += n;
    done += static_cast<int64_t>(n);
  }
  fOut += done;
  return done;
}

bool FileStream::SeekTo(int64_t iFrame, int64_t iPreroll) {
  int64_t from = std::max<int64_t>(0, iFrame - iPreroll);
  int64_t ts = av_rescale_q(from + fOrigin, AVRational{1, static_cast<int>(Freq)}, fTimeBase);
  int r;
  if (from == 0) {
    // Before the first timestamp: packets stamped earlier (an encoder's
    // priming in MP4, which the decoder needs and then drops) are read again.
    const int64_t start = fFormat->streams[fStream]->start_time == AV_NOPTS_VALUE ? 0 : fFormat->streams[fStream]->start_time;
    const int64_t before = start - av_rescale_q(1, AVRational{1, 1}, fTimeBase);
    // MPEG audio seeks by its frame headers and lands a frame or two after
    // the first one: that frame would be missing, and the next ones decoded
    // without their bit reservoir and with none of the encoder delay
    // dropped. Back to the first packet's byte, where the demuxer drops the
    // delay again as at the open.
    r = -1;
    if (fFirstPacketPos >= 0 && std::strcmp(fFormat->iformat->name, "mp3") == 0)
      r = av_seek_frame(fFormat, fStream, fFirstPacketPos, AVSEEK_FLAG_BYTE);
    if (r < 0) r = av_seek_frame(fFormat, fStream, std::min(ts, before), AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = av_seek_frame(fFormat, fStream, std::min(ts, start), AVSEEK_FLAG_BACKWARD);
    if (r < 0) r = avformat_seek_file(fFormat, fStream, INT64_MIN, 0, 0, 0);
  } else {
    IndexMpegFramesTo(from);
    r = av_seek_frame(fFormat, fStream, ts, AVSEEK_FLAG_BACKWARD);
  }
  if (r < 0) return false;
  avcodec_flush_buffers(fCodec);
  fPending.clear();
  fPendingPos = 0;
  fInputDone = false;
  fDecoderDrained = false;
  fSkipTo = iFrame;
  fDecodePos = from;
  fPlaceNext = true;
  return true;
}

// MPEG audio has no index: the demuxer finds a place by reading every packet
// from the last place it knows, the first time from the start, which costs a
// seek near the end of a fresh stream as much as demuxing the whole file.
// Stepping from frame header to frame header over the raw bytes finds where
// each frame begins at a fraction of that; every few frames go into the
// demuxer's index with the timestamp it would give them (the first packet's
// and a frame's samples each after), and it seeks from there.
void FileStream::IndexMpegFramesTo(int64_t iFrame) {
  if (fFrameIndexEnds || !fRawRead || fSize <= 0 || fFirstPacketPos < 0 || fFirstPacketDts == AV_NOPTS_VALUE ||
      std::strcmp(fFormat->iformat->name, "mp3") != 0)
    return;
  if (fIndexedFrameAt < 0) fIndexedFrameAt = fFirstPacketPos;
  // Frames that reach the target, and one more, so that the demuxer's
  // search finds an entry after it too and seeks from the index.
  const AVRational rate{1, static_cast<int>(Freq)};
  const int64_t samples = fIndexedFormat.Rate ? fIndexedFormat.Samples : 1152;
  const int64_t wanted =
      (iFrame + fOrigin - av_rescale_q(fFirstPacketDts, fTimeBase, rate)) / samples + 2 - fIndexedFrames;
  if (wanted <= 0) return;
  const int64_t before = fIndexedFrames;
  fIndexedFrameAt = StepMpegFrames(fRawRead, fIndexedFrameAt, fSize, wanted, fIndexedFormat,
                                   [&](int64_t iOffset) { IndexMpegFrame(iOffset); });
  if (fIndexedFrames - before < wanted) fFrameIndexEnds = true;
}

void FileStream::IndexMpegFrame(int64_t iOffset) {
  constexpr int64_t kEvery = 4;  // frames between two entries
  if (fIndexedFrames % kEvery == 0 && static_cast<int>(Freq) == fIndexedFormat.Rate)
    av_add_index_entry(fFormat->streams[fStream], iOffset,
                       fFirstPacketDts + av_rescale_q(fIndexedFrames * fIndexedFormat.Samples,
                                                      AVRational{1, static_cast<int>(Freq)}, fTimeBase),
                       0, 0, AVINDEX_KEYFRAME);
  ++fIndexedFrames;
}

bool FileStream::Seek(int64_t iFrame) {
  if (!SeekExact(iFrame)) return false;
  fOut = iFrame;
  return true;
}

bool FileStream::SeekExact(int64_t iFrame) {
  if (fLength >= 0 && iFrame > fLength) return Fail(ERROR_POSITION, false);
  if (fEndsAtLength && iFrame == fLength) {
    // At the end there is nothing to decode (what the decoder would still
    // give past the length is not the stream's).
    fPending.clear();
    fPendingPos = 0;
    fInputDone = true;
    fDecoderDrained = true;
    fDecodePos = fSkipTo = iFrame;
    return true;
  }
  // Try with the pre-roll, then further back if the demuxer landed late.
  int64_t preroll = fPreroll;
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!SeekTo(iFrame, preroll)) break;
    // Decode until the target is in hand.
    while (fPending.empty() && !fDecoderDrained && fDecodePos <= iFrame)
      if (!DecodeNext()) break;
    if (!fPending.empty() && fPendingStart == iFrame) return true;
    if (fPending.empty() && (fDecoderDrained || fInputDone) && fDecodePos <= iFrame) {
      // The target is at or past the end.
      if (fDecodePos != iFrame) return Fail(ERROR_POSITION, false);
      // Landed right on the target with nothing to decode from there: a
      // demuxer that seeks by arithmetic (PCM) lands past the end as well.
      // Only the length tells the end from beyond it.
      const bool landedOnTarget = std::max<int64_t>(0, iFrame - preroll) == iFrame;
      if (fLength < 0 && iFrame > 0 && landedOnTarget) {
        if (ReadLength() >= 0) return SeekExact(iFrame);
      }
      return true;
    }
    if (fPendingStart < iFrame) break;  // cannot happen: frames before the target are dropped
    preroll = preroll * 2 + Freq;       // landed after the target: go further back
  }
  // Last resort: decode from the start.
  if (!SeekTo(0, 0)) return Fail(ERROR_NOTAVAIL, false);
  fSkipTo = iFrame;
  while (fPending.empty() && DecodeNext()) {
  }
  if (!fPending.empty() && fPendingStart == iFrame) return true;
  if (fPending.empty() && fDecodePos == iFrame) return true;
  return Fail(ERROR_POSITION, false);
}

int64_t FileStream::LengthFrames() {
  if (fLength >= 0) return fLength;
  return Fail(fLengthError == ERROR_OK ? ERROR_NOTAVAIL : fLengthError, int64_t{-1});
}

int64_t FileStream::ReadLength() {
  if (fLength >= 0 || fLengthError != ERROR_OK) return LengthFrames();
  const int64_t length = MeasureLength();
  if (length < 0) fLengthError = ERROR_NOTAVAIL;
  return length;
}

void FileStream::ReturnTo(int64_t iFrame) {
  if (Seek(iFrame)) return;
  // The place is lost: the stream ends there rather than play from elsewhere.
  fPending.clear();
  fPendingPos = 0;
  fInputDone = true;
  fDecoderDrained = true;
}

int64_t FileStream::MeasureLength() {
  AVStream* st = fFormat->streams[fStream];
  const AVCodecID id = st->codecpar->codec_id;
  const bool exactHeader = (id == AV_CODEC_ID_FLAC || (avcodec_descriptor_get(id) &&
                            (avcodec_descriptor_get(id)->props & AV_CODEC_PROP_LOSSLESS) &&
                            std::strncmp(avcodec_get_name(id), "pcm_", 4) == 0));
  // Ogg's last granule position is the exact end; its packet stamps there are not.
  const bool ogg = std::strcmp(fFormat->iformat->name, "ogg") == 0;
  const bool guessed = fFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  if (ogg && fHeadAsStream && (guessed || st->duration == AV_NOPTS_VALUE || st->duration <= 0)) {
    const int64_t stated = StatedBySeekableOpening();
    if (stated > 0) {
      fLength = stated - st->codecpar->initial_padding;
      return fLength;
    }
  }
  // A duration guessed from the bit rate and the size so far is no length
  // (a WAV still being written has no sample count that its data reaches yet).
  if ((exactHeader || ogg) && !guessed && st->duration != AV_NOPTS_VALUE && st->duration > 0) {
    fLength = av_rescale_q(st->duration, fTimeBase, AVRational{1, static_cast<int>(Freq)});
    if (ogg) fLength -= st->codecpar->initial_padding;  // Opus's pre-skip is inside the granule count
    return fLength;
  }
  // MPEG audio states its length in an Info/Xing frame, or is stepped
  // through by its frame headers far faster than the demuxer hands out
  // packets; headers that do not hold together are left to the demuxer.
  if (id == AV_CODEC_ID_MP3 && std::strcmp(fFormat->iformat->name, "mp3") == 0 && fRawRead && fSize > 0) {
    // A file without a header frame is stepped through to its end: where
    // that walk begins at the first packet, its frames go into the demuxer's
    // index on the way, as a seek would step over them again.
    bool indexing = fIndexedFrameAt < 0 && fIndexedFrames == 0 && fFirstPacketPos >= 0 &&
                    fFirstPacketDts != AV_NOPTS_VALUE;
    int64_t last = -1;
    const auto enter = [&](int64_t iOffset) {
      if (!indexing) return;
      if (last < 0) {
        const std::string head = fRawRead(iOffset, 4);
        indexing = iOffset == fFirstPacketPos && head.size() == 4 &&
                   ParseMpegFrameHeader(reinterpret_cast<const unsigned char*>(head.data()), fIndexedFormat);
        if (!indexing) return;
      }
      last = iOffset;
      IndexMpegFrame(iOffset);
    };
    const int64_t stated = MpegAudioLength(fRawRead, fSize, enter);
    if (last >= 0) {
      // The last frame is stepped over again by the next seek past it, which
      // then finds where the frames end.
      fIndexedFrameAt = last;
      --fIndexedFrames;
    }
    if (stated > 0) {
      fLength = stated;
      return fLength;
    }
  }
  // Demux to the end and take where the last packet ends (less what the
  // stream trims there); then return to where the decoder was.
  const int64_t here = fOut;
  if (!SeekTo(0, 0)) return Fail(ERROR_NOTAVAIL, int64_t{-1});
  {
    int64_t end = -1;
    bool usable = true;
    while (av_read_frame(fFormat, fPacket) >= 0) {
      if (fPacket->stream_index == fStream) {
        if (fPacket->pts == AV_NOPTS_VALUE || fPacket->duration <= 0) usable = false;
        int64_t e = av_rescale_q(fPacket->pts + fPacket->duration, fTimeBase, AVRational{1, static_cast<int>(Freq)});
        size_t size = 0;
        if (const uint8_t* skip = av_packet_get_side_data(fPacket, AV_PKT_DATA_SKIP_SAMPLES, &size); skip && size >= 8)
          e -= LE32(reinterpret_cast<const char*>(skip) + 4);
        end = std::max(end, e);
      }
      av_packet_unref(fPacket);
    }
    if (usable && end >= 0) {
      fLength = end - fOrigin;
      ReturnTo(here);
      return fLength;
    }
    if (!SeekTo(0, 0)) return Fail(ERROR_NOTAVAIL, int64_t{-1});
  }
  // Count what the decoder delivers.
  fSkipTo = INT64_MAX;  // drop everything while counting
  int64_t last = 0;
  while (DecodeNext()) last = fDecodePos;
  fLength = std::max(last, fDecodePos);
  ReturnTo(here);
  return fLength;
}

int64_t FileStream::IndexedLength() const {
  AVStream* st = fFormat->streams[fStream];
  const char* fmt = fFormat->iformat->name;
  if ((!std::strstr(fmt, "mp4") && !std::strstr(fmt, "mov")) || st->duration == AV_NOPTS_VALUE ||
      st->duration <= 0 || st->codecpar->frame_size <= 0 ||
      fFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
    return -1;
  const int entries = avformat_index_get_entries_count(st);
  const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(st, entries - 1) : nullptr;
  const int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
  const int64_t end = start + st->duration;
  const int64_t packet = av_rescale_q(st->codecpar->frame_size, AVRational{1, static_cast<int>(Freq)}, fTimeBase);
  if (!last || last->timestamp >= end || end > last->timestamp + packet) return -1;
  return av_rescale_q(end, fTimeBase, AVRational{1, static_cast<int>(Freq)}) - fOrigin;
}

int64_t FileStream::StatedBySeekableOpening() {
  if (!fRawRead || !fUserFile) return -1;
  struct Cursor {
    FileStream* Self;
    int64_t Pos = 0;
  } cursor{this};
  auto read = [](void* iOpaque, uint8_t* oBuf, int iSize) -> int {
    auto* c = static_cast<Cursor*>(iOpaque);
    const std::string data = c->Self->fRawRead(c->Pos, iSize);
    if (data.empty()) return AVERROR_EOF;
    std::memcpy(oBuf, data.data(), data.size());
    c->Pos += static_cast<int64_t>(data.size());
    return static_cast<int>(data.size());
  };
  auto seek = [](void* iOpaque, int64_t iOffset, int iWhence) -> int64_t {
    auto* c = static_cast<Cursor*>(iOpaque);
    if (iWhence & AVSEEK_SIZE) return c->Self->fUserAbort.load() ? AVERROR_EXIT : c->Self->UserSize();
    const int64_t to = (iWhence & ~AVSEEK_FORCE) == SEEK_CUR ? c->Pos + iOffset : iOffset;
    if ((iWhence & ~AVSEEK_FORCE) != SEEK_SET && (iWhence & ~AVSEEK_FORCE) != SEEK_CUR) return AVERROR(EINVAL);
    if (to < 0) return AVERROR(EINVAL);
    c->Pos = to;
    return to;
  };
  constexpr int kBuf = 64 * 1024;
  auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
  AVIOContext* io = buf ? avio_alloc_context(buf, kBuf, 0, &cursor, read, nullptr, seek) : nullptr;
  if (!io) {
    av_free(buf);
    return -1;
  }
  int64_t stated = -1;
  if (AVFormatContext* format = avformat_alloc_context()) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A failed open frees the context (not the I/O, which is ours).
    if (avformat_open_input(&format, nullptr, fFormat->iformat, nullptr) == 0) {
      if (static_cast<unsigned>(fStream) < format->nb_streams) {
        const AVStream* st = format->streams[fStream];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
          stated = av_rescale_q(st->duration, st->time_base, AVRational{1, static_cast<int>(Freq)});
      }
      avformat_close_input(&format);
    }
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return stated;
}

void FileStream::ReadTags() {
  if (fRawDone || !fRawRead) return;
  fRaw = ReadRawTags(fRawRead, fSize);
  fRawDone = true;
}

const std::string* FileStream::Tags(DWORD iKind) {
  const std::string* t = nullptr;
  switch (iKind) {
    case TAG_ID3: t = &fRaw.Id3v1; break;
    case TAG_ID3V2: t = &fRaw.Id3v2; break;
    case TAG_OGG: t = &fOggTags; break;
    case TAG_MP4: t = &fMp4Tags; break;
    case TAG_RIFF_INFO: t = &fRaw.RiffInfo; break;
    case TAG_RIFF_BEXT: t = &fRaw.RiffBext; break;
    default: break;
  }
  return t && !t->empty() ? t : nullptr;
}


// A stream from a URL. A thread of its own reads and decodes the network
// data into a ring; rendering takes from the ring and never waits for the
// network: an empty ring is a stall, and only the end of the connection ends
// the stream. ICY titles are tied to the frame at which they arrived.
//
// A file on a web server seeks by a range request, which the reader makes:
// a seek (the renderer's side, under the channel's claim) only leaves the
// target and a request number. Until the reader has answered that number
// the renderer takes nothing from the ring, and the reader, which alone then
// touches it, empties it before it queues from the target. So a seek from a
// sync on a rendering thread neither waits for the network nor allocates.
class NetStream final : public Channel {
public:
  ~NetStream() override { Stop(); }

  // Connects on the stream's own thread, which then goes on reading; the
  // caller waits up to the connection time-out (CONFIG_NET_TIMEOUT) on the
  // injectable clock. A server that answers at all, even with an error, is
  // waited for on real time first, for up to kAnswerGraceMs: its answer
  // takes no time on a virtual clock. One that takes the connection and says
  // nothing lets the clock run on to the time-out, and the open gives up.
  int Open(const std::string& iUrl, DWORD iFlags) {
    // A live stream delivers in real time: look at a little of it only, not FFmpeg's default 5 s.
    FileStream::Options options{{"user_agent", GetConfigString(CONFIG_NET_AGENT)},
                                {"icy", "1"},
                                {"probesize", "8192"},
                                {"protocol_whitelist", "http,https,tcp,tls,crypto,httpproxy"},
                                {"analyzeduration", "500000"}};
    if (DWORD rt = ConfigValue(CONFIG_NET_READTIMEOUT)) options.push_back({"rw_timeout", std::to_string(int64_t{rt} * 1000)});
    // FFmpeg checks no server certificate unless told to. Told for every
    // address, since a plain one may redirect to https. It has no option for
    // the oldest protocol version: that stays the TLS library's own.
    const TTlsSettings tls = GetTlsSettings();
    options.push_back({"tls_verify", tls.Verify ? "1" : "0"});
    if (tls.Verify) {
      try {
        // Kept with the stream: a seek reconnects and reads the file again.
        fTrustedCA = std::make_unique<TTrustedCAFile>(tls);
      } catch (const ETlsError&) {
        return ERROR_FILEOPEN;
      }
      options.push_back({"ca_file", fTrustedCA->Path()});
    }
    const int64_t timeout = ConfigValue(CONFIG_NET_TIMEOUT);
    fThread = std::thread([this, iUrl, iFlags, options = std::move(options)] { Connect(iUrl, iFlags, options); });
    const int64_t start = TickCount64();
    {
      std::unique_lock lock(fConnectMutex);
      fConnectCond.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(timeout, kAnswerGraceMs)),
                            [this] { return fConnect.load() != kConnecting; });
    }
    // The grace counts as the time it took on the clock: all of it on the
    // real one, none on a virtual one, which holds still while it lasts.
    if (fConnect.load() == kConnecting) fConnected.WaitFor(std::max<int64_t>(timeout - (TickCount64() - start), 0));
    // Whoever comes first decides: the connection, or the caller giving up.
    int state = kConnecting;
    if (fConnect.compare_exchange_strong(state, kAbandoned)) {
      fAbort = true;  // the thread leaves FFmpeg at its next look (a tenth of a second)
      return ERROR_TIMEOUT;
    }
    return state == kConnected ? ERROR_OK : fConnectError;
  }

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    if (SeekPending()) {
      if (fReaderGone.load(std::memory_order_acquire)) oEnd = true;
      return 0;
    }
    // Read before the ring: everything was queued before the end was set.
    const bool inputEnded = fInputEnded.load(std::memory_order_acquire);
    const int64_t avail = static_cast<int64_t>(fRing.Size() / Chans);
    if (fBuffering && avail < fPrebuffer && !inputEnded) return 0;
    fBuffering = false;
    int64_t n = std::min(avail, iFrames);
    // Stop at a title change, so that its sync fires at its frame.
    const uint64_t queued = fTitlesQueued.load(std::memory_order_acquire);
    uint64_t shown = fTitleShown.load(std::memory_order_relaxed);
    if (shown + 1 < queued) n = std::min(n, fTitles[(shown + 1) % kTitles].Frame - fRead);
    fRing.Pop(oBuffer, static_cast<size_t>(n * Chans));
    fRead += n;
    bool metaChanged = false;
    while (shown + 1 < queued && fTitles[(shown + 1) % kTitles].Frame <= fRead) {
      ++shown;
      metaChanged = true;
    }
    if (metaChanged) fTitleShown.store(shown, std::memory_order_release);
    if (n == 0 && avail == 0) {
      if (inputEnded) {
        oEnd = true;
      } else {
        fBuffering = fPrebuffer > 0;  // starved: gather again before going on
      }
    }
    WakeReader();  // it may wait for room
    if (metaChanged) MetaChanged();
    return n;
  }

  bool Stalled() const override {
    if (SeekPending()) return !fReaderGone.load(std::memory_order_acquire);
    const bool inputEnded = fInputEnded.load(std::memory_order_acquire);
    return fRing.Size() == 0 && !inputEnded;
  }

  // A file on a web server has the length its container states; a live stream has none.
  int64_t LengthFrames() override {
    if (fStatedLength < 0) return Fail(ERROR_NOTAVAIL, int64_t{-1});
    return fStatedLength;
  }

  // A file on a web server: the reader makes the range request (see the
  // class's comment). A target it then cannot reach ends the stream.
  bool Seek(int64_t iFrame) override {
    if (fStatedLength < 0) return Fail(ERROR_NOTAVAIL, false);
    if (iFrame > fStatedLength) return Fail(ERROR_POSITION, false);
    fSeekTarget.store(iFrame, std::memory_order_relaxed);
    fSeekAsked.fetch_add(1, std::memory_order_release);
    fRead = 0;
    fBuffering = true;
    WakeReader();
    return true;
  }

  const std::string* Tags(DWORD iKind) override {
    if (iKind == TAG_ICY) return fIcy.empty() ? nullptr : &fIcy;
    if (iKind != TAG_META) return nullptr;
    // The shown title's own slot, not a copy that a second caller would
    // overwrite under the first: the reader fills only slots after it.
    const std::string& text = fTitles[fTitleShown.load(std::memory_order_acquire) % kTitles].Text;
    return text.empty() ? nullptr : &text;
  }

  void OnFree() override { Stop(); }

private:
  static int Interrupted(void* iSelf) { return static_cast<NetStream*>(iSelf)->fAbort ? 1 : 0; }

  // The stream's thread: opens the source, tells the caller, and reads on
  // unless the caller gave up meanwhile.
  void Connect(const std::string& iUrl, DWORD iFlags, const FileStream::Options& iOptions) {
    AVIOInterruptCB cb{&NetStream::Interrupted, this};
    const int err = fDecoder.Open(iUrl, nullptr, iFlags, nullptr, 0, iOptions, &cb);
    if (err == ERROR_OK) {
      Freq = fDecoder.Freq;
      Chans = fDecoder.Chans;
      Flags = iFlags;
      CType = CTYPE_STREAM;
      FileName = iUrl;
      const DWORD bufferMs = std::max<DWORD>(ConfigValue(CONFIG_NET_BUFFER), 100);
      fCapacity = static_cast<int64_t>(Freq) * bufferMs / 1000;
      fPrebuffer = fCapacity * std::min<DWORD>(ConfigValue(CONFIG_NET_PREBUF), 100) / 100;
      for (const auto& line : Lines(fDecoder.IcyHeaders())) {
        fIcy += line;
        fIcy.push_back('\0');
      }
      if (!fIcy.empty()) fIcy.push_back('\0');
      fTitles[0].Text = fDecoder.IcyMeta();
      fTitlesQueued.store(1, std::memory_order_relaxed);
      fStatedLength = fDecoder.StatedLength();
    }
    fConnectError = err;
    int state = kConnecting;
    const bool told = fConnect.compare_exchange_strong(state, err == ERROR_OK ? kConnected : kFailed);
    {
      std::lock_guard lock(fConnectMutex);  // the caller's real-time wait misses no change
    }
    fConnectCond.notify_all();
    fConnected.SetEvent();
    if (told && err == ERROR_OK) Receive();
  }

  static std::vector<std::string> Lines(const std::string& iText) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < iText.size()) {
      size_t q = iText.find('\n', p);
      if (q == std::string::npos) q = iText.size();
      std::string line = iText.substr(p, q - p);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) out.push_back(line);
      p = q + 1;
    }
    return out;
  }

  void Receive() {
    try {
      ReceiveLoop();
    } catch (...) {
      ReportFault("network reader", Handle);
      fReaderGone.store(true, std::memory_order_release);  // a seek asked from now on ends the stream
    }
    fInputEnded.store(true, std::memory_order_release);
  }

  // Whether a seek waits for the reader (the renderer's side, or any thread for a guess).
  bool SeekPending() const {
    return fSeekDone.load(std::memory_order_acquire) != fSeekAsked.load(std::memory_order_acquire);
  }

  // Wakes the reader only when it waits: no call into the kernel otherwise.
  void WakeReader() {
    fTaken.fetch_add(1, std::memory_order_seq_cst);
    if (fReaderWaits.load(std::memory_order_seq_cst)) fTaken.notify_one();
  }

  // Whether the ring has room for more frames and a title slot is free.
  bool Room(bool iTitle) const {
    if (iTitle && fTitlesQueued.load(std::memory_order_relaxed) >= fTitleShown.load(std::memory_order_acquire) + kTitles)
      return false;
    return static_cast<int64_t>(fRing.Size() / Chans) < fCapacity;
  }

  // Reader: whether to stop what it does, for an abort or a seek not yet served.
  bool Interrupt(uint64_t iServed) const {
    return fAbort || fSeekAsked.load(std::memory_order_acquire) != iServed;
  }

  // Reader: waits until iReady(), an abort or a new seek; false on the latter two.
  template <typename F>
  bool WaitUntil(F&& iReady, uint64_t iServed) {
    bool ready = false;
    for (;;) {
      if (Interrupt(iServed)) break;
      const uint32_t seen = fTaken.load(std::memory_order_seq_cst);
      fReaderWaits.store(true, std::memory_order_seq_cst);
      if ((ready = iReady()) || Interrupt(iServed)) break;
      fTaken.wait(seen, std::memory_order_seq_cst);
    }
    fReaderWaits.store(false, std::memory_order_relaxed);
    return ready && !fAbort;
  }

  // Reader: serves the newest seek asked. The renderer takes nothing from the
  // ring until fSeekDone shows it, so the reader may empty it here.
  void ServeSeek(uint64_t iAsked) {
    const bool ok = fDecoder.Seek(fSeekTarget.load(std::memory_order_relaxed));
    fRing.Restart();
    fTitlesQueued.store(fTitleShown.load(std::memory_order_acquire) + 1, std::memory_order_relaxed);
    fInputEnded.store(!ok, std::memory_order_relaxed);  // an unreachable target ends the stream
    fSeekDone.store(iAsked, std::memory_order_release);
  }

  void ReceiveLoop() {
    std::vector<float> chunk(static_cast<size_t>(1024) * Chans);
    std::string lastMeta = fDecoder.IcyMeta();
    int64_t written = 0;
    uint64_t served = 0;
    bool ended = false;
    while (!fAbort) {
      if (const uint64_t asked = fSeekAsked.load(std::memory_order_acquire); asked != served) {
        ServeSeek(asked);
        served = asked;
        ended = fInputEnded.load(std::memory_order_relaxed);
        written = 0;
        lastMeta = fDecoder.IcyMeta();
        continue;
      }
      if (ended) {
        // The stream ends after the ring. A live stream is over; a file on
        // a web server may still be sought back into.
        fInputEnded.store(true, std::memory_order_release);
        if (fStatedLength < 0) return;
        WaitUntil([] { return false; }, served);
        continue;
      }
      bool end = false;
      const int64_t got = fDecoder.Produce(chunk.data(), 1024, end);
      std::string meta = fDecoder.IcyMeta();
      if (meta != lastMeta) {
        if (!WaitUntil([this] { return Room(true); }, served)) continue;
        const uint64_t slot = fTitlesQueued.load(std::memory_order_relaxed);
        fTitles[slot % kTitles].Frame = written;
        fTitles[slot % kTitles].Text = meta;
        fTitlesQueued.store(slot + 1, std::memory_order_release);
        lastMeta = std::move(meta);
      }
      bool interrupted = false;
      for (int64_t done = 0; done < got;) {
        if (!WaitUntil([this] { return Room(false); }, served)) {
          interrupted = true;  // what is left of the chunk is before the seek's target
          break;
        }
        const int64_t n = std::min(got - done, fCapacity - static_cast<int64_t>(fRing.Size() / Chans));
        fRing.Push(chunk.data() + done * Chans, static_cast<size_t>(n * Chans));
        written += n;
        done += n;
      }
      if (!interrupted && (end || got == 0)) ended = true;  // the connection ended (or broke)
    }
  }

  void Stop() {
    fAbort = true;
    fTaken.fetch_add(1, std::memory_order_seq_cst);
    fTaken.notify_all();
    if (fThread.joinable()) fThread.join();
  }

  std::unique_ptr<TTrustedCAFile> fTrustedCA;  // outlives the decoder's connections
  FileStream fDecoder;
  std::thread fThread;
  std::atomic<bool> fAbort{false};
  // The connection (Open and Connect): who settles fConnect first decides.
  static constexpr int64_t kAnswerGraceMs = 1000;
  enum { kConnecting, kConnected, kFailed, kAbandoned };
  std::atomic<int> fConnect{kConnecting};
  int fConnectError = ERROR_OK;  // written before fConnect leaves kConnecting
  std::mutex fConnectMutex;
  std::condition_variable fConnectCond;
  TEvent fConnected{true};
  int64_t fStatedLength = -1;
  // The reader queues, the renderer takes; neither locks.
  SampleQueue fRing;
  int64_t fCapacity = 0;      // frames the reader keeps ahead
  int64_t fRead = 0;          // frames taken since the start or the last seek (renderer's)
  int64_t fPrebuffer = 0;
  bool fBuffering = true;     // renderer's
  std::atomic<bool> fInputEnded{false};
  std::atomic<uint32_t> fTaken{0};  // grows with each take and seek, for the reader to wait on
  std::atomic<bool> fReaderWaits{false};
  // Seeks: the renderer's side asks (target, then number), the reader serves.
  std::atomic<int64_t> fSeekTarget{0};
  std::atomic<uint64_t> fSeekAsked{0};
  std::atomic<uint64_t> fSeekDone{0};
  std::atomic<bool> fReaderGone{false};  // the reader stopped on a fault
  // Titles, each from the frame it arrived at: slot k % kTitles holds title
  // k; the reader fills slots the renderer has passed, the renderer only
  // moves fTitleShown on, and tag readers read the shown one.
  struct Title {
    int64_t Frame = 0;
    std::string Text;
  };
  static constexpr uint64_t kTitles = 16;
  std::array<Title, kTitles> fTitles;
  std::atomic<uint64_t> fTitlesQueued{0};
  std::atomic<uint64_t> fTitleShown{0};
  std::string fIcy;
};

// A file decoded ahead on a reader thread of its own: a file opened by name
// with ASYNCFILE, and every stream on user file procedures, so that none of
// the user's procedures (which may block) runs on a rendering thread. One
// thread per stream rather than one shared: a user's file procedure or a slow
// disk that blocks holds up only its own stream.
//
// The reader is the only producer and the rendering side the only consumer
// of a preallocated ring. A seek is the consumer's: it raises the seek
// generation and asks the reader for a new run from the target; the ring's
// head carries the generation of what it holds, so that frames decoded
// before the seek are never heard after it. When the ring runs short the
// stream gives what it has: the rest of the block is silence, the position
// stays at the first frame not yet decoded, and the stream is stalled until
// the reader catches up. Renders outside a mixer, split or the output (a
// plain ChannelGetData) and renders under a SimDriver wait for the reader.
//
// Once it runs, the reader alone touches the decoder. What is not known at
// open (a user file's length, which may mean reading to its end, and its raw
// tags) other threads ask of the reader: it answers between two steps and
// goes on from where it was, and the asker waits for the answer. A renderer
// never waits (but under a SimDriver): its question is passed on and it gets
// no answer yet.
class AsyncFileStream final : public Channel, public FileReaderState {
public:
  // iKnown: the decoder read the length and raw tags at open (a file by name).
  AsyncFileStream(std::shared_ptr<FileStream> iDecoder, int64_t iCapacity, bool iKnown)
      : fDecoder(std::move(iDecoder)), fCapacity(iCapacity) {
    Freq = fDecoder->Freq;
    Chans = fDecoder->Chans;
    Flags = fDecoder->Flags.load();
    CType = fDecoder->CType;
    FileName = fDecoder->FileName;
    if (iKnown) {
      fLength.store(fDecoder->LengthFrames(), std::memory_order_relaxed);
      fAnswered.store(kAskLength | kAskTags, std::memory_order_relaxed);
    }
    fRing.assign(static_cast<size_t>(fCapacity) * Chans, 0.0f);
  }
  ~AsyncFileStream() override { StopReader(); }

  void StartReader() {
    fThread = std::make_unique<TSimpleThread>(true, [this] { ReaderLoop(); }, "AudioFileReader");
    fThread->SetWaitsOutsideClock();  // waits on its ring, never on the clock
    // Ahead of busy programs: a reader left waiting for the processor lets
    // its ring run dry on air.
    fThread->SetPriority(tpHigher);
    AddFileReader(this);
    fThread->Start();
  }

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override {
    const bool mayWait = Simulation() || !InRender();
    int64_t done = 0;
    while (done < iFrames) {
      const uint64_t seen = fPublished.load(std::memory_order_acquire);
      const uint64_t head = fHead.load(std::memory_order_acquire);
      if (Generation(head) == fWantGen) {
        fReadLocal = std::max(fReadLocal, fRunStart.load(std::memory_order_relaxed));
        const int64_t n = std::min(Written(head) - fReadLocal, iFrames - done);
        if (n > 0) {
          CopyOut(oBuffer + done * Chans, n);
          done += n;
          continue;
        }
        if (fEndAt.load(std::memory_order_acquire) == fReadLocal) {
          oEnd = true;
          break;
        }
      }
      if (!mayWait) break;
      if (fStop.load()) {  // freed meanwhile: nothing more will come
        oEnd = true;
        break;
      }
      Wake();
      WaitUntil([&] { return fPublished.load(std::memory_order_acquire) != seen; });
    }
    fCameShort.store(done < iFrames && !oEnd, std::memory_order_relaxed);
    if (done > 0 && Written(fHead.load(std::memory_order_relaxed)) - fReadLocal < fCapacity / 2) Wake();
    return done;
  }

  // Stalled for the block in which the ring ran short, even when the reader
  // has caught up since.
  bool Stalled() const override { return fCameShort.load(std::memory_order_relaxed); }

  bool Seek(int64_t iFrame) override {
    const int64_t length = fLength.load(std::memory_order_acquire);
    if ((length >= 0 && iFrame > length) || iFrame >= kMaxFrame) return Fail(ERROR_POSITION, false);
    if (!fStop.load() && SkipWithinRun(iFrame)) return true;  // a freed stream answers as before
    const uint64_t gen = NewRun(iFrame);
    // Without a known length only the reader can tell whether the target is
    // in the file. A renderer does not wait for it: a target past the end
    // ends the stream there.
    if (length >= 0 || InRender()) return true;
    WaitUntil([&] { return fSeekDone.load(std::memory_order_acquire) >> 1 == gen; });
    const uint64_t done = fSeekDone.load(std::memory_order_acquire);
    if (done >> 1 == gen && (done & 1)) return true;
    if (done >> 1 != gen) return Fail(ERROR_HANDLE, false);  // freed meanwhile
    NewRun(Pos);  // the channel stays where it was
    return Fail(ERROR_POSITION, false);
  }

  int64_t LengthFrames() override {
    if (const int error = Ask(kAskLength); error != ERROR_OK) return Fail(error, int64_t{-1});
    const int64_t length = fLength.load(std::memory_order_acquire);
    return length >= 0 ? length : Fail(ERROR_NOTAVAIL, int64_t{-1});
  }

  const std::string* Tags(DWORD iKind) override {
    const bool raw = iKind == TAG_ID3 || iKind == TAG_ID3V2 || iKind == TAG_RIFF_INFO || iKind == TAG_RIFF_BEXT;
    if (raw && Ask(kAskTags) != ERROR_OK) return nullptr;
    return fDecoder->Tags(iKind);  // what the reader read stays as it is
  }

  // The user's procedures are not called once this returns.
  void OnFree() override {
    StopReader();
    fDecoder->CloseUser();
  }

  bool ReaderIdle() const override {
    return fIdleAt.load(std::memory_order_acquire) == static_cast<int64_t>(fWake.load(std::memory_order_acquire));
  }

private:
  static constexpr int kGenShift = 48;
  static constexpr uint64_t kGenMask = 0xFFFF;
  static constexpr int64_t kMaxFrame = int64_t{1} << kGenShift;
  static constexpr int64_t kChunk = 4096;  // frames the reader publishes at a time
  static constexpr uint32_t kAskLength = 1, kAskTags = 2;
  static uint64_t Generation(uint64_t iHead) { return iHead >> kGenShift; }
  static int64_t Written(uint64_t iHead) { return static_cast<int64_t>(iHead & (kMaxFrame - 1)); }

  void CopyOut(float* oBuffer, int64_t iFrames) {
    const int64_t at = fReadLocal % fCapacity;
    const int64_t first = std::min(iFrames, fCapacity - at);
    std::memcpy(oBuffer, fRing.data() + at * Chans, static_cast<size_t>(first * Chans) * sizeof(float));
    if (first < iFrames)
      std::memcpy(oBuffer + first * Chans, fRing.data(), static_cast<size_t>((iFrames - first) * Chans) * sizeof(float));
    fReadLocal += iFrames;
    fRead.store(fReadLocal, std::memory_order_release);
  }

  // A seek to where the stream is, or forward into what the reader has
  // already decoded, keeps the read-ahead: a player that sets its start
  // twice before it plays (a cue point, then the same point again) would
  // otherwise throw the ring away and start with nothing decoded.
  bool SkipWithinRun(int64_t iFrame) {
    const uint64_t head = fHead.load(std::memory_order_acquire);
    if (Generation(head) != fWantGen) return iFrame == fRunTarget;  // the same run, not begun yet
    const int64_t runStart = fRunStart.load(std::memory_order_relaxed);
    const int64_t from = std::max(fReadLocal, runStart);
    const int64_t at = fRunTarget + (from - runStart);  // the file's frame at the ring's read point
    if (iFrame < at || iFrame - at > Written(head) - from) return false;
    fReadLocal = from + (iFrame - at);
    fRead.store(fReadLocal, std::memory_order_release);
    return true;
  }

  // Asks the reader for a run from iFrame; returns its generation.
  uint64_t NewRun(int64_t iFrame) {
    fRunTarget = iFrame;
    fWantGen = (fWantGen + 1) & kGenMask;
    fSeekRequest.store(fWantGen << kGenShift | static_cast<uint64_t>(iFrame), std::memory_order_release);
    Wake();
    return fWantGen;
  }

  // Lock-free: the rendering side calls it.
  void Wake() {
    fWake.fetch_add(1, std::memory_order_release);
    fWake.notify_one();
  }

  // Never on the rendering thread of the output: only plain reads, control
  // threads and simulations wait. Returns when iDone holds or the reader stopped.
  template <typename Done>
  void WaitUntil(Done iDone) {
    std::unique_lock lock(fDataMutex);
    fDataReady.wait(lock, [&] { return iDone() || fStop.load(); });
  }

  // Returns ERROR_OK once the reader has answered iWhat.
  int Ask(uint32_t iWhat) {
    if (fAnswered.load(std::memory_order_acquire) & iWhat) return ERROR_OK;
    if (fStop.load()) return ERROR_HANDLE;
    fAsk.fetch_or(iWhat, std::memory_order_release);
    Wake();
    if (InRender() && !Simulation()) return ERROR_NOTAVAIL;
    WaitUntil([&] { return (fAnswered.load(std::memory_order_acquire) & iWhat) != 0; });
    return (fAnswered.load(std::memory_order_acquire) & iWhat) ? ERROR_OK : ERROR_HANDLE;
  }

  void Publish() {
    {
      std::lock_guard lock(fDataMutex);
      fPublished.fetch_add(1, std::memory_order_release);
    }
    fDataReady.notify_all();
  }

  void ReaderLoop() {
    struct TLeft {
      std::atomic<bool>& Flag;
      ~TLeft() { Flag.store(true, std::memory_order_release); }
    } left{fReaderLeft};
    for (;;) {
      // The wake count before the stop flag: a stop that comes after this
      // check changes the count, and the wait below returns at once.
      const uint32_t wake = fWake.load(std::memory_order_acquire);
      if (fStop.load()) break;
      bool worked = false;
      try {
        worked = Answer() || Work();
      } catch (...) {
        ReportFault("file reader", Handle);
        EndRun();
      }
      if (worked) continue;
      fIdleAt.store(wake, std::memory_order_release);
      FileReaderWentIdle();
      fWake.wait(wake, std::memory_order_acquire);
    }
  }

  // Answers the questions asked since the last step; false when there were none.
  bool Answer() {
    const uint32_t ask = fAsk.exchange(0, std::memory_order_acq_rel) & ~fAnswered.load(std::memory_order_relaxed);
    if (ask == 0) return false;
    // Every question gets an answer, even one that failed: its asker waits.
    if (ask & kAskLength) {
      try {
        fDecoder->ReadLength();
      } catch (...) {
        ReportFault("file reader", Handle);
      }
      fLength.store(fDecoder->KnownLength(), std::memory_order_release);
    }
    if (ask & kAskTags) {
      try {
        fDecoder->ReadTags();
      } catch (...) {
        ReportFault("file reader", Handle);
      }
    }
    fAnswered.fetch_or(ask, std::memory_order_release);
    Publish();
    return true;
  }

  void EndRun() {
    fRunEnded = true;
    fEndAt.store(fWritten, std::memory_order_release);
    Publish();
  }

  // One step of the reader: a new run after a seek, or one chunk. False when
  // there is nothing to do (ring full, or the run ended) or the stream is freed.
  bool Work() {
    const uint64_t request = fSeekRequest.load(std::memory_order_acquire);
    if (Generation(request) != fGen) {
      fGen = Generation(request);
      fEndAt.store(-1, std::memory_order_relaxed);
      fRunStart.store(fWritten, std::memory_order_relaxed);
      const bool ok = fDecoder->Seek(Written(request));
      if (fStop.load()) return false;  // the user's source was cut off: what it gave is no answer
      // A seek to the end may have made the decoder read the length.
      if (!(fAnswered.load(std::memory_order_relaxed) & kAskLength) && fDecoder->KnownLength() >= 0) {
        fLength.store(fDecoder->KnownLength(), std::memory_order_release);
        fAnswered.fetch_or(kAskLength, std::memory_order_release);
      }
      fHead.store(fGen << kGenShift | static_cast<uint64_t>(fWritten), std::memory_order_release);
      fSeekDone.store(fGen << 1 | (ok ? 1 : 0), std::memory_order_release);
      fRunEnded = false;
      if (!ok) EndRun();  // a place it cannot decode ends the stream there
      Publish();
      return true;
    }
    if (fRunEnded) return false;
    const int64_t read = std::max(fRead.load(std::memory_order_acquire), fRunStart.load(std::memory_order_relaxed));
    const int64_t space = fCapacity - (fWritten - read);
    if (space <= 0) return false;
    const int64_t at = fWritten % fCapacity;
    const int64_t want = std::min({space, fCapacity - at, kChunk});
    bool end = false;
    const int64_t got = fDecoder->Produce(fRing.data() + at * Chans, want, end);
    if (fStop.load()) return false;
    fWritten += got;
    fHead.store(fGen << kGenShift | static_cast<uint64_t>(fWritten), std::memory_order_release);
    if (end && got < want) {
      EndRun();
    } else {
      Publish();
    }
    return true;
  }

  // Returns when the reader has ended. A read of the user's that is under way
  // is waited for; after it the decoder calls none of the user's procedures.
  void StopReader() {
    if (!fThread) return;
    RemoveFileReader(this);
    fStop.store(true);
    fDecoder->fUserAbort.store(true);
    {
      std::lock_guard lock(fDataMutex);
    }
    fDataReady.notify_all();
    // Woken until it has left its loop, not once: a wake-up the library's
    // atomic wait lets slip would leave this waiting for the reader forever.
    while (!fReaderLeft.load(std::memory_order_acquire)) {
      Wake();
      std::this_thread::yield();
    }
    fThread.reset();
  }

  std::shared_ptr<FileStream> fDecoder;  // the reader's alone once it runs
  std::vector<float> fRing;
  const int64_t fCapacity;  // frames
  // Reader to renderer.
  std::atomic<uint64_t> fHead{0};  // generation << 48 | frames written
  std::atomic<int64_t> fRunStart{0};
  std::atomic<int64_t> fEndAt{-1};  // where the present run ends, -1 = not yet
  std::atomic<uint64_t> fPublished{0};
  std::atomic<uint64_t> fSeekDone{1};  // generation << 1 | whether the decoder got there
  // Reader to askers: what was answered, and the answers (set before).
  std::atomic<uint32_t> fAnswered{0};
  std::atomic<int64_t> fLength{-1};  // -1: not known (yet)
  // Renderer and askers to reader.
  std::atomic<int64_t> fRead{0};
  std::atomic<uint64_t> fSeekRequest{0};  // generation << 48 | target frame
  std::atomic<uint32_t> fAsk{0};
  std::atomic<uint32_t> fWake{0};
  std::atomic<int64_t> fIdleAt{-1};
  std::atomic<bool> fStop{false};
  std::atomic<bool> fReaderLeft{false};  // the reader's loop has ended
  // The renderer's own.
  uint64_t fWantGen = 0;
  int64_t fRunTarget = 0;  // the file's frame the asked run starts at
  int64_t fReadLocal = 0;
  std::atomic<bool> fCameShort{false};  // read by Stalled on any thread
  // The reader's own.
  uint64_t fGen = 0;
  int64_t fWritten = 0;
  bool fRunEnded = false;
  std::mutex fDataMutex;
  std::condition_variable fDataReady;
  std::unique_ptr<TSimpleThread> fThread;
};

namespace {

int ReadUser(void* iOpaque, uint8_t* oBuf, int iSize) {
  auto* s = static_cast<FileStream*>(iOpaque);
  if (s->fUserAbort.load()) return AVERROR_EXIT;
  DWORD r = s->fProcs.read(oBuf, static_cast<DWORD>(iSize), s->fUser);
  if (r == 0xFFFFFFFFu) return AVERROR(EIO);
  if (r == 0) return AVERROR_EOF;
  r = std::min<DWORD>(r, static_cast<DWORD>(iSize));
  s->fUserPos += r;
  return static_cast<int>(r);
}

int64_t SeekUser(void* iOpaque, int64_t iOffset, int iWhence) {
  auto* s = static_cast<FileStream*>(iOpaque);
  if (s->fUserAbort.load()) return AVERROR_EXIT;
  if (iWhence & AVSEEK_SIZE) return s->UserSize();
  if ((iWhence & ~AVSEEK_FORCE) != SEEK_SET || iOffset < 0) return AVERROR(EINVAL);
  if (!s->fProcs.seek(static_cast<QWORD>(iOffset), s->fUser)) return AVERROR(EIO);
  s->fUserPos = iOffset;
  return iOffset;
}

// Broken input is reported by error codes; FFmpeg's own console output is
// noise, except when SKARVEL_AV_LOG is set to look into a stream that will not open.
void QuietDecoders() {
  static const bool once = [] {
    av_log_set_level(getenv("SKARVEL_AV_LOG") ? AV_LOG_DEBUG : AV_LOG_QUIET);
    return true;
  }();
  (void)once;
}

// Hands an opened decoder to a reader thread of its own. iKnown: its length
// and raw tags were read already.
HSTREAM ReadAhead(std::shared_ptr<FileStream> iDecoder, bool iKnown) {
  // The read-ahead: CONFIG_ASYNCFILE_BUFFER bytes of float frames, at least a few steps of the output.
  const int64_t frames = std::max<int64_t>(ConfigValue(CONFIG_ASYNCFILE_BUFFER) / (4 * int64_t{iDecoder->Chans}), 1024);
  auto async = std::make_shared<AsyncFileStream>(std::move(iDecoder), frames, iKnown);
  HSTREAM h = Register(async);
  async->StartReader();
  return Fail(ERROR_OK, h);
}

}  // namespace

}  // namespace skarvel::audio::detail

namespace skarvel::audio {
using namespace detail;

HSTREAM StreamCreateFile(const std::string& iFile, QWORD iOffset, QWORD iLength, DWORD iFlags) {
  if (!IsInitialized()) return Fail(ERROR_INIT, HSTREAM{0});
  QuietDecoders();
  if (iOffset != 0 || iLength != 0) return Fail(ERROR_NOTAVAIL, HSTREAM{0});
  auto s = std::make_shared<FileStream>();
  std::string path = iFile;
  auto raw = [path](int64_t iOff, int64_t iLen) {
    std::ifstream f(path, std::ios::binary);
    std::string data(static_cast<size_t>(std::max<int64_t>(0, iLen)), '\0');
    f.seekg(iOff);
    f.read(data.data(), iLen);
    data.resize(static_cast<size_t>(std::max<std::streamsize>(0, f.gcount())));
    return data;
  };
  std::error_code ec;
  std::ifstream probe(path, std::ios::binary | std::ios::ate);
  if (!probe) {
    const auto status = std::filesystem::status(path, ec);
    SetErrorDetail(ERROR_FILEOPEN, status.type() == std::filesystem::file_type::not_found ? "the file does not exist"
                                   : status.type() == std::filesystem::file_type::directory
                                       ? "the name is a folder, not a file"
                                       : "the file cannot be read (no permission?)");
    return HSTREAM{0};
  }
  int64_t size = probe.tellg();
  probe.close();
  // A name is a file, never one of FFmpeg's protocols ("pipe:", "concat:" ...).
  int err = s->Open("file:" + path, nullptr, iFlags, raw, size, {{"protocol_whitelist", "file"}});
  s->FileName = path;
  if (err != ERROR_OK) {
    SetErrorDetail(err, s->FailureDetail(err));
    return HSTREAM{0};
  }
  // Length and raw tags are read now, on the caller's thread, so that asking
  // for them later reads nothing while another thread decodes. (A user file
  // may still be filling: its reader reads them when first asked.)
  s->ReadLength();
  s->ReadTags();
  if (!(iFlags & ASYNCFILE)) return Fail(ERROR_OK, Register(s));
  if (s->LengthFrames() < 0) return Fail(ERROR_FILEFORM, HSTREAM{0});
  return ReadAhead(std::move(s), true);
}

HSTREAM StreamCreateFileUser(DWORD iSystem, DWORD iFlags, const FileProcs& iProcs, void* iUser) {
  if (!IsInitialized()) return Fail(ERROR_INIT, HSTREAM{0});
  QuietDecoders();
  if (!iProcs.read || !iProcs.length || !iProcs.seek) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  const bool onCaller = iSystem == STREAMFILE_ONCALLER;
  if (onCaller && !(iFlags & STREAM_DECODE)) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  auto s = std::make_shared<FileStream>();
  s->fProcs = iProcs;
  s->fUser = iUser;
  s->fUserFile = true;
  constexpr int kBuf = 64 * 1024;
  auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
  AVIOContext* io = buf ? avio_alloc_context(buf, kBuf, 0, s.get(), ReadUser, nullptr, SeekUser) : nullptr;
  if (!io) {
    av_free(buf);
    return Fail(ERROR_MEM, HSTREAM{0});
  }
  FileStream* raw = s.get();
  auto read = [raw](int64_t iOff, int64_t iLen) {
    std::string data;
    if (raw->fUserAbort.load() || !raw->fProcs.seek(static_cast<QWORD>(iOff), raw->fUser)) return data;
    data.resize(static_cast<size_t>(iLen));
    int64_t got = 0;
    while (got < iLen && !raw->fUserAbort.load()) {
      DWORD r = raw->fProcs.read(data.data() + got, static_cast<DWORD>(iLen - got), raw->fUser);
      if (r == 0 || r == 0xFFFFFFFFu) break;
      got += r;
    }
    data.resize(static_cast<size_t>(got));
    if (!raw->fUserAbort.load()) raw->fProcs.seek(static_cast<QWORD>(raw->fUserPos), raw->fUser);
    return data;
  };
  int err = s->Open(std::string(), io, iFlags, read, static_cast<int64_t>(iProcs.length(iUser)));
  if (err != ERROR_OK) {
    SetErrorDetail(err, s->FailureDetail(err));
    return HSTREAM{0};
  }
  if (onCaller) {
    // Read by whoever asks, who may wait: no thread between decoder and reader.
    s->fOnCaller = true;
    s->ReadLength();
    s->ReadTags();
    return Fail(ERROR_OK, Register(s));
  }
  // Decoded ahead always: the procedures may block, and a renderer must not.
  return ReadAhead(std::move(s), false);
}

HSTREAM StreamCreateURL(const std::string& iUrl, DWORD iOffset, DWORD iFlags) {
  if (!IsInitialized()) return Fail(ERROR_INIT, HSTREAM{0});
  if (iOffset != 0) return Fail(ERROR_NOTAVAIL, HSTREAM{0});
  // Only network sources: a URL must not reach local files or FFmpeg's other protocols.
  if (!StartsTextASCII(iUrl, "http://") && !StartsTextASCII(iUrl, "https://")) return Fail(ERROR_ILLPARAM, HSTREAM{0});
  QuietDecoders();
  auto s = std::make_shared<NetStream>();
  int err = s->Open(iUrl, iFlags);
  if (err != ERROR_OK) return Fail(err, HSTREAM{0});
  return Fail(ERROR_OK, Register(s));
}

std::string DecodableExtensions() {
  std::vector<std::string> list;
  auto add = [&](const char* iList) {
    std::string s = iList ? iList : "";
    size_t p = 0;
    while (p < s.size()) {
      size_t q = s.find(',', p);
      if (q == std::string::npos) q = s.size();
      if (q > p) list.push_back(s.substr(p, q - p));
      p = q + 1;
    }
  };
  void* it = nullptr;
  while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
    // Demuxers found by probing name no extension; their own name is the usual one (wav).
    add(f->extensions ? f->extensions : f->name);
  }
  // Extensions written by a muxer whose container a demuxer reads (opus in ogg).
  it = nullptr;
  while (const AVOutputFormat* m = av_muxer_iterate(&it)) {
    if (m->audio_codec != AV_CODEC_ID_NONE && m->extensions && av_find_input_format(m->name)) add(m->extensions);
    if (m->audio_codec != AV_CODEC_ID_NONE && m->extensions && std::strcmp(m->name, "opus") == 0) add(m->extensions);
  }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::string all;
  for (const auto& e : list) {
    if (!all.empty()) all += ';';
    all += e;
  }
  SetError(ERROR_OK);
  return all;
}

}  // namespace skarvel::audio
