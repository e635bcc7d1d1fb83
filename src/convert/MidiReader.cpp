// A Standard MIDI File as one voice of a song.
//
// Reading: format 0 and 1, running status, the tempo map of every track, a
// division in ticks per quarter note or in SMPTE frames. No length in the
// file is trusted: every chunk, event and variable-length number is checked
// against the bytes that are really there.
//
// One voice from many: the highest note sounding at each moment, of every
// track and channel but the percussion channel 10, or of the track or
// channel chosen. A note struck again, or uncovered when a higher one ends,
// starts anew.
//
// Time: each note is placed against its time in the file, turned into the
// player's ticks, with the lengths the language has (whole to sixty-fourth,
// dotted). The builder knows to the tick how long every entry written so far
// lasts, so the rounding of one note is carried into the next: rests fill
// the time up to each onset, and every onset stays within a sixty-fourth of
// its time in the file, however long the song. The tempo follows the file's
// (the player's T120 is 514926 microseconds a quarter), nudged by a few
// where that needs fewer rests to keep time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "convert/Conversion.h"
#include "convert/Melody.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

constexpr int kPercussionChannel = 9;  // channel 10, counted from 0
constexpr int kChannels = 16;
constexpr uint32_t kDefaultMicrosPerQuarter = 500000;
constexpr int kMaxVariableBytes = 4;
constexpr int kMidiNoteOfOctaveZeroC = 36;  // C of the song's octave 0 is MIDI note 36
constexpr int kNotesPerOctave = 12;
constexpr std::array<int, 7> kLengths = {1, 2, 4, 8, 16, 32, 64};
// How far the song's tempo may be from the file's to say it in fewer entries.
constexpr int kTempoNudges = 3;
constexpr double kSixtyFourthTicks = 18;  // at T120

struct MidiNote {
  uint64_t start = 0;
  uint64_t end = 0;
  int pitch = 0;
  int channel = 0;
  int track = 0;  // from 1
};

struct TempoChange {
  uint64_t tick = 0;
  uint32_t microsPerQuarter = kDefaultMicrosPerQuarter;
};

struct MidiContent {
  std::vector<MidiNote> notes;
  std::vector<TempoChange> tempos;
  int tracks = 0;
  // Of track 1, 2, ...: the text of its first name event.
  std::vector<std::string> trackNames;
  int ticksPerQuarter = 0;    // 0 for SMPTE time
  double ticksPerSecond = 0;  // SMPTE time only
  bool pitchBends = false;
  uint64_t endTick = 0;  // the latest end of a track
};

struct MidiError {
  std::string what;
};

std::string Hex(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[(value >> 4) & 15] + kDigits[value & 15];
}

// The bytes of one chunk, read with every length checked.
class Bytes {
 public:
  Bytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Left() const { return bytes_.size() - pos_; }
  std::size_t Offset() const { return pos_; }
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  std::optional<uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return bytes_[pos_++];
  }
  std::optional<uint32_t> BigEndian(int count) {
    if (Left() < static_cast<std::size_t>(count)) return std::nullopt;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes_[pos_++];
    return value;
  }
  // A variable-length number: at most four bytes of seven bits.
  std::optional<uint32_t> Variable(bool& tooLong) {
    uint32_t value = 0;
    for (int i = 0; i < kMaxVariableBytes; ++i) {
      const std::optional<uint8_t> byte = Byte();
      if (!byte) return std::nullopt;
      value = (value << 7) | (*byte & 0x7F);
      if ((*byte & 0x80) == 0) return value;
    }
    tooLong = true;
    return std::nullopt;
  }
  std::span<const uint8_t> Take(std::size_t count) {
    const std::span<const uint8_t> part = bytes_.subspan(pos_, count);
    pos_ += count;
    return part;
  }
  void Skip(std::size_t count) { pos_ += count; }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

class TrackReader {
 public:
  TrackReader(std::span<const uint8_t> bytes, int track, MidiContent& content)
      : bytes_(bytes), track_(track), content_(content) {}

