// zivolo-render in-process: its command line, its output formats, the check
// listing, the quiet playback render (the same samples as the program's own
// offline render), the progress line, and whole runs of the command that
// write sound files in a temporary folder and read them back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ZivoloVersion.h"
#include "base/UniqueFd.h"
#include "music/OfflineRenderer.h"
#include "music/SoundSink.h"
#include "music/Speaker.h"
#include "render/MidiFile.h"
#include "render/ProgressLine.h"
#include "render/RenderCommand.h"
#include "render/RenderLength.h"
#include "render/RenderOptions.h"
#include "render/RenderReference.h"
#include "render/SongCheck.h"
#include "render/SongInput.h"
#include "render/SoundFileWriter.h"
#include "render/ToneTable.h"
#include "render/ToneTimeline.h"
#include "song/SongList.h"
#include "song/SongRender.h"
#include "songfile/SongFile.h"
#include "support/SoundSinks.h"
#include "support/ToneAnalysis.h"

namespace zivolo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The rate of the renders these tests make directly. It equals the rate the command takes when
// --rate is absent, so a file written by a plain run can be compared with a direct render sample
// by sample; changing one of the two alone breaks such comparisons.
constexpr int kRateHz = 48000;

// --- Command line ---------------------------------------------------------------

struct ArgumentCase {
  // Also becomes the end of the generated test's name, so it has to be unique within the table and
  // made of letters, digits and underscores.
  const char* name;
  // The views point at string literals, which live as long as the program, so rows can be kept and
  // copied freely.
  std::vector<std::string_view> arguments;
  // False rows are checked for the error text alone. Their action, loops, rate and paths are
  // fillers which the test doesn't read.
  bool ok;
  RenderAction action;
  // Checked in the rows for help, version and check too: "--loops 2 --help" must come out as help
  // with loops 2, which shows that options before --help are still stored.
  int loops;
  int rateHz;
  const char* song;
  const char* out;
  const char* errorPart;  // a piece of the usage error, for the failing rows
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing test. Without it the report would show the bytes of the whole struct instead of the
// row's name.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
  *out << c.name;
}

