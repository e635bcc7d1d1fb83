/*
 * Holds the options of zivolo-render as one table and writes the help, the man page's parts and
 * the Markdown reference from it. MakeRows builds the rows from the limits and the format tables,
 * RenderOptionRows keeps them for the whole run, and the command-line parser looks its number
 * options up in them. Each writer walks the same rows: the help wraps their text as it stands,
 * while the man page and the Markdown first turn it into sentences through Sentences. The lists of
 * formats are drawn from the output and input tables in the same way, so a new row there shows up
 * in all three texts.
 */
#include "render/RenderReference.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "render/OutputFormat.h"

namespace zivolo {

namespace {

constexpr std::size_t kHelpWidth = 79;
// The reference page's lines are kept to the width of its prose.
constexpr std::size_t kMarkdownWidth = 76;
// "  --max-hours H ": where --help starts an option's text.
constexpr std::size_t kHelpOptionColumn = 16;

// Both ends are included: Range(1, 16) is "1..16".
std::string Range(int low, int high) {
  return std::to_string(low) + ".." + std::to_string(high);
}

// The sizes --bits takes, by the formats that take more than 16 bits:
// "WAV (16, 24 or 32f) and FLAC (16 or 24)".
std::string BitsRules() {
  std::vector<std::string> rules;
  for (const OutputFormatRow& row : OutputFormats()) {
    std::vector<std::string> taken;
    for (const std::string& name : BitsNameList()) {
      // The optional is read without a test, so every name in BitsNameList must be one that
      // SampleBitsNamed knows. An empty error means that the format takes the size.
      if (BitsError(row.format, *SampleBitsNamed(name)).empty()) taken.push_back(name);
    }
    // A format that takes a single size offers no choice and is left out.
    if (taken.size() > 1) {
      rules.push_back(std::string(row.title) + " (" + ListOf(taken, "or") + ")");
    }
  }
  return ListOf(rules, "and");
}

// The formats that cannot go to standard output: "txt".
std::vector<std::string> NotStreamed() {
  std::vector<std::string> names;
  for (const OutputFormatRow& row : OutputFormats()) {
    if (!row.streams) names.emplace_back(row.name);
  }
  return names;
}

// The rows, in the order --help lists them: name, value word (--help's,
// then the man page's), kind, range and field for a number, the help line,
// and what the man page and docs/zivolo-render.md add to it. The texts are built from
// the limits and the format tables, so no number or name is written twice.
std::vector<RenderOptionRow> MakeRows() {
  using K = OptionKind;
  // Word options and flags carry 0, 0 and nullptr for range and field, which the parser reads for
  // number rows only. A new number option works from its row alone; a word option or a flag also
  // needs its branch in the parser. Help texts start in lower case and have no final period, since
  // the man page and the Markdown add both.
  return {
      {"--loops", "N", "n", K::kNumber, kMinLoops, kMaxLoops, &RenderOptions::loops,
       "play the song N times through (" + Range(kMinLoops, kMaxLoops) + ", default " +
           std::to_string(kDefaultLoops) + ")",
       ""},
      {"--rate", "HZ", "hz", K::kNumber, kMinRenderRateHz, kMaxRenderRateHz, &RenderOptions::rateHz,
       "sample rate in Hz (" + Range(kMinRenderRateHz, kMaxRenderRateHz) + ", default " +
           std::to_string(kDefaultRenderRateHz) + ")",
       ""},
      {"--max-hours", "H", "hours", K::kNumber, kMinMaxHours, kMaxMaxHours,
       &RenderOptions::maxHours,
       "refuse, before it starts, a render of more than H hours of sound (" +
           Range(kMinMaxHours, kMaxMaxHours) + ", default " + std::to_string(kDefaultMaxHours) +
           ")",
       ""},
      {"--bits", "B", "bits", K::kWord, 0, 0, nullptr,
       "sample size: 16 (the default), 24 or 32f (32-bit float), for " + BitsRules() +
           ". 24 and 32f are rendered with a band limit at 0.42 of the rate (16 bits: 0.46) that "
           "keeps every alias below -110 dBc",
       ""},
      {"--format", "F", "format", K::kWord, 0, 0, nullptr,
       FormatNames() + " (or an extension, in any case), whatever OUT's extension; needed for -",
       "All but " + ListOf(NotStreamed(), "and") + " may go to standard output"},
      {"--from", "F", "format", K::kWord, 0, 0, nullptr,
       InputFormatNames() + ": what SONG is, whatever its name", ""},
      {"--track", "N", "n", K::kNumber, kMinMidiTrack, kMaxMidiTrack, &RenderOptions::midiTrack,
       "MIDI input: the melody from track N (counted from 1)",
       "The tracks are the file's track chunks"},
      {"--channel", "N", "n", K::kNumber, kMinMidiChannel, kMaxMidiChannel,
       &RenderOptions::midiChannel,
       "MIDI input: the melody from channel N (" + Range(kMinMidiChannel, kMaxMidiChannel) +
           "); without either, the highest note sounding at any moment on any channel but 10 "
           "(drums)",
       ""},
      {"--tune", "N", "n", K::kNumber, kMinAbcTune, kMaxAbcTune, &RenderOptions::abcTune,
       "ABC input: the tune whose X: field is N (without it, the book's first)", ""},
      {"--voice", "V", "id", K::kWord, 0, 0, nullptr,
       "ABC input: the voice whose V: field is V (without it, the tune's first)", ""},
      {"--keep-octaves", "", "", K::kFlag, 0, 0, nullptr,
       "RTTTL out: keep octaves 3 and 8 as they are, for the readers that play them, instead of "
       "moving the song into 4..7",
       ""},
      {"--check", "", "", K::kFlag, 0, 0, nullptr,
       "list the entries of SONG that are not valid music strings",
       "Each comes with its slot, its text and where and why the player stops reading it; "
       "nothing is rendered"},
      {"--replaced", "", "", K::kFlag, 0, 0, nullptr,
       "list the song files that EXPORT SONG and zivolo-render replaced, newest first, with the "
       "folder each came from and its first notes; the last 50 are kept in "
       "$XDG_STATE_HOME/zivolo/replaced (~/.local/state/zivolo/replaced)",
       "Each says when it was replaced, and under it is the kept file, to copy back"},
      {"--list", "", "", K::kFlag, 0, 0, nullptr,
       "list the tunes of an ABC book: each one's X: number and title (and its voices where it "
       "has several)",
       ""},
      {"--help", "", "", K::kFlag, 0, 0, nullptr, "show this help and exit", ""},
      {"--version", "", "", K::kFlag, 0, 0, nullptr, "show the version and exit", ""},
  };
}

// `text` after `lead` as lines of at most `width` characters, broken at
// blanks; the lines after the first start `indent` blanks in.
std::string Wrapped(const std::string& lead, const std::string& text, std::size_t width,
                    std::size_t indent) {
  // With width 10, indent 2, lead "- " and text "aaaa bbbb cc", the first line is "- aaaa",
  // because 6 + 1 + 4 is over 10, and the second is "  bbbb cc", 9 long. Widths count bytes. Empty
  // text gives the lead alone, and the result always ends with a newline.
  std::string lines;
  std::string line = lead;
  bool lineHasText = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view word = std::string_view(text).substr(start, end - start);
    // A line without a word yet is never broken, so a word longer than the width stands on a line
    // of its own and runs over, instead of leaving an empty line before it.
    if (lineHasText && line.size() + 1 + word.size() > width) {
      lines += line + '\n';
      line = std::string(indent, ' ');
      lineHasText = false;
    }
    // The first word follows the lead or the indent directly, so a lead has to bring its own blank
    // at the end.
    if (lineHasText) line += ' ';
    line += word;
    lineHasText = true;
    start = end + 1;
  }
  return lines + line + '\n';
}

// Compares the whole word, case included, with the short names in both format tables.
bool IsFormatName(std::string_view word) {
  const auto named = [word](const auto& row) { return row.name == word; };
  return std::any_of(OutputFormats().begin(), OutputFormats().end(), named) ||
         std::any_of(InputFormats().begin(), InputFormats().end(), named);
}

// The row's help and more as sentences, for the man page and docs/zivolo-render.md: a
// capital first ("Play the song"), unless the text starts with a format's
// name, which is typed as it stands ("wav, flac, ...").
std::string Capitalized(std::string text) {
  // The first word ends at a blank, comma or colon, so a list such as "wav, flac" is tested by
  // "wav" alone. Without any of the three, the whole text is the word.
  const std::string_view first = std::string_view(text).substr(0, text.find_first_of(" ,:"));
  if (!text.empty() && !IsFormatName(first)) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// Joins help and more with ". " and closes with a period, so neither may end with one of its own.
// For --tracks' kind of row, "a" and "b" become "A. b.", which is why more is written with its
// capital already.
std::string Sentences(const RenderOptionRow& row) {
  return Capitalized(row.help + (row.more.empty() ? "" : ". " + row.more) + ".");
}

// In roff a backslash starts an escape and a bare '-' may be set as a hyphen, so "--loops" is
// written "\-\-loops", which can be copied and searched for as typed.
std::string RoffEscaped(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') {
      escaped += "\\e";
    } else if (c == '-') {
      escaped += "\\-";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Whether the word from `begin` to `end` of `text` names something else
// than the value or a file, though spelt as one: a button's caption
// ("EXPORT SONG") or a field of a file format (ABC's "V:").
bool KeptAsTyped(std::string_view text, std::size_t begin, std::size_t end) {
  // In "the voice whose V: field is V" the first V has a colon after it and is kept, while the
  // last one is the value and becomes italic.
  const std::string_view word = text.substr(begin, end - begin);
  const std::string_view before = text.substr(0, begin);
  // Looks at the text just before the word, so only SONG right after "EXPORT " or "LOAD " is the
  // button; any other SONG is the file.
  if (word == "SONG" && (before.ends_with("EXPORT ") || before.ends_with("LOAD "))) return true;
  return word.size() == 1 && end < text.size() && text[end] == ':';
}

// The row's text in roff: the words for the value and the files in italics,
// in the man page's lower case.
std::string ManSentences(const RenderOptionRow& row) {
  // The copy must live as long as the loop, since the words below are views into it.
  const std::string text = Sentences(row);
  std::string roff;
  std::size_t i = 0;
  while (i < text.size()) {
    // Anything but a letter or digit is escaped and passed on one character at a time. That splits
    // "OUT's" at the apostrophe, so OUT is still seen as a word and set in italics.
    if (std::isalnum(static_cast<unsigned char>(text[i])) == 0) {
      roff += RoffEscaped(text.substr(i, 1));
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])) != 0) ++end;
    const std::string_view word = std::string_view(text).substr(i, end - i);
    // Has to be tested before the value and the file names, or the V of "V:" and the SONG of
    // "EXPORT SONG" would turn italic.
    if (KeptAsTyped(text, i, end)) {
      roff += word;
    } else if (!row.value.empty() && word == row.value) {
      roff += "\\fI" + std::string(row.manValue) + "\\fR";
    } else if (word == "SONG" || word == "OUT") {
      std::string lower(word);
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      roff += "\\fI" + lower + "\\fR";
    } else {
      // Needs no escaping, as a run of letters and digits holds neither a backslash nor a hyphen.
      roff += word;
    }
    i = end;
  }
  return roff;
}