  std::optional<MidiError> Read() {
    uint8_t status = 0;
    while (!bytes_.AtEnd()) {
      eventStart_ = bytes_.Offset();
      bool tooLong = false;
      const std::optional<uint32_t> delta = bytes_.Variable(tooLong);
      if (!delta) return Fault(tooLong ? "a delta time longer than four bytes" : nullptr);
      tick_ += *delta;
      const std::optional<uint8_t> first = bytes_.Byte();
      if (!first) return Fault(nullptr);
      uint8_t data1 = 0;
      if (*first >= 0x80) {
        if (*first == 0xFF) {
          std::optional<MidiError> error;
          if (Meta(error)) break;  // the end of the track
          if (error) return error;
          continue;
        }
        if (*first == 0xF0 || *first == 0xF7) {
          if (auto error = SkipVariableLength()) return error;
          continue;
        }
        if (*first >= 0xF0) {
          return Fault(("the status byte " + Hex(*first) + " has no place in a file").c_str());
        }
        status = *first;
        const std::optional<uint8_t> data = bytes_.Byte();
        if (!data) return Fault(nullptr);
        data1 = *data;
      } else {
        if (status == 0) return Fault("running status before any status byte");
        data1 = *first;
      }
      if (auto error = Channel(status, data1)) return error;
    }
    content_.endTick = std::max(content_.endTick, tick_);
    // Notes still held at the end of the track end with it.
    for (int channel = 0; channel < kChannels; ++channel) {
      for (int pitch = 0; pitch < 128; ++pitch) NoteOff(channel, pitch);
    }
    return std::nullopt;
  }

 private:
  // The fault of the event being read; none given: the track ends inside it.
  MidiError Fault(const char* what) const {
    const std::string where =
        "track " + std::to_string(track_) + ", the event at byte " + std::to_string(eventStart_);
    if (what == nullptr)
      return MidiError{where + ": the track ends inside it (truncated or corrupt)"};
    return MidiError{where + ": " + what};
  }

  std::optional<MidiError> Channel(uint8_t status, uint8_t data1) {
    const int kind = status >> 4;
    const int channel = status & 0x0F;
    const bool twoBytes = kind != 0xC && kind != 0xD;
    uint8_t data2 = 0;
    if (twoBytes) {
      const std::optional<uint8_t> data = bytes_.Byte();
      if (!data) return Fault(nullptr);
      data2 = *data;
    }
    if (data1 >= 0x80 || data2 >= 0x80) {
      return Fault(("a status byte where the data of " + Hex(status) + " should be").c_str());
    }
    if (kind == 0x9 && data2 > 0) {
      NoteOff(channel, data1);  // struck again: the held one ends here
      held_[static_cast<std::size_t>(channel)][data1] = tick_;
      heldOn_[static_cast<std::size_t>(channel)][data1] = true;
    } else if (kind == 0x8 || kind == 0x9) {
      NoteOff(channel, data1);
    } else if (kind == 0xE) {
      content_.pitchBends = true;
    }
    return std::nullopt;
  }

  // A track's name as UTF-8 text to show (a name that is not UTF-8 read as
  // Latin-1, as older files write names): its control characters blanks,
  // no blanks around it.
  static std::string Name(std::span<const uint8_t> data) {
    const bool utf8 = IsUtf8(data);
    std::string name;
    for (const uint8_t byte : data) {
      if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte < 0xA0)) {
        name.push_back(' ');
      } else if (byte < 0x80 || utf8) {
        name.push_back(static_cast<char>(byte));
      } else {
        name.push_back(static_cast<char>(0xC0 | byte >> 6));
        name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
      }
    }
    const std::size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(' ') + 1 - first);
  }

  // Each byte from 0x80 up in a sequence of a lead byte and as many
  // continuation bytes as it tells.
  static bool IsUtf8(std::span<const uint8_t> data) {
    for (std::size_t i = 0; i < data.size();) {
      const uint8_t lead = data[i++];
      const std::size_t more = lead < 0x80                   ? 0
                               : lead >= 0xC2 && lead < 0xE0 ? 1
                               : lead >= 0xE0 && lead < 0xF0 ? 2
                               : lead >= 0xF0 && lead < 0xF5 ? 3
                                                             : 4;
      if (more == 4 || data.size() - i < more) return false;
      for (std::size_t k = 0; k < more; ++k) {
        if ((data[i++] & 0xC0) != 0x80) return false;
      }
    }
    return true;
  }

  void NoteOff(int channel, int pitch) {
    auto& on = heldOn_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(pitch)];
    if (!on) return;
    on = false;
    const uint64_t start =
        held_[static_cast<std::size_t>(channel)][static_cast<std::size_t>(pitch)];
    if (tick_ > start) content_.notes.push_back(MidiNote{start, tick_, pitch, channel, track_});
  }

  // True at the end of the track.
  bool Meta(std::optional<MidiError>& error) {
    const std::optional<uint8_t> type = bytes_.Byte();
    bool tooLong = false;
    const std::optional<uint32_t> length = type ? bytes_.Variable(tooLong) : std::nullopt;
    if (!length || *length > bytes_.Left()) {
      error = Fault(tooLong ? "a meta event's length longer than four bytes" : nullptr);
      return false;
    }
    const std::span<const uint8_t> data = bytes_.Take(*length);
    if (*type == 0x2F) return true;
    if (*type == 0x03 && content_.trackNames.back().empty())
      content_.trackNames.back() = Name(data);
    if (*type == 0x51) {
      if (data.size() != 3) {
        error = Fault("a tempo event that is not three bytes long");
        return false;
      }
      const uint32_t micros = (uint32_t{data[0]} << 16) | (uint32_t{data[1]} << 8) | data[2];
      if (micros == 0) {
        error = Fault("a tempo of 0 microseconds per quarter note");
        return false;
      }
      content_.tempos.push_back(TempoChange{tick_, micros});
    }
    return false;
  }

  std::optional<MidiError> SkipVariableLength() {
    bool tooLong = false;
    const std::optional<uint32_t> length = bytes_.Variable(tooLong);
    if (!length || *length > bytes_.Left()) {
      return Fault(tooLong ? "a system exclusive length longer than four bytes" : nullptr);
    }
    bytes_.Skip(*length);
    return std::nullopt;
  }

  Bytes bytes_;
  int track_;
  MidiContent& content_;
  uint64_t tick_ = 0;
  std::size_t eventStart_ = 0;
  std::array<std::array<uint64_t, 128>, kChannels> held_{};
  std::array<std::array<bool, 128>, kChannels> heldOn_{};
};

