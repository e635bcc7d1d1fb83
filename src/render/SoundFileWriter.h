// A sound file written as a stream of 16-bit mono samples and put in place
// only once it is complete.
//
// The samples go through libsndfile into a fresh file beside the target
// (AtomicFileWriter), which Commit puts in the target's place after the
// encoder has finished the file and it is flushed to disk. A writer that is
// destroyed uncommitted, or that failed, removes its file and leaves the
// target as it was, so a failed or interrupted render never leaves half a
// file and never replaces a good one.
//
// A WAV file is the plain kind every reader knows (a 44-byte header, PCM),
// so it cannot hold more than 4 GiB: about 12 hours at 48 kHz. A render that
// would go past that fails with a message that suggests FLAC, rather than
// writing a file whose header lies.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "render/RenderOptions.h"
#include "songfile/AtomicFileWriter.h"
#include "songfile/FileResult.h"
#include "songfile/UniqueFd.h"

namespace zivolo {

class SoundFileWriter {
 public:
  // The most frames a WAV file of 16-bit mono samples holds: its RIFF size
  // field (the file's length less 8) is 32 bits.
  static constexpr uint64_t kMaxWavFrames = (0xFFFFFFFFull - 44 + 8) / 2;

  // `file` names the target; error messages name it as given.
  // `maxWavFrames` is only ever lowered by tests.
  explicit SoundFileWriter(std::filesystem::path file, uint64_t maxWavFrames = kMaxWavFrames);
  ~SoundFileWriter();
  SoundFileWriter(const SoundFileWriter&) = delete;
  SoundFileWriter& operator=(const SoundFileWriter&) = delete;

  FileResult Open(SoundFileType type, int sampleRateHz);
  // False once anything failed; Status() then says why, and later writes are
  // ignored.
  bool Write(std::span<const int16_t> samples);
  // Finishes the file and puts it in the target's place.
  FileResult Commit();

  const FileResult& Status() const { return status_; }

 private:
  FileResult Fail(int errorNumber);
  FileResult FailWithEncoderError();
  void CloseEncoder();

  std::filesystem::path file_;
  uint64_t maxWavFrames_ = kMaxWavFrames;
  AtomicFileWriter atomic_;
  UniqueFd encoderFd_;  // closed before atomic_ removes or renames its file
  SNDFILE* sound_ = nullptr;
  uint64_t maxFrames_ = 0;  // of this file's format
  uint64_t framesWritten_ = 0;
  FileResult status_;
};

}  // namespace zivolo
