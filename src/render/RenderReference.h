// The reference of zivolo-render's command line, written once: one row an
// option, with the word for its value and what it does. --help, the man
// page's OPTIONS and formats, and docs/zivolo-render.md's list are all made from these
// rows (the man page and that page by tools/render_reference, at build
// time and by a test), so they cannot drift apart; the parser takes the
// number options' ranges from here too. An option is one row; the formats
// come from the format tables of OutputFormat.h.
//
// A row's `help` is the line --help shows, in its words: the value as `value`
// ("N") and the file names as SONG and OUT. `more`, where there is room to
// say more (the man page, docs/zivolo-render.md), follows it as a sentence of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "render/RenderOptions.h"

namespace zivolo {

enum class OptionKind {
  kFlag,    // takes no value
  kNumber,  // a whole number from `low` to `high`, into `field`
  kWord,    // a word the parser reads in its own way (--bits, --format, --from)
};

struct RenderOptionRow {
  std::string_view name;      // "--loops"
  std::string_view value;     // "N", as --help and docs/zivolo-render.md show it; empty for a flag
  std::string_view manValue;  // "n", as the man page shows it
  OptionKind kind = OptionKind::kFlag;
  int low = 0;
  int high = 0;
  int RenderOptions::*field = nullptr;
  std::string help;
  std::string more;
};

// The text of --help.
std::string RenderUsageText();

// In the order --help lists them.
const std::vector<RenderOptionRow>& RenderOptionRows();
// The row of the option named `name`, or nullptr.
const RenderOptionRow* RenderOptionNamed(std::string_view name);

// The options as --help lists them, one a line (wrapped within 79 columns).
std::string OptionsHelpText();
// One option as the man page lists it: a .TP entry in roff, the value and
// the files in italics, in lower case ("\fIn\fR", "\fIsong\fR").
std::string OptionManText(const RenderOptionRow& row);
// The options as the man page's OPTIONS lists them.
std::string OptionsManText();
// The output formats by extension, in roff, for a sentence of the man page
// ".B .wav\n(PCM),\n...": the last ends with a full stop.
std::string OutputFormatsManText();
// The input formats besides the song file, in roff, the same way.
std::string InputFormatsManText();
// The options and the formats as docs/zivolo-render.md's list, in Markdown.
std::string ReferenceMarkdown();

}  // namespace zivolo