// "`.ogg` or `.oga`", or ".B .ogg\nor\n.B .oga\n" in roff.
std::vector<std::string> Extensions(std::span<const std::string_view> extensions) {
  // Empty entries are dropped here, so the lists built from the result get no blank name and no
  // stray "or".
  std::vector<std::string> named;
  for (const std::string_view extension : extensions) {
    if (!extension.empty()) named.emplace_back(extension);
  }
  return named;
}

// A roff request must start its line, so each piece ends with a newline and whatever the caller
// adds next starts a line of its own.
std::string ManExtensions(std::span<const std::string_view> extensions) {
  std::string roff;
  const std::vector<std::string> named = Extensions(extensions);
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) roff += "or\n";
    roff += ".B " + RoffEscaped(named[i]) + "\n";
  }
  return roff;
}

// Puts the comma or the period straight after each item, so items come without a final newline:
// "a" and "b" give "a,", then "b." on the next line. No items give an empty string.
std::string ManList(const std::vector<std::string>& items) {
  std::string roff;
  for (std::size_t i = 0; i < items.size(); ++i) {
    roff += items[i] + (i + 1 == items.size() ? ".\n" : ",\n");
  }
  return roff;
}

std::string MarkdownExtensions(std::span<const std::string_view> extensions) {
  std::vector<std::string> quoted;
  for (const std::string& extension : Extensions(extensions)) {
    quoted.push_back("`" + extension + "`");
  }
  return ListOf(quoted, "or");
}

