// The song language's numbers (music/SongLanguage.h) are the language's own,
// and the parts that read, hold and play songs keep to them: the player takes
// each limit and refuses what lies past it, a song holds the slots up to the
// last and no more, a song file is read up to its bound and no further. A
// part that kept a limit of its own parts from the header here as soon as
// one of the two is changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "music/MusicPlayer.h"
#include "music/SongLanguage.h"
#include "music/SoundSink.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/SongFile.h"

namespace zivolo {
namespace {

namespace fs = std::filesystem;

// What the language is: the player's octaves, lengths, tempos and note
// numbers, a 7-character entry, the slots 0..1000, the PC timer's clock and
// its 2048-clock tick, and a song file read up to 1 MiB.
TEST(SongLanguage, HoldsTheLanguagesOwnNumbers) {
  struct Row {
    const char* name;
    long long value;
    long long expected;
  };
  const Row rows[] = {
      {"lowest octave", kMinOctave, 0},
      {"highest octave", kMaxOctave, 6},
      {"longest length", kMinLength, 1},
      {"shortest length", kMaxLength, 64},
      {"lowest tempo", kMinTempo, 32},
      {"highest tempo", kMaxTempo, 255},
      {"song tempo", kSongTempo, 120},
      {"lowest note number", kMinNoteNumber, 0},
      {"highest note number", kMaxNoteNumber, 84},
      {"entry width", static_cast<long long>(kEntryLength), 7},
      {"first slot of the song", kFirstSlot, 1},
      {"last slot", kLastSlot, 1000},
      {"timer clock", kClockHz, 1193180},
      {"clocks a tick", kClocksPerTick, 2048},
      {"song file bound", static_cast<long long>(kMaxSongFileBytes), 1048576},
  };
  for (const Row& row : rows) EXPECT_EQ(row.value, row.expected) << row.name;
  EXPECT_DOUBLE_EQ(kPlayerTicksPerSecond, 1193180.0 / 2048.0);
}

// Each numbered command at both ends of its range, and one past each end
// where that is still a number the command could be given; a fault names
// the range.
TEST(SongLanguage, ThePlayerTakesEachLimitAndRefusesOnePast) {
  struct Row {
    const char* command;
    int lowest;
    int highest;
    const char* reason;
  };
  const Row rows[] = {
      {"O", kMinOctave, kMaxOctave, "octave out of range 0..6"},
      {"L", kMinLength, kMaxLength, "length out of range 1..64"},
      {"T", kMinTempo, kMaxTempo, "tempo out of range 32..255"},
      {"N", kMinNoteNumber, kMaxNoteNumber, "note number out of range 0..84"},
      // A note's and a rest's own length, where 0 is none of its own.
      {"C", 0, kMaxLength, "note length out of range 0..64"},
      {"P", 0, kMaxLength, "rest length out of range 0..64"},
      {"N1+", 0, kMaxLength, "note length out of range 0..64"},
  };
  for (const Row& row : rows) {
    const auto text = [&row](int value) { return row.command + std::to_string(value); };
    EXPECT_TRUE(CheckMusicString(text(row.lowest)).ok) << text(row.lowest);
    EXPECT_TRUE(CheckMusicString(text(row.highest)).ok) << text(row.highest);
    std::vector<std::string> past = {text(row.highest + 1)};
    if (row.lowest > 0) past.push_back(text(row.lowest - 1));
    for (const std::string& faulty : past) {
      const PlayResult result = CheckMusicString(faulty);
      EXPECT_FALSE(result.ok) << faulty;
      EXPECT_EQ(result.reason, row.reason) << faulty;
    }
  }
}

TEST(SongLanguage, APlayerAndANoteStartAtTheSongTempo) {
  EXPECT_EQ(MusicState{}.tempo, kSongTempo);
  EXPECT_EQ(WrittenNote{}.tempo, kSongTempo);
}

// Entries past the last slot are left out alike where a song is made from a
// list (an imported melody) and where one is rendered from it.
TEST(SongLanguage, ASongHoldsTheSlotsUpToTheLastAndNoMore) {
  const std::vector<std::string> entries(static_cast<std::size_t>(kLastSlot) + 5, "L64P64 ");
  EXPECT_EQ(SongList{}.songList.size(), static_cast<std::size_t>(kLastSlot) + 1);
  EXPECT_EQ(SongList::Holding(entries).Entries().size(), static_cast<std::size_t>(kLastSlot));

  int64_t entriesTotal = -1;
  PlaybackHooks hooks;
  hooks.progress = [&entriesTotal](const PlaybackProgress& p) { entriesTotal = p.entriesTotal; };
  hooks.stop = [] { return true; };  // the first entry tells the total
  struct NoLevels final : SoundSink {
    NoLevels() : SoundSink(SoundDetail::kTonesOnly) {}
    void Levels(std::span<const double>) override {}
  } sink;
  StreamSong(SongList::Holding(entries), 1, 8000, sink, 0, hooks);
  EXPECT_EQ(entriesTotal, kLastSlot);
}

TEST(SongLanguage, ASongFileIsReadUpToItsBoundAndNoFurther) {
  const fs::path file = fs::path(testing::TempDir()) / "song_language_bound.txt";
  for (const std::size_t size : {kMaxSongFileBytes, kMaxSongFileBytes + 1}) {
    SCOPED_TRACE(size);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << "L8 o2C" << std::string(size - 6, ' ');
      ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(file), size);
    SongList song;
    const FileResult result = LoadSong(song, file);
    EXPECT_EQ(result.ok, size <= kMaxSongFileBytes) << result.error;
    EXPECT_EQ(song.songList[kFirstSlot], result.ok ? "L8 o2C" : "");
  }
  fs::remove(file);
}

}  // namespace
}  // namespace zivolo
