// The page's conversions, a module of their own that the page loads the
// first time it converts (web/page-convert.js), so the first picture waits
// for none of it: ring tones and MIDI files become song files and a song
// file becomes a ring tone, an ABC tune a song file, by the same conversion and song-file code as
// zivolo-render's. Each call runs on the page's thread in this module's own
// memory and hands back an answer of platform/web/PageAnswer.h.
//
// The same module renders the page's songs as WAV and MIDI files, as
// zivolo-render does with its defaults, in a worker of the page's
// (web/page-render-worker.js) so the page goes on answering: the file's
// bytes and the render's progress go to that worker's functions as they
// come, and the answer says only whether it worked.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "convert/Conversion.h"
#include "music/OfflineRenderer.h"
#include "music/SoundSink.h"
#include "platform/web/PageAnswer.h"
#include "render/MidiFile.h"
#include "render/RenderLength.h"
#include "render/RenderOptions.h"
#include "render/SongCheck.h"
#include "render/ToneTimeline.h"
#include "render/WavFile.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/SongFile.h"

using zivolo::web::Answer;

namespace {

// The longest WAV file the page makes: it holds the whole file in memory
// until the browser has saved it, 5.5 MiB a minute at 16 bits and 48 kHz.
constexpr int kMaxWavMinutes = 30;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr int kSecondsPerMinute = 60;

// Bytes of the file for the worker, a chunk at a time.
void HandOver(std::string& bytes) {
  if (bytes.empty()) return;
  EM_ASM({ zivoloRenderChunk($0, $1); }, bytes.data(), bytes.size());
  bytes.clear();
}

void Progress(const zivolo::PlaybackProgress& progress) {
  EM_ASM({ zivoloRenderProgress($0, $1); }, static_cast<double>(progress.entriesPlayed),
         static_cast<double>(progress.entriesTotal));
}

// The speaker's levels as a WAV file's samples, rounded as zivolo-render
// rounds them.
class WavChunks final : public zivolo::SoundSink {
 public:
  explicit WavChunks(std::string header) : SoundSink(zivolo::SoundDetail::kSixteenBit) {
    bytes_ = std::move(header);
  }
  void Levels(std::span<const double> levels) override {
    samples_.resize(levels.size());
    zivolo::ToPcm16(levels, samples_.data());
    zivolo::AppendWavSamples(bytes_, samples_);
    if (bytes_.size() >= kChunkBytes) HandOver(bytes_);
  }
  void Finish() { HandOver(bytes_); }

 private:
  std::string bytes_;
  std::vector<int16_t> samples_;
};

std::string RenderWav(const zivolo::SongList& song, int loops) {
  const int rate = zivolo::kDefaultRenderRateHz;
  const zivolo::RenderLength length =
      zivolo::MeasureRender(song, loops, rate, zivolo::kDefaultTailMs);
  const uint64_t seconds = (length.frames + rate - 1) / rate;
  if (seconds > uint64_t{kMaxWavMinutes} * kSecondsPerMinute) {
    return "the song lasts " + std::to_string(seconds / kSecondsPerMinute) + " min " +
           std::to_string(seconds % kSecondsPerMinute) +
           " s as sound, and the page makes WAV files of up to " + std::to_string(kMaxWavMinutes) +
           " minutes (it holds the whole file in memory): zivolo-render makes longer ones";
  }
  WavChunks wav(zivolo::WavHeader(length.frames, rate, zivolo::SampleBits::k16));
  zivolo::PlaybackHooks hooks;
  hooks.quiet = true;
  hooks.progress = Progress;
  const zivolo::SongRendered rendered =
      zivolo::StreamSong(song, loops, rate, wav, zivolo::kDefaultTailMs, hooks);
  wav.Finish();
  // As zivolo-render's WAV stream, whose header is written first too.
  if (rendered.frames != length.frames) return "the render's length differs from the WAV header's";
  return {};
}

std::string RenderMidi(const zivolo::SongList& song, int loops) {
  zivolo::MidiFileBuilder builder(zivolo::TempoMap(song.Entries(), loops));
  zivolo::TimelineHooks hooks;
  hooks.tone = [&builder](const zivolo::TimedTone& tone) { builder.Add(tone); };
  hooks.progress = Progress;
  const zivolo::Timeline timeline =
      zivolo::TraceSong(song, loops, zivolo::kDefaultRenderRateHz, 0, hooks);
  std::string bytes = builder.Finish(timeline.musicTicks);
  HandOver(bytes);
  return {};
}

}  // namespace