// The separator goes in once something has been joined, so none leads or trails: "a" and "b" with
// "|" give "a|b".
std::string Joined(std::span<const std::string> words, std::string_view between) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += between;
    joined += word;
  }
  return joined;
}

// Whole multiples of 1048576 are given in MiB, so 2097152 is "2 MiB". Other sizes are given in
// KiB, rounded down: 1572864 is "1536 KiB".
std::string Bytes(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

}  // namespace

// Built on the first call and never changed, so references, row pointers and views of names stay
// valid for the rest of the run. The parser counts on that when it keeps a row's name.
const std::vector<RenderOptionRow>& RenderOptionRows() {
  static const std::vector<RenderOptionRow> rows = MakeRows();
  return rows;
}

// Matches the full name with its dashes and without any "=value", which the caller has to cut off.
// It finds rows of every kind, so the caller tests the kind itself; an unknown name gives nullptr.
const RenderOptionRow* RenderOptionNamed(std::string_view name) {
  const std::vector<RenderOptionRow>& rows = RenderOptionRows();
  const auto row = std::find_if(rows.begin(), rows.end(),
                                [name](const RenderOptionRow& r) { return r.name == name; });
  return row == rows.end() ? nullptr : &*row;
}

std::string OptionsHelpText() {
  std::string text;
  for (const RenderOptionRow& row : RenderOptionRows()) {
    // Appended piece by piece: GCC 12 at -O3 takes a literal joined to a
    // string for an overlapping copy (-Wrestrict).
    std::string lead = "  ";
    lead += row.name;
    if (!row.value.empty()) {
      lead += ' ';
      lead += row.value;
    }
    // Pads to the common column but keeps at least one blank. "  --rate HZ" is 11 long and grows
    // to 16; "  --keep-octaves" is already 16 and grows to 17, so its text starts one column
    // later.
    lead.resize(std::max(lead.size() + 1, kHelpOptionColumn), ' ');
    // The indent is the padded lead's own size, so the later lines stay under the first even where
    // the lead is longer than the column.
    text += Wrapped(lead, row.help, kHelpWidth, lead.size());
  }
  return text;
}

