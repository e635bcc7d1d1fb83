/*
 * Builds a mono WAV header and 16-bit sample data as strings of bytes, leaving the writing to the
 * caller. The sample format picks the frame size and the header length, and from these WavHeader
 * works out its size and rate fields. Numbers go out through shifts, so the bytes don't depend on
 * the machine's own order.
 */
#include "render/WavFile.h"

namespace zivolo {

namespace {

constexpr uint64_t kMonoChannels = 1;
constexpr uint64_t kRiffPreamble = 8;  // "RIFF" and its size are not counted
constexpr uint64_t kFmtChunkBytes = 16;
constexpr uint64_t kFactChunkBytes = 4;
constexpr uint64_t kFloatPadBytes = 16;
constexpr uint64_t kWavPcm = 1;
constexpr uint64_t kWavFloat = 3;

void AppendLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

uint64_t WavFrameBytes(SampleBits bits) {
  switch (bits) {
    case SampleBits::k16:
      return 2;
    case SampleBits::k24:
      return 3;
    case SampleBits::k32Float:
      return 4;
  }
  return 2;
}

uint64_t WavHeaderBytes(SampleBits bits) {
  return bits == SampleBits::k32Float ? kWavFloatHeaderBytes : kWavPcmHeaderBytes;
}

std::string WavHeader(uint64_t frames, int sampleRateHz, SampleBits bits) {
  const bool isFloat = bits == SampleBits::k32Float;
  const uint64_t frameBytes = WavFrameBytes(bits);
  const uint64_t dataBytes = frames * frameBytes;
  const auto rate = static_cast<uint64_t>(sampleRateHz);
  std::string out;
  out.reserve(WavHeaderBytes(bits));
  out += "RIFF";
  // At 24 bits, 3 frames make 9 data bytes, so this is 44 - 8 + 9 + 1 = 46. The padding byte is
  // only counted here, not written.
  AppendLittleEndian(out, WavHeaderBytes(bits) - kRiffPreamble + dataBytes + dataBytes % 2, 4);
  out += "WAVEfmt ";
  AppendLittleEndian(out, kFmtChunkBytes, 4);
  AppendLittleEndian(out, isFloat ? kWavFloat : kWavPcm, 2);
  AppendLittleEndian(out, kMonoChannels, 2);
  AppendLittleEndian(out, rate, 4);
  AppendLittleEndian(out, rate * frameBytes, 4);
  AppendLittleEndian(out, frameBytes, 2);
  AppendLittleEndian(out, frameBytes * 8, 2);
  // These two chunks add 12 and 24 bytes, taking the header from 44 to 80; WavHeaderBytes must
  // agree, as the RIFF size rests on it.
  if (isFloat) {
    out += "fact";
    AppendLittleEndian(out, kFactChunkBytes, 4);
    AppendLittleEndian(out, frames, 4);
    out += "PAD ";
    AppendLittleEndian(out, kFloatPadBytes, 4);
    out.append(kFloatPadBytes, '\0');
  }
  out += "data";
  AppendLittleEndian(out, dataBytes, 4);
  return out;
}

void AppendWavSamples(std::string& out, std::span<const int16_t> samples) {
  for (const int16_t sample : samples) {
    AppendLittleEndian(out, static_cast<uint16_t>(sample), 2);
  }
}

}  // namespace zivolo