std::optional<MidiError> ReadFile(std::span<const uint8_t> file, MidiContent& content) {
  Bytes bytes(file);
  const std::span<const uint8_t> magic = bytes.Take(std::min<std::size_t>(4, bytes.Left()));
  if (magic.size() < 4 || std::memcmp(magic.data(), "MThd", 4) != 0) {
    return MidiError{"not a MIDI file: it does not begin with MThd"};
  }
  const std::optional<uint32_t> headerLength = bytes.BigEndian(4);
  if (!headerLength || *headerLength < 6 || *headerLength > bytes.Left()) {
    return MidiError{"the header chunk's length " +
                     (headerLength ? std::to_string(*headerLength) : std::string("(missing)")) +
                     " does not fit the file (truncated or corrupt)"};
  }
  const uint32_t format = *bytes.BigEndian(2);
  const uint32_t declaredTracks = *bytes.BigEndian(2);
  const uint32_t division = *bytes.BigEndian(2);
  bytes.Skip(*headerLength - 6);
  if (format > 1) {
    return MidiError{"format " + std::to_string(format) +
                     " is not read: only formats 0 and 1 hold one piece of music"};
  }
  if (declaredTracks == 0) return MidiError{"the header says the file has no tracks"};
  if ((division & 0x8000) != 0) {
    const int frames = 256 - static_cast<int>(division >> 8);
    const int perFrame = static_cast<int>(division & 0xFF);
    if ((frames != 24 && frames != 25 && frames != 29 && frames != 30) || perFrame == 0) {
      return MidiError{"an SMPTE division of " + std::to_string(frames) + " frames of " +
                       std::to_string(perFrame) + " ticks, which no clock has"};
    }
    // 29 is the drop-frame rate, 30000 / 1001 frames a second.
    content.ticksPerSecond = (frames == 29 ? 30000.0 / 1001.0 : frames) * perFrame;
  } else {
    if (division == 0) return MidiError{"a division of 0 ticks per quarter note"};
    content.ticksPerQuarter = static_cast<int>(division);
  }

  while (bytes.Left() >= 8) {
    const std::span<const uint8_t> type = bytes.Take(4);
    const uint32_t length = *bytes.BigEndian(4);
    if (length > bytes.Left()) {
      return MidiError{"chunk " + std::to_string(content.tracks + 1) + " says it is " +
                       std::to_string(length) + " bytes long, but " + std::to_string(bytes.Left()) +
                       " are left (truncated or corrupt)"};
    }
    const std::span<const uint8_t> chunk = bytes.Take(length);
    if (std::memcmp(type.data(), "MTrk", 4) != 0)
      continue;  // chunks of other kinds are passed over
    ++content.tracks;
    content.trackNames.emplace_back();
    if (auto error = TrackReader(chunk, content.tracks, content).Read()) return error;
  }
  if (static_cast<uint32_t>(content.tracks) < declaredTracks) {
    return MidiError{"the header promises " + std::to_string(declaredTracks) +
                     " tracks, the file holds " + std::to_string(content.tracks) + " (truncated)"};
  }
  return std::nullopt;
}

