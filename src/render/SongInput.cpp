#include "render/SongInput.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

#include "base/ReadWriteAll.h"
#include "base/UniqueFd.h"
#include "convert/Conversion.h"
#include "render/ShownArgument.h"
#include "render/SongCheck.h"
#include "song/SongList.h"
#include "songfile/SongFile.h"

namespace zivolo {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;
// Enough of a text to tell UTF-16 from 8-bit text by where its zeros fall.
constexpr std::size_t kUtf16Probe = 4096;
// The words the song file's reader uses for a file saved as UTF-16.
constexpr std::string_view kSaveAsUtf8 = "; save it as UTF-8 or plain text";
// The likely mistake behind a file this program writes given as SONG, and
// behind any other file that is not text.
constexpr std::string_view kSongGoesFirst = "; the song goes first: zivolo-render SONG OUT";
constexpr std::string_view kSongIsText = "; a song file is text, as EXPORT SONG writes it";

// Pieces joined into one message, appended one after the other.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

bool HasUtf32Mark(std::string_view head) {
  using namespace std::string_view_literals;
  return StartsWith(head, "\xFF\xFE\0\0"sv) || StartsWith(head, "\0\0\xFE\xFF"sv);
}

bool HasUtf16Mark(std::string_view head) {
  return StartsWith(head, "\xFF\xFE") || StartsWith(head, "\xFE\xFF");
}

bool IsMidi(std::string_view head) {
  return StartsWith(head, "MThd");
}

// RIFF and its 64-bit successor RF64 hold WAVE data from byte 8.
bool IsWav(std::string_view head) {
  return (StartsWith(head, "RIFF") || StartsWith(head, "RF64")) && head.substr(8, 4) == "WAVE";
}

bool IsFlac(std::string_view head) {
  return StartsWith(head, "fLaC");
}

bool IsOgg(std::string_view head) {
  return StartsWith(head, "OggS");
}

// An ID3v2 tag (versions 2 to 4), or an MPEG audio frame's header: eleven
// set bits, then a version, layer, bit rate and sample rate that exist.
bool IsMp3(std::string_view head) {
  if (head.size() >= 4 && StartsWith(head, "ID3") && head[3] >= 2 && head[3] <= 4) return true;
  if (head.size() < 3) return false;
  const auto b1 = static_cast<unsigned char>(head[1]);
  const auto b2 = static_cast<unsigned char>(head[2]);
  return static_cast<unsigned char>(head[0]) == 0xFF && (b1 & 0xE0) == 0xE0 &&
         ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 0xF && ((b2 >> 2) & 3) != 3;
}

// The header line of the tone table this program writes, or wrote before
// it had the columns in milliseconds: the same first four columns.
bool IsToneTable(std::string_view head) {
  constexpr std::string_view kFirstColumns = "start_tick,length_ticks,timer_divisor,hz";
  if (!StartsWith(head, kFirstColumns)) return false;
  const std::string_view rest = head.substr(kFirstColumns.size());
  return rest.empty() || rest[0] == '\n' || rest[0] == '\r' || rest[0] == ',';
}

// UTF-16 without a mark: zeros in every other byte (as Latin letters have)
// and none in the others.
bool LooksLikeUtf16(std::string_view head) {
  const std::size_t pairs = std::min(head.size(), kUtf16Probe) / 2;
  if (pairs < 4) return false;
  std::size_t evenZeros = 0;
  std::size_t oddZeros = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    evenZeros += head[2 * i] == '\0' ? 1 : 0;
    oddZeros += head[2 * i + 1] == '\0' ? 1 : 0;
  }
  return (evenZeros == 0 && oddZeros * 2 >= pairs) || (oddZeros == 0 && evenZeros * 2 >= pairs);
}

// Bytes that no text holds: 0 and the control characters other than those
// of line and page layout (tab, line feed, vertical tab, form feed, carriage
// return, backspace), the bell, escape (terminal colours) and Ctrl-Z (the
// end of a DOS text file). Bytes from 128 up are letters of some code page.
bool IsBinaryByte(unsigned char c) {
  if (c == 0x7F) return true;
  if (c >= 0x20) return false;
  return !(c >= 0x07 && c <= 0x0D) && c != 0x1A && c != 0x1B;
}

bool IsBinary(std::string_view head) {
  return std::any_of(head.begin(), head.end(),
                     [](char c) { return IsBinaryByte(static_cast<unsigned char>(c)); });
}

struct ContentRow {
  InputContent content;
  std::string_view what;  // in messages: "x.wav is a WAV file"
  bool (*matches)(std::string_view head);
};