// Writes a .TP entry: the tag on one line, the text below it.
std::string OptionManText(const RenderOptionRow& row) {
  std::string roff = ".TP\n";
  if (row.value.empty()) {
    roff += ".B " + RoffEscaped(row.name) + "\n";
  } else {
    // .BI sets its arguments in bold and italic by turns and joins them without a gap. The quotes
    // keep the blank before the value: .BI \-\-loops " n" shows as "--loops n".
    roff += ".BI " + RoffEscaped(row.name) + " \" " + std::string(row.manValue) + "\"\n";
  }
  return roff + ManSentences(row) + "\n";
}

// The entries keep the table's order, the same as in --help.
std::string OptionsManText() {
  std::string roff;
  for (const RenderOptionRow& row : RenderOptionRows()) roff += OptionManText(row);
  return roff;
}

std::string OutputFormatsManText() {
  std::vector<std::string> items;
  for (const OutputFormatRow& row : OutputFormats()) {
    // The extensions end with a newline, so the parenthesis starts a line of plain text after the
    // .B requests, and ManList then adds the comma or period to it.
    items.push_back(ManExtensions(row.extensions) + "(" + std::string(row.holds) + ")");
  }
  return ManList(items);
}

std::string InputFormatsManText() {
  std::vector<std::string> items;
  for (const InputFormatRow& row : InputFormats()) {
    // The song's own format is left out, as the list is of the formats that are converted into a
    // song.
    if (row.format == InputFormat::kSong) continue;
    items.push_back(ManExtensions(row.extensions) + "(" + std::string(row.title) + ")");
  }
  return ManList(items);
}