// File ticks to seconds through the tempo map.
class Clock {
 public:
  explicit Clock(const MidiContent& content) : content_(content) {
    segments_.push_back(Segment{0, 0, kDefaultMicrosPerQuarter});
    if (content.ticksPerQuarter == 0) return;  // SMPTE time has no tempo
    std::vector<TempoChange> changes = content.tempos;
    std::stable_sort(changes.begin(), changes.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    double micros = 0;
    TempoChange last{0, kDefaultMicrosPerQuarter};
    for (const TempoChange& change : changes) {
      micros += static_cast<double>(change.tick - last.tick) * last.microsPerQuarter /
                content.ticksPerQuarter;
      if (change.tick == segments_.back().tick) segments_.pop_back();
      segments_.push_back(Segment{change.tick, micros, change.microsPerQuarter});
      last = change;
    }
  }

  double Seconds(uint64_t tick) const {
    if (content_.ticksPerQuarter == 0) return static_cast<double>(tick) / content_.ticksPerSecond;
    const Segment& s = At(tick);
    return (s.micros +
            static_cast<double>(tick - s.tick) * s.microsPerQuarter / content_.ticksPerQuarter) /
           1e6;
  }

  // The tempo map in seconds, for the melody.
  std::vector<MelodyTempo> Tempos() const {
    std::vector<MelodyTempo> tempos;
    if (content_.ticksPerQuarter == 0) return tempos;  // SMPTE time: 120 a minute
    for (const Segment& s : segments_) {
      tempos.push_back(MelodyTempo{s.micros / 1e6, 60e6 / s.microsPerQuarter});
    }
    return tempos;
  }

  // A sixty-fourth note at `tick` in seconds (for SMPTE time, at 120
  // quarter notes a minute).
  double SixtyFourth(uint64_t tick) const {
    const uint32_t micros =
        content_.ticksPerQuarter == 0 ? kDefaultMicrosPerQuarter : At(tick).microsPerQuarter;
    return micros / 16e6;
  }

  // The song's tempo for the music at `tick`.
  int Tempo(uint64_t tick) const {
    if (content_.ticksPerQuarter == 0) return kSongTempo;
    const double tempo = TempoOfBeats(60e6 / At(tick).microsPerQuarter);
    return static_cast<int>(
        std::clamp(std::lround(tempo), long{kLowestTempo}, long{kHighestTempo}));
  }

 private:
  struct Segment {
    uint64_t tick;
    double micros;
    uint32_t microsPerQuarter;
  };
  const Segment& At(uint64_t tick) const {
    auto after = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                  [](uint64_t t, const Segment& s) { return t < s.tick; });
    return *(after - 1);
  }

  const MidiContent& content_;
  std::vector<Segment> segments_;
};

// A stretch of the one voice: a pitch from one file tick to another.
struct VoiceNote {
  uint64_t start = 0;
  uint64_t end = 0;
  int pitch = 0;
};

// The highest note sounding at each moment; `hidden` tells whether any note
// sounded under a higher one.
std::vector<VoiceNote> TopVoice(const std::vector<MidiNote>& notes, bool& hidden) {
  struct Change {
    uint64_t tick;
    bool on;
    int pitch;
  };
  std::vector<Change> changes;
  for (const MidiNote& n : notes) {
    changes.push_back({n.start, true, n.pitch});
    changes.push_back({n.end, false, n.pitch});
  }
  // At one tick, notes end before others start.
  std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
  });
  std::array<int, 128> sounding{};
  int soundingCount = 0;
  std::vector<VoiceNote> voice;
  std::optional<VoiceNote> current;
  for (std::size_t i = 0; i < changes.size();) {
    const uint64_t tick = changes[i].tick;
    std::array<bool, 128> struck{};
    for (; i < changes.size() && changes[i].tick == tick; ++i) {
      const Change& c = changes[i];
      const std::size_t p = static_cast<std::size_t>(c.pitch);
      if (c.on) {
        ++sounding[p];
        ++soundingCount;
        struck[p] = true;
      } else if (sounding[p] > 0) {
        --sounding[p];
        --soundingCount;
      }
    }
    if (soundingCount > 1) hidden = true;
    int top = -1;
    for (int p = 127; p >= 0; --p) {
      if (sounding[static_cast<std::size_t>(p)] > 0) {
        top = p;
        break;
      }
    }
    const bool restruck = top >= 0 && struck[static_cast<std::size_t>(top)];
    if (current && (current->pitch != top || restruck)) {
      current->end = tick;
      voice.push_back(*current);
      current.reset();
    }
    if (!current && top >= 0) current = VoiceNote{tick, tick, top};
  }
  return voice;
}