// In the order they are tried: the marks and signatures first, then what
// tells text from anything else. A file format more is one row.
constexpr std::array<ContentRow, 10> kContents = {{
    {InputContent::kUtf32, "UTF-32 text", HasUtf32Mark},
    {InputContent::kUtf16, "UTF-16 text", HasUtf16Mark},
    {InputContent::kMidi, "a MIDI file", IsMidi},
    {InputContent::kWav, "a WAV file", IsWav},
    {InputContent::kFlac, "a FLAC file", IsFlac},
    {InputContent::kOgg, "an Ogg file", IsOgg},
    {InputContent::kMp3, "an MP3 file", IsMp3},
    {InputContent::kToneTable, "zivolo-render's tone table", IsToneTable},
    {InputContent::kUtf16, "UTF-16 text", LooksLikeUtf16},
    {InputContent::kBinary, "a binary file", IsBinary},
}};

// Text is what no row matches.
constexpr ContentRow kTextRow = {InputContent::kText, "text", nullptr};

const ContentRow& RowOfContent(InputContent content) {
  const auto* row = std::find_if(kContents.begin(), kContents.end(),
                                 [content](const ContentRow& r) { return r.content == content; });
  return row == kContents.end() ? kTextRow : *row;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The formats of text that standard input is told apart by, tried in order;
// text that is none of them is a song.
struct TextFormatRow {
  InputFormat format;
  bool (*matches)(std::string_view text);
};
// An ABC tune book: its first line that is not blank or a comment opens a
// tune ("X:") or names the notation ("%abc").
bool LooksLikeAbc(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line == "\r") continue;
    if (StartsWith(line, "%abc")) return true;
    if (line.front() == '%') continue;
    return StartsWith(line, "X:");
  }
  return false;
}

constexpr std::array<TextFormatRow, 2> kTextFormats = {{
    {InputFormat::kRtttl, LooksLikeRtttl},
    {InputFormat::kAbc, LooksLikeAbc},
}};

// What a message calls the input it expected: "not a song", "not MIDI".
std::string_view Expected(InputFormat format) {
  return format == InputFormat::kSong ? "a song" : RowOf(format).title;
}

std::string TooLarge(std::string_view label, const InputFormatRow& row) {
  const bool mebibytes = row.maxBytes % kMiB == 0;
  return Cat({label, ": too large to be read as ", row.title, " (over ",
              std::to_string(mebibytes ? row.maxBytes / kMiB : row.maxBytes / kKiB),
              mebibytes ? " MiB)" : " KiB)"});
}

// Appends what `fd` holds to `bytes` until it ends or `bytes` is longer than
// `limit`; 0 or an errno value (EINTR once `interrupted` says so).
int ReadUpTo(int fd, std::size_t limit, std::string& bytes,
             const std::function<bool()>& interrupted) {
  if (bytes.size() > limit) return 0;
  return ReadAll(fd, kReadChunk,
                 [&](std::string_view piece) {
                   bytes.append(piece);
                   return bytes.size() <= limit;
                 },
                 {.offset = std::nullopt, .interrupted = interrupted});
}

// A read that failed, or was stopped by a signal (ReadUpTo's EINTR).
void ReadFailed(SongSource& source, const std::filesystem::path& path, int error) {
  source.interrupted = error == EINTR;
  source.error = source.interrupted ? std::string("interrupted") : FileError(path, error).error;
}

// The bytes a song's reader may look at, which are the ones that must be
// text.
std::string_view SongHead(std::string_view bytes) {
  return bytes.substr(0, kMaxSongFileBytes);
}

// Decides, from what the bytes are, how the input is read or why it is not.
// `named` is the format its name or --from gives; none for standard input
// without --from, which its content alone decides.
void Judge(SongSource& source, std::optional<InputFormat> named) {
  const InputContent content = ContentOf(SongHead(source.bytes));
  const ContentRow& row = RowOfContent(content);
  const InputFormat expected = named.value_or(InputFormat::kSong);
  const bool midiExpected = named == InputFormat::kMidi;
  const std::string refusal = Cat({source.label, " is ", row.what, ", not ", Expected(expected)});
  switch (content) {
    case InputContent::kMidi:
      source.format = InputFormat::kMidi;
      if (named && !midiExpected) {
        source.notices.push_back(Cat({source.label, ": a MIDI file, read as MIDI"}));
      }
      return;
    case InputContent::kUtf16:
    case InputContent::kUtf32:
      if (midiExpected) {
        source.format = InputFormat::kMidi;
        return;
      }
      source.error = Cat({source.label, ": ", row.what, kSaveAsUtf8});
      return;
    case InputContent::kBinary:
      // A damaged MIDI file is the MIDI reader's to describe.
      if (midiExpected) {
        source.format = InputFormat::kMidi;
        return;
      }
      source.error = refusal;
      if (expected == InputFormat::kSong) source.error += kSongIsText;
      return;
    case InputContent::kText:
      // Not MIDI, as the MIDI reader says: a file named as MIDI is never
      // taken for a song.
      if (midiExpected) {
        source.format = InputFormat::kMidi;
        return;
      }
      source.format = expected;
      if (!named) {
        for (const TextFormatRow& text : kTextFormats) {
          if (text.matches(source.bytes)) {
            source.format = text.format;
            break;
          }
        }
      }
      return;
    case InputContent::kWav:
    case InputContent::kFlac:
    case InputContent::kOgg:
    case InputContent::kMp3:
    case InputContent::kToneTable:
      break;
  }
  // A sound file or a tone table: what this program writes, so most likely
  // an OUT typed first.
  source.error = Cat({refusal, kSongGoesFirst});
}