// The number rows sit just outside the limits or spell a number in a form that is refused: 1000001
// is one above the highest loop count, 7999 one below the lowest rate. The twenty-digit value
// exceeds 64 bits, so it must be refused as a number and not wrapped into something in range.
const ArgumentCase kArgumentCases[] = {
    {"SongAndOut",
     {"song.txt", "song.wav"},
     true,
     RenderAction::kRender,
     1,
     48000,
     "song.txt",
     "song.wav",
     ""},
    {"LoopsAndRate",
     {"--loops", "3", "--rate", "44100", "a", "b.flac"},
     true,
     RenderAction::kRender,
     3,
     44100,
     "a",
     "b.flac",
     ""},
    {"EqualsForms",
     {"--loops=2", "--rate=8000", "a", "b.ogg"},
     true,
     RenderAction::kRender,
     2,
     8000,
     "a",
     "b.ogg",
     ""},
    {"OptionsAfterNames",
     {"a", "b.oga", "--rate", "192000"},
     true,
     RenderAction::kRender,
     1,
     192000,
     "a",
     "b.oga",
     ""},
    {"DashDashEndsOptions",
     {"--", "--odd", "-x.wav"},
     true,
     RenderAction::kRender,
     1,
     48000,
     "--odd",
     "-x.wav",
     ""},
    {"LastValueWins",
     {"--loops", "2", "--loops", "5", "a", "b.wav"},
     true,
     RenderAction::kRender,
     5,
     48000,
     "a",
     "b.wav",
     ""},
    {"Check", {"--check", "song.txt"}, true, RenderAction::kCheck, 1, 48000, "song.txt", "", ""},
    {"CheckAfterName",
     {"song.txt", "--check"},
     true,
     RenderAction::kCheck,
     1,
     48000,
     "song.txt",
     "",
     ""},
    {"Help", {"--help"}, true, RenderAction::kHelp, 1, 48000, "", "", ""},
    {"ShortHelp", {"-h"}, true, RenderAction::kHelp, 1, 48000, "", "", ""},
    {"HelpWinsOverMissingNames",
     {"--loops", "2", "--help"},
     true,
     RenderAction::kHelp,
     2,
     48000,
     "",
     "",
     ""},
    {"Version", {"--version"}, true, RenderAction::kVersion, 1, 48000, "", "", ""},
    {"Nothing", {}, false, RenderAction::kRender, 0, 0, "", "", "missing SONG and OUT"},
    {"NoOut", {"song.txt"}, false, RenderAction::kRender, 0, 0, "", "", "missing OUT"},
    {"CheckWithoutSong", {"--check"}, false, RenderAction::kRender, 0, 0, "", "", "missing SONG"},
    {"CheckWithOut",
     {"--check", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "unexpected argument 'b.wav'"},
    {"CheckWithLoops",
     {"--check", "--loops", "2", "a"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "do not go with '--check'"},
    {"ThreeNames",
     {"a", "b.wav", "c"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "unexpected argument 'c'"},
    {"UnknownOption",
     {"--loud", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "unknown option '--loud'"},
    {"UnknownShortOption",
     {"-l", "2", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "unknown option '-l'"},
    {"LoopsWithoutNumber",
     {"a", "b.wav", "--loops"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "option '--loops' needs a number"},
    {"LoopsZero",
     {"--loops", "0", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'0' is not a whole number from 1 to 1000000"},
    {"LoopsTooMany",
     {"--loops", "1000001", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "from 1 to 1000000"},
    {"LoopsNegative",
     {"--loops", "-1", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'-1' is not a whole number"},
    {"LoopsWithSign",
     {"--loops", "+2", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'+2' is not a whole number"},
    {"LoopsWithJunk",
     {"--loops", "2x", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'2x' is not a whole number"},
    {"LoopsEmpty",
     {"--loops=", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'' is not a whole number"},
    {"LoopsHuge",
     {"--loops", "99999999999999999999", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "is not a whole number"},
    {"RateTooLow",
     {"--rate", "7999", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'7999' is not a whole number from 8000 to 192000"},
    {"RateTooHigh",
     {"--rate", "192001", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "from 8000 to 192000"},
    {"RateFraction",
     {"--rate", "44100.5", "a", "b.wav"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "'44100.5' is not a whole number"},
    {"UnknownExtension",
     {"a", "b.mp3"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "b.mp3: unknown output extension (known: .wav, .flac, .ogg, .oga, .mid, .midi, .csv, .txt, "
     ".rtttl, .rtx, .h)"},
    {"NoExtension",
     {"a", "b"},
     false,
     RenderAction::kRender,
     0,
     0,
     "",
     "",
     "b: unknown output extension"},
};

// One command line about the output format, the sample width, standard output or the kind of
// input. The last three members have defaults, so rows that say nothing about the input can stop
// after the sixth value.
struct OutputCase {
  const char* name;
  std::vector<std::string_view> arguments;
  // A piece of the message is enough. The parser may put the option's name in front, as in "option
  // '--bits': ...".
  const char* error;  // empty for the rows that parse
  // Like the other expectations below it, this is read only when the error is empty; failing rows
  // carry whichever format was at hand.
  OutputFormat type;
  SampleBits bits;
  bool toStandardOutput;
  InputFormat from = InputFormat::kSong;
  // 0 means that no track was asked for. It can't be typed, because the option's range begins at
  // 1; the same holds for the channel below.
  int track = 0;
  int channel = 0;
};
void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

// The rows cover both directions of each rule: an extension alone picks the format, --format
// overrides it and is required for "-", 16 bits are accepted with any of the formats tried here
// while 24 and 32f are tied to some, and input options are refused where they have no meaning.
const OutputCase kOutputCases[] = {
    {"Midi", {"a", "b.mid"}, "", OutputFormat::kMidi, SampleBits::k16, false},
    {"MidiLong", {"a", "b.MIDI"}, "", OutputFormat::kMidi, SampleBits::k16, false},
    {"Wav24", {"--bits", "24", "a", "b.wav"}, "", OutputFormat::kWav, SampleBits::k24, false},
    {"WavFloat", {"--bits=32f", "a", "b.wav"}, "", OutputFormat::kWav, SampleBits::k32Float, false},
    {"Flac24", {"a", "b.flac", "--bits", "24"}, "", OutputFormat::kFlac, SampleBits::k24, false},
    {"Bits16Anywhere",
     {"--bits", "16", "a", "b.ogg"},
     "",
     OutputFormat::kOggVorbis,
     SampleBits::k16,
     false},
    {"StdoutWav", {"--format", "wav", "a", "-"}, "", OutputFormat::kWav, SampleBits::k16, true},
    {"StdoutMid", {"a", "-", "--format=mid"}, "", OutputFormat::kMidi, SampleBits::k16, true},
    {"FormatInAnyCase",
     {"--format", "WAV", "a", "-"},
     "",
     OutputFormat::kWav,
     SampleBits::k16,
     true},
    {"FormatByAnExtension",
     {"--format=Oga", "a", "-"},
     "",
     OutputFormat::kOggVorbis,
     SampleBits::k16,
     true},
    {"FormatOverridesExtension",
     {"--format", "flac", "a", "b.wav"},
     "",
     OutputFormat::kFlac,
     SampleBits::k16,
     false},
    {"StdoutNeedsFormat",
     {"a", "-"},
     "'-' (standard output) needs --format",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"UnknownFormat",
     {"--format", "mp3", "a", "-"},
     "'mp3' is not wav, flac, ogg, mid, csv, txt, rtttl or h",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"UnknownBits",
     {"--bits", "8", "a", "b.wav"},
     "'8' is not 16, 24 or 32f",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"BitsWithoutValue",
     {"a", "b.wav", "--bits"},
     "option '--bits' needs 16, 24 or 32f",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"FloatFlac",
     {"--bits", "32f", "a", "b.flac"},
     "FLAC takes '--bits' 16 or 24",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"BitsOgg",
     {"--bits", "24", "a", "b.ogg"},
     "'--bits' goes with WAV and FLAC only",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"BitsMidi",
     {"--bits", "24", "a", "b.mid"},
     "'--bits' goes with WAV and FLAC only",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
    {"SongByAnyName",
     {"a", "b.wav"},
     "",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"SongTxt",
     {"a.TXT", "b.csv"},
     "",
     OutputFormat::kToneTable,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"MidiIn",
     {"a.mid", "song.txt"},
     "",
     OutputFormat::kSongText,
     SampleBits::k16,
     false,
     InputFormat::kMidi,
     0,
     0},
    {"MidiLongIn",
     {"a.Midi", "b.rtttl"},
     "",
     OutputFormat::kRtttl,
     SampleBits::k16,
     false,
     InputFormat::kMidi,
     0,
     0},
    {"Rtttl",
     {"a.rtttl", "b.RTX"},
     "",
     OutputFormat::kRtttl,
     SampleBits::k16,
     false,
     InputFormat::kRtttl,
     0,
     0},
    {"Rtx",
     {"a.rtx", "b.mid"},
     "",
     OutputFormat::kMidi,
     SampleBits::k16,
     false,
     InputFormat::kRtttl,
     0,
     0},
    {"FromOverridesTheExtension",
     {"--from", "RTTTL", "tune.txt", "b.txt"},
     "",
     OutputFormat::kSongText,
     SampleBits::k16,
     false,
     InputFormat::kRtttl,
     0,
     0},
    {"TrackAndChannel",
     {"--track", "2", "--channel=10", "a.mid", "b.txt"},
     "",
     OutputFormat::kSongText,
     SampleBits::k16,
     false,
     InputFormat::kMidi,
     2,
     10},
    {"RtttlToStandardOutput",
     {"a.txt", "-", "--format", "rtttl"},
     "",
     OutputFormat::kRtttl,
     SampleBits::k16,
     true,
     InputFormat::kSong,
     0,
     0},
    {"UnknownFrom",
     {"--from", "abc2", "a", "b.txt"},
     "option '--from': 'abc2' is not song, mid, rtttl or abc",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"TrackOfASong",
     {"--track", "1", "a.txt", "b.wav"},
     "'--track' and '--channel' go with MIDI input only",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"ChannelOutOfRange",
     {"--channel", "17", "a.mid", "b.wav"},
     "option '--channel': '17' is not a whole number from 1 to 16",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"LoopsOfASongFile",
     {"--loops", "2", "a.mid", "b.txt"},
     "'--loops' and '--max-hours' do not go with song.txt output, which is not played",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"MaxHoursOfRtttl",
     {"--max-hours", "2", "a.txt", "b.rtttl"},
     "'--loops' and '--max-hours' do not go with RTTTL output, which is not played",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"SongFileToStandardOutput",
     {"--format", "txt", "a.mid", "-"},
     "song.txt output cannot go to standard output",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"StandardOutputNamesWhatCanGoThere",
     {"a.mid", "-"},
     "'-' (standard output) needs --format wav, flac, ogg, mid, csv, rtttl or h",
     OutputFormat::kWav,
     SampleBits::k16,
     false,
     InputFormat::kSong,
     0,
     0},
    {"CheckWithFormat",
     {"--check", "--format", "wav", "a"},
     "do not go with '--check'",
     OutputFormat::kMidi,
     SampleBits::k16,
     false},
};

// Stateless fixture. It exists so that TEST_P and the instantiation below have a class of their
// own to attach this table to.
class RenderOutputArguments : public testing::TestWithParam<OutputCase> {};

// Splits on whether the row names an error: a row without one must parse and give all six expected
// values, a row with one must fail with that text.
TEST_P(RenderOutputArguments, ChooseInputFormatBitsAndDestination) {
  const OutputCase& row = GetParam();
  const ParsedArguments parsed = ParseRenderArguments(row.arguments);
  // The text is wrapped in a view so that its content is tested; a char pointer to an empty
  // literal is not null.
  if (std::string_view(row.error).empty()) {
    // ASSERT ends the test here on a parse failure, so the report shows the parser's message and
    // not six follow-up mismatches.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.outFormat, row.type);
    EXPECT_EQ(parsed.options.bits, row.bits);
    EXPECT_EQ(parsed.options.toStandardOutput, row.toStandardOutput);
    EXPECT_EQ(parsed.options.inFormat, row.from);
    EXPECT_EQ(parsed.options.midiTrack, row.track);
    EXPECT_EQ(parsed.options.midiChannel, row.channel);
  } else {
    ASSERT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(row.error), std::string::npos) << parsed.error;
  }
}

// The lambda names each test after its row, for example
// Table/RenderOutputArguments.ChooseInputFormatBitsAndDestination/Midi. Without it GoogleTest
// would number the rows, and inserting one would rename all those after it.
INSTANTIATE_TEST_SUITE_P(Table, RenderOutputArguments, testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RenderArguments : public testing::TestWithParam<ArgumentCase> {};

// Compares whether parsing succeeded first, then either the error or the options, since the
// columns of a failing row other than the error are not expectations.
TEST_P(RenderArguments, ParseAsTheTableSays) {
  const ArgumentCase& row = GetParam();
  const ParsedArguments parsed = ParseRenderArguments(row.arguments);
  ASSERT_EQ(parsed.ok, row.ok) << parsed.error;
  if (!row.ok) {
    EXPECT_NE(parsed.error.find(row.errorPart), std::string::npos) << parsed.error;
    // Leaves before the option checks: a failing row holds 0 loops and 0 Hz, which the parser is
    // not expected to report.
    return;
  }
  EXPECT_EQ(parsed.options.action, row.action);
  EXPECT_EQ(parsed.options.loops, row.loops);
  EXPECT_EQ(parsed.options.rateHz, row.rateHz);
  EXPECT_EQ(parsed.options.songPath, row.song);
  EXPECT_EQ(parsed.options.outPath, row.out);
}

INSTANTIATE_TEST_SUITE_P(Table, RenderArguments, testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtensionCase {
  const char* name;
  const char* path;
  // No value means that the path has no extension the program knows.
  std::optional<OutputFormat> type;
};
void PrintTo(const ExtensionCase& c, std::ostream* out) {
  *out << c.name;
}

// The nullopt rows fix what counts as an extension: the text after the last dot of the last path
// component, and not a leading dot. So "song.wav.bak" is not WAV, "out.wav/song" has none, and
// ".wav" is a file name without an extension.
const ExtensionCase kExtensionCases[] = {
    {"Wav", "song.wav", OutputFormat::kWav},
    {"WavUpperCase", "SONG.WAV", OutputFormat::kWav},
    {"Flac", "out/song.flac", OutputFormat::kFlac},
    {"FlacMixedCase", "song.FlAc", OutputFormat::kFlac},
    {"Ogg", "out.ogg", OutputFormat::kOggVorbis},
    {"Oga", "out.oga", OutputFormat::kOggVorbis},
    {"LastDotCounts", "song.wav.flac", OutputFormat::kFlac},
    {"Mp3", "song.mp3", std::nullopt},
    {"Raw", "song.raw", std::nullopt},
    {"BackupOfWav", "song.wav.bak", std::nullopt},
    {"NoDot", "wav", std::nullopt},
    {"HiddenNameIsNoExtension", ".wav", std::nullopt},
    {"DotInFolderOnly", "out.wav/song", std::nullopt},
    {"TrailingDot", "song.", std::nullopt},
};

class OutputExtension : public testing::TestWithParam<ExtensionCase> {};

// Calls the lookup directly, without a command line, so a failure here separates the extension
// rule from the option parsing that uses it.
TEST_P(OutputExtension, ChoosesTheFormat) {
  EXPECT_EQ(OutputFormatFor(GetParam().path), GetParam().type) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Table, OutputExtension, testing::ValuesIn(kExtensionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every row of the format table is reached by its name and its extensions,
// in any case, and is named in the help text and the messages that list
// the formats.
TEST(OutputFormatTable, EveryRowIsReachedByItsNameAndExtensionsAndIsListed) {
  // The help text with its line breaks and indents as single blanks.
  std::string help;
  // A description in the help may be wrapped over two lines with an indent. A line break becomes
  // one blank and the blanks after it are dropped, so "sound\n      file" turns into "sound file"
  // and the phrase can be searched for in one piece.
  for (const char c : RenderUsageText()) {
    if (c == '\n') {
      help += ' ';
    } else if (c != ' ' || help.empty() || help.back() != ' ') {
      help += c;
    }
  }
  // The cast to unsigned char matters: toupper has undefined behaviour for a negative value other
  // than EOF, which a plain char may hold.
  const auto upper = [](std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
  };
  // Runs over the program's own table, so a format added there is covered at once: it must be
  // found by name and by extension, and the help and both lists must mention it.
  for (const OutputFormatRow& row : OutputFormats()) {
    EXPECT_EQ(OutputFormatNamed(row.name), row.format) << row.name;
    EXPECT_EQ(OutputFormatNamed(upper(row.name)), row.format) << row.name;
    EXPECT_NE(FormatNames().find(row.name), std::string::npos) << row.name;
    EXPECT_NE(help.find(std::string(row.holds)), std::string::npos) << row.name;
    // 16 bits is what a command line without --bits gets, so a format that refused it could not be
    // chosen at all. This includes MIDI and the text formats, which have no samples.
    EXPECT_TRUE(BitsError(row.format, SampleBits::k16).empty()) << row.name;
    for (const std::string_view extension : row.extensions) {
      // A row may have unused extension places. An empty text has to be skipped: find would
      // succeed on it at position 0, and "song" with nothing added has no extension to look up.
      if (extension.empty()) continue;
      EXPECT_EQ(OutputFormatFor("song" + upper(extension)), row.format) << extension;
      EXPECT_NE(KnownExtensions().find(extension), std::string::npos) << extension;
      EXPECT_NE(help.find(extension), std::string::npos) << extension;
    }
  }
  // The loop above shows that each name occurs in the list, not that the list has nothing else or
  // reads well. The whole sentence is therefore compared once here, and must be updated by hand
  // when a format is added.
  EXPECT_EQ(FormatNames(), "wav, flac, ogg, mid, csv, txt, rtttl or h");
  EXPECT_EQ(BitsError(OutputFormat::kFlac, SampleBits::k32Float), "FLAC takes '--bits' 16 or 24");
  EXPECT_EQ(BitsError(OutputFormat::kMidi, SampleBits::k24),
            "'--bits' goes with WAV and FLAC only");
}

// The help text stays within a terminal's 80 columns.
TEST(OutputFormatTable, TheHelpTextFitsEightyColumns) {
  // getline removes the line break, so the size is the width of the visible line. Below 80 means
  // at most 79 characters, which leaves the last column free.
  std::istringstream help(RenderUsageText());
  std::string line;
  while (std::getline(help, line)) EXPECT_LT(line.size(), 80u) << line;
}

// --- The reference of the command line ------------------------------------------

// The options the parser takes, as a user types them: the table of the
// reference must hold each, and no other, for --help, the man page and the
// README to list what the program does.
TEST(RenderReference, HoldsEveryOptionTheParserTakesAndNoOther) {
  // Compared as a vector, so the order of the reference counts too, and an option added to the
  // program fails this test until it is listed here.
  const std::vector<std::string_view> taken = {
      "--loops",    "--rate",    "--max-hours", "--bits",   "--format",       "--from",
      "--track",    "--channel", "--tune",      "--voice",  "--keep-octaves", "--check",
      "--replaced", "--list",    "--help",      "--version"};
  std::vector<std::string_view> rows;
  for (const RenderOptionRow& row : RenderOptionRows()) rows.push_back(row.name);
  EXPECT_EQ(rows, taken);
  // Each option is then given to the parser on its own. Most of these command lines are incomplete
  // and fail for another reason; what is tested is that the failure is not about an unknown
  // option.
  for (const RenderOptionRow& row : RenderOptionRows()) {
    std::vector<std::string_view> arguments = {row.name};
    // An option that takes a value gets a dummy one, so that its value is parsed as well. It need
    // not be acceptable: "--bits 1" is refused for its value, which still proves that the name is
    // known.
    if (!row.value.empty()) arguments.push_back("1");
    const ParsedArguments parsed = ParseRenderArguments(arguments);
    EXPECT_EQ(parsed.error.find("unknown option"), std::string::npos) << row.name;
  }
  // An unknown option with an attached value is quoted whole, "=1" included, as the user typed it.
  const std::vector<std::string_view> unknown = {"--speed=1", "song.txt", "song.wav"};
  EXPECT_EQ(ParseRenderArguments(unknown).error, "unknown option '--speed=1'");
}

// One number option with its limits and the place its value ends up in.
struct RangeCase {
  const char* option;
  int low;
  int high;
  // A pointer to the member lets a single loop read back whichever option the row is about.
  int RenderOptions::*field;
  // The parser checks that options suit the input: --track with a song file would be refused for
  // that reason and hide the range check. The output is song.wav in each case, because --loops and
  // --max-hours are refused for outputs that are not played.
  const char* song;  // an input the option goes with
};

// The ranges users are told; the parser takes them from the table's rows.
constexpr RangeCase kRangeCases[] = {
    {"--loops", 1, 1000000, &RenderOptions::loops, "song.txt"},
    {"--rate", 8000, 192000, &RenderOptions::rateHz, "song.txt"},
    {"--max-hours", 1, 100000, &RenderOptions::maxHours, "song.txt"},
    {"--track", 1, 65535, &RenderOptions::midiTrack, "tune.mid"},
    {"--channel", 1, 16, &RenderOptions::midiChannel, "tune.mid"},
    {"--tune", 1, 999999999, &RenderOptions::abcTune, "book.abc"},
};

// Tries four values per option: both limits and the nearest value outside each. For --rate these
// are 7999, 8000, 192000 and 192001, of which the middle two must be stored and the outer two
// refused.
TEST(RenderReference, NumberOptionsTakeTheirRangeAndNothingBeyond) {
  // Counts the number options of the reference and compares the count with the table above, so
  // that a new one can't be added without stating its range here.
  std::size_t numbers = 0;
  for (const RenderOptionRow& row : RenderOptionRows()) {
    numbers += row.kind == OptionKind::kNumber ? 1 : 0;
  }
  EXPECT_EQ(numbers, std::size(kRangeCases));
  for (const RangeCase& range : kRangeCases) {
    for (const int value : {range.low - 1, range.low, range.high, range.high + 1}) {
      // The joined text is a named local because the argument list below holds views: a view of a
      // temporary would dangle before the parser reads it.
      const std::string argument = std::string(range.option) + "=" + std::to_string(value);
      const std::vector<std::string_view> arguments = {argument, range.song, "song.wav"};
      const ParsedArguments parsed = ParseRenderArguments(arguments);
      if (value < range.low || value > range.high) {
        // The whole message is compared, limits included, so the range told to the user can't
        // drift from the range that is enforced.
        EXPECT_EQ(parsed.error, "option '" + std::string(range.option) + "': '" +
                                    std::to_string(value) + "' is not a whole number from " +
                                    std::to_string(range.low) + " to " + std::to_string(range.high))
            << argument;
      } else {
        ASSERT_TRUE(parsed.ok) << argument << ": " << parsed.error;
        EXPECT_EQ(parsed.options.*(range.field), value) << argument;
      }
    }
  }
}

// An option row made up for the test together with the roff text it must give.
struct ManEntryCase {
  const char* name;
  // Built in place and not taken from the program's reference, so rewording the real help doesn't
  // disturb these expectations.
  RenderOptionRow row;
  const char* roff;
};

// The man page's entry of an option, written out by hand: the value and the
// files in italics and lower case, the minus signs escaped, a capital and a
// full stop, but a format's name, a button's caption and a field of ABC
// ("V:") as they are typed.
const ManEntryCase kManEntryCases[] = {
    {"Number",
     {"--loops", "N", "n", OptionKind::kNumber, 1, 3, &RenderOptions::loops,
      "play the song N times through (1..3)", ""},
     ".TP\n.BI \\-\\-loops \" n\"\nPlay the song \\fIn\\fR times through (1..3).\n"},
    {"FieldNamedAsTheValue",
     {"--voice", "V", "voice", OptionKind::kWord, 0, 0, nullptr,
      "ABC input: the voice whose V: field is V", ""},
     ".TP\n.BI \\-\\-voice \" voice\"\nABC input: the voice whose V: field is \\fIvoice\\fR.\n"},
    {"FlagWithMore",
     {"--replaced", "", "", OptionKind::kFlag, 0, 0, nullptr,
      "list what EXPORT SONG replaced beside OUT", "See -h"},
     ".TP\n.B \\-\\-replaced\nList what EXPORT SONG replaced beside \\fIout\\fR. See \\-h.\n"},
    {"FormatNameFirst",
     {"--from", "F", "format", OptionKind::kWord, 0, 0, nullptr, "song or mid: what SONG is", ""},
     ".TP\n.BI \\-\\-from \" format\"\nsong or mid: what \\fIsong\\fR is.\n"},
};

void PrintTo(const ManEntryCase& entry, std::ostream* out) {
  *out << entry.name;
}

class ManEntry : public testing::TestWithParam<ManEntryCase> {};

// The text is a function of the row alone, which is why it can be compared whole, without
// producing the rest of the page.
TEST_P(ManEntry, IsWrittenInRoffAsTheManPageHasIt) {
  EXPECT_EQ(OptionManText(GetParam().row), GetParam().roff);
}

INSTANTIATE_TEST_SUITE_P(Table, ManEntry, testing::ValuesIn(kManEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Check listing ---------------------------------------------------------------

TEST(SongCheck, ListsEachInvalidEntryWithItsSlotTextAndFault) {
  // Slots count from 1, so the second entry is slot 2. The fourth holds a quote, a backslash, a
  // control byte and a byte above ASCII, to show how each is escaped in the listing; the sixth has
  // a length that is too large.
  const std::vector<std::string> entries = {"L8 o2C ",       "L8 o7C ", "L4 P4  ",
                                            "X\"\\\x01\xff", "L16o1C+", "L65o1C "};
  std::ostringstream out;
  // The return value is the number of invalid entries, which the command turns into its exit
  // status.
  EXPECT_EQ(WriteSongCheck(entries, out), 3);
  // The index counts characters from 0 and points at the faulty number: in "L8 o7C " the 7 is at
  // index 4, in "L65o1C " the 65 begins at index 1. Only the octave's reason is spelt out; the
  // other two come from the checker, so their wording can change without touching this listing.
  EXPECT_EQ(out.str(),
            "slot 2: \"L8 o7C \" at index 4: octave out of range 0..6\n"
            "slot 4: \"X\\\"\\\\\\x01\\xFF\" at index 0: " +
                CheckMusicString(entries[3]).reason +
                "\n"
                "slot 6: \"L65o1C \" at index 1: " +
                CheckMusicString(entries[5]).reason +
                "\n"
                "3 of 6 entries are not valid music strings\n");
}

TEST(SongCheck, SaysHowManyEntriesWhenAllAreValid) {
  std::ostringstream out;
  EXPECT_EQ(WriteSongCheck(std::vector<std::string>{"L8 o2C ", "L4 P4  ", "L1 o3B "}, out), 0);
  EXPECT_EQ(out.str(), "3 entries, all valid\n");
  // A single entry takes the singular. The return value was checked above, so only the text
  // matters here.
  std::ostringstream one;
  WriteSongCheck(std::vector<std::string>{"L8 o2C "}, one);
  EXPECT_EQ(one.str(), "1 entry, all valid\n");
}

// Both X entries are invalid strings, placed where the song doesn't reach: slot 0, and slot 4
// behind the empty slot 3. A result of two valid entries therefore proves that neither was looked
// at.
TEST(SongCheck, TheSongEndsAtItsFirstEmptySlot) {
  SongList song;
  song.songList[0] = "X";  // slot 0 is never played
  song.songList[1] = "L8 o2C ";
  song.songList[2] = "L8 o2D ";
  song.songList[4] = "X";
  std::ostringstream out;
  EXPECT_EQ(WriteSongCheck(song.Entries(), out), 0);
  EXPECT_EQ(out.str(), "2 entries, all valid\n");
}

// --- Quiet playback render -------------------------------------------------------

const std::vector<std::string> kMixedSong = {"L8 o2C ", "L16o3B ",  "X",
                                             "L4 P4  ", "L8 o1C X", "L2 o2A "};

// Renders the same song twice, with and without the reports, and requires equal samples. Its
// entries include invalid ones such as "X", so that there is something to report.
TEST(SongRender, QuietGivesTheSameSamplesWithoutReports) {
  // The first render is expected to write reports. Capturing them keeps them out of the test's own
  // output.
  testing::internal::CaptureStderr();
  const std::vector<int16_t> expected = RenderSong(SongList::Holding(kMixedSong), 3, kRateHz);
  // Ends the first capture and discards its text. GoogleTest allows one capture of a stream at a
  // time, so this must come before the next one starts.
  testing::internal::GetCapturedStderr();

  std::vector<int16_t> samples;
  testing::internal::CaptureStderr();
  PlaybackHooks quiet;
  quiet.quiet = true;
  // The sink appends to the vector declared above, which must outlive it.
  Pcm16Stream sink = AppendingTo(samples);
  EXPECT_TRUE(
      StreamSong(SongList::Holding(kMixedSong), 3, kRateHz, sink, kDefaultTailMs, quiet).complete);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the player's reports are silenced";
  // Guards against two empty renders comparing equal: more than a second of sound must be there.
  ASSERT_GT(samples.size(), static_cast<std::size_t>(kRateHz));
  // Compared through == inside EXPECT_TRUE, because EXPECT_EQ on the vectors would print sample
  // values on a mismatch. The two sizes are the useful hint.
  EXPECT_TRUE(samples == expected) << samples.size() << " samples against " << expected.size();
}

// Three entries played twice make a total of six. The render is asked to stop at the fourth
// report, in the middle of the second pass, and must account exactly for what it had rendered by
// then.
TEST(SongRender, ReportsEveryEntryAndStopsWhenAsked) {
  std::vector<PlaybackProgress> reports;
  PlaybackHooks hooks;
  hooks.progress = [&](const PlaybackProgress& p) { reports.push_back(p); };
  // True only while exactly four reports have come. A render that reported again before asking
  // would miss it and run to the end, so this also requires the question to be put between two
  // reports.
  hooks.stop = [&] { return reports.size() == 4; };
  uint64_t sunk = 0;
  Pcm16Stream sink([&](std::span<const int16_t> block) { sunk += block.size(); });
  const SongRendered rendered =
      StreamSong(SongList::Holding(std::vector<std::string>{"L8 o2C ", "L8 o2D ", "L8 o2E "}), 2,
                 kRateHz, sink, kDefaultTailMs, hooks);
  EXPECT_FALSE(rendered.complete);
  // The sound has one channel, so the frames the render claims equal the samples the sink
  // received.
  EXPECT_EQ(rendered.frames, sunk);
  ASSERT_EQ(reports.size(), 4u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].entriesPlayed, static_cast<int64_t>(i + 1));
    EXPECT_EQ(reports[i].entriesTotal, 6);
  }
  // Progress must move on between reports and not just count entries.
  EXPECT_LT(reports[0].framesRendered, reports[1].framesRendered);
  // After a stop nothing more is added, not even the tail, and nothing rendered is held back: the
  // sink has exactly what the last report counted.
  EXPECT_EQ(sunk, reports[3].framesRendered) << "what was rendered reached the sink";
}

// --- The length of a render, before it starts ---------------------------------

struct LengthCase {
  const char* name;
  std::vector<std::string> entries;
  // Chosen per row so that the counted length and the full trace can be compared at a small cost.
  // The row that queues nothing can afford 1000 passes because it makes no sound.
  int loops;
};
void PrintTo(const LengthCase& c, std::ostream* out) {
  *out << c.name;
}

// Songs for which one pass multiplied by the loops could go wrong. A setting left changed at the
// end, such as T200 or a shift of octave, can reach into the next pass, and legato joins notes, so
// the measurement must find out when passes repeat and not assume it from the first.
const LengthCase kLengthCases[] = {
    {"Plain", {"L8 o2C ", "L4 P4  ", "L16o3B "}, 7},
    {"TempoAtTheEnd", {"L8 o2C ", "L4 o2D ", "T200   "}, 5},
    {"OctaveClimbsEachPass", {"L8 C   ", ">      ", "L16D   "}, 12},
    {"SettingsCycle", {"ML     ", "L8 C   ", "MS     ", "L8 D   ", "MN     "}, 9},
    {"Foreground", {"MFL8 C ", "L4 P4  ", "MBL8 D "}, 6},
    {"LegatoOfOnePitch", {"MLL8 C ", "L8 C   ", "L8 C   "}, 4},
    {"Invalid", {"L8 o9C ", "L8 o2C ", "X      "}, 3},
    {"QueuesNothing", {"T200   ", "MN     ", "X      "}, 1000},
    {"NumberedNotes", {"N84N1N0", "T255L64", "o0C>o6C"}, 11},
    {"OnePass", {"L1 o2A ", "L2 o1E."}, 1},
};

class RenderLengthOf : public testing::TestWithParam<LengthCase> {};

// The count agrees with a trace of the whole render, loop after loop.
TEST_P(RenderLengthOf, IsTheWholeTracesLength) {
  // Each song is measured at three rates. The length in ticks doesn't depend on the rate, but the
  // frames are rounded from ticks and could be off by one at a rate that doesn't divide evenly.
  const LengthCase& row = GetParam();
  for (const int rateHz : {8000, 44100, 48000}) {
    const SongList song = SongList::Holding(row.entries);
    // The slow way, walking through all loops, serves as the reference for the measured length.
    const Timeline whole = TraceSong(song, row.loops, rateHz, kDefaultTailMs);
    const RenderLength counted = MeasureRender(song, row.loops, rateHz, kDefaultTailMs);
    EXPECT_TRUE(counted.complete);
    EXPECT_EQ(counted.musicTicks, whole.musicTicks) << rateHz << " Hz";
    EXPECT_EQ(counted.frames, whole.frames) << rateHz << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, RenderLengthOf, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A million loops of a long song are counted in a few passes: a trace that
// goes on past its first passes would be stopped here.
TEST(RenderLength, AMillionLoopsAreCountedFromTheFirstPasses) {
  // Counts how often the measurement asks whether to stop. With two entries in the song, 100
  // questions are about 50 passes, while following all the loops would need some two million.
  int entriesTraced = 0;
  const SongList song = SongList::Holding(std::vector<std::string>{"T32L1C ", "L2 o6B "});
  const RenderLength length =
      MeasureRender(song, 1000000, kRateHz, 0, [&] { return ++entriesTraced > 100; });
  ASSERT_TRUE(length.complete) << "traced more than 50 passes";
  // Two passes are traced, halved and multiplied. That is valid for this song because its passes
  // last equally long: it sets its own tempo and note lengths. The tail is 0 on both sides and
  // can't blur the comparison.
  const Timeline onePass = TraceSong(song, 2, kRateHz, 0);
  EXPECT_EQ(length.musicTicks, onePass.musicTicks / 2 * 1000000);
}

// --- Progress line ---------------------------------------------------------------

class FakeClock {
 public:
  // The returned function refers to this object, so the clock has to outlive the progress line
  // that uses it. Tests declare it first for that reason.
  ProgressLine::Clock Function() {
    return [this] { return now; };
  }
  // Moves only when a test moves it, which makes the time limits exact and the tests immediate.
  std::chrono::steady_clock::time_point now{};
};

// 205 seconds of sound are shown as 3:25, and 50 of 100 entries as 50%.
PlaybackProgress Halfway() {
  return {.entriesPlayed = 50, .entriesTotal = 100, .framesRendered = 205ull * kRateHz};
}

// One millisecond short of the second, an update must print nothing. Clear must then print nothing
// either, since there is no line to erase; a stray run of blanks would spoil the output of short
// renders.
TEST(ProgressLine, StaysHiddenForTheFirstSecond) {
  FakeClock clock;
  std::ostringstream out;
  ProgressLine line(out, true, "song.wav", kRateHz, clock.Function());
  clock.now += 999ms;
  line.Update(Halfway());
  line.Clear();
  EXPECT_EQ(out.str(), "");
}

TEST(ProgressLine, ShowsAfterASecondRewritesInPlaceAndErasesItself) {
  FakeClock clock;
  std::ostringstream out;
  {
    ProgressLine line(out, true, "song.wav", kRateHz, clock.Function());
    // Exactly one second already counts as late enough.
    clock.now += 1s;
    line.Update(Halfway());
    EXPECT_EQ(out.str(), "\rzivolo-render: rendering song.wav: 50% (3:25 of sound)");
    // 100 ms after the first line is too soon for another one, so this update is dropped.
    clock.now += 100ms;
    line.Update({.entriesPlayed = 60, .entriesTotal = 100, .framesRendered = 0});
    EXPECT_EQ(out.str().find("60%"), std::string::npos) << "rewritten a few times a second only";
    clock.now += ProgressLine::kRefreshTime;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, which brings in the hour form. The inner
    // scope ends right after it, and the destructor then erases the line.
    line.Update({.entriesPlayed = 7, .entriesTotal = 100, .framesRendered = 3725ull * kRateHz});
  }
  const std::string first = "zivolo-render: rendering song.wav: 50% (3:25 of sound)";
  const std::string second = "zivolo-render: rendering song.wav: 7% (1:02:05 of sound)";
  // The second text is two characters longer than the first, so it covers it without padding. The
  // erasing writes as many blanks as the last line had characters, between two carriage returns,
  // and leaves the cursor in column one.
  EXPECT_EQ(out.str(),
            "\r" + first + "\r" + second + "\r" + std::string(second.size(), ' ') + "\r");
}

TEST(ProgressLine, AShorterLineCoversTheLongerOne) {
  FakeClock clock;
  std::ostringstream out;
  ProgressLine line(out, true, "s.wav", kRateHz, clock.Function());
  clock.now += 2s;
  line.Update({.entriesPlayed = 99, .entriesTotal = 100, .framesRendered = 3600ull * kRateHz});
  // The width without the leading carriage return.
  const std::size_t longWidth = out.str().size() - 1;
  // Empties the buffer so that the second write can be measured alone.
  out.str("");
  clock.now += 1s;
  line.Update({.entriesPlayed = 100, .entriesTotal = 100, .framesRendered = 0});
  // The new line is shorter, since its time has no hours, and it must be padded to the old width.
  // Otherwise the end of the old line would stay visible behind it.
  EXPECT_EQ(out.str().size(), longWidth + 1) << '"' << out.str() << '"';
}

// Ten seconds have passed and the line is destroyed as well, so neither an update nor the erasing
// may write when the output goes to a file or a pipe.
TEST(ProgressLine, WritesNothingWhenNotATerminal) {
  FakeClock clock;
  std::ostringstream out;
  {
    ProgressLine line(out, false, "song.wav", kRateHz, clock.Function());
    clock.now += 10s;
    line.Update(Halfway());
  }
  EXPECT_EQ(out.str(), "");
}

// --- Whole runs ------------------------------------------------------------------

class TemporaryFolder {
 public:
  // mkdtemp needs a writable buffer: it replaces the six X in place with characters that make the
  // name unique and creates the folder. The path is kept only when that worked.
  TemporaryFolder() {
    std::string pattern = (fs::path(testing::TempDir()) / "zivolo-render-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    // The overload with an error code is used because a destructor must not let an exception out.
    // A folder that can't be removed doesn't fail the test.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the folder in its own destructor while the first object still uses it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  fs::path operator/(std::string_view name) const { return path_ / name; }
  const fs::path& Path() const { return path_; }
  // Lists the names of everything in the folder, hidden files included. Comparing the whole list
  // is how the tests notice a temporary file that was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    // The order of a directory listing is unspecified, so it is sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// Binary mode and an explicit size keep zero bytes and CR LF as they are, which the MIDI and
// UTF-16 inputs depend on. An existing file is replaced.
void WriteFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as an empty string, so where existence matters the tests check
// it separately.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The song file that EXPORT SONG writes for these entries.
std::string SongFileOf(const std::vector<std::string>& entries) {
  // Opens the quotation, and the entries follow without a separator. That works because the
  // entries passed in are seven characters each, padded with blanks: "L8 o2C " and "L4 P4  " give
  // "L8 o2C L4 P4  " between the quotes, then CR LF.
  std::string text = "\"";
  for (const std::string& entry : entries) text += entry;
  return text + "\"\r\n";
}

struct RunResult {
  // A value that none of the expected results uses, so a status that was not filled in can't pass
  // for success.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command inside the test process with string streams in place of the terminal. The
// optional function is what the command polls to learn of an interruption; tests pass one to stop
// a run or to count how much work was done.
RunResult RunCommand(const std::vector<std::string>& arguments,
                     const std::function<bool()>& interrupted = {}) {
  std::ostringstream out;
  std::ostringstream err;
  // The views refer to the strings of the caller, which stay alive for the whole call.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  RunResult result;
  // Stderr is declared not to be a terminal, so no progress line mixes with the messages and tests
  // can compare the whole text.
  result.status = RunRenderCommand(
      views, {.out = out, .err = err, .errIsTerminal = false, .interrupted = interrupted});
  result.out = out.str();
  result.err = err.str();
  return result;
}

struct SoundFile {
  // Has to be zeroed before a file is opened for reading: libsndfile expects the format field to
  // be 0 then, and fills in the rest.
  SF_INFO info{};
  std::vector<int16_t> samples;
};

// Decodes with libsndfile itself, so the check doesn't rest on the program's own reading of the
// formats. An empty result means that libsndfile did not accept the file.
std::optional<SoundFile> ReadSoundFile(const fs::path& file) {
  SoundFile sound;
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &sound.info);
  if (handle == nullptr) return std::nullopt;
  // libsndfile counts frames, and a frame has one sample per channel, so the product is the number
  // of values to read.
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  sf_read_short(handle, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
  sf_close(handle);
  return sound;
}

struct FormatCase {
  const char* name;
  const char* file;
  int container;
  int encoding;
  // Decides how strictly the sound is compared: sample for sample, or by its length alone for
  // Vorbis, which changes the sample values.
  bool lossless;
};
void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

const FormatCase kFormatCases[] = {
    {"Wav", "out.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16, true},
    {"Flac", "out.flac", SF_FORMAT_FLAC, SF_FORMAT_PCM_16, true},
    {"Ogg", "out.ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
    {"Oga", "out.oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, false},
};

class RenderToFile : public testing::TestWithParam<FormatCase> {};

// Takes a song through the whole command, reads the file back and compares it with a render made
// from the same entries in memory. The rate and the loop count differ from the defaults, so
// options that got lost on the way would show.
TEST_P(RenderToFile, WritesTheProgramsSoundInTheChosenFormat) {
  const FormatCase& row = GetParam();
  TemporaryFolder folder;
  const std::vector<std::string> song = {"L8 o2C ", "L16o3B ", "L4 P4  ", "L2 o1A "};
  WriteFile(folder / "song.txt", SongFileOf(song));
  const RunResult run =
      RunCommand({"--loops", "2", "--rate", "44100", folder / "song.txt", folder / row.file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The list is complete, so it also proves that no temporary file remains next to the output.
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{row.file, "song.txt"}))
      << "nothing left beside it";

  const std::optional<SoundFile> sound = ReadSoundFile(folder / row.file);
  ASSERT_TRUE(sound.has_value());
  // libsndfile packs container and encoding into one number, and the masks take it apart. The
  // byte-order bits are left out of the comparison.
  EXPECT_EQ(sound->info.format & SF_FORMAT_TYPEMASK, row.container);
  EXPECT_EQ(sound->info.format & SF_FORMAT_SUBMASK, row.encoding);
  EXPECT_EQ(sound->info.channels, 1);
  EXPECT_EQ(sound->info.samplerate, 44100);
  // Made directly from the entries, without the song file or the command, so errors in loading or
  // writing can't cancel out.
  const std::vector<int16_t> expected = RenderSong(SongList::Holding(song), 2, 44100);
  if (row.lossless) {
    EXPECT_TRUE(sound->samples == expected) << "sample for sample";
  } else {
    EXPECT_EQ(sound->samples.size(), expected.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderToFile, testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Lowers the size limit so that the end of a WAV file's range is reached with a few hundred
// samples and not with gigabytes.
TEST(SoundFileWriter, AWavFileThatWouldOutgrowItsHeaderFailsAndLeavesNothing) {
  TemporaryFolder folder;
  const std::vector<int16_t> block(100, 1000);
  {
    // The limit counts samples: blocks of 100 bring the file to 100 and 200, and the third, which
    // would make 300, goes over 250.
    SoundFileWriter writer(folder / "long.wav", 250);
    ASSERT_TRUE(writer.Open(OutputFormat::kWav, kRateHz).ok);
    EXPECT_TRUE(writer.Write(block));
    EXPECT_TRUE(writer.Write(block));
    EXPECT_FALSE(writer.Write(block));
    // Once a block was refused, the sound has a hole, so later blocks must be refused too.
    EXPECT_FALSE(writer.Write(block)) << "stays failed";
    EXPECT_EQ(writer.Commit().error,
              (folder / "long.wav").string() +
                  ": too long for a WAV file (over 4 GiB); write .flac instead");
  }
  // Checked after the inner scope has ended, since the writer has then been destroyed and has
  // removed what it had begun.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{});
  {
    SoundFileWriter writer(folder / "long.flac", 250);
    ASSERT_TRUE(writer.Open(OutputFormat::kFlac, kRateHz).ok);
    // 500 samples under the same limit of 250 show that the limit is applied to WAV alone.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(writer.Write(block)) << "FLAC has no such limit";
    EXPECT_TRUE(writer.Commit().ok);
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"long.flac"});
}

// Looks at the bytes and not at what a library makes of them, because simple players expect the
// shortest header and stumble over additional chunks.
TEST(SoundFileWriter, AWavFileHasThePlainHeader) {
  TemporaryFolder folder;
  {
    SoundFileWriter writer(folder / "a.wav");
    ASSERT_TRUE(writer.Open(OutputFormat::kWav, kRateHz).ok);
    EXPECT_TRUE(writer.Write(std::vector<int16_t>(10, 7)));
    ASSERT_TRUE(writer.Commit().ok);
  }
  const std::string bytes = ReadFile(folder / "a.wav");
  // Ten samples of two bytes make 20. Any further chunk would make the file longer than 64 bytes.
  ASSERT_EQ(bytes.size(), 44u + 20u) << "a 44-byte header and the samples";
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  // Format tag 1, low byte first. The length is given because the second byte is zero, where a
  // plain literal would end.
  EXPECT_EQ(bytes.substr(20, 2), std::string("\x01\x00", 2)) << "plain PCM";
  // 12 bytes of RIFF header, 8 of chunk header and 16 of format data put the data chunk at 36.
  EXPECT_EQ(bytes.substr(36, 4), "data");
}

// One of the 600 entries is replaced by a good one, which leaves 599 faults. They must be counted
// in a single line, and the run still succeeds, because an invalid entry is played up to its
// fault.
TEST(RenderRun, InvalidEntriesGiveOneSummaryLineNotOneLineEach) {
  TemporaryFolder folder;
  std::vector<std::string> song(600, "Xzzzzzz");
  song[10] = "L8 o2C ";
  WriteFile(folder / "song.txt", SongFileOf(song));
  const std::string songPath = folder / "song.txt";
  const RunResult run = RunCommand({songPath, folder / "out.wav"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "zivolo-render: " + songPath +
                         ": 599 entries were not valid music strings and were played only up to "
                         "their fault (see --check)\n");
  EXPECT_TRUE(fs::exists(folder / "out.wav"));
}

// The same song is checked with and without a fault. The exit status tells them apart, so a script
// can use --check without reading the listing, and the listing goes to standard output with
// nothing on stderr.
TEST(RenderRun, CheckListsTheInvalidEntriesOfAFile) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C ", "L8 o9C ", "L4 P4  "}));
  const RunResult invalid = RunCommand({"--check", folder / "song.txt"});
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(invalid.out,
            "slot 2: \"L8 o9C \" at index 4: octave out of range 0..6\n"
            "1 of 3 entries is not a valid music string\n");
  EXPECT_EQ(invalid.err, "");

  // Replaces the first file under the same name.
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C ", "L4 P4  "}));
  const RunResult valid = RunCommand({"--check", folder / "song.txt"});
  EXPECT_EQ(valid.status, 0);
  EXPECT_EQ(valid.out, "2 entries, all valid\n");
}

// Interrupts a long render in the middle of its work. The file that had the output's name before
// must keep its bytes, and the unfinished one must be gone.
TEST(RenderRun, AFailedRenderLeavesTheOldFileAndNothingElse) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C ", "L8 o2D "}));
  WriteFile(folder / "out.wav", "old content");
  // The first 50 questions are answered with no, so the work is under way when the interruption
  // comes; 1000 loops are long enough to get that far.
  int polls = 0;
  const RunResult run = RunCommand({"--loops", "1000", folder / "song.txt", folder / "out.wav"},
                                   [&] { return ++polls > 50; });
  // An interruption has an exit status of its own, apart from 1 for errors and 2 for a wrong
  // command line.
  EXPECT_EQ(run.status, kRenderExitInterrupted);
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(folder / "out.wav"), "old content");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"out.wav", "song.txt"}));
}

// The quotation is present but empty, which is a readable song file with nothing to play. It has
// to be refused before an output file appears.
TEST(RenderRun, ASongWithoutEntriesIsAnErrorAndWritesNothing) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", "\"\"\r\n");
  const std::string songPath = folder / "song.txt";
  const RunResult run = RunCommand({songPath, folder / "out.wav"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zivolo-render: " + songPath + ": the song has no entries\n");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"song.txt"}));
}

// --- Refusals before any work -----------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the test's folder
  const char* err;                     // all of stderr, "@" as above
  // 0 means that the refusal comes before the command polls at all. The rows about length allow 4,
  // because the song has to be measured first.
  int maxPolls;                        // of the interruption: how far the work went
};
void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

// A whole note at T32 is 4499 ticks: 1000 of them and the tail last
// 4499000 * 2048 / 1193180 + 0.2 = 7722.4 s, 2:08:43 begun (a million:
// 7722181.3 s, 2145:03:02 begun); 6000 of them (12.9 hours) are more than a
// 16-bit WAV file holds at 48 kHz.
const RefusalCase kRefusalCases[] = {
    {"OutputIsTheSong",
     {"--format", "wav", "@/song.txt", "@/song.txt"},
     "zivolo-render: @/song.txt: is the song file @/song.txt itself; nothing was written\n",
     0},
    {"OutputLinksToTheSong",
     {"@/song.txt", "@/link.wav"},
     "zivolo-render: @/link.wav: is the song file @/song.txt itself; nothing was written\n",
     0},
    {"OutputIsAHardLinkOfTheSong",
     {"@/song.txt", "@/hard.mid"},
     "zivolo-render: @/hard.mid: is the song file @/song.txt itself; nothing was written\n",
     0},
    {"SongThroughALink",
     {"@/link.wav", "@/song.txt", "--format", "flac"},
     "zivolo-render: @/song.txt: is the song file @/link.wav itself; nothing was written\n",
     0},
    {"MidiInNoFolder",
     {"--loops", "6000", "@/song.txt", "@/none/out.mid"},
     "zivolo-render: @/none/out.mid: No such file or directory\n",
     0},
    {"MidiUnderAFile",
     {"--loops", "6000", "@/song.txt", "@/file/out.mid"},
     "zivolo-render: @/file/out.mid: Not a directory\n",
     0},
    {"FlacInNoFolder",
     {"@/song.txt", "@/none/out.flac"},
     "zivolo-render: @/none/out.flac: No such file or directory\n",
     0},
    {"WavInNoFolder",
     {"--loops", "6000", "@/song.txt", "@/none/out.wav"},
     "zivolo-render: @/none/out.wav: No such file or directory\n",
     0},
    {"OggUnderAFile",
     {"@/song.txt", "@/file/out.ogg"},
     "zivolo-render: @/file/out.ogg: Not a directory\n",
     0},
    {"SongFileOutputIsTheSong",
     {"--format", "txt", "@/song.txt", "@/hard.mid"},
     "zivolo-render: @/hard.mid: is the song file @/song.txt itself; nothing was written\n",
     0},
    {"RtttlInNoFolder",
     {"@/song.txt", "@/none/out.rtttl"},
     "zivolo-render: @/none/out.rtttl: No such file or directory\n",
     0},
    {"ToneTableUnderAFile",
     {"--loops", "6000", "@/song.txt", "@/file/out.csv"},
     "zivolo-render: @/file/out.csv: Not a directory\n",
     0},
    {"ToneTableLongerThanTheLimit",
     {"--loops", "1000", "--max-hours", "1", "@/song.txt", "@/out.csv"},
     "zivolo-render: @/out.csv: the render would last 2:08:43 of sound, more than the limit of 1 "
     "hour (--max-hours)\n",
     4},
    {"FlacLongerThanTheLimit",
     {"--loops", "1000", "--max-hours", "1", "@/song.txt", "@/out.flac"},
     "zivolo-render: @/out.flac: the render would last 2:08:43 of sound, more than the limit of 1 "
     "hour (--max-hours)\n",
     4},
    {"MidiLongerThanTheLimit",
     {"--loops", "1000", "--max-hours=1", "@/song.txt", "@/out.mid"},
     "zivolo-render: @/out.mid: the render would last 2:08:43 of sound, more than the limit of 1 "
     "hour (--max-hours)\n",
     4},
    {"OggOfAMillionLoops",
     {"--loops", "1000000", "@/song.txt", "@/out.ogg"},
     "zivolo-render: @/out.ogg: the render would last 2145:03:02 of sound, more than the limit of "
     "24 hours (--max-hours)\n",
     4},
    {"WavLongerThanItHolds",
     {"--loops", "6000", "@/song.txt", "@/out.wav"},
     "zivolo-render: @/out.wav: too long for a WAV file (over 4 GiB); write .flac instead\n",
     4},
};

// Puts the test's folder into a row, both in the arguments and in the expected message. The result
// is built anew and not scanned again, so an "@" inside the folder's own path does no harm.
std::string InFolder(std::string_view text, const fs::path& folder) {
  std::string result;
  // Both branches of the condition must have the same type, hence the string of one character.
  for (const char c : text) result += c == '@' ? folder.string() : std::string(1, c);
  return result;
}

class RenderRefusal : public testing::TestWithParam<RefusalCase> {};

// Prepares the same small folder for each row, runs the command and requires one exact message,
// hardly any polling and an unchanged folder.
TEST_P(RenderRefusal, ComesBeforeTheWorkAndLeavesEverythingAsItWas) {
  const RefusalCase& row = GetParam();
  TemporaryFolder folder;
  const std::string song = SongFileOf({"T32L1C "});
  WriteFile(folder / "song.txt", song);
  // A regular file where a path needs a folder: "file/out.mid" gives the error "Not a directory".
  WriteFile(folder / "file", "a file");
  // The link's target is relative and is resolved from the link's own folder. A name comparison
  // would not see that link.wav and song.txt are the same file.
  fs::create_symlink("song.txt", folder / "link.wav");
  // A hard link has no target to follow; both names simply share one inode, so this case needs a
  // comparison of the files' identity.
  fs::create_hard_link(folder / "song.txt", folder / "hard.mid");
  // Taken after the links have been made, since they belong to what must be left as it was.
  const std::vector<std::string> before = folder.Names();
  std::vector<std::string> arguments;
  for (const std::string& argument : row.arguments) {
    arguments.push_back(InFolder(argument, folder.Path()));
  }
  int polls = 0;
  // Counts the questions and never interrupts, so a command that had started the work would carry
  // on and be caught by the count.
  const RunResult run = RunCommand(arguments, [&polls] {
    ++polls;
    return false;
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, InFolder(row.err, folder.Path()));
  EXPECT_LE(polls, row.maxPolls) << "the work had begun";
  EXPECT_EQ(folder.Names(), before);
  // Through a link, writing would change the song without changing any name, so the bytes are
  // compared as well.
  EXPECT_EQ(ReadFile(folder / "song.txt"), song);
}

INSTANTIATE_TEST_SUITE_P(Table, RenderRefusal, testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shell equivalent is a run whose output is appended to its own input. There is no output path
// to compare here; the descriptor itself has to be recognised as the song.
TEST(RenderRun, StandardOutputThatIsTheSongIsRefused) {
  TemporaryFolder folder;
  const std::string song = SongFileOf({"L8 o2C "});
  WriteFile(folder / "song.txt", song);
  // Opened without O_TRUNC: truncation would empty the song before the command could refuse.
  const int fd = ::open((folder / "song.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> arguments = {"--format", "mid", folder / "song.txt", "-"};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  EXPECT_EQ(RunRenderCommand(views, {.out = out, .outFd = fd, .err = err}), 1);
  ::close(fd);
  EXPECT_EQ(err.str(), "zivolo-render: standard output: is the song file " +
                           (folder / "song.txt").string() + " itself; nothing was written\n");
  EXPECT_EQ(ReadFile(folder / "song.txt"), song);
}

// Music that queues nothing takes no time however often it goes round: the
// render is the tail alone, made by going round once.
TEST(RenderRun, ASongThatQueuesNothingGoesRoundOnce) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"T200   ", "MN     ", "ML     "}));
  ASSERT_EQ(RunCommand({folder / "song.txt", folder / "once.wav"}).status, 0);
  // A single pass over three entries needs few questions, a million passes would need about three
  // million. The bound of 10 lies between the two with a lot of room.
  int polls = 0;
  const RunResult run =
      RunCommand({"--loops", "1000000", folder / "song.txt", folder / "million.wav"}, [&polls] {
        ++polls;
        return false;
      });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_LE(polls, 10);
  EXPECT_EQ(ReadFile(folder / "million.wav"), ReadFile(folder / "once.wav"));
  // The tail is a fifth of a second: 48000 / 5 = 9600 samples of two bytes, 19200, and the header
  // of 44 bytes.
  EXPECT_EQ(ReadFile(folder / "million.wav").size(), 44u + 2u * 48000u / 5u) << "the tail";
}

// Rendering MIDI produces no sound, but it walks through the song just the same and has to show
// how far it is.
TEST(RenderRun, AMidiRenderShowsItsProgressOnATerminal) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C ", "L8 o2D "}));
  std::ostringstream out;
  std::ostringstream err;
  FakeClock clock;
  // Each look at the clock makes 300 ms pass, so the line gets past its hidden first second after
  // a few looks, without the test waiting.
  auto ticking = [&clock] {
    clock.now += 300ms;
    return clock.now;
  };
  const std::vector<std::string> arguments = {"--loops", "20", folder / "song.txt",
                                              folder / "song.mid"};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  EXPECT_EQ(
      RunRenderCommand(views, {.out = out, .err = err, .errIsTerminal = true, .clock = ticking}),
      0);
  const std::string line = "zivolo-render: rendering " + (folder / "song.mid").string() + ": ";
  // Two entries and 20 loops make 40, so 50% is the 20th. The seconds of sound are left open, as
  // only the form of the line matters.
  EXPECT_NE(err.str().find("\r" + line + "50% (0:"), std::string::npos) << err.str();
  EXPECT_TRUE(err.str().ends_with("\r")) << "erased at the end";
}

TEST(RenderRun, NamesWithControlBytesAreShownEscaped) {
  TemporaryFolder folder;
  // The name contains an escape sequence that clears a terminal, and a quote. Printed as it is,
  // the first would act on the user's screen, so the message puts the name in quotes and writes
  // the bytes as \x1B and \".
  const RunResult run = RunCommand({(folder / "\x1b[2Jsong\".txt").string(), folder / "a.wav"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zivolo-render: \"" + folder.Path().string() +
                         "/\\x1B[2Jsong\\\".txt\": No such file or directory\n");
  // The same treatment applies to messages of the argument parser, here with a tab, which becomes
  // \x09.
  const RunResult usage = RunCommand({"song.txt", "\tout.mp3"});
  EXPECT_EQ(usage.err,
            "zivolo-render: \"\\x09out.mp3\": unknown output extension (known: .wav, .flac, .ogg, "
            ".oga, .mid, .midi, .csv, .txt, .rtttl, .rtx, .h)\n"
            "Try 'zivolo-render --help' for more information.\n");
}

// Empty names typically come from an unset shell variable. They are refused by the parser with
// status 2, before anything tries to open them.
TEST(RenderRun, AnEmptyNameIsAUsageError) {
  EXPECT_EQ(RunCommand({"song.txt", ""}).err,
            "zivolo-render: OUT is an empty name\n"
            "Try 'zivolo-render --help' for more information.\n");
  EXPECT_EQ(RunCommand({"", "out.wav"}).status, 2);
}

// A wrong command line gives status 2, apart from the 1 of a run that failed, and its message is
// followed by a pointer to the help.
TEST(RenderRun, UsageErrorsSayHowToGetHelp) {
  const RunResult run = RunCommand({"song.txt", "song.mp3"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "zivolo-render: song.mp3: unknown output extension (known: .wav, .flac, .ogg, .oga, "
            ".mid, .midi, .csv, .txt, .rtttl, .rtx, .h)\n"
            "Try 'zivolo-render --help' for more information.\n");
  EXPECT_EQ(run.out, "");
}

// Requested text belongs on standard output, where it can be piped, and leaves stderr empty.
TEST(RenderRun, HelpAndVersionGoToStandardOutput) {
  const RunResult help = RunCommand({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "Usage: zivolo-render [--loops N] [--rate HZ] [--bits 16|24|32f] SONG OUT\n"));
  EXPECT_EQ(help.err, "");
  const RunResult version = RunCommand({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version macro is a string literal and is joined with its neighbours by the compiler.
  EXPECT_EQ(version.out, "zivolo-render " ZIVOLO_VERSION "\n");
}

// --- Songs in and out: song.txt, RTTTL, the tone table --------------------------

// By hand: at T120 an eighth note is 148 ticks, 130 of tone and 18 of gap,
// an eighth rest 150 (a sixteenth rest is 75, as the ten-minute schedule of
// tests/e2e/render.sh has it), a sixteenth note 73, 64 and 9. o2C is 262 Hz,
// divisor floor(1193180 / 262) = 4554, sounding 1193180 / 4554 = 262.00702
// Hz; o3B is 988 Hz, divisor 1207, 988.55012 Hz. So o3B starts at 148 + 150
// = 298 and the second loop at 298 + 73 = 371.
TEST(ToneTable, HoldsEachToneOnItsTickWithItsDivisorAndFrequency) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C ", "L8 P8  ", "L16o3B "}));
  // The second loop must continue the table where the first one ends, which the start at tick 371
  // shows.
  const RunResult run = RunCommand({"--loops", "2", folder / "song.txt", folder / "tones.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The silences are lines of their own (divisor 0): the eighth's gap and
  // the rest, 18 + 150 ticks, and the sixteenth's gap, 9; the music ends at
  // 742. Milliseconds: each start tick * 2048000 / 1193180 to the nearest
  // (130 ticks: 223.13, 298: 511.49, 362: 621.34, 371: 636.79, 501: 859.93,
  // 669: 1148.29, 733: 1258.14, 742: 1273.58), each length to the next.
  EXPECT_EQ(ReadFile(folder / "tones.csv"),
            "start_tick,length_ticks,timer_divisor,hz,start_ms,length_ms\n"
            "0,130,4554,262.007,0,223\n"
            "130,168,0,0.000,223,288\n"
            "298,64,1207,988.550,511,110\n"
            "362,9,0,0.000,621,16\n"
            "371,130,4554,262.007,637,223\n"
            "501,168,0,0.000,860,288\n"
            "669,64,1207,988.550,1148,110\n"
            "733,9,0,0.000,1258,16\n");
  // Ten ticks are 17.16 ms, shown as 17. The divisor is the largest a 16-bit timer takes.
  EXPECT_EQ(ToneTableLine({0, 10, 65535}), "0,10,65535,18.207,0,17\n")
      << "1193180 / 65535 = 18.2068";
  // The length in milliseconds is the difference of two rounded times: tick 5 is at 8.58 and tick
  // 6 at 10.30, so 10 - 9 = 1. Rounding the duration of 1.72 by itself would give 2, and the rows
  // would no longer add up.
  EXPECT_EQ(ToneTableLine({5, 6, 3}), "5,1,3,397726.667,9,1\n") << "half up";
}

// The C header compiles as C99 with every warning an error, and the pairs
// a program reads from it are the tone table's tones and silences: Hz the
// nearest whole to 1193180 / divisor (0 for silence), the milliseconds the
// table's lengths; a tone longer than 65535 ms is split.
TEST(CHeader, CompilesAsC99AndHoldsTheToneTablesTonesInHzAndMs) {
  TemporaryFolder folder;
  // Notes, rests, a dotted note, a tempo change, and at T32 (a whole note
  // 4500 ticks, 7.7 s) a rest of one row and thirteen wholes held in legato,
  // 100 s, a tone of two rows.
  std::vector<std::string> entries = {"L8 o2C ", "L8 P8  ", "T200   ", "L16o3B ",
                                      "L4 o1A.", "T32    ", "ML     "};
  // Thirteen legato notes of one pitch sound as a single tone of about 58500 ticks or 100.4 s.
  // That is over the 65535 ms one row can hold, so it needs a full row and a second of roughly
  // 34.9 s.
  for (int i = 0; i < 13; ++i) entries.push_back("L1 o2E ");
  // Returns to normal articulation first, so that the held tone ends here, and then adds the rest
  // of one row and a last note.
  entries.insert(entries.end(), {"MN     ", "L1 P1  ", "L8 o2G "});
  WriteFile(folder / "song.txt", SongFileOf(entries));
  // The header and the table come from two runs over the same song, so the table can serve as the
  // expectation for the header.
  ASSERT_EQ(RunCommand({folder / "song.txt", folder / "melody.h"}).status, 0);
  ASSERT_EQ(RunCommand({folder / "song.txt", folder / "tones.csv"}).status, 0);
  // A small program that includes the generated header and prints its pairs. The casts make the
  // arguments fit %u whatever integer types the header uses.
  WriteFile(
      folder / "play.c",
      "#include <stdio.h>\n"
      "#include \"melody.h\"\n"
      "int main(void) {\n"
      "  unsigned i;\n"
      "  for (i = 0; i < ZIVOLO_MELODY_LENGTH; ++i)\n"
      "    printf(\"%u %u\\n\", (unsigned)zivolo_melody[i].hz, (unsigned)zivolo_melody[i].ms);\n"
      "  return 0;\n"
      "}\n");
  const fs::path program = folder / "play";
  // -Werror together with -pedantic turns anything beyond C99 in the header into a failure. The
  // paths are in single quotes because they pass through a shell.
  const std::string compile = "/usr/bin/gcc -std=c99 -Wall -Wextra -pedantic -Werror -o '" +
                              program.string() + "' '" + (folder / "play.c").string() + "'";
  ASSERT_EQ(std::system(compile.c_str()), 0) << "gcc must compile the header (Debian's gcc)";
  // The program's output is redirected into a file, as system returns nothing but a status.
  const std::string run = "'" + program.string() + "' > '" + (folder / "pairs.txt").string() + "'";
  ASSERT_EQ(std::system(run.c_str()), 0);

  // The pairs the tone table says, by hand from its columns.
  std::istringstream table(ReadFile(folder / "tones.csv"));
  std::string line;
  // Skips the heading line.
  std::getline(table, line);
  std::string expected;
  int rows = 0;
  int64_t totalMs = 0;
  int64_t endMs = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    // Stops at a malformed row, since the fields are used by number below: 2 is the divisor, 3 the
    // frequency, 4 the start and 5 the length in milliseconds.
    ASSERT_EQ(fields.size(), 6u) << line;
    const long divisor = std::stol(fields[2]);
    const long hz = divisor == 0 ? 0 : std::lround(1193180.0 / static_cast<double>(divisor));
    // Ties the two columns of the table together: the frequency printed with three decimals must
    // round to the same whole number as the one computed from the divisor.
    EXPECT_EQ(hz, std::lround(std::stod(fields[3]))) << line;
    // Overwritten by each row, so after the loop it is the end of the last one.
    endMs = std::stoll(fields[4]) + std::stoll(fields[5]);
    // Repeats what the header must do with a long tone: 100411 ms would give 65535 and then 34876.
    // A row of 0 ms adds no pair at all.
    for (int64_t ms = std::stoll(fields[5]); ms > 0; ms -= std::min<int64_t>(ms, 65535)) {
      expected += std::to_string(hz) + " " + std::to_string(std::min<int64_t>(ms, 65535)) + "\n";
      ++rows;
      totalMs += std::min<int64_t>(ms, 65535);
    }
  }
  EXPECT_EQ(ReadFile(folder / "pairs.txt"), expected);
  // Together with the next check, this keeps the comparison from passing on a table that came out
  // nearly empty or without a split tone.
  EXPECT_GT(rows, 10);
  EXPECT_NE(expected.find("330 65535\n"), std::string::npos) << "the held note's first row";
  // All of it adds up to the music's length: the last start plus its length.
  EXPECT_EQ(totalMs, endMs);
  EXPECT_GT(totalMs, 100000);
}

// A song file out is what EXPORT SONG writes for the same slots.
TEST(SongFileOutput, HasTheBytesExportSongWrites) {
  TemporaryFolder folder;
  const std::vector<std::string> entries = {"T180   ", "L8 o2C ", "L16P16 ", "L4 o2C."};
  // Text behind the closing quote is not part of the song and must not turn up in the output.
  WriteFile(folder / "in.txt", SongFileOf(entries) + "trailing words");
  ASSERT_EQ(RunCommand({folder / "in.txt", folder / "out.txt"}).status, 0);
  EXPECT_EQ(ReadFile(folder / "out.txt"), SongFileOf(entries));

  // b=117 is the player's T120.5: T120, which needs no tempo entry.
  WriteFile(folder / "tune.rtttl", "tune:d=4,o=5,b=117:c,8p,e,16g.");
  const RunResult run = RunCommand({folder / "tune.rtttl", folder / "song.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // An octave in RTTTL is two higher than in the song, so the default of 5 becomes o3. Each entry
  // is padded to seven characters, and a dot takes the last place, as in "L16o3G.".
  EXPECT_EQ(ReadFile(folder / "song.txt"),
            SongFileOf({"L4 o3C ", "L8 P8  ", "L4 o3E ", "L16o3G."}));
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"in.txt", "out.txt", "song.txt", "tune.rtttl"}));
}

// RTTTL out is moved into octaves 4..7, which every reader takes, with a
// line saying so; --keep-octaves keeps octave 3 (the song's 1) for the
// readers that play it, and goes with RTTTL output only.
TEST(RtttlOutput, MovesTheSongIntoTheOctavesEveryReaderTakesUnlessAskedToKeepThem) {
  TemporaryFolder folder;
  // Octaves 1 and 2 of the song are 3 and 4 in RTTTL. The lowest is below 4, so the whole song
  // goes up by one, and the interval between the notes is kept.
  WriteFile(folder / "low.txt", SongFileOf({"L4 o1G ", "L4 o2C "}));
  RunResult run = RunCommand({folder / "low.txt", folder / "low.rtttl"});
  ASSERT_EQ(run.status, 0) << run.err;
  // After the move the notes are g4 and c5. The default octave is 5, so the c needs no digit.
  EXPECT_EQ(ReadFile(folder / "low.rtttl"), "low:d=4,o=5,b=117:g4,c\n");
  EXPECT_NE(run.err.find("the song is written 1 octave higher"), std::string::npos) << run.err;
  run = RunCommand({"--keep-octaves", folder / "low.txt", folder / "kept.rtttl"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Without the move they are g3 and c4, and the default octave is 4.
  EXPECT_EQ(ReadFile(folder / "kept.rtttl"), "kept:d=4,o=4,b=117:g3,c\n");
  // Nothing was changed, so there is no notice.
  EXPECT_EQ(run.err, "");
  // With a WAV output the option would have no effect, and the parser says so instead of ignoring
  // it.
  const std::vector<std::string_view> wav = {"--keep-octaves", "a", "b.wav"};
  EXPECT_EQ(ParseRenderArguments(wav).error, "'--keep-octaves' goes with RTTTL output only");
}

TEST(RtttlOutput, GoesToStandardOutputNamedAfterTheSong) {
  TemporaryFolder folder;
  // Octave 3 is RTTTL's 5 and needs no shift, so the text can be converted back to the identical
  // song.
  WriteFile(folder / "buzzer.txt", SongFileOf({"L4 o3C ", "L8 P8  ", "L4 o3E "}));
  const fs::path piped = folder / "piped";
  const int fd = ::open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::ostringstream out;
  std::ostringstream err;
  // There is no output name to take the title from, so it comes from the song's file name:
  // buzzer.txt gives "buzzer:".
  const std::vector<std::string> arguments = {folder / "buzzer.txt", "-", "--format", "rtttl"};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  EXPECT_EQ(RunRenderCommand(views, {.out = out, .outFd = fd, .err = err}), 0) << err.str();
  ::close(fd);
  const std::string text = ReadFile(piped);
  EXPECT_TRUE(text.starts_with("buzzer:")) << text;
  EXPECT_TRUE(text.ends_with("\n")) << text;
  // The first line break is also the last character.
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  // And back: the same song.
  WriteFile(folder / "back.rtttl", text);
  // Converting back compares the music and not the notation, and catches errors that a look at the
  // text would miss.
  ASSERT_EQ(RunCommand({folder / "back.rtttl", folder / "back.txt"}).status, 0);
  EXPECT_EQ(ReadFile(folder / "back.txt"), ReadFile(folder / "buzzer.txt"));
}

struct BadInputCase {
  const char* name;
  const char* file;
  std::string bytes;
  // Extends the file with a hole that takes no disk space, so even the file of 1 GiB costs nothing
  // to make. The limits have to be applied to the size before the content is read.
  std::uintmax_t size;  // the file made this long (sparse), when not 0
  const char* errPart;
};
void PrintTo(const BadInputCase& c, std::ostream* out) {
  *out << c.name;
}

// The text of the cut file has an explicit length because it contains zeros. Its track header
// announces 256 bytes, and the file ends right there.
const BadInputCase kBadInputCases[] = {
    {"NotMidi", "junk.mid", "RIFF....", 0, "junk.mid: MIDI: "},
    {"TruncatedMidi", "cut.mid", std::string("MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\1\0", 22), 0,
     "cut.mid: MIDI: "},
    {"HugeMidi", "huge.mid", "MThd", std::uintmax_t{1} << 30,
     "huge.mid: too large to be read as MIDI (over 16 MiB)"},
    {"HugeRtttl", "huge.rtttl", "a:d=4:c", 100000,
     "huge.rtttl: too large to be read as RTTTL (over 64 KiB)"},
    {"RtttlWithAStrayCharacter", "odd.rtttl", "odd:d=4,o=5,b=120:c,$,e", 0, "odd.rtttl: RTTTL: "},
};

class BadInput : public testing::TestWithParam<BadInputCase> {};

// Tries each input with three kinds of output, because a bad input has to be refused alike whether
// it is converted, rendered or rewritten.
TEST_P(BadInput, IsOneLineAndWritesNothing) {
  const BadInputCase& row = GetParam();
  TemporaryFolder folder;
  WriteFile(folder / row.file, row.bytes);
  if (row.size > 0) fs::resize_file(folder / row.file, row.size);
  for (const char* out : {"song.txt", "out.wav", "out.rtttl"}) {
    const RunResult run = RunCommand({folder / row.file, folder / out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(row.errPart), std::string::npos) << run.err;
    // Counting line breaks shows that no second message or notice follows the error.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{row.file});
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(kBadInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- MIDI, read back by an independent reader -------------------------------------

// Debian's python3-mido, through the system's Python: the division, each
// tempo event as "tempo TICK MICROS", each note as "note START END NOTE
// START_S END_S" in the file's ticks and in seconds as mido times them
// through the tempo map, and "end TICK SECONDS".
constexpr const char* kMidoScript = R"(
import sys, mido
midi = mido.MidiFile(sys.argv[1])
assert midi.type == 0 and len(midi.tracks) == 1
print(midi.ticks_per_beat)
now, seconds, tempo, sounding = 0, 0.0, 500000, {}
for message in midi.tracks[0]:
    now += message.time
    seconds += mido.tick2second(message.time, midi.ticks_per_beat, tempo)
    if message.type == 'set_tempo':
        tempo = message.tempo
        print('tempo', now, message.tempo)
    elif message.type == 'note_on' and message.velocity > 0:
        sounding[message.note] = (now, seconds)
    elif message.type in ('note_off', 'note_on'):
        start, start_seconds = sounding.pop(message.note)
        print('note', start, now, message.note, repr(start_seconds), repr(seconds))
print('end', now, repr(seconds))
)";

// A tempo event as it stands in the file: its place in file ticks and the length of a quarter note
// in microseconds.
struct MidiTempo {
  int64_t tick = 0;
  int64_t micros = 0;
};

// A note in player ticks (each quarter of the file is the player's quarter
// at the tempo the file says, micros / 1716.4 ticks) and in mido's seconds.
struct MidiNote {
  // In player ticks, converted from the file after reading. The file's own start is kept below,
  // for checks of where a note falls on the beat.
  int64_t start = 0;
  int64_t end = 0;
  int note = 0;
  int64_t fileStart = 0;
  double startSeconds = 0;
  double endSeconds = 0;
};

struct MidiReading {
  // Set when the script's last line has been read, so output that breaks off is not taken for a
  // complete reading.
  bool ok = false;
  int division = 0;
  std::vector<MidiTempo> tempos;
  std::vector<MidiNote> notes;
  // Read in file ticks and converted to player ticks before the reading is returned.
  int64_t endTick = 0;
  double endSeconds = 0.0;
};

// File ticks to player ticks, a tempo's quarter note at a time.
int64_t PlayerTickOf(const MidiReading& midi, int64_t fileTick) {
  // Adds up the stretches between tempo events, each at its own scale, in floating point, and
  // rounds once at the end. A T120 quarter is 299 player ticks on 7680 file ticks, so a player
  // tick is about 25.7 file ticks and the rounding recovers the exact one.
  double player = 0;
  int64_t from = 0;
  double quarter = 300;  // ticks of T120, the file's tempo before any event
  for (const MidiTempo& t : midi.tempos) {
    // The events are in the order of the file, so the first one behind the position ends the
    // search.
    if (t.tick > fileTick) break;
    player += static_cast<double>(t.tick - from) * quarter / midi.division;
    from = t.tick;
    // The file gives whole microseconds, while a quarter is a whole number of player ticks.
    // Rounding regains it: 513210 microseconds are 298.9997 ticks, meaning 299.
    quarter = std::round(static_cast<double>(t.micros) * 1193180 / 2048 / 1e6);
  }
  // The rest from the last event up to the position. It is zero when the event falls exactly on
  // it.
  player += static_cast<double>(fileTick - from) * quarter / midi.division;
  return std::llround(player);
}

// Writes the script into the test's folder, runs it with the system's Python and parses what it
// printed. The two helper files appear in that folder, so a test that compares the folder's names
// must do so before calling this.
MidiReading ReadMidiWithMido(const fs::path& file, const fs::path& folder) {
  MidiReading reading;
  WriteFile(folder / "read_midi.py", kMidoScript);
  const std::string command = "/usr/bin/python3 '" + (folder / "read_midi.py").string() + "' '" +
                              file.string() + "' > '" + (folder / "notes.txt").string() + "'";
  // A missing Python or module and a file that mido rejects end here alike, with ok still false.
  if (std::system(command.c_str()) != 0) return reading;
  std::istringstream in(ReadFile(folder / "notes.txt"));
  in >> reading.division;
  std::string word;
  // Holds the raw positions until the tempo list is complete; the notes are converted in one go
  // after the loop.
  std::vector<std::pair<int64_t, int64_t>> fileTicks;
  while (in >> word) {
    if (word == "end") {
      in >> reading.endTick >> reading.endSeconds;
      reading.ok = true;
      break;
    }
    if (word == "tempo") {
      MidiTempo tempo;
      in >> tempo.tick >> tempo.micros;
      reading.tempos.push_back(tempo);
      continue;
    }
    MidiNote note;
    int64_t start = 0;
    int64_t end = 0;
    in >> start >> end >> note.note >> note.startSeconds >> note.endSeconds;
    note.fileStart = start;
    fileTicks.emplace_back(start, end);
    // The script prints a note when it ends. The player has one voice, so this is also the order
    // in which the notes start.
    reading.notes.push_back(note);
  }
  for (std::size_t i = 0; i < reading.notes.size(); ++i) {
    reading.notes[i].start = PlayerTickOf(reading, fileTicks[i].first);
    reading.notes[i].end = PlayerTickOf(reading, fileTicks[i].second);
  }
  reading.endTick = PlayerTickOf(reading, reading.endTick);
  return reading;
}

// The sample at which a tick falls, rounded down. It multiplies before it divides, in 64 bits, so
// no fraction is lost on the way: at 48000 Hz a tick is 82.39 samples, and ticks 1, 2 and 3 give
// 82, 164 and 247.
int64_t SampleOfTick(int64_t tick, int rateHz) {
  return tick * 2048 * rateHz / 1193180;
}

// Equal temperament with 440 Hz as note 69: 262 Hz lies 8.98 semitones below, which rounds to note
// 60. Rounding is needed because the timer reaches most pitches only nearly.
int NearestMidiNote(double hz) {
  return static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0)));
}

// Normal, legato (the same pitch again is one tone) and staccato notes,
// tempo changes, rests, dotted and numbered notes with their extremes, the
// octave steps at the ends of the range.
const std::vector<std::string> kMidiSong = {
    "L8 o2C ", "MLL16o3", "B B o3C", "MSL4o1A", "T200L8 ", "o0CP8. ", "N84N1N0", "MNT90L2",
    "o6B<<C ", "o0<C>o6", ">B L16 ", "T255ML ", "o2C+D-D", "L4 o4E.", "P2 T120", "L8 o2A "};

// Follows one song along three ways: the file as mido reads it, the tone changes the speaker
// reports during a render, and the tones found in the samples. A shared error in two of them would
// still show in the third.
TEST(MidiRender, EveryNoteHasTheStartEndAndPitchOfTheAudiosTone) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf(kMidiSong));
  const RunResult run = RunCommand({"--loops", "2", folder / "song.txt", folder / "song.mid"});
  ASSERT_EQ(run.status, 0) << run.err;
  const MidiReading midi = ReadMidiWithMido(folder / "song.mid", folder.Path());
  ASSERT_TRUE(midi.ok) << "python3-mido must read the file (Debian's /usr/bin/python3)";
  EXPECT_EQ(midi.division, 7680);
  // A tempo event at every change of the song's tempo, saying how long its
  // quarter note lasts as the player plays it: floor(24000 / T) units, 7/8
  // of them sounding and 1/8 of them the gap (each rounded down), each of
  // those units + floor(units / 2) ticks of 2048 / 1193180 s.
  const auto quarterMicros = [](int64_t t) {
    // For T120 this gives 200 units, 175 of tone and 25 of gap, and with the half of each added
    // 175 + 87 + 25 + 12 = 299 ticks. The divisions round down separately, so they can't be merged
    // into one.
    const int64_t units = 24000 / t;
    const int64_t tone = units * 7 / 8;
    const int64_t gap = units / 8;
    return std::llround(static_cast<double>(tone + tone / 2 + gap + gap / 2) * 2048e6 / 1193180);
  };
  std::vector<int64_t> micros;
  for (const MidiTempo& t : midi.tempos) micros.push_back(t.micros);
  std::vector<int64_t> expected;
  // The song starts at the default of 120 and returns to it at its end. The second loop therefore
  // begins at an unchanged tempo, which gives no event of its own, and the list has nine values
  // and not ten.
  for (const int64_t t : {120, 200, 90, 255, 120, 200, 90, 255, 120}) {
    expected.push_back(quarterMicros(t));
  }
  EXPECT_EQ(micros, expected);
  // A fixed number next to the formula, so that a mistake in the formula itself can't go
  // unnoticed.
  EXPECT_EQ(micros[0], 513210) << "T120: 299 ticks";

  // The audio render, with its speaker's every change of tone recorded.
  struct Change {
    uint64_t frame;
    uint32_t divisor;
  };
  class AudioAndTones final : public SoundSink {
   public:
    AudioAndTones() : SoundSink(SoundDetail::kSixteenBit) {}
    // Blocks arrive one after another. The buffer grows by each block's size, and the converted
    // samples go to the new part at its end.
    void Levels(std::span<const double> levels) override {
      const std::size_t at = audio.size();
      audio.resize(at + levels.size());
      ToPcm16(levels, audio.data() + at);
    }
    // The frame is where the change happens in the output, and a divisor of 0 stands for silence.
    void ToneChanged(uint64_t frame, uint32_t divisor) override {
      changes.push_back({frame, divisor});
    }
    std::vector<Change> changes;
    std::vector<int16_t> audio;
  } sink;
  PlaybackHooks hooks;
  hooks.quiet = true;
  StreamSong(SongList::Holding(kMidiSong), 2, kRateHz, sink, kDefaultTailMs, hooks);
  const std::vector<Change>& changes = sink.changes;
  const std::vector<int16_t>& audio = sink.audio;
  // The music starts on the first tick heard after the speaker's latency.
  int64_t firstTick = 0;
  while (SampleOfTick(firstTick, kRateHz) < Speaker::kLatencyFrames) ++firstTick;
  // Turns a tick of the music into a sample of the output, by way of the first tick that is heard.
  const auto sampleOf = [&](int64_t tick) { return SampleOfTick(firstTick + tick, kRateHz); };

  std::size_t next = 0;
  // A tone lasts until the next change, be it silence or, in legato, another tone. The last change
  // has no successor and is left out as a start.
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    if (changes[i].divisor == 0) continue;
    // Stops before the access below would run past the end of the notes.
    ASSERT_LT(next, midi.notes.size()) << "more tones than notes";
    const MidiNote& note = midi.notes[next++];
    EXPECT_EQ(sampleOf(note.start), static_cast<int64_t>(changes[i].frame)) << "start of " << next;
    EXPECT_EQ(sampleOf(note.end), static_cast<int64_t>(changes[i + 1].frame)) << "end of " << next;
    // In mido's own seconds, within 0.13 ms of the tick.
    EXPECT_NEAR(note.startSeconds, static_cast<double>(note.start) * 2048 / 1193180, 0.00013)
        << "start of " << next;
    EXPECT_EQ(note.note, NearestMidiNote(1193180.0 / changes[i].divisor)) << "pitch of " << next;
  }
  // The other direction: no note in the file without a tone.
  EXPECT_EQ(next, midi.notes.size());

  // The sound itself: each tone found in the samples (legato changes of
  // pitch run together there) starts where a note starts and ends where a
  // note ends; a tone of one note sounds at that note's pitch.
  const std::vector<analysis::Tone> tones =
      analysis::DetectTones(audio, kRateHz, 0.45 * Speaker::kLevel * 32768.0);
  // If the detection found nothing, the loop below would have nothing to check and pass.
  ASSERT_GE(tones.size(), 10u);
  for (const analysis::Tone& tone : tones) {
    // The start and the end are looked up separately, because a legato run is found as one tone
    // that begins with one note and ends with another. One sample of difference is allowed for the
    // position found in the waveform.
    const auto starts = std::find_if(midi.notes.begin(), midi.notes.end(), [&](const MidiNote& n) {
      return std::fabs(static_cast<double>(sampleOf(n.start)) - tone.start) <= 1.0;
    });
    ASSERT_NE(starts, midi.notes.end()) << "no note starts at sample " << tone.start;
    const auto ends = std::find_if(midi.notes.begin(), midi.notes.end(), [&](const MidiNote& n) {
      return std::fabs(static_cast<double>(sampleOf(n.end)) - tone.end) <= 1.0;
    });
    ASSERT_NE(ends, midi.notes.end()) << "no note ends at sample " << tone.end;
    // With the same note at both ends the tone has a single pitch that can be compared. A run over
    // several notes has none.
    if (starts == ends && tone.frequencyHz > 0) {
      EXPECT_EQ(starts->note, NearestMidiNote(tone.frequencyHz)) << "at sample " << tone.start;
    }
  }
  // The extremes: O0 C is note 36, O6 B note 119.
  const auto [lowest, highest] =
      std::minmax_element(midi.notes.begin(), midi.notes.end(),
                          [](const MidiNote& a, const MidiNote& b) { return a.note < b.note; });
  EXPECT_EQ(lowest->note, 36);
  EXPECT_EQ(highest->note, 119);
  // The track ends where the music stops, after the last rest, in seconds as
  // the audio has it to within a sample.
  const double musicEndSample =
      static_cast<double>(audio.size() - static_cast<std::size_t>(kRateHz / 5));
  // The audio ends with a tail of a fifth of a second, which is subtracted, while the speaker's
  // latency is taken off the tick's side.
  EXPECT_NEAR(static_cast<double>(SampleOfTick(firstTick + midi.endTick, kRateHz)) -
                  Speaker::kLatencyFrames,
              musicEndSample, 1.0);
  EXPECT_NEAR(midi.endSeconds * kRateHz, static_cast<double>(SampleOfTick(midi.endTick, kRateHz)),
              2.0);
}

// Each quarter note is one beat of the file at its own tempo: the tempo
// event comes with the first note at the new tempo, and every note of these
// starts on a beat.
TEST(MidiRender, ATempoChangeIsATempoEventAndEveryQuarterNoteIsABeat) {
  TemporaryFolder folder;
  // Written out so that the tempo entries stand between the notes; each group is seven characters,
  // like the entries elsewhere.
  WriteFile(folder / "song.txt", "\"T90    L4 o2C L4 o2D T180   L4 o2E L4 o2F \"\r\n");
  const RunResult run = RunCommand({folder / "song.txt", folder / "song.mid"});
  ASSERT_EQ(run.status, 0) << run.err;
  const MidiReading midi = ReadMidiWithMido(folder / "song.mid", folder.Path());
  ASSERT_TRUE(midi.ok) << "python3-mido must read the file (Debian's /usr/bin/python3)";
  ASSERT_EQ(midi.notes.size(), 4u);
  // T90: floor(24000 / 90) = 266 units, a tone of 232 (348 ticks) and a gap
  // of 33 (49 ticks), 397 ticks; T180: 133 units, 116 and 16, 198 ticks.
  ASSERT_EQ(midi.tempos.size(), 2u);
  EXPECT_EQ(midi.tempos[0].tick, 0);
  EXPECT_EQ(midi.tempos[0].micros, std::llround(397 * 2048e6 / 1193180));
  // The event must sit at the third note and not at the end of the second one's sound, or the gap
  // between them would be stretched by the new tempo.
  EXPECT_EQ(midi.tempos[1].tick, midi.notes[2].fileStart);
  EXPECT_EQ(midi.tempos[1].micros, std::llround(198 * 2048e6 / 1193180));
  for (std::size_t i = 0; i < midi.notes.size(); ++i) {
    // In the file the quarters are evenly spaced, at 0, 7680, 15360 and 23040, although they last
    // 397 and 198 ticks when played. The tempo events carry that difference.
    EXPECT_EQ(midi.notes[i].fileStart, static_cast<int64_t>(i) * midi.division) << "note " << i;
  }
  // And in time, where the player has them: 0, 397, 794 and 992 ticks.
  const std::vector<int64_t> starts = {0, 397, 794, 992};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_NEAR(midi.notes[i].startSeconds, static_cast<double>(starts[i]) * 2048 / 1193180,
                0.00013)
        << "note " << i;
  }
}

// A silence longer than a delta time holds (2^28 - 1 ticks, 128 hours) is
// bridged, and the note after it still lands on its tick; the note numbers
// of the ends of the player's range and of the timer's extremes.
TEST(MidiRender, ALongSilenceKeepsTheNextNoteOnItsTickAndPitchesClampToMidi) {
  TemporaryFolder folder;
  MidiFileBuilder builder;
  // Twice the largest delta and a bit more, so that one bridging step isn't enough. The odd 7
  // would be lost if positions were rounded to something coarser than a tick.
  const uint64_t late = (uint64_t{1} << 29) + 7;
  // Tones are given as start, end and timer divisor, in the order of time.
  builder.Add({0, 75, 1193180 / 262});
  builder.Add({late, late + 150, 1193180 / 7902});
  builder.Add({late + 150, late + 300, 18});     // 66288 Hz: above MIDI's range
  builder.Add({late + 300, late + 450, 65535});  // 18.2 Hz: note 14
  // The end lies 150 ticks behind the last tone, and the closing silence has to be kept as well.
  WriteFile(folder / "long.mid", builder.Finish(late + 600));
  const MidiReading midi = ReadMidiWithMido(folder / "long.mid", folder.Path());
  ASSERT_TRUE(midi.ok) << "python3-mido must read the file (Debian's /usr/bin/python3)";
  ASSERT_EQ(midi.notes.size(), 4u);
  EXPECT_EQ(midi.notes[0].note, 60);
  EXPECT_EQ(midi.notes[1].start, static_cast<int64_t>(late));
  EXPECT_EQ(midi.notes[1].end, static_cast<int64_t>(late + 150));
  EXPECT_EQ(midi.notes[1].note, 119);
  // The formula gives about 156 for this frequency; 127 is the highest note MIDI has.
  EXPECT_EQ(midi.notes[2].note, 127);
  EXPECT_EQ(midi.notes[3].note, 14);
  EXPECT_EQ(midi.endTick, static_cast<int64_t>(late + 600));
}

TEST(MidiRender, StandardOutputGetsTheSameBytesAsTheFile) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf(kMidiSong));
  ASSERT_EQ(RunCommand({folder / "song.txt", folder / "song.mid"}).status, 0);
  // In-process, standard output is the descriptor the environment names.
  const fs::path piped = folder / "piped.mid";
  const int fd = ::open(piped.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> arguments = {"--format", "mid", folder / "song.txt", "-"};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  // The music goes to the descriptor, while the string stream handed over as out is not where
  // binary output ends up.
  EXPECT_EQ(RunRenderCommand(views, {.out = out, .outFd = fd, .err = err}), 0) << err.str();
  ::close(fd);
  EXPECT_EQ(ReadFile(piped), ReadFile(folder / "song.mid"));
}

// --- More bits in the file ------------------------------------------------------

struct WideCase {
  const char* name;
  const char* file;
  const char* bits;
  // The encoding libsndfile must find in the file, which proves that the width was stored and not
  // just accepted.
  int subtype;
};
void PrintTo(const WideCase& c, std::ostream* out) {
  *out << c.name;
}

const WideCase kWideCases[] = {
    {"Wav24", "out.wav", "24", SF_FORMAT_PCM_24},
    {"WavFloat", "out.wav", "32f", SF_FORMAT_FLOAT},
    {"Flac24", "out.flac", "24", SF_FORMAT_PCM_24},
};

class WideFile : public testing::TestWithParam<WideCase> {};

// The file holds the speaker's levels with the wide band limit, before any
// rounding: as floats, or rounded half away from zero to 24-bit steps.
TEST_P(WideFile, HoldsTheLevelsBeforeSixteenBitRounding) {
  const WideCase& row = GetParam();
  TemporaryFolder folder;
  const std::vector<std::string> song = {"L8 o2C ", "L16o6B ", "L4 P4  ", "L2 o0A "};
  WriteFile(folder / "song.txt", SongFileOf(song));
  const RunResult run = RunCommand({"--bits", row.bits, folder / "song.txt", folder / row.file});
  ASSERT_EQ(run.status, 0) << run.err;
  SF_INFO info{};
  SNDFILE* handle = sf_open((folder / row.file).c_str(), SFM_READ, &info);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, row.subtype);
  std::vector<double> read(static_cast<std::size_t>(info.frames));
  // By default libsndfile scales integer samples to the range from -1 to 1 when it reads doubles.
  // With that switched off, the exact steps can be compared.
  sf_command(handle, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  sf_read_double(handle, read.data(), info.frames);
  sf_close(handle);

  // Records the levels of a second render with the same wide detail. Levels made for 16 bits would
  // be limited differently and not match.
  support::LevelRecorder wide(SoundDetail::kWide);
  StreamSong(SongList::Holding(song), 1, kRateHz, wide);
  const std::vector<double>& levels = wide.levels;
  // Checked first and fatally, because the loop below uses one index for both.
  ASSERT_EQ(read.size(), levels.size());
  const bool isFloat = row.subtype == SF_FORMAT_FLOAT;
  std::size_t mismatches = 0;
  // For 24 bits a level is multiplied by 8388607 and rounded half away from zero: 0.5 gives
  // 4194303.5 and so 4194304. For floats it is narrowed once, exactly as storing it does, and so
  // equality can be demanded.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Unnormalised, libsndfile reads a 24-bit step as itself, a float as is.
    const double expected = isFloat ? static_cast<double>(static_cast<float>(levels[i]))
                                    : std::round(levels[i] * 8388607.0);
    // The count goes up for each mismatch, and the first four are printed. A wrong scale would
    // otherwise fill the log with one line per sample.
    if (read[i] != expected && ++mismatches < 5) {
      ADD_FAILURE() << "sample " << i << ": " << read[i] << ", expected " << expected;
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, WideFile, testing::ValuesIn(kWideCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What the input is --------------------------------------------------------------

using namespace std::string_literals;

struct ContentCase {
  const char* name;
  // A std::string and not a char pointer, since many signatures contain zero bytes. Such literals
  // carry the s suffix, which keeps everything behind the first zero.
  std::string head;
  InputContent content;
};
void PrintTo(const ContentCase& c, std::ostream* out) {
  *out << c.name;
}

// The signatures as the formats' own documents give them, written out by
// hand; the texts as editors save them.
const ContentCase kContentCases[] = {
    {"ExportedSong", "\"L8 o2C L4 P4  \"\r\n", InputContent::kText},
    {"HandEditedSongWithTabsAndFormFeed", "\tL8 o2C\n\fL4 P4\n", InputContent::kText},
    {"Cp437LettersAndADosEnd", "\"L8 o2C \x81\xE9\"\r\n\x1A", InputContent::kText},
    {"Utf8WithItsMark", "\xEF\xBB\xBF\"L8 o2C \"", InputContent::kText},
    {"RingTone", "ode:d=4,o=5,b=225:8e6", InputContent::kText},
    {"Empty", "", InputContent::kText},
    {"ShortRiffThatIsNoWav", "RIFF....", InputContent::kText},
    {"Midi", "MThd\0\0\0\6\0\0\0\1\0\x60"s, InputContent::kMidi},
    {"Wav", "RIFF\x24\x10\0\0WAVEfmt "s, InputContent::kWav},
    {"Rf64", "RF64\xFF\xFF\xFF\xFFWAVEds64"s, InputContent::kWav},
    {"Flac", "fLaC\0\0\0\x22"s, InputContent::kFlac},
    {"Ogg", "OggS\0\2\0\0"s, InputContent::kOgg},
    {"Mp3WithId3", "ID3\4\0\0\0\0\0\x23TIT2"s, InputContent::kMp3},
    {"Mp3FrameOfMpeg1Layer3", "\xFF\xFB\x90\x64\0\0"s, InputContent::kMp3},
    {"Mp3FrameOfMpeg2Layer3", "\xFF\xF3\x48\xC4\0\0"s, InputContent::kMp3},
    {"ToneTable", "start_tick,length_ticks,timer_divisor,hz\n0,130,4554,262.007\n",
     InputContent::kToneTable},
    {"ToneTableWithCrLf", "start_tick,length_ticks,timer_divisor,hz\r\n", InputContent::kToneTable},
    {"Utf16LittleEndianWithMark", "\xFF\xFE\"\0L\0"s, InputContent::kUtf16},
    {"Utf16BigEndianWithMark", "\xFE\xFF\0\"\0L"s, InputContent::kUtf16},
    {"Utf16WithoutMark", "d\0:\0d\0=\0004\0:\0c\0"s, InputContent::kUtf16},
    {"Utf32WithMark", "\xFF\xFE\0\0\"\0\0\0"s, InputContent::kUtf32},
    {"SongWithOneZeroByte", "\"L8 o2C \"\0\r\n"s, InputContent::kBinary},
    {"Executable",
     "\x7F"
     "ELF\2\1\1\0\0\0"s,
     InputContent::kBinary},
    {"Zip", "PK\3\4\x14\0"s, InputContent::kBinary},
    {"Gzip", "\x1F\x8B\x08\0\0\0\0\0\0\3"s, InputContent::kBinary},
    {"ControlCharacterInText", "\"L8 o2C \x01\"", InputContent::kBinary},
    {"Delete", "L8\x7F", InputContent::kBinary},
};

class InputContentOf : public testing::TestWithParam<ContentCase> {};

// Some signatures begin alike, and the order of the tests inside the function matters: the UTF-32
// mark FF FE 00 00 starts with the UTF-16 mark FF FE, and "RIFF" alone, without WAVE behind the
// size, is not yet a WAV file.
TEST_P(InputContentOf, IsWhatItsBytesAre) {
  EXPECT_EQ(ContentOf(GetParam().head), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Table, InputContentOf, testing::ValuesIn(kContentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InputContent, ARingToneIsToldFromASongByItsHead) {
  // Accepted are blanks around the signs, capitals, a UTF-8 mark in front, a line break between
  // settings and an empty list of settings, all of which occur in ring tones passed around as
  // text.
  for (const char* ringTone : {"ode:d=4,o=5,b=225:8e6", "  Ode To Joy : D = 4 , O = 5 , b=225 :e",
                               "\xEF\xBB\xBFx:b=90:c", "x::c", "x:h=120,d=8:c", "x:d=4,\no=5:c"}) {
    EXPECT_TRUE(LooksLikeRtttl(ringTone)) << ringTone;
  }
  // Each of these lacks something of the head: the second colon, the value of a setting, the comma
  // between two settings, or it has a quote in front or a comma in the name. Since songs are text
  // too, a doubtful case has to count as a song.
  for (const char* song : {"\"L8 o2C \"\r\n", "L8 o2C L4 P4", "T120 L8 o2C", "", "x:", "x:d=:c",
                           "x:d=4", "x:q=4:c", "x:d=4 o=5:c", "\"x:d=4:c\"", "a,b:d=4:c"}) {
    EXPECT_FALSE(LooksLikeRtttl(song)) << song;
  }
}

// Like RunCommand, but with a descriptor in the place of standard input. The caller opens it and
// keeps it, and can look at its position afterwards.
RunResult RunWithInput(const std::vector<std::string>& arguments, int inFd) {
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  RunResult result;
  result.status = RunRenderCommand(views, {.out = out, .err = err, .inFd = inFd});
  result.out = out.str();
  result.err = err.str();
  return result;
}

// A MIDI file by hand (format 0, one track, 96 ticks a quarter): a drum on
// channel 10, then middle C for a quarter.
const std::string kMidiWithADrum =
    "MThd\0\0\0\6\0\0\0\1\0\x60"
    "MTrk\0\0\0\x14"
    "\0\x99\x24\x40"
    "\x60\x89\x24\0"
    "\0\x90\x3C\x40"
    "\x60\x80\x3C\0"
    "\0\xFF\x2F\0"s;

// b=225 is kept only with a tempo entry more (see the e2e render test).
const std::string kBuzzer = "buzz:d=4,o=5,b=225:8e6,8d6,f#,g#,8c#6,8b,d,e,8b,8a,c#,e,2a\n";

struct SwapCase {
  const char* name;
  const char* file;   // what is given as SONG, by mistake
  // Files made by the command itself show that its own output is recognised, which a typed
  // signature could not.
  std::string bytes;  // its content, or empty: written by zivolo-render from the song
  // Begins with the file's name; the test puts the folder in front and the common ending behind.
  const char* err;
};
void PrintTo(const SwapCase& c, std::ostream* out) {
  *out << c.name;
}

const char kGoesFirst[] = "; the song goes first: zivolo-render SONG OUT\n";
const SwapCase kSwapCases[] = {
    {"Wav", "x.wav", "", "x.wav is a WAV file, not a song"},
    {"Flac", "x.flac", "", "x.flac is a FLAC file, not a song"},
    {"Ogg", "x.ogg", "", "x.ogg is an Ogg file, not a song"},
    {"ToneTable", "x.csv", "", "x.csv is zivolo-render's tone table, not a song"},
    {"Rf64", "x.wav", "RF64\xFF\xFF\xFF\xFFWAVEds64\x1C\0\0\0"s, "x.wav is a WAV file, not a song"},
    {"Mp3", "x.mp3", "ID3\3\0\0\0\0\0\0\xFF\xFB\x90\x64"s, "x.mp3 is an MP3 file, not a song"},
    {"WavNamedAsMidi", "x.mid", "RIFF\x24\x10\0\0WAVEfmt "s, "x.mid is a WAV file, not MIDI"},
};

class SwappedArguments : public testing::TestWithParam<SwapCase> {};

// zivolo-render song.txt x.wav && zivolo-render x.wav song.txt
TEST_P(SwappedArguments, LeaveTheSongAsItWasAndSayWhichGoesFirst) {
  // Makes a song and a second file, then runs the command with the two exchanged. The song is now
  // the output and would be overwritten if the first argument were not refused by its content.
  const SwapCase& row = GetParam();
  TemporaryFolder folder;
  const std::string song = SongFileOf({"L8 o2C ", "L4 o2E ", "L8 P8  "});
  WriteFile(folder / "song.txt", song);
  const fs::path file = folder / row.file;
  if (row.bytes.empty()) {
    ASSERT_EQ(RunCommand({folder / "song.txt", file}).status, 0);
  } else {
    WriteFile(file, row.bytes);
  }
  const std::vector<std::string> before = folder.Names();
  const RunResult run = RunCommand({file, folder / "song.txt"});
  EXPECT_EQ(run.status, 1);
  // Joining an empty name to the folder gives its path with a slash at the end, ready for the name
  // the row begins with.
  EXPECT_EQ(run.err, "zivolo-render: " + (folder / "").string() + row.err + kGoesFirst);
  EXPECT_EQ(ReadFile(folder / "song.txt"), song);
  EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, SwappedArguments, testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NotTextCase {
  const char* name;
  const char* file;
  std::string bytes;
  // Starts with the bare file name to be readable in the table.
  const char* err;  // after "zivolo-render: " and the folder
};
void PrintTo(const NotTextCase& c, std::ostream* out) {
  *out << c.name;
}

const NotTextCase kNotTextCases[] = {
    {"BinarySong", "x.bin",
     "\x7F"
     "ELF\2\1\1\0\0\0\0\0"s,
     "x.bin is a binary file, not a song; a song file is text, as EXPORT SONG writes it"},
    {"SongWithAZeroByte", "x.txt", "\"L8 o2C \"\0\r\n"s,
     "x.txt is a binary file, not a song; a song file is text, as EXPORT SONG writes it"},
    {"BinaryRingTone", "x.rtttl", "x:d=4:c\1\2\3"s, "x.rtttl is a binary file, not RTTTL"},
    {"Utf16RingTone", "x.rtttl", "\xFF\xFEx\0:\0d\0=\0004\0:\0c\0"s,
     "x.rtttl: UTF-16 text; save it as UTF-8 or plain text"},
    {"Utf16RingToneWithoutMark", "x.rtx", "x\0:\0d\0=\0004\0:\0c\0"s,
     "x.rtx: UTF-16 text; save it as UTF-8 or plain text"},
    {"Utf16SongWithoutMark", "x.txt", "\"\0L\08\0 \0o\0002\0C\0 \0\"\0"s,
     "x.txt: UTF-16 text; save it as UTF-8 or plain text"},
    {"Utf32Song", "x.txt", "\xFF\xFE\0\0\"\0\0\0L\0\0\0"s,
     "x.txt: UTF-32 text; save it as UTF-8 or plain text"},
    {"SongNamedAsMidi", "x.mid", "\"L8 o2C \"\r\n",
     "x.mid: MIDI: not a MIDI file: it does not begin with MThd"},
};

class InputThatIsNotText : public testing::TestWithParam<NotTextCase> {};

// One of the outputs is a song that already exists, so the test sees both that nothing new appears
// and that nothing old is replaced.
TEST_P(InputThatIsNotText, IsRefusedInOneLineAndNothingIsWritten) {
  const NotTextCase& row = GetParam();
  TemporaryFolder folder;
  WriteFile(folder / row.file, row.bytes);
  const std::string song = SongFileOf({"L8 o2C "});
  WriteFile(folder / "song.txt", song);
  const std::vector<std::string> before = folder.Names();
  for (const char* out : {"song.txt", "out.wav", "out.mid"}) {
    const RunResult run = RunCommand({folder / row.file, folder / out});
    EXPECT_EQ(run.status, 1) << out;
    // Cuts the bare name off the row's text and puts the full path there: "x.bin is a binary file"
    // becomes the path followed by " is a binary file".
    EXPECT_EQ(run.err, "zivolo-render: " + (folder / row.file).string() +
                           std::string(row.err).substr(std::string_view(row.file).size()) + "\n")
        << out;
  }
  EXPECT_EQ(ReadFile(folder / "song.txt"), song);
  EXPECT_EQ(folder.Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, InputThatIsNotText, testing::ValuesIn(kNotTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Converts the same bytes under two names. The songs must be equal, and the misnamed file must
// give one notice more than the other.
TEST(SongInput, AMidiFileWithAnotherNameIsReadAsMidiAndSaysSo) {
  TemporaryFolder folder;
  WriteFile(folder / "tune.mid", kMidiWithADrum);
  WriteFile(folder / "tune.txt", kMidiWithADrum);
  const RunResult named = RunCommand({folder / "tune.mid", folder / "named.txt"});
  ASSERT_EQ(named.status, 0) << named.err;
  const RunResult misnamed = RunCommand({folder / "tune.txt", folder / "misnamed.txt"});
  ASSERT_EQ(misnamed.status, 0) << misnamed.err;
  EXPECT_EQ(ReadFile(folder / "misnamed.txt"), ReadFile(folder / "named.txt"));
  // The same notices, after the one that says how it was read.
  std::string notices = named.err;
  // Exchanges the names in the first run's notices so that they can be compared with the second's.
  // Both names have eight characters, and the new one doesn't contain the old, so the search moves
  // on and ends.
  for (std::size_t at = 0; (at = notices.find("tune.mid", at)) != std::string::npos;) {
    notices.replace(at, 8, "tune.txt");
  }
  EXPECT_EQ(misnamed.err, "zivolo-render: " + (folder / "tune.txt").string() +
                              ": a MIDI file, read as MIDI\n" + notices);
}

// zivolo-render ode.rtttl nodir/song.txt: the refusal is the only line.
TEST(SongInput, AnOutputThatCannotBeCreatedIsRefusedBeforeAnyNotice) {
  TemporaryFolder folder;
  WriteFile(folder / "buzz.rtttl", kBuzzer);
  WriteFile(folder / "drum.mid", kMidiWithADrum);
  // 1001 entries are one more than the song list takes, which produces a notice about the one not
  // loaded.
  std::string longSong = "\"";
  for (int i = 0; i < 1001; ++i) longSong += "L8 o2C ";
  WriteFile(folder / "long.txt", longSong + "\"\r\n");
  for (const char* in : {"buzz.rtttl", "drum.mid", "long.txt"}) {
    // Each says something on its way to a good output...
    const RunResult good = RunCommand({folder / in, folder / "good.wav"});
    ASSERT_EQ(good.status, 0) << good.err;
    // Without a notice on the successful run, the silence demanded below would prove nothing.
    ASSERT_NE(good.err, "") << in << " has no notice to hold back";
    // ...and nothing but the refusal of one that cannot be created.
    for (const char* out : {"nodir/song.txt", "nodir/out.wav", "nodir/out.mid", "nodir/out.csv",
                            "nodir/out.rtttl", "nodir/out.flac"}) {
      const RunResult run = RunCommand({folder / in, folder / out});
      EXPECT_EQ(run.status, 1);
      // The whole of stderr is compared, so a notice printed before the output was tried would
      // fail the test.
      EXPECT_EQ(run.err,
                "zivolo-render: " + (folder / out).string() + ": No such file or directory\n")
          << in << " to " << out;
    }
  }
}

TEST(SongInput, AFolderGivenAsOutputIsNamedAsAFolder) {
  TemporaryFolder folder;
  WriteFile(folder / "song.txt", SongFileOf({"L8 o2C "}));
  fs::create_directory(folder / "songs");
  // Both spellings are tried, and the path is put together as text because the slash at the end
  // has to reach the command. Neither has an extension, so the folder must be recognised before
  // the extension is judged.
  for (const std::string out : {"songs", "songs/"}) {
    const RunResult run = RunCommand({folder / "song.txt", (folder / "").string() + out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zivolo-render: " + (folder / "").string() + out + ": Is a directory\n");
  }
  // A name that is no folder keeps its usage error.
  const RunResult run = RunCommand({folder / "song.txt", folder / "nofolder"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("nofolder: unknown output extension"), std::string::npos) << run.err;
}

std::string Repeated(std::string_view text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

struct StandardInputCase {
  const char* name;
  std::string bytes;
  const char* file;  // the same bytes as a file of this name, converted alike
};
void PrintTo(const StandardInputCase& c, std::ostream* out) {
  *out << c.name;
}

const StandardInputCase kStandardInputCases[] = {
    {"Song", "\"L8 o2C L4 o2E \"\r\n", "in.txt"},
    {"HandEditedSong", "L8 o2C L4 o2E", "in.txt"},
    {"RingTone", kBuzzer, "in.rtttl"},
    {"Midi", kMidiWithADrum, "in.mid"},
    {"AbcBook", "% a tune book\n\nX: 1\nT: Scale\nL: 1/8\nK: D\nDEFG ABcd|\n", "in.abc"},
    // Its notice names the input as the file's names the file.
    {"SongLongerThanTheList", "\"" + Repeated("L8 o2C ", 1001) + "\"\r\n", "in.txt"},
};

class FromStandardInput : public testing::TestWithParam<StandardInputCase> {};

// Converts each input twice, as a named file and through a descriptor, and requires the same song
// and the same notices. The file's name gives its format away, while the descriptor leaves only
// the content.
TEST_P(FromStandardInput, IsToldApartByItsContentAndConvertedAsItsFileIs) {
  const StandardInputCase& row = GetParam();
  TemporaryFolder folder;
  WriteFile(folder / row.file, row.bytes);
  const RunResult fromFile = RunCommand({folder / row.file, folder / "file.txt"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // Closes the descriptor when the test ends, on a failed ASSERT too.
  const UniqueFd in(::open((folder / row.file).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.IsOpen());
  const RunResult fromInput = RunWithInput({"-", folder / "input.txt"}, in.Get());
  ASSERT_EQ(fromInput.status, 0) << fromInput.err;
  EXPECT_EQ(ReadFile(folder / "input.txt"), ReadFile(folder / "file.txt"));
  // The notices name their input, so the path is replaced by "standard input" before the
  // comparison. The replacement doesn't contain the path, which lets the search end.
  std::string notices = fromFile.err;
  const std::string name = (folder / row.file).string();
  for (std::size_t at = 0; (at = notices.find(name, at)) != std::string::npos;) {
    notices.replace(at, name.size(), "standard input");
  }
  EXPECT_EQ(fromInput.err, notices);
  // Both runs being silent would also count as equal. For this row the text is therefore required
  // outright, with the single entry beyond the list of 1000.
  if (std::string_view(row.name) == "SongLongerThanTheList") {
    EXPECT_NE(fromInput.err.find("standard input: 1 entry past slot 1000 not loaded"),
              std::string::npos)
        << fromInput.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FromStandardInput, testing::ValuesIn(kStandardInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard input is read no further than a file of its format would be.
TEST(SongInput, StandardInputIsReadAsFarAsAFileOfItsFormat) {
  struct Case {
    std::string bytes;
    std::size_t size;  // made this long with zeros after the bytes (0: as they are)
    const char* err;
    // The highest position the input may be left at: the format's limit plus 64 KiB for a block
    // that was already being read.
    off_t mostRead;
  };
  // Three times the limit of a song file in line breaks, with the song behind them. Skipping
  // blanks while waiting for the first quote must not get around the limit.
  const std::string blanks(3 * kMaxSongFileBytes, '\n');
  const Case cases[] = {
      {blanks + "\"L8 o2C \"", 0, "zivolo-render: standard input: too long to be a song file\n",
       static_cast<off_t>(kMaxSongFileBytes + (64 << 10))},
      {kMidiWithADrum, std::size_t{40} << 20,
       "zivolo-render: standard input: too large to be read as MIDI (over 16 MiB)\n",
       (16 << 20) + (64 << 10)},
      {kBuzzer + std::string(70000, ' '), 0,
       "zivolo-render: standard input: too large to be read as RTTTL (over 64 KiB)\n",
       static_cast<off_t>(kMaxSongFileBytes + (64 << 10))},
      {"RIFF\x24\x10\0\0WAVEfmt "s, 0,
       "zivolo-render: standard input is a WAV file, not a song; the song goes first: "
       "zivolo-render SONG OUT\n",
       64 << 10},
      {"", 0, "zivolo-render: standard input: file is empty\n", 0},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    WriteFile(folder / "in", c.bytes);
    // Adds zeros as a hole, which makes 40 MiB of MIDI without writing them.
    if (c.size > 0) fs::resize_file(folder / "in", c.size);
    const UniqueFd in(::open((folder / "in").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.IsOpen());
    const RunResult run = RunWithInput({"-", folder / "out.txt"}, in.Get());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    // The position belongs to the open file, so asking the same descriptor tells how far the
    // command has read. This is why a regular file is used here and not a pipe, which has no
    // position.
    EXPECT_LE(::lseek(in.Get(), 0, SEEK_CUR), c.mostRead) << c.err;
    EXPECT_FALSE(fs::exists(folder / "out.txt"));
  }
}

// A pipe has neither a size nor a position, so the command can only read until it ends. Input and
// output are both pipes here, as in the middle of a shell pipeline.
TEST(SongInput, StandardInputOnAPipeIsReadToItsEnd) {
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  const UniqueFd readEnd(pipeFds[0]);
  {
    const UniqueFd writeEnd(pipeFds[1]);
    // The ring tone is far smaller than what a pipe buffers, so the write finishes although nobody
    // is reading yet.
    ASSERT_EQ(::write(writeEnd.Get(), kBuzzer.data(), kBuzzer.size()),
              static_cast<ssize_t>(kBuzzer.size()));
  }
  TemporaryFolder folder;
  std::ostringstream out;
  std::ostringstream err;
  const std::vector<std::string> arguments = {"-", "-", "--format", "rtttl"};
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  int outFds[2];
  ASSERT_EQ(::pipe2(outFds, O_CLOEXEC), 0);
  const UniqueFd outRead(outFds[0]);
  {
    // The scope closes the writing end before the test reads. If nothing had been written, the
    // read below would then return 0 and fail the test instead of waiting forever.
    const UniqueFd outWrite(outFds[1]);
    EXPECT_EQ(RunRenderCommand(
                  views, {.out = out, .outFd = outWrite.Get(), .err = err, .inFd = readEnd.Get()}),
              0)
        << err.str();
  }
  std::string text(4096, '\0');
  const ssize_t got = ::read(outRead.Get(), text.data(), text.size());
  ASSERT_GT(got, 0);
  // Cuts the buffer down to the bytes that arrived, so the comparison doesn't see the zeros it was
  // filled with.
  text.resize(static_cast<std::size_t>(got));
  // The ring tone comes back, named as a song without a name is.
  EXPECT_EQ(text, "song" + kBuzzer.substr(4));
}

// zivolo-render - song.txt < song.txt
TEST(SongInput, StandardInputThatIsTheOutputIsRefused) {
  // Reading from and writing to the same file would destroy the song. No input path is known here,
  // so the command must compare the open input with the output file; --format wav makes the .txt
  // name acceptable as a sound file.
  TemporaryFolder folder;
  const std::string song = SongFileOf({"L8 o2C ", "L8 P8  "});
  WriteFile(folder / "song.txt", song);
  const UniqueFd in(::open((folder / "song.txt").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.IsOpen());
  const RunResult run = RunWithInput({"--format", "wav", "-", folder / "song.txt"}, in.Get());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zivolo-render: " + (folder / "song.txt").string() +
                         ": is the song file standard input itself; nothing was written\n");
  EXPECT_EQ(ReadFile(folder / "song.txt"), song);
}

TEST(SongInput, TheHelpSaysWhatSongDashReads) {
  std::string help = RunCommand({"--help"}).out;
  // The sentence may be wrapped anywhere in the help, so the line breaks are turned into blanks
  // before the search.
  std::replace(help.begin(), help.end(), '\n', ' ');
  EXPECT_NE(help.find("SONG '-' reads standard input: a song, MIDI, a ring tone or an ABC tune "
                      "book, by its content."),
            std::string::npos)
      << help;
}

// Whether --track fits can't be decided from the arguments when the song is "-". The decision has
// to wait for the content and still end as a usage error with status 2 when that is no MIDI.
TEST(SongInput, TrackAndChannelGoWithStandardInputThatIsMidi) {
  TemporaryFolder folder;
  WriteFile(folder / "song", "\"L8 o2C \"\r\n");
  WriteFile(folder / "tune", kMidiWithADrum);
  for (const char* file : {"song", "tune"}) {
    const UniqueFd in(::open((folder / file).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.IsOpen());
    const RunResult run = RunWithInput({"--track", "1", "-", folder / "out.txt"}, in.Get());
    if (std::string_view(file) == "tune") {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err,
                "zivolo-render: '--track' and '--channel' go with MIDI input only\n"
                "Try 'zivolo-render --help' for more information.\n");
    }
  }
}

}  // namespace
}  // namespace zivolo
