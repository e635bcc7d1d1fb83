// The WAV writer of our own (render/WavFile.h): a file worked out by hand,
// and its bytes against the files libsndfile writes for the same samples,
// which zivolo-render's files were before it and must stay.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "render/SoundFileWriter.h"
#include "render/WavFile.h"

namespace zivolo {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zivolo-wav-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  bool Made() const { return !path_.empty(); }

 private:
  fs::path path_;
};

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A mono file written by libsndfile as zivolo-render asked it for one (no
// PEAK chunk); the samples 16-bit, else the levels.
std::string LibsndfileBytes(const fs::path& file, int rateHz, int coding,
                            const std::vector<int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | coding;
  SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
  if (sound == nullptr) return "libsndfile: " + std::string(sf_strerror(nullptr));
  sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_write_short(sound, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(sound);
  return FileBytes(file);
}

std::vector<int16_t> Samples(std::size_t count) {
  std::vector<int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(std::lround(32767 * std::sin(0.001 * i * i)));
  }
  return samples;
}

TEST(WavFile, TwoSamplesAreTheBytesWorkedOutByHand) {
  const std::vector<int16_t> samples = {1, -2};
  std::string bytes = WavHeader(2, 48000, SampleBits::k16);
  AppendWavSamples(bytes, samples);
  const std::string expected(
      "RIFF\x28\x00\x00\x00"  // 36 bytes of header past this field, and 4 of data
      "WAVE"
      "fmt \x10\x00\x00\x00"
      "\x01\x00"          // PCM
      "\x01\x00"          // one channel
      "\x80\xBB\x00\x00"  // 48000 frames a second
      "\x00\x77\x01\x00"  // 96000 bytes a second
      "\x02\x00"          // 2 bytes a frame
      "\x10\x00"          // 16 bits
      "data\x04\x00\x00\x00"
      "\x01\x00\xFE\xFF",
      48);
  EXPECT_EQ(bytes, expected);
}

struct LibsndfileCase {
  const char* name;
  int rateHz;
  std::size_t frames;
  SampleBits bits;
  friend void PrintTo(const LibsndfileCase& c, std::ostream* out) { *out << c.name; }
};

class WavFileAgainstLibsndfile : public ::testing::TestWithParam<LibsndfileCase> {};

// The 16-bit files whole; for 24 bits and float (whose samples zivolo-render
// streams with this header) the header, an odd 24-bit length's padding counted.
TEST_P(WavFileAgainstLibsndfile, WritesLibsndfilesBytes) {
  const LibsndfileCase& c = GetParam();
  TempFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::vector<int16_t> samples = Samples(c.frames);
  const int coding = c.bits == SampleBits::k16   ? SF_FORMAT_PCM_16
                     : c.bits == SampleBits::k24 ? SF_FORMAT_PCM_24
                                                 : SF_FORMAT_FLOAT;
  const std::string theirs = LibsndfileBytes(folder / "theirs.wav", c.rateHz, coding, samples);
  const std::string header = WavHeader(c.frames, c.rateHz, c.bits);
  ASSERT_EQ(header.size(), WavHeaderBytes(c.bits));
  if (c.bits == SampleBits::k16) {
    std::string ours = header;
    AppendWavSamples(ours, samples);
    EXPECT_EQ(ours, theirs);
  } else {
    ASSERT_GE(theirs.size(), header.size());
    EXPECT_EQ(header, theirs.substr(0, header.size()));
    const uint64_t dataBytes = c.frames * WavFrameBytes(c.bits);
    EXPECT_EQ(header.size() + dataBytes + dataBytes % 2, theirs.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WavFileAgainstLibsndfile,
    ::testing::Values(LibsndfileCase{"Empty", 48000, 0, SampleBits::k16},
                      LibsndfileCase{"OneSample", 48000, 1, SampleBits::k16},
                      LibsndfileCase{"Second48k", 48000, 48000, SampleBits::k16},
                      LibsndfileCase{"Odd44k1", 44100, 12345, SampleBits::k16},
                      LibsndfileCase{"Low8k", 8000, 777, SampleBits::k16},
                      LibsndfileCase{"High192k", 192000, 1000, SampleBits::k16},
                      LibsndfileCase{"Pcm24Even", 48000, 1000, SampleBits::k24},
                      LibsndfileCase{"Pcm24Odd", 44100, 1001, SampleBits::k24},
                      LibsndfileCase{"Float", 48000, 999, SampleBits::k32Float}),
    [](const auto& info) { return std::string(info.param.name); });

// zivolo-render's own 16-bit WAV file, written in pieces as a render writes
// it: libsndfile's bytes.
TEST(WavFile, SoundFileWriterWritesLibsndfilesSixteenBitFile) {
  TempFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::vector<int16_t> samples = Samples(70001);
  const std::string theirs =
      LibsndfileBytes(folder / "theirs.wav", 48000, SF_FORMAT_PCM_16, samples);
  SoundFileWriter writer(folder / "ours.wav");
  ASSERT_TRUE(writer.Open(OutputFormat::kWav, 48000, SampleBits::k16).ok);
  const std::span<const int16_t> all(samples);
  ASSERT_TRUE(writer.Write(all.first(65536)));
  ASSERT_TRUE(writer.Write(all.subspan(65536)));
  ASSERT_TRUE(writer.Commit().ok);
  EXPECT_EQ(FileBytes(folder / "ours.wav"), theirs);
}

}  // namespace
}  // namespace zivolo
