// A Standard MIDI File as one voice of a song.
//
// Reading: format 0 and 1, running status, the tempo map of every track, a
// division in ticks per quarter note or in SMPTE frames. No length in the
// file is trusted: every chunk, event and variable-length number is checked
// against the bytes that are really there.
//
// One voice from many: the highest note sounding at each moment, of every
// track and channel but the percussion channel 10, or of the track or
// channel chosen. A note struck again by the track and channel that hold it,
// or uncovered when a higher one ends, starts anew; the same pitch struck in
// another voice while it sounds is the same note still. A note whose end
// comes at the tick it starts (how some programs write grace notes, the
// note-off even before the note-on) has no time to sound and is passed over.
//
// Memory: the file is read twice, in place. The first pass checks every
// track and keeps the tempo map, the track names and the counts; the second
// merges the chosen tracks event by event in the order of their time, so
// what is kept is the voice's notes up to what a song holds, the notes held
// at the moment and a cursor a track, however many notes the file has.
//
// Time: the notes, in seconds of the file's own clock, and its tempo map go
// to the one tempo planner (Melody.h), which keeps every onset within 14 ms.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <queue>
#include <unordered_map>

#include "convert/Conversion.h"
#include "convert/Melody.h"
#include "convert/SongBuilder.h"

namespace zivolo {

namespace {

constexpr int kPercussionChannel = 9;  // channel 10, counted from 0
constexpr int kChannels = 16;
constexpr int kPitches = 128;
constexpr uint32_t kDefaultMicrosPerQuarter = 500000;
constexpr int kMaxVariableBytes = 4;
constexpr uint8_t kNeutralBendLow = 0x00;  // a pitch bend of 0x2000, no bend at all
constexpr uint8_t kNeutralBendHigh = 0x40;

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

// Each byte from 0x80 up in a sequence of a lead byte and as many
// continuation bytes as it tells.
bool IsUtf8(std::span<const uint8_t> data) {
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

// A track's name as UTF-8 text to show (a name that is not UTF-8 read as
// Latin-1, as older files write names): its control characters blanks,
// no blanks around it.
std::string TrackName(std::span<const uint8_t> data) {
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

// One event of a track as the voice sees it.
struct Event {
  enum Kind : uint8_t { kNone, kOn, kOff, kBend, kEnd } kind = kNone;
  uint8_t channel = 0;
  uint8_t pitch = 0;
  uint8_t data2 = 0;
  uint64_t tick = 0;
};

// Reads a track chunk one event at a time; meta events are handed to
// `meta` (type, data) as they pass.
class EventReader {
 public:
  EventReader(std::span<const uint8_t> bytes, int track) : bytes_(bytes), track_(track) {}

  template <typename Meta>
  std::optional<MidiError> Next(Event& event, Meta&& meta) {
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
          const std::optional<uint8_t> type = bytes_.Byte();
          const std::optional<uint32_t> length = type ? bytes_.Variable(tooLong) : std::nullopt;
          if (!length || *length > bytes_.Left()) {
            return Fault(tooLong ? "a meta event's length longer than four bytes" : nullptr);
          }
          const std::span<const uint8_t> data = bytes_.Take(*length);
          if (*type == 0x2F) break;  // the end of the track
          if (std::optional<std::string> fault = meta(*type, data, tick_)) {
            return Fault(fault->c_str());
          }
          continue;
        }
        if (*first == 0xF0 || *first == 0xF7) {
          const std::optional<uint32_t> length = bytes_.Variable(tooLong);
          if (!length || *length > bytes_.Left()) {
            return Fault(tooLong ? "a system exclusive length longer than four bytes" : nullptr);
          }
          bytes_.Skip(*length);
          continue;
        }
        if (*first >= 0xF0) {
          return Fault(("the status byte " + Hex(*first) + " has no place in a file").c_str());
        }
        status_ = *first;
        const std::optional<uint8_t> data = bytes_.Byte();
        if (!data) return Fault(nullptr);
        data1 = *data;
      } else {
        if (status_ == 0) return Fault("running status before any status byte");
        data1 = *first;
      }
      const int kind = status_ >> 4;
      uint8_t data2 = 0;
      if (kind != 0xC && kind != 0xD) {
        const std::optional<uint8_t> data = bytes_.Byte();
        if (!data) return Fault(nullptr);
        data2 = *data;
      }
      if (data1 >= 0x80 || data2 >= 0x80) {
        return Fault(("a status byte where the data of " + Hex(status_) + " should be").c_str());
      }
      event.tick = tick_;
      event.channel = status_ & 0x0F;
      event.pitch = data1;
      event.data2 = data2;
      if (kind == 0x9 && data2 > 0) {
        event.kind = Event::kOn;
      } else if (kind == 0x8 || kind == 0x9) {
        event.kind = Event::kOff;
      } else if (kind == 0xE) {
        event.kind = Event::kBend;
      } else {
        continue;
      }
      return std::nullopt;
    }
    event.kind = Event::kEnd;
    event.tick = tick_;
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

  Bytes bytes_;
  int track_;
  uint64_t tick_ = 0;
  std::size_t eventStart_ = 0;
  uint8_t status_ = 0;
};

// Pairs a track's note-ons with their ends: a note ends at its note-off, at
// the note-on that strikes it again, or at the end of its track. A note-on
// at the tick of a note-off that found no note of its own is the other half
// of a note of no length, and is passed over with it.
class NotePairs {
 public:
  struct Ended {
    uint64_t start;
    uint64_t end;
  };
  // The note it ends, if any.
  std::optional<Ended> On(uint32_t key, uint64_t tick) {
    std::optional<Ended> ended = Off(key, tick, false);
    const auto orphan = orphans_.find(key);
    if (orphan != orphans_.end()) {
      const bool noLength = orphan->second == tick;
      orphans_.erase(orphan);
      if (noLength) return ended;
    }
    held_[key] = tick;
    return ended;
  }
  std::optional<Ended> Off(uint32_t key, uint64_t tick, bool noteOff = true) {
    const auto held = held_.find(key);
    if (held == held_.end()) {
      // Only a note-on at this very tick can be its other half.
      if (noteOff) {
        if (orphanTick_ != tick) orphans_.clear();
        orphanTick_ = tick;
        orphans_[key] = tick;
      }
      return std::nullopt;
    }
    const uint64_t start = held->second;
    held_.erase(held);
    return Ended{start, tick};
  }
  bool Held(uint32_t key) const { return held_.count(key) > 0; }
  // Ends every note of keys `first` .. `first + count - 1` still held.
  template <typename Sink>
  void EndAll(uint32_t first, uint32_t count, uint64_t tick, Sink&& sink) {
    std::vector<uint32_t> keys;
    for (const auto& [key, start] : held_) {
      if (key >= first && key - first < count) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    for (const uint32_t key : keys) {
      const Ended ended{held_[key], tick};
      held_.erase(key);
      sink(key, ended);
    }
  }

 private:
  std::unordered_map<uint32_t, uint64_t> held_;
  std::unordered_map<uint32_t, uint64_t> orphans_;
  uint64_t orphanTick_ = 0;
};

uint32_t KeyOf(int track, int channel, int pitch) {
  return static_cast<uint32_t>(track) * kChannels * kPitches +
         static_cast<uint32_t>(channel) * kPitches + static_cast<uint32_t>(pitch);
}

struct TempoChange {
  uint64_t tick = 0;
  uint32_t microsPerQuarter = kDefaultMicrosPerQuarter;
};

struct TrackSpan {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// What the first pass keeps: never a note.
struct MidiContent {
  std::vector<TrackSpan> tracks;
  std::vector<TempoChange> tempos;
  std::vector<std::string> trackNames;  // of track 1, 2, ...: its first name event's text
  std::vector<int> trackNotes;          // of track 1, 2, ...: notes outside channel 10
  std::array<int, kChannels> channelNotes{};
  std::vector<uint8_t> trackChosen;  // of track 1, 2, ...: it has notes of the chosen voice
  int chosenNotes = 0;
  int percussionLeftOut = 0;  // channel 10's, when no channel is chosen
  int ticksPerQuarter = 0;    // 0 for SMPTE time
  double ticksPerSecond = 0;  // SMPTE time only
  bool pitchBends = false;    // a bend away from the middle
  uint64_t endTick = 0;       // the latest end of a track
};

// Whether the voice `choice` takes a note of `track` and `channel` (0..15).
bool Takes(const MidiVoiceChoice& choice, int track, int channel) {
  if (choice.track && track != *choice.track) return false;
  return choice.channel ? channel == *choice.channel - 1 : channel != kPercussionChannel;
}

// The first pass: every chunk and event checked, the tempo map, names and
// counts kept.
std::optional<MidiError> ReadFile(std::span<const uint8_t> file, const MidiVoiceChoice& choice,
                                  MidiContent& content) {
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
      return MidiError{"chunk " + std::to_string(content.tracks.size() + 1) + " says it is " +
                       std::to_string(length) + " bytes long, but " + std::to_string(bytes.Left()) +
                       " are left (truncated or corrupt)"};
    }
    const auto offset = static_cast<uint32_t>(bytes.Offset());
    const std::span<const uint8_t> chunk = bytes.Take(length);
    if (std::memcmp(type.data(), "MTrk", 4) != 0)
      continue;  // chunks of other kinds are passed over
    content.tracks.push_back(TrackSpan{offset, length});
    const int track = static_cast<int>(content.tracks.size());
    content.trackNames.emplace_back();
    content.trackNotes.push_back(0);
    content.trackChosen.push_back(0);
    std::string& name = content.trackNames.back();
    const auto meta = [&](uint8_t metaType, std::span<const uint8_t> data,
                          uint64_t tick) -> std::optional<std::string> {
      if (metaType == 0x03 && name.empty()) name = TrackName(data);
      if (metaType == 0x51) {
        if (data.size() != 3) return "a tempo event that is not three bytes long";
        const uint32_t micros = (uint32_t{data[0]} << 16) | (uint32_t{data[1]} << 8) | data[2];
        if (micros == 0) return "a tempo of 0 microseconds per quarter note";
        content.tempos.push_back(TempoChange{tick, micros});
      }
      return std::nullopt;
    };
    const auto count = [&](uint32_t key, const NotePairs::Ended& note) {
      if (note.end <= note.start) return;
      const int channel = static_cast<int>(key / kPitches);
      if (channel != kPercussionChannel) ++content.trackNotes.back();
      ++content.channelNotes[static_cast<std::size_t>(channel)];
      if (Takes(choice, track, channel)) {
        ++content.chosenNotes;
        content.trackChosen.back() = 1;
      } else if (!choice.channel && channel == kPercussionChannel &&
                 (!choice.track || track == *choice.track)) {
        ++content.percussionLeftOut;
      }
    };
    EventReader reader(chunk, track);
    NotePairs pairs;
    Event event;
    for (;;) {
      if (std::optional<MidiError> error = reader.Next(event, meta)) return error;
      const uint32_t key = KeyOf(0, event.channel, event.pitch);
      if (event.kind == Event::kEnd) {
        content.endTick = std::max(content.endTick, event.tick);
        pairs.EndAll(0, kChannels * kPitches, event.tick, count);
        break;
      }
      if (event.kind == Event::kOn) {
        if (const auto ended = pairs.On(key, event.tick)) count(key, *ended);
      } else if (event.kind == Event::kOff) {
        if (const auto ended = pairs.Off(key, event.tick)) count(key, *ended);
      } else if (event.kind == Event::kBend) {
        if (event.pitch != kNeutralBendLow || event.data2 != kNeutralBendHigh) {
          content.pitchBends = true;
        }
      }
    }
  }
  if (content.tracks.size() < declaredTracks) {
    return MidiError{"the header promises " + std::to_string(declaredTracks) +
                     " tracks, the file holds " + std::to_string(content.tracks.size()) +
                     " (truncated)"};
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

// The highest note sounding at each moment, built as the notes start and
// end in the order of their time: all that one tick changes is taken
// together, ends and starts alike.
class TopVoice {
 public:
  struct Note {
    uint64_t start;
    uint64_t end;
    int pitch;
  };
  explicit TopVoice(std::function<void(const Note&)> sink) : sink_(std::move(sink)) {}

  void Strike(int pitch, uint32_t voice, uint64_t tick) {
    At(tick);
    ++sounding_[static_cast<std::size_t>(pitch)];
    ++count_;
    lastVoice_[static_cast<std::size_t>(pitch)] = voice;
    if (current_ && current_->pitch == pitch && currentVoice_ == voice) ++struckByHolder_;
  }
  void Release(int pitch, uint64_t tick) {
    At(tick);
    --sounding_[static_cast<std::size_t>(pitch)];
    --count_;
  }
  // A note struck and ended at one tick: as if it had never been.
  void Unstrike(int pitch, uint32_t voice, uint64_t tick) {
    Release(pitch, tick);
    if (current_ && current_->pitch == pitch && currentVoice_ == voice && struckByHolder_ > 0) {
      --struckByHolder_;
    }
  }
  void Finish() { Settle(); }
  bool Hidden() const { return hidden_; }

 private:
  void At(uint64_t tick) {
    if (tick != tick_) {
      Settle();
      tick_ = tick;
    }
  }
  void Settle() {
    if (count_ > 1) hidden_ = true;
    int top = -1;
    for (int p = kPitches - 1; p >= 0 && count_ > 0; --p) {
      if (sounding_[static_cast<std::size_t>(p)] > 0) {
        top = p;
        break;
      }
    }
    // Struck again by the voice that holds it: a new note.
    const bool restruck = current_ && current_->pitch == top && struckByHolder_ > 0;
    if (current_ && (current_->pitch != top || restruck)) {
      current_->end = tick_;
      sink_(*current_);
      current_.reset();
    }
    if (!current_ && top >= 0) {
      current_ = Note{tick_, tick_, top};
      currentVoice_ = lastVoice_[static_cast<std::size_t>(top)];
    }
    struckByHolder_ = 0;
  }

  std::function<void(const Note&)> sink_;
  std::array<int, kPitches> sounding_{};
  std::array<uint32_t, kPitches> lastVoice_{};
  int count_ = 0;
  uint64_t tick_ = 0;
  std::optional<Note> current_;
  uint32_t currentVoice_ = 0;
  int struckByHolder_ = 0;
  bool hidden_ = false;
};

// The second pass: the chosen tracks merged in the order of their time,
// their notes paired as the first pass paired them, into the one voice.
void FollowVoice(std::span<const uint8_t> file, const MidiContent& content,
                 const MidiVoiceChoice& choice, TopVoice& voice) {
  struct Cursor {
    EventReader reader;
    Event next;
  };
  std::vector<Cursor> cursors;
  std::vector<int> trackOf;
  for (std::size_t i = 0; i < content.tracks.size(); ++i) {
    if (!content.trackChosen[i]) continue;
    const TrackSpan& span = content.tracks[i];
    cursors.push_back(Cursor{
        EventReader(file.subspan(span.offset, span.size), static_cast<int>(i) + 1), Event{}});
    trackOf.push_back(static_cast<int>(i) + 1);
  }
  const auto noMeta = [](uint8_t, std::span<const uint8_t>,
                         uint64_t) -> std::optional<std::string> { return std::nullopt; };
  using Entry = std::pair<uint64_t, std::size_t>;  // the next event's tick, the cursor
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> order;
  const auto advance = [&](std::size_t c) {
    // The first pass read every track through: no fault is left.
    if (cursors[c].reader.Next(cursors[c].next, noMeta)) cursors[c].next.kind = Event::kEnd;
    order.push(Entry{cursors[c].next.tick, c});
  };
  for (std::size_t c = 0; c < cursors.size(); ++c) advance(c);
  NotePairs pairs;
  while (!order.empty()) {
    const std::size_t c = order.top().second;
    order.pop();
    const Event event = cursors[c].next;
    const int track = trackOf[c];
    const auto ended = [&](uint32_t key, const NotePairs::Ended& note) {
      const int pitch = static_cast<int>(key % kPitches);
      if (note.end > note.start) {
        voice.Release(pitch, note.end);
      } else {
        voice.Unstrike(pitch, key / kPitches, note.end);
      }
    };
    if (event.kind == Event::kEnd) {
      pairs.EndAll(KeyOf(track, 0, 0), kChannels * kPitches, event.tick, ended);
      continue;
    }
    if ((event.kind == Event::kOn || event.kind == Event::kOff) &&
        Takes(choice, track, event.channel)) {
      const uint32_t key = KeyOf(track, event.channel, event.pitch);
      if (event.kind == Event::kOn) {
        if (const auto end = pairs.On(key, event.tick)) ended(key, *end);
        if (pairs.Held(key)) voice.Strike(event.pitch, key / kPitches, event.tick);
      } else if (const auto end = pairs.Off(key, event.tick)) {
        ended(key, *end);
      }
    }
    advance(c);
  }
  voice.Finish();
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

}  // namespace

ConvertedSong SongFromMidi(std::span<const std::uint8_t> bytes, const MidiVoiceChoice& choice) {
  if (choice.channel && (*choice.channel < 1 || *choice.channel > kChannels)) {
    return Failure("there is no channel " + std::to_string(*choice.channel) +
                   ": channels are 1..16");
  }
  MidiContent content;
  if (const std::optional<MidiError> error = ReadFile(bytes, choice, content)) {
    return Failure(error->what);
  }
  const int tracks = static_cast<int>(content.tracks.size());
  if (choice.track && (*choice.track < 1 || *choice.track > tracks)) {
    return Failure("there is no track " + std::to_string(*choice.track) + ": the file has " +
                   Count(tracks, "track", "tracks"));
  }
  if (content.chosenNotes == 0) return Failure("the file has no notes" + Describe(choice));

  std::vector<std::string> notices;
  CountNotice(notices, content.percussionLeftOut, "note", "notes",
              " of the percussion channel 10 left out");
  const Clock clock(content);
  Melody melody;
  melody.clockOwner = "the file's";
  // A song holds no more notes than its entries: the rest are only counted.
  TopVoice voice([&](const TopVoice::Note& note) {
    if (melody.notes.size() >= kSongEntries) {
      ++melody.notesLeftOut;
      return;
    }
    const double start = clock.Seconds(note.start);
    melody.notes.push_back(MelodyNote{start, clock.Seconds(note.end) - start, note.pitch});
  });
  FollowVoice(bytes, content, choice, voice);
  if (voice.Hidden()) {
    notices.push_back("one voice: where notes sound together, only the highest is kept");
  }
  if (content.pitchBends) notices.push_back("pitch bends left out");
  melody.tempos = clock.Tempos();
  melody.endSeconds = clock.Seconds(content.endTick);
  if (melody.notesLeftOut > 0) melody.endSeconds = 0;  // the end is past what is kept
  ConvertedSong song = SongFromMelody(melody, std::move(notices));
  if (!HoldsANote(song.entries)) {
    return Failure("the file's notes" + Describe(choice) +
                   " come after more silence than a song's " + std::to_string(kSongEntries) +
                   " entries hold");
  }
  return song;
}

MidiVoices MidiVoicesOf(std::span<const std::uint8_t> bytes) {
  MidiContent content;
  if (const std::optional<MidiError> error = ReadFile(bytes, MidiVoiceChoice{}, content)) {
    return MidiVoices{Failure(error->what).error, {}, {}};
  }
  MidiVoices voices;
  for (std::size_t i = 0; i < content.tracks.size(); ++i) {
    const int notes = content.trackNotes[i];
    if (notes > 0) {
      voices.tracks.push_back(MidiVoice{static_cast<int>(i) + 1, notes, content.trackNames[i]});
    }
  }
  for (int channel = 1; channel <= kChannels; ++channel) {
    const int notes = content.channelNotes[static_cast<std::size_t>(channel) - 1];
    if (notes > 0) voices.channels.push_back(MidiVoice{channel, notes, {}});
  }
  return voices;
}

}  // namespace zivolo
