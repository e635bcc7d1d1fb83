// A sound file written as a stream of mono samples and put in place only
// once it is complete, or a stream of one on standard output.
//
// The samples go into a fresh file beside the target (AtomicFileWriter),
// which Commit puts in the target's place after the file is finished and
// flushed to disk: a 16-bit WAV file as WavFile.h writes it, every other
// format through libsndfile. A writer that is
// destroyed uncommitted, or that failed, removes its file and leaves the
// target as it was, so a failed or interrupted render never leaves half a
// file and never replaces a good one.
//
// A WAV file is the plain kind every reader knows (a 44-byte header, PCM;
// IEEE float with its fact chunk), so it cannot hold more than 4 GiB: about
// 12 hours at 48 kHz and 16 bits. A render that would go past that fails
// with a message that suggests FLAC, rather than writing a file whose header
// lies.
//
// Samples come as 16-bit values (Write of int16_t, for 16-bit files and
// Ogg) or as levels of full scale 1.0 (Write of double, for 24 bits, rounded
// half away from zero to 24-bit steps, and for 32-bit float).
//
// On a stream (standard output) nothing can be rewritten: a WAV stream's
// header is written first with the length the caller gives, and its data
// follows as it comes; FLAC and Ogg go through the encoder as written.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/AtomicFileWriter.h"
#include "base/FileResult.h"
#include "base/UniqueFd.h"
#include "render/OutputFormat.h"

namespace zivolo {

// Why a render is refused as a WAV file, before it starts or when it outgrows
// the file.
inline constexpr std::string_view kTooLongForWav =
    "too long for a WAV file (over 4 GiB); write .flac instead";

class SoundFileWriter {
 public:
  // The most frames a WAV file of 16-bit mono samples holds: its RIFF size
  // field (the file's length less 8) is 32 bits.
  static constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 44 + 8) / 2;

  // The most frames of a WAV file of these samples.
  static uint64_t MaxWavFrames(SampleBits bits);
  // The most frames a file of this format and these samples holds; UINT64_MAX
  // for the formats without a limit of their own.
  static uint64_t MaxFrames(OutputFormat format, SampleBits bits);

  // `file` names the target; error messages name it as given.
  // `maxWavFrames` is only ever lowered by tests.
  explicit SoundFileWriter(std::filesystem::path file, uint64_t maxWavFrames = kMaxWavFrames);
  // The target replaced by `rules` (AtomicFileWriter.h).
  SoundFileWriter(std::filesystem::path file, ReplaceRules rules);
  // A stream on `fd` (not owned), named `label` in messages; a WAV stream
  // holds `frames` frames.
  SoundFileWriter(int fd, std::string label, uint64_t frames);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  FileResult Open(OutputFormat format, int sampleRateHz, SampleBits bits = SampleBits::k16);
  // False once anything failed; Status() then says why, and later writes are
  // ignored.
  bool Write(std::span<const int16_t> samples);
  bool Write(std::span<const double> levels);
  // Finishes the file and puts it in the target's place.
  FileResult Commit();

  const FileResult& Status() const { return status_; }

 private:
  FileResult Fail(int errorNumber);
  FileResult FailWithEncoderError();
  void CloseEncoder();
  bool Count(std::size_t frames);
  bool CheckEncoderWrite(sf_count_t written, std::size_t wanted);
  bool StreamBytes(std::string_view bytes);
  bool FlushStream();
  FileResult CommitWavFile();

  std::filesystem::path file_;
  uint64_t maxWavFrames_ = kMaxWavFrames;
  AtomicFileWriter atomic_;
  UniqueFd encoderFd_;  // closed before atomic_ removes or renames its file
  SNDFILE* sound_ = nullptr;
  uint64_t maxFrames_ = 0;  // of this file's format
  uint64_t framesWritten_ = 0;
  SampleBits bits_ = SampleBits::k16;
  // A stream: its descriptor (else -1).
  int streamFd_ = -1;
  uint64_t streamFrames_ = 0;
  // A WAV file written here (a stream, or a 16-bit file whose header Commit
  // writes again): where its bytes go, and those not yet written.
  bool rawWav_ = false;
  bool rawFile_ = false;
  int rawFd_ = -1;
  int rateHz_ = 0;
  std::string streamBuffer_;
  std::vector<int32_t> wide_;
  std::vector<float> floats_;
  FileResult status_;
};

}  // namespace zivolo
