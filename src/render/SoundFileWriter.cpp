#include "render/SoundFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace zivolo {

namespace {

constexpr int kMonoChannels = 1;

int SndfileFormat(SoundFileType type) {
  switch (type) {
    case SoundFileType::kWavPcm16:
      return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case SoundFileType::kFlacPcm16:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFileType::kOggVorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  }
  return 0;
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

}  // namespace

SoundFileWriter::SoundFileWriter(std::filesystem::path file, uint64_t maxWavFrames)
    : file_(std::move(file)), maxWavFrames_(maxWavFrames), atomic_(file_) {}

SoundFileWriter::~SoundFileWriter() {
  CloseEncoder();
}

FileResult SoundFileWriter::Open(SoundFileType type, int sampleRateHz) {
  status_ = atomic_.Open();
  if (!status_.ok) return status_;
  // The encoder gets a descriptor of its own on the new file, which may have
  // no name yet.
  encoderFd_ = UniqueFd(::fcntl(atomic_.Descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!encoderFd_.IsOpen()) return Fail(errno);
  SF_INFO info{};
  info.samplerate = sampleRateHz;
  info.channels = kMonoChannels;
  info.format = SndfileFormat(type);
  sound_ = sf_open_fd(encoderFd_.Get(), SFM_WRITE, &info, SF_FALSE);
  if (sound_ == nullptr) {
    status_ = FileError(file_, EncoderMessage(nullptr));
    return status_;
  }
  maxFrames_ = type == SoundFileType::kWavPcm16 ? maxWavFrames_ : UINT64_MAX;
  return status_;
}

bool SoundFileWriter::Write(std::span<const int16_t> samples) {
  if (!status_.ok || sound_ == nullptr) return false;
  if (samples.size() > maxFrames_ - framesWritten_) {
    status_ = FileError(file_, "too long for a WAV file (over 4 GiB); write .flac instead");
    CloseEncoder();
    return false;
  }
  framesWritten_ += samples.size();
  errno = 0;
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(sound_, samples.data(), count) != count) {
    if (errno != 0) {
      Fail(errno);
    } else {
      FailWithEncoderError();
    }
    return false;
  }
  return true;
}

FileResult SoundFileWriter::Commit() {
  if (!status_.ok) return status_;
  if (sound_ == nullptr) return Fail(EBADF);
  errno = 0;
  // Closing writes the encoder's last pages and the final header.
  const int closeError = sf_close(sound_);
  sound_ = nullptr;
  if (closeError != SF_ERR_NO_ERROR) {
    status_ = errno != 0 ? FileError(file_, errno) : FileError(file_, sf_error_number(closeError));
    return status_;
  }
  if (encoderFd_.Close() != 0 && errno != EINTR) return Fail(errno);
  status_ = atomic_.Commit();
  return status_;
}

FileResult SoundFileWriter::Fail(int errorNumber) {
  status_ = FileError(file_, errorNumber);
  CloseEncoder();
  return status_;
}

FileResult SoundFileWriter::FailWithEncoderError() {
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