SongSource FromStandardInput(const RenderOptions& options, int inFd,
                             const std::function<bool()>& interrupted) {
  SongSource source;
  source.label = kStandardInputLabel;
  source.bytesRead = true;
  // As much as a song's reader looks at, and a byte more, so that it can
  // tell a song that ends there from a longer one.
  if (const int error = ReadUpTo(inFd, kMaxSongFileBytes, source.bytes, interrupted); error != 0) {
    ReadFailed(source, kStandardInputLabel, error);
    return source;
  }
  Judge(source, options.inFormatGiven ? std::optional(options.inFormat) : std::nullopt);
  if (!source.error.empty() || source.format == InputFormat::kSong) return source;
  const InputFormatRow& row = RowOf(source.format);
  if (const int error = ReadUpTo(inFd, row.maxBytes, source.bytes, interrupted); error != 0) {
    ReadFailed(source, kStandardInputLabel, error);
  } else if (source.bytes.size() > row.maxBytes) {
    source.error = TooLarge(source.label, row);
  }
  return source;
}

SongSource FromFile(const RenderOptions& options, const std::function<bool()>& interrupted) {
  const std::string& path = options.songPath;
  SongSource source;
  source.label = ShownName(path);
  const InputFormat named = options.inFormat;
  const bool song = named == InputFormat::kSong;
  // A song's reader refuses a named pipe without waiting for a writer; a
  // melody may come through one.
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (song ? O_NONBLOCK : 0)));
  if (!fd.IsOpen()) {
    source.error = FileError(path, errno).error;
    return source;
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    source.error = FileError(path, errno).error;
    return source;
  }
  if (S_ISDIR(info.st_mode)) {
    source.error = FileError(path, EISDIR).error;
    return source;
  }
  const bool regular = S_ISREG(info.st_mode);
  const auto size = static_cast<uint64_t>(info.st_size);
  // The song file's reader says what is wrong with anything else.
  if (song && !regular) return source;
  const std::size_t limit = song ? kMaxSongFileBytes : RowOf(named).maxBytes;
  if (!song && regular && size > limit) {
    source.error = TooLarge(source.label, RowOf(named));
    return source;
  }
  if (const int error = ReadUpTo(fd.Get(), limit, source.bytes, interrupted); error != 0) {
    ReadFailed(source, path, error);
    return source;
  }
  Judge(source, named);
  if (!source.error.empty()) return source;
  const InputFormatRow& row = RowOf(source.format);
  if (source.format == InputFormat::kSong) return source;  // read again by LOAD SONG's reader
  source.bytesRead = true;
  if (source.format != named) {
    if (regular && size > row.maxBytes) {
      source.error = TooLarge(source.label, row);
      return source;
    }
    if (const int error = ReadUpTo(fd.Get(), row.maxBytes, source.bytes, interrupted); error != 0) {
      ReadFailed(source, path, error);
      return source;
    }
  }
  if (source.bytes.size() > row.maxBytes) source.error = TooLarge(source.label, row);
  return source;
}

// `text` with every `from` in it replaced by `to`.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A song read from bytes held here, by the very reader of song files: they
// go into a file in memory that the reader opens by its name in /proc, and
// its messages name the input instead.
FileResult LoadSongBytes(SongList& song, const SongSource& source) {
  const UniqueFd memory(::memfd_create("zivolo-render-input", MFD_CLOEXEC));
  if (!memory.IsOpen()) return FileError(kStandardInputLabel, errno);
  if (const int error = WriteAll(memory.Get(), source.bytes); error != 0) {
    return FileError(kStandardInputLabel, error);
  }
  const std::string name = Cat({"/proc/self/fd/", std::to_string(memory.Get())});
  FileResult result = LoadSong(song, name);
  result.error = Replaced(std::move(result.error), name, source.label);
  result.notice = Replaced(std::move(result.notice), name, source.label);
  return result;
}