// What --help says after the options, a paragraph each.
constexpr std::string_view kHelpNotes[] = {
    "A WAV file holds at most 4 GiB (about 12 hours at 48 kHz and 16 bits); a longer "
    "render is refused before it starts, leaving no file. To standard output, WAV "
    "and FLAC carry no final length patch: WAV's header has the length computed "
    "beforehand, a piped FLAC stream leaves its total unknown.",
    "MIDI: one track, one note per tone the speaker sounds (legato notes of one "
    "pitch are one note), on its tick to within 0.13 ms. Each quarter note is one "
    "beat: a tempo event wherever the song's tempo changes says how long its "
    "quarter lasts as the player plays it (T120: 299 ticks of 2048/1193180 s, "
    "513210 us), 7680 ticks per quarter. The pitch is the MIDI note nearest the "
    "sounded frequency, 1193180/floor(1193180/f) Hz: O0 C (N1) is note 36, O6 B "
    "(N84) note 119; N0 and P are rests, time between notes; notes beyond 0..127 "
    "would be clamped. Program: General MIDI 81, Lead 1 (square).",
    "CSV: the tones and the silences between them, one line each after a header "
    "line: start tick, length in ticks (the player's, 1193180/2048 a second, from "
    "the music's first tick, one tick ahead of a sound file's), the timer's "
    "divisor and the frequency in Hz, 1193180/divisor, to three decimals (0 for a "
    "silence), then the start and length in milliseconds.",
    "C header (.h): the same tones and silences as a C99 array "
    "zivolo_melody[] of { uint16_t hz; uint16_t ms; } (hz 0 for silence) and "
    "ZIVOLO_MELODY_LENGTH, to play with a tone()-style call.",
    "A MIDI file or a ring tone becomes one note or rest per entry, as "
    "Zivolo writes its own, at most 1000 entries (a line says how many notes "
    "were left out). From MIDI one voice is kept: velocity, the other notes "
    "of chords, pitch bend and the drums are lost. Every note starts within 14 ms "
    "of the file's own time, at any tempo: tempo entries between them keep it "
    "(T120 is 116.5 quarters a minute), a note longer than a whole is tied in "
    "legato, a repeated note keeps its gap; where a note is shorter than the "
    "player's shortest, the song plays slower and a line says by how much. "
    "RTTTL out holds the written notes and the tempo (T120 is b=117; a ring tone "
    "read in gives back its b=), not the gaps of the articulation, in what the "
    "strict readers take: durations 1..32, octaves 4..7 (the song moved by whole "
    "octaves), a name of at most 10 letters and digits; what RTTTL cannot say is "
    "approximated, with a line saying so. For a buzzer: zivolo-render song.txt "
    "- --format rtttl",
    "An ABC tune book gives the tune --tune chooses, or its first, its notes in "
    "the order they are played (repeats and endings unfolded, tied notes joined) "
    "and each within 14 ms of the tune's own clock (its Q:, or a quarter 120 a "
    "minute). A chord gives its top note; grace notes, guitar chords, annotations, "
    "decorations and lyrics are passed over, and of several voices the first, or "
    "the one --voice names, is kept, with a line saying so. A fault in the ABC is "
    "named by its line and column.",
    "Exit status: 0 on success; 1 when SONG cannot be read, OUT cannot be written, "
    "or --check finds an invalid entry; 2 on a usage error.",
};