std::string Describe(const MidiVoiceChoice& choice) {
  std::string text;
  if (choice.track) text += " on track " + std::to_string(*choice.track);
  if (choice.channel) {
    text += std::string(choice.track ? "," : "") + " on channel " + std::to_string(*choice.channel);
  } else {
    text += " outside the percussion channel 10";
  }
  return text;
}

ConvertedSong Failure(const std::string& what) {
  return ConvertedSong{"MIDI: " + what, {}, {}};
}

// Whether the voice `choice` takes `note`.
bool Takes(const MidiVoiceChoice& choice, const MidiNote& note) {
  if (choice.track && note.track != *choice.track) return false;
  return choice.channel ? note.channel == *choice.channel - 1 : note.channel != kPercussionChannel;
}

}  // namespace

ConvertedSong SongFromMidi(std::span<const std::uint8_t> bytes, const MidiVoiceChoice& choice) {
  if (choice.channel && (*choice.channel < 1 || *choice.channel > kChannels)) {
    return Failure("there is no channel " + std::to_string(*choice.channel) +
                   ": channels are 1..16");
  }
  MidiContent content;
  if (const std::optional<MidiError> error = ReadFile(bytes, content)) return Failure(error->what);
  if (choice.track && (*choice.track < 1 || *choice.track > content.tracks)) {
    return Failure("there is no track " + std::to_string(*choice.track) + ": the file has " +
                   Count(content.tracks, "track", "tracks"));
  }

  std::vector<std::string> notices;
  std::vector<MidiNote> chosen;
  int percussion = 0;
  for (const MidiNote& note : content.notes) {
    if (Takes(choice, note)) {
      chosen.push_back(note);
    } else if (!choice.channel && note.channel == kPercussionChannel &&
               (!choice.track || note.track == *choice.track)) {
      ++percussion;
    }
  }
  if (chosen.empty()) return Failure("the file has no notes" + Describe(choice));
  CountNotice(notices, percussion, "note", "notes", " of the percussion channel 10 left out");
  bool hidden = false;
  const std::vector<VoiceNote> voice = TopVoice(chosen, hidden);
  if (hidden) notices.push_back("one voice: where notes sound together, only the highest is kept");
  if (content.pitchBends) notices.push_back("pitch bends left out");

  const Clock clock(content);
  Melody melody;
  melody.clockOwner = "the file's";
  for (const VoiceNote& note : voice) {
    const double start = clock.Seconds(note.start);
    melody.notes.push_back(MelodyNote{start, clock.Seconds(note.end) - start, note.pitch});
  }
  melody.tempos = clock.Tempos();
  melody.endSeconds = clock.Seconds(content.endTick);
  ConvertedSong song = SongFromMelody(melody, std::move(notices));
  if (song.entries.empty())
    return Failure("the file's notes" + Describe(choice) + " are too short to write");
  return song;
}

MidiVoices MidiVoicesOf(std::span<const std::uint8_t> bytes) {
  MidiContent content;
  if (const std::optional<MidiError> error = ReadFile(bytes, content)) {
    return MidiVoices{Failure(error->what).error, {}, {}};
  }
  // A note is taken by its own track's choice, or by none, and by its own
  // channel's.
  std::vector<int> trackNotes(static_cast<std::size_t>(content.tracks) + 1);
  std::array<int, kChannels> channelNotes{};
  for (const MidiNote& note : content.notes) {
    if (Takes(MidiVoiceChoice{note.track, std::nullopt}, note)) {
      ++trackNotes[static_cast<std::size_t>(note.track)];
    }
    ++channelNotes[static_cast<std::size_t>(note.channel)];
  }
  MidiVoices voices;
  for (int track = 1; track <= content.tracks; ++track) {
    const int notes = trackNotes[static_cast<std::size_t>(track)];
    if (notes > 0) {
      voices.tracks.push_back(
          MidiVoice{track, notes, content.trackNames[static_cast<std::size_t>(track) - 1]});
    }
  }
  for (int channel = 1; channel <= kChannels; ++channel) {
    const int notes = channelNotes[static_cast<std::size_t>(channel) - 1];
    if (notes > 0) voices.channels.push_back(MidiVoice{channel, notes, {}});
  }
  return voices;
}

}  // namespace zivolo