SongInput Converted(ConvertedSong song, const SongSource& source) {
  SongInput input;
  if (!song.error.empty()) {
    input.error = Cat({source.label, ": ", song.error});
    return input;
  }
  input.song = SongList::Holding(song.entries);
  input.notices = source.notices;
  for (const std::string& notice : song.notices) {
    input.notices.push_back(Cat({source.label, ": ", notice}));
  }
  return input;
}

AbcTuneChoice AbcChoice(const RenderOptions& options) {
  AbcTuneChoice choice;
  if (options.abcTune > 0) choice.tune = options.abcTune;
  choice.voice = options.abcVoice;
  return choice;
}

// A line a tune: its number and title, and its voices where it has several.
SongInput AbcTuneList(const std::string& bytes, const std::string& label) {
  SongInput input;
  const AbcTunes book = AbcTunesOf(bytes);
  if (!book.error.empty()) {
    input.error = label + ": " + book.error;
    return input;
  }
  for (const AbcTune& tune : book.tunes) {
    std::string line = std::to_string(tune.number);
    if (!tune.title.empty()) line += " " + tune.title;
    if (tune.voices.size() > 1) {
      line += " (voices:";
      for (const std::string& voice : tune.voices) line += " " + voice;
      line += ")";
    }
    input.tunes.push_back(std::move(line));
  }
  return input;
}

}  // namespace

InputContent ContentOf(std::string_view head) {
  for (const ContentRow& row : kContents) {
    if (row.matches(head)) return row.content;
  }
  return InputContent::kText;
}

// The name (no ':' or line break in it) and its colon, then the defaults:
// d=, o= and b= (or h=) with their numbers, between commas, up to the second
// colon. Blanks and line breaks may stand anywhere between them.
bool LooksLikeRtttl(std::string_view text) {
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  const std::size_t colon = text.find(':', at);
  if (colon == std::string_view::npos) return false;
  const std::string_view name = text.substr(at, colon - at);
  if (name.find_first_of("\r\n\",") != std::string_view::npos) return false;
  at = colon + 1;
  const auto skipBlanks = [&] {
    while (at < text.size() && IsBlank(text[at])) ++at;
  };
  bool first = true;
  for (;;) {
    skipBlanks();
    if (at >= text.size()) return false;
    if (text[at] == ':') return true;
    if (!first) {
      if (text[at] != ',') return false;
      ++at;
      skipBlanks();
      if (at >= text.size()) return false;
    }
    first = false;
    const char key = Lower(text[at]);
    if (key != 'd' && key != 'o' && key != 'b' && key != 'h') return false;
    ++at;
    skipBlanks();
    if (at >= text.size() || text[at] != '=') return false;
    ++at;
    skipBlanks();
    const std::size_t digits = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == digits) return false;
  }
}

SongSource ReadSongSource(const RenderOptions& options, int inFd,
                          const std::function<bool()>& interrupted) {
  return options.fromStandardInput ? FromStandardInput(options, inFd, interrupted)
                                   : FromFile(options, interrupted);
}

SongInput MakeSong(const SongSource& source, const RenderOptions& options) {
  SongInput input;
  if (!source.error.empty()) {
    input.error = source.error;
    return input;
  }
  switch (source.format) {
    case InputFormat::kSong: {
      FileResult result = source.bytesRead ? LoadSongBytes(input.song, source)
                                           : LoadSong(input.song, options.songPath);
      if (!result.ok) {
        input.error = result.error;
        return input;
      }
      input.notices = source.notices;
      // A load that left part of a long song out says so, and goes on.
      if (!result.notice.empty()) input.notices.push_back(result.notice);
      return input;
    }
    case InputFormat::kMidi: {
      MidiVoiceChoice choice;
      if (options.midiTrack > 0) choice.track = options.midiTrack;
      if (options.midiChannel > 0) choice.channel = options.midiChannel;
      const auto* data = reinterpret_cast<const std::uint8_t*>(source.bytes.data());
      return Converted(SongFromMidi(std::span(data, source.bytes.size()), choice), source);
    }
    case InputFormat::kRtttl:
      return Converted(SongFromRtttl(source.bytes), source);
    case InputFormat::kAbc:
      if (options.action == RenderAction::kList) return AbcTuneList(source.bytes, source.label);
      return Converted(SongFromAbc(source.bytes, AbcChoice(options)), source);
  }
  return input;
}

}  // namespace zivolo