// Options, format names and extensions come from the tables, but the usage lines and the notes are
// literals: a new option or format appears in the former by itself and has to be written into the
// latter by hand.
std::string RenderUsageText() {
  // No lead and no indent, so paragraphs start at the left edge and are wrapped to the same width
  // as the options.
  const auto wrapped = [](const std::string& text) { return Wrapped("", text, kHelpWidth, 0); };
  std::vector<std::string> kinds;
  for (const OutputFormatRow& row : OutputFormats()) {
    kinds.push_back(ListOf(Extensions(row.extensions), "or") + " (" + std::string(row.holds) + ")");
  }
  std::vector<std::string> inputs;
  std::vector<std::string> inputNames;
  for (const InputFormatRow& row : InputFormats()) {
    // Taken before the song's row is skipped, because --from accepts that name too, while the
    // sentence on conversions lists the other formats only.
    inputNames.emplace_back(row.name);
    if (row.format == InputFormat::kSong) continue;
    inputs.push_back(ListOf(Extensions(row.extensions), "or") + " (" + std::string(row.title) +
                     ")");
  }
  // The usage lines are not passed through Wrapped, which breaks at blanks only and would count
  // across their newlines; their breaks are set by hand.
  std::string text =
      "Usage: zivolo-render [--loops N] [--rate HZ] [--bits " + Joined(BitsNameList(), "|") +
      "] SONG OUT\n"
      "       zivolo-render [options] --format " +
      Joined(FormatNameList(true), "|") +
      " SONG -\n"
      "       zivolo-render --check SONG\n"
      "       zivolo-render --replaced\n"
      "       zivolo-render --list BOOK.abc\n"
      "\n" +
      wrapped(
          "Renders a Zivolo song file (such as the song.txt that EXPORT SONG writes) to a "
          "sound file or a MIDI file, as Zivolo's playback plays it: the same notes on "
          "the same player ticks, without waiting for real time; or converts a melody "
          "to and from a song. SONG is read as LOAD SONG reads it, or, by its "
          "extension, as " +
          Joined(inputs, ", ") + " made into a song; --from " + Joined(inputNames, "|") +
          " says what it is whatever its name. A MIDI file is read as MIDI whatever "
          "its name, and a sound file or any other file that is not text is refused "
          "as SONG. SONG '-' reads standard input: a song, MIDI, a ring tone or an ABC "
          "tune book, by its content. OUT's extension picks the format: " +
          Joined(kinds, ", ") +
          ". OUT is replaced only once the render is complete. OUT '-' writes to "
          "standard output, in the format --format names.") +
      "\n" + OptionsHelpText();
  for (const std::string_view note : kHelpNotes) {
    text += '\n';
    // Wrapped ends each note with a newline, so the one added before it makes the blank line
    // between paragraphs.
    text += wrapped(std::string(note));
  }
  return text;
}

std::string ReferenceMarkdown() {
  std::string text = "Options (`zivolo-render --help` lists the same):\n\n";
  for (const RenderOptionRow& row : RenderOptionRows()) {
    // The name and its value share one pair of backquotes, as in "- `--loops N`: ". The closing
    // blank matters, since Wrapped adds none before the first word.
    std::string lead = "- `";
    lead += row.name;
    if (!row.value.empty()) {
      lead += ' ';
      lead += row.value;
    }
    lead += "`: ";
    // The indent of 2 lines the text up under the "- ", which keeps the wrapped lines inside the
    // same list item.
    text += Wrapped(lead, Sentences(row), kMarkdownWidth, 2);
  }
  text += "\nThe formats of OUT, by its extension or the name `--format` takes:\n\n";
  for (const OutputFormatRow& row : OutputFormats()) {
    // Whether a format can go to standard output is read from its row, the same field the parser
    // tests, so the page and the parser agree.
    text += Wrapped(
        "- " + MarkdownExtensions(row.extensions) + " (`" + std::string(row.name) + "`): ",
        Capitalized(std::string(row.holds)) + (row.streams ? "" : "; not to standard output") + ".",
        kMarkdownWidth, 2);
  }
  text += "\nThe formats of SONG, by its extension or the name `--from` takes:\n\n";
  for (const InputFormatRow& row : InputFormats()) {
    // The song's row is worded apart: it also stands for names with no known extension, and its
    // text names no size limit, while the other rows give theirs through Bytes.
    const bool song = row.format == InputFormat::kSong;
    const std::string extensions =
        MarkdownExtensions(row.extensions) + (song ? " or any other name" : "");
    const std::string what = song ? "A Zivolo song file, read as LOAD SONG reads it"
                                  : std::string(row.title) + ", read up to " + Bytes(row.maxBytes);
    text += Wrapped("- " + extensions + " (`" + std::string(row.name) + "`): ", what + ".",
                    kMarkdownWidth, 2);
  }
  return text;
}

}  // namespace zivolo