extern "C" {
EMSCRIPTEN_KEEPALIVE void* zivoloTake(int bytes) {
  return std::malloc(static_cast<std::size_t>(std::max(bytes, 1)));
}
EMSCRIPTEN_KEEPALIVE void zivoloGive(void* memory) {
  std::free(memory);
}

// `kind` 1: a Standard MIDI File, its voice `track` or `channel` where
// either is not 0 (both 0: the highest voice); otherwise RTTTL text.
EMSCRIPTEN_KEEPALIVE char* zivoloSongFrom(const uint8_t* bytes, int length, int kind, int track,
                                          int channel) {
  const std::span<const uint8_t> input(bytes, static_cast<std::size_t>(std::max(length, 0)));
  zivolo::MidiVoiceChoice voice;
  if (track != 0) voice.track = track;
  if (channel != 0) voice.channel = channel;
  const zivolo::ConvertedSong song =
      kind == 1
          ? zivolo::SongFromMidi(input, voice)
          : zivolo::SongFromRtttl({reinterpret_cast<const char*>(input.data()), input.size()});
  if (!song.error.empty()) return Answer(song.error, song.notices, "");
  return Answer("", song.notices, zivolo::SongFileBytes(zivolo::SongList::Holding(song.entries)));
}

// The voices of a MIDI file to choose from, one a line in the notices'
// place: "track" or "channel", its number, its notes and a track's name,
// between tabs (a name has no control characters).
EMSCRIPTEN_KEEPALIVE char* zivoloMidiVoices(const uint8_t* bytes, int length) {
  const zivolo::MidiVoices voices =
      zivolo::MidiVoicesOf({bytes, static_cast<std::size_t>(std::max(length, 0))});
  std::vector<std::string> lines;
  for (const auto& [kind, list] :
       {std::pair{"track", &voices.tracks}, std::pair{"channel", &voices.channels}}) {
    for (const zivolo::MidiVoice& voice : *list) {
      lines.push_back(std::string(kind) + "\t" + std::to_string(voice.number) + "\t" +
                      std::to_string(voice.notes) + "\t" + voice.name);
    }
  }
  return Answer(voices.error, lines, "");
}

// The tune numbered `tune` (0: the book's first) of the ABC book `bytes`,
// its first voice, as a song file's bytes.
EMSCRIPTEN_KEEPALIVE char* zivoloSongFromAbc(const uint8_t* bytes, int length, int tune) {
  zivolo::AbcTuneChoice choice;
  if (tune != 0) choice.tune = tune;
  const zivolo::ConvertedSong song = zivolo::SongFromAbc(
      {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0))},
      choice);
  if (!song.error.empty()) return Answer(song.error, song.notices, "");
  return Answer("", song.notices, zivolo::SongFileBytes(zivolo::SongList::Holding(song.entries)));
}

// The tunes of an ABC book to choose from, one a line in the notices'
// place: the number of its X: line and its title, between a tab (a title
// has no control characters).
EMSCRIPTEN_KEEPALIVE char* zivoloAbcTunes(const uint8_t* bytes, int length) {
  const zivolo::AbcTunes book = zivolo::AbcTunesOf(
      {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(std::max(length, 0))});
  std::vector<std::string> lines;
  for (const zivolo::AbcTune& tune : book.tunes) {
    lines.push_back(std::to_string(tune.number) + "\t" + tune.title);
  }
  return Answer(book.error, lines, "");
}

// The song file `bytes` (the screen's song as EXPORT SONG writes it) as
// `zivolo-render song.txt song.wav` (`kind` 1) or `song.mid` (otherwise)
// makes it, the file's bytes handed to zivoloRenderChunk as they come. The
// answer's notice says how many entries were invalid.
EMSCRIPTEN_KEEPALIVE char* zivoloRenderSong(const uint8_t* bytes, int length, int kind) {
  {
    std::ofstream file(zivolo::kSongFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes), std::max(length, 0));
  }
  zivolo::SongList song;
  const zivolo::FileResult loaded = zivolo::LoadSong(song, zivolo::kSongFileName);
  if (!loaded.ok) return Answer(loaded.error, {}, "");
  if (song.SongLength() == 0) {
    return Answer(zivolo::ShownName(zivolo::kSongFileName) + ": the song has no entries", {}, "");
  }
  const int loops = zivolo::kDefaultLoops;
  const std::string error = kind == 1 ? RenderWav(song, loops) : RenderMidi(song, loops);
  if (!error.empty()) return Answer(error, {}, "");
  std::vector<std::string> notices;
  if (const int invalid = zivolo::CountInvalidEntries(song.Entries()); invalid > 0) {
    notices.push_back(zivolo::CountOfEntries(invalid) +
                      (invalid == 1 ? " was not a valid music string and was played only up to "
                                      "its fault"
                                    : " were not valid music strings and were played only up to "
                                      "their fault"));
  }
  return Answer("", notices, "");
}

// The song file `bytes` (the page's song.txt), loaded as LOAD SONG loads
// it, as RTTTL: it is written as this module's own song.txt first, so the
// load's rules and words are the program's.
EMSCRIPTEN_KEEPALIVE char* zivoloRtttlOfSong(const uint8_t* bytes, int length) {
  {
    std::ofstream file(zivolo::kSongFileName, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes), std::max(length, 0));
  }
  zivolo::SongList song;
  const zivolo::FileResult loaded = zivolo::LoadSong(song, zivolo::kSongFileName);
  if (!loaded.ok) return Answer(loaded.error, {}, "");
  std::vector<std::string> notices;
  if (!loaded.notice.empty()) notices.push_back(loaded.notice);
  // As zivolo-render refuses it: a ring tone of no notes plays nothing.
  if (song.SongLength() == 0) {
    return Answer(zivolo::ShownName(zivolo::kSongFileName) + ": the song has no entries", {}, "");
  }
  const std::span<const std::string> entries = song.Entries();
  zivolo::RtttlText rtttl = zivolo::RtttlFromSong(entries, "song");
  notices.insert(notices.end(), rtttl.notices.begin(), rtttl.notices.end());
  return Answer("", notices, rtttl.text);
}
}
