#include "render/MidiFile.h"

#include <algorithm>
#include <cmath>

#include "music/SongLanguage.h"

namespace zivolo {

namespace {

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;
constexpr uint8_t kMetaTimeSignature = 0x58;
constexpr uint8_t kSquareLead = 80;  // General MIDI program 81, counted from 0
constexpr uint8_t kVelocity = 100;
constexpr uint8_t kReleaseVelocity = 64;
constexpr int kHighestNote = 127;
// A variable-length quantity holds at most 28 bits.
constexpr uint64_t kMaxDelta = 0x0FFFFFFF;
constexpr char kTrackName[] = "Zivolo";

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

void AppendQuantity(std::string& out, uint64_t value) {
  uint8_t groups[4];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) {
    out.push_back(static_cast<char>(groups[--count] | 0x80));
  }
  out.push_back(static_cast<char>(groups[0]));
}

}  // namespace

int MidiNoteOf(uint32_t divisor) {
  const double hz = static_cast<double>(kClockHz) / divisor;
  const long note = std::lround(69.0 + 12.0 * std::log2(hz / 440.0));
  return static_cast<int>(std::clamp<long>(note, 0, kHighestNote));
}

MidiFileBuilder::MidiFileBuilder() {
  const std::string name = kTrackName;
  Event(0, {kMeta, kMetaTrackName, static_cast<uint8_t>(name.size())});
  track_ += name;
  Event(0, {kMeta, kMetaTempo, 3, static_cast<uint8_t>(kMidiMicrosPerQuarter >> 16),
            static_cast<uint8_t>((kMidiMicrosPerQuarter >> 8) & 0xFF),
            static_cast<uint8_t>(kMidiMicrosPerQuarter & 0xFF)});
  // 4/4, a click every quarter, eight 32nds to a quarter.
  Event(0, {kMeta, kMetaTimeSignature, 4, 4, 2, 24, 8});
  Event(0, {kProgramChange, kSquareLead});
}

void MidiFileBuilder::Delta(uint64_t tick) {
  uint64_t delta = tick - lastTick_;
  // A silence longer than a quantity holds is bridged by empty text events.
  while (delta > kMaxDelta) {
    AppendQuantity(track_, kMaxDelta);
    track_ += {static_cast<char>(kMeta), static_cast<char>(kMetaText), 0};
    delta -= kMaxDelta;
  }
  AppendQuantity(track_, delta);
  lastTick_ = tick;
}

void MidiFileBuilder::Event(uint64_t tick, std::initializer_list<uint8_t> bytes) {
  Delta(tick);
  for (const uint8_t byte : bytes) track_.push_back(static_cast<char>(byte));
}

void MidiFileBuilder::Add(const TimedTone& tone) {
  const auto note = static_cast<uint8_t>(MidiNoteOf(tone.divisor));
  Event(tone.startTick, {kNoteOn, note, kVelocity});
  Event(tone.endTick, {kNoteOff, note, kReleaseVelocity});
}

std::string MidiFileBuilder::Finish(uint64_t endTick) {
  Event(std::max(endTick, lastTick_), {kMeta, kMetaEndOfTrack, 0});
  std::string file = "MThd";
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);  // format 0: one track
  AppendBigEndian(file, 1, 2);
  AppendBigEndian(file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  AppendBigEndian(file, track_.size(), 4);
  file += track_;
  return file;
}

}  // namespace zivolo
