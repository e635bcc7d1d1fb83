// The bytes of a WAV file of mono samples, byte for byte as libsndfile
// writes the plain kind when it has the whole length: "RIFF", "WAVE", a
// 16-byte "fmt " chunk (PCM, or IEEE float followed by a "fact" chunk and 16
// bytes of "PAD "), then "data" and the samples, little-endian. 16-bit
// samples are written here; the header also serves the 24-bit and float
// files zivolo-render streams.
//
// Written from the length known up front (a render measures itself first),
// or with a header made again at the end once the length is known: no
// library is needed, so the web page writes the same files as zivolo-render.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "render/OutputFormat.h"

namespace zivolo {

inline constexpr uint64_t kWavPcmHeaderBytes = 44;
inline constexpr uint64_t kWavFloatHeaderBytes = 80;

// The bytes of one mono frame of these samples.
uint64_t WavFrameBytes(SampleBits bits);
// The header's length for these samples.
uint64_t WavHeaderBytes(SampleBits bits);

// The header of a file of `frames` mono frames at the rate. A 24-bit file of
// an odd number of frames ends with one padding byte, which the RIFF size
// counts (its data size does not).
std::string WavHeader(uint64_t frames, int sampleRateHz, SampleBits bits);

// Appends 16-bit samples as the file holds them.
void AppendWavSamples(std::string& out, std::span<const int16_t> samples);

}  // namespace zivolo
