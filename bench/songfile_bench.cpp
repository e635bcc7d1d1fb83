// Cost of the song file commands: a load must stay cheap however large the
// file is, since only the first 7000 characters of its item can matter.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "song/SongList.h"
#include "songfile/SongFile.h"

namespace zivolo {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHugeFileBytes = 100u << 20;
constexpr std::size_t kBlockBytes = 1u << 20;

// A folder of its own for one benchmark, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "zivolo-songfile-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  fs::path File() const { return path_ / "song.txt"; }

 private:
  fs::path path_;
};

// `head`, then `fill` repeated up to 100 MB, written a block at a time.
void WriteHugeFile(const fs::path& file, const std::string& head, char fill) {
  std::ofstream out(file, std::ios::binary);
  out << head;
  const std::string block(kBlockBytes, fill);
  for (std::size_t written = head.size(); written < kHugeFileBytes; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

void LoadHugeFile(benchmark::State& state, const std::string& head, char fill) {
  ScratchFolder folder;
  WriteHugeFile(folder.File(), head, fill);
  SongList song;
  for (auto _ : state) {
    const FileResult result = LoadSong(song, folder.File());
    if (!result.ok) state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(song.songList[kLastSlot]);
  }
}

// The usual case of a huge file: decided after 7000 characters.
void BM_LoadHugeQuotedFile(benchmark::State& state) {
  LoadHugeFile(state, "\"", 'x');
}
BENCHMARK(BM_LoadHugeQuotedFile)->Unit(benchmark::kMillisecond);

// The worst case: blanks across the 7000 mark that only the end of the file
// decides, so every byte is read.
void BM_LoadHugeBlankTail(benchmark::State& state) {
  LoadHugeFile(state, std::string(6998, 'a'), ' ');
}
BENCHMARK(BM_LoadHugeBlankTail)->Unit(benchmark::kMillisecond);

void BM_ExportFullSong(benchmark::State& state) {
  ScratchFolder folder;
  SongList song;
  for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) song.songList[slot] = "L16o1C+";
  for (auto _ : state) {
    const FileResult result = ExportSong(song, folder.File());
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
}
BENCHMARK(BM_ExportFullSong)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zivolo
