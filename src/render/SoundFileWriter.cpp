/*
 * Sends mono samples to a sound file or an open descriptor by one of three routes, chosen in Open:
 * a 16-bit WAV file built in a buffer here, a WAV stream built in the same buffer, or libsndfile
 * for the rest. Calls run Open, then Write, then Commit. A failure is kept in status_, which Count
 * and Commit test first, so no later call writes past it. Each Write passes through Count, which
 * holds the total within the format's limit. For a file, replacing the target is the last step of
 * Commit.
 */
#include "render/SoundFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "base/ReadWriteAll.h"
#include "render/WavFile.h"

namespace zivolo {

namespace {

constexpr int kMonoChannels = 1;
constexpr uint64_t kRiffSizeLimit = 0xFFFFFFFFull;
constexpr uint64_t kRiffPreamble = 8;  // "RIFF" and its size are not counted
constexpr double kPcm24FullScale = 8388607.0;
constexpr std::size_t kStreamBufferBytes = std::size_t{1} << 16;

int BitsFormat(SampleBits bits) {
  switch (bits) {
    case SampleBits::k16:
      return SF_FORMAT_PCM_16;
    case SampleBits::k24:
      return SF_FORMAT_PCM_24;
    case SampleBits::k32Float:
      return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

// A coding fixed by the format's row wins; the requested bits matter only where the row leaves its
// coding 0.
int SndfileFormat(OutputFormat format, SampleBits bits) {
  const OutputFormatRow& row = RowOf(format);
  return row.soundFileContainer |
         (row.soundFileCoding != 0 ? row.soundFileCoding : BitsFormat(bits));
}

// libsndfile's messages start with a capital and may end with a full stop;
// the other messages of the program do neither.
std::string EncoderMessage(SNDFILE* sound) {
  std::string message = sf_strerror(sound);
  while (!message.empty() && (message.back() == '.' || message.back() == '\n')) {
    message.pop_back();
  }
  return message;
}

// A level of full scale 1.0 as a 24-bit step, rounded half away from zero.
int32_t ToPcm24(double level) {
  // Clamping comes before the cast, so a level of 1.5 becomes 8388607 instead of leaving the
  // 24-bit range. A level of 0.5 scales to 4194303.5 and rounds to 4194304.
  const double scaled = std::clamp(level * kPcm24FullScale, -kPcm24FullScale, kPcm24FullScale);
  return static_cast<int32_t>(std::round(scaled));
}

// Lowest byte first, whatever the machine's own order: 0x123456 in 3 bytes gives 56 34 12. Higher
// bytes are dropped, which is how a sign-extended 24-bit sample is cut to size.
void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

uint64_t SoundFileWriter::MaxWavFrames(SampleBits bits) {
  // The size field leaves out 8 bytes, so header and data together may reach the limit plus 8; the
  // 1 taken off keeps room for a pad byte. With a 44-byte header and 2-byte frames this gives
  // 4294967258 / 2 = 2147483629 frames, the same as kMaxWavFrames.
  const uint64_t header = WavHeaderBytes(bits);
  // A 24-bit file of an odd length pads its data to an even size.
  return (kRiffSizeLimit - header + kRiffPreamble - 1) / WavFrameBytes(bits);
}

uint64_t SoundFileWriter::MaxFrames(OutputFormat format, SampleBits bits) {
  return format == OutputFormat::kWav ? MaxWavFrames(bits) : UINT64_MAX;
}

// file_ is declared before atomic_, so it already holds the moved path when atomic_ is built from
// it.
SoundFileWriter::SoundFileWriter(std::filesystem::path file, uint64_t maxWavFrames)
    : file_(std::move(file)), maxWavFrames_(maxWavFrames), atomic_(file_) {}

SoundFileWriter::SoundFileWriter(std::filesystem::path file, ReplaceRules rules)
    : file_(std::move(file)), atomic_(file_, std::move(rules)) {}

SoundFileWriter::SoundFileWriter(int fd, std::string label, uint64_t frames)
    : file_(std::move(label)), atomic_(file_), streamFd_(fd), streamFrames_(frames) {}

SoundFileWriter::~SoundFileWriter() {
  // The encoder must finish while its descriptor is open; the members, encoderFd_ among them, are
  // destroyed only after this body.
  CloseEncoder();
}

FileResult SoundFileWriter::Open(OutputFormat format, int sampleRateHz, SampleBits bits) {
  bits_ = bits;
  maxFrames_ = format == OutputFormat::kWav ? std::min(maxWavFrames_, MaxFrames(format, bits))
                                            : MaxFrames(format, bits);
  int fd = streamFd_;
  if (streamFd_ < 0) {
    status_ = atomic_.Open();
    if (!status_.ok) return status_;
    if (format == OutputFormat::kWav && bits == SampleBits::k16) {
      // Written here, as libsndfile would write it: a header for no samples
      // now, made again for the whole length by Commit.
      rawWav_ = true;
      rawFile_ = true;
      rawFd_ = atomic_.Descriptor();
      rateHz_ = sampleRateHz;
      streamBuffer_ = WavHeader(0, sampleRateHz, bits);
      return status_;
    }
    // The encoder gets a descriptor of its own on the new file, which may
    // have no name yet.
    encoderFd_ = UniqueFd(::fcntl(atomic_.Descriptor(), F_DUPFD_CLOEXEC, 0));
    if (!encoderFd_.IsOpen()) return Fail(errno);
    fd = encoderFd_.Get();
  } else if (format == OutputFormat::kWav) {
    // A WAV stream cannot have its header patched: it is written now.
    if (streamFrames_ > maxFrames_) {
      status_ = FileError(file_, kTooLongForWav);
      return status_;
    }
    rawWav_ = true;
    rawFd_ = streamFd_;
    // The header only enters the buffer here; it goes out with the first flush, ahead of the
    // samples.
    streamBuffer_ = WavHeader(streamFrames_, sampleRateHz, bits_);
    return status_;
  }
  SF_INFO info{};
  info.samplerate = sampleRateHz;
  info.channels = kMonoChannels;
  info.format = SndfileFormat(format, bits);
  // SF_FALSE tells libsndfile not to close the descriptor: encoderFd_ closes it for a file, and
  // the caller keeps it for a stream.
  sound_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) {
    status_ = FileError(file_, EncoderMessage(nullptr));
    return status_;
  }
  // The plain header: no PEAK chunk in a float file.
  sf_command(sound_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return status_;
}

bool SoundFileWriter::Count(std::size_t frames) {
  if (!status_.ok || (sound_ == nullptr && !rawWav_)) return false;
  // Subtracting avoids the overflow a sum could have, since framesWritten_ never exceeds
  // maxFrames_. With a limit of 10 and 8 written, a batch of 3 is refused whole, not cut to 2.
  if (frames > maxFrames_ - framesWritten_) {
    status_ = FileError(file_, kTooLongForWav);
    CloseEncoder();
    return false;
  }
  framesWritten_ += frames;
  // Cleared so that CheckEncoderWrite can tell a system error of the coming write from one of the
  // encoder's own.
  errno = 0;
  return true;
}

bool SoundFileWriter::CheckEncoderWrite(sf_count_t written, std::size_t wanted) {
  if (written == static_cast<sf_count_t>(wanted)) return true;
  if (errno != 0) {
    Fail(errno);
  } else {
    FailWithEncoderError();
  }
  return false;
}

bool SoundFileWriter::Write(std::span<const int16_t> samples) {
  if (!Count(samples.size())) return false;
  if (rawWav_) {
    AppendWavSamples(streamBuffer_, samples);
    // True may mean only that the samples are buffered; a write error can surface in a later Write
    // or in Commit.
    return streamBuffer_.size() < kStreamBufferBytes || FlushStream();
  }
  const auto count = static_cast<sf_count_t>(samples.size());
  return CheckEncoderWrite(sf_write_short(sound_, samples.data(), count), samples.size());
}

bool SoundFileWriter::Write(std::span<const double> levels) {
  if (!Count(levels.size())) return false;
  const auto count = static_cast<sf_count_t>(levels.size());
  if (bits_ == SampleBits::k32Float) {
    floats_.assign(levels.begin(), levels.end());
    if (!rawWav_)
      return CheckEncoderWrite(sf_write_float(sound_, floats_.data(), count), levels.size());
    for (const float value : floats_) {
      uint32_t bits = 0;
      static_assert(sizeof bits == sizeof value);
      std::memcpy(&bits, &value, sizeof bits);
      AppendLittleEndian(streamBuffer_, bits, 4);
    }
  } else {
    wide_.resize(levels.size());
    std::transform(levels.begin(), levels.end(), wide_.begin(), ToPcm24);
    // The shift is done unsigned so that negative samples keep their bit pattern: 0x7FFFFF becomes
    // 0x7FFFFF00, and -1 becomes -256.
    if (!rawWav_) {
      // libsndfile takes a 24-bit sample from the top of an int.
      for (int32_t& value : wide_) value = static_cast<int32_t>(static_cast<uint32_t>(value) << 8);
      return CheckEncoderWrite(sf_write_int(sound_, wide_.data(), count), levels.size());
    }
    for (const int32_t value : wide_) {
      AppendLittleEndian(streamBuffer_, static_cast<uint32_t>(value), 3);
    }
  }
  return streamBuffer_.size() < kStreamBufferBytes || FlushStream();
}

bool SoundFileWriter::StreamBytes(std::string_view bytes) {
  if (const int error = WriteAll(rawFd_, bytes); error != 0) {
    Fail(error);
    return false;
  }
  return true;
}

bool SoundFileWriter::FlushStream() {
  const bool ok = StreamBytes(streamBuffer_);
  // Cleared after a failure too; status_ is then bad, so Count refuses further samples and Commit
  // returns early.
  streamBuffer_.clear();
  return ok;
}

FileResult SoundFileWriter::Commit() {
  if (!status_.ok) return status_;
  if (rawWav_ && rawFile_) return CommitWavFile();
  if (rawWav_) {
    // The header has already promised streamFrames_, and a stream cannot be rewound to correct it,
    // so a shorter or longer render is an error.
    if (framesWritten_ != streamFrames_) {
      status_ = FileError(file_, "the render's length differs from the WAV header's");
      return status_;
    }
    // RIFF data takes an even number of bytes: 3 frames of 24 bits are 9 bytes and get one zero
    // byte after them.
    if ((framesWritten_ * WavFrameBytes(bits_)) % 2 != 0) streamBuffer_.push_back('\0');
    // The result needs no test, because a failed flush has already set status_.
    FlushStream();
    return status_;
  }
  // No encoder is open, as on a second Commit after the first one closed it.
  if (sound_ == nullptr) return Fail(EBADF);
  errno = 0;
  // Closing writes the encoder's last pages and the final header.
  const int closeError = sf_close(sound_);
  // Cleared at once, even if closing failed, so that CloseEncoder cannot close the same handle
  // again.
  sound_ = nullptr;
  if (closeError != SF_ERR_NO_ERROR) {
    // A system error, such as a full disk, is reported in preference to the encoder's more general
    // message.
    status_ = errno != 0 ? FileError(file_, errno) : FileError(file_, sf_error_number(closeError));
    return status_;
  }
  if (streamFd_ >= 0) return status_;
  // The duplicate is closed before the file is put in place, so an error reported by the close
  // still stops the replacement.
  if (encoderFd_.Close() != 0 && errno != EINTR) return Fail(errno);
  status_ = atomic_.Commit();
  return status_;
}

FileResult SoundFileWriter::CommitWavFile() {
  // The order matters: the remaining samples go out at the end of the file before the seek, then
  // the real header overwrites the one for no samples that Open buffered. No pad byte is needed,
  // since 16-bit data is always even in length.
  if (!FlushStream()) return status_;
  if (::lseek(rawFd_, 0, SEEK_SET) != 0) return Fail(errno);
  if (!StreamBytes(WavHeader(framesWritten_, rateHz_, bits_))) return status_;
  status_ = atomic_.Commit();
  return status_;
}

FileResult SoundFileWriter::Fail(int errorNumber) {
  // The error number was passed by value, so closing the encoder afterwards cannot change what is
  // reported.
  status_ = FileError(file_, errorNumber);
  CloseEncoder();
  return status_;
}

FileResult SoundFileWriter::FailWithEncoderError() {
  // The message is taken first, because it is read from the handle that CloseEncoder frees.
  status_ = FileError(file_, EncoderMessage(sound_));
  CloseEncoder();
  return status_;
}

void SoundFileWriter::CloseEncoder() {
  if (sound_ != nullptr) {
    sf_close(sound_);
    sound_ = nullptr;
  }
}

}  // namespace zivolo
