// Build-time generator of the 8 x 16 character set: reads GNU Unifont's
// unifont.hex and writes a C++ source that defines zivolo::kCp437Glyphs, the
// 256 glyphs of code page 437 in byte order.
//
//   font_gen <unifont.hex> <out.cpp>
//
// Only the byte -> code point table below is written out here; every bitmap
// comes from the font file. The build fails (exit status 1, message on stderr)
// when the font lacks a code point the table needs, so a broken font never
// turns into blank characters on screen.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kGlyphRows = 16;
constexpr std::size_t kNarrowDigits = 32;  // 8 pixels x 16 rows
constexpr std::size_t kWideDigits = 64;    // 16 pixels x 16 rows
constexpr uint32_t kBlank = 0xFFFFFFFF;    // byte 0: drawn as an empty cell

using Bitmap = std::array<uint8_t, kGlyphRows>;

// Code page 437 as the VGA shows it: the control bytes carry their graphic
// symbols, 0x20..0x7E are ASCII, 0x7F is the house, and the upper half holds
// the accented letters, box drawing, blocks and mathematical signs.
// clang-format off
constexpr std::array<uint32_t, 256> kCp437ToUnicode = {
    kBlank, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

std::optional<uint8_t> HexByte(const std::string& digits, std::size_t at) {
  unsigned value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = digits[i];
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<uint8_t>(value);
}

// A 16-wide glyph keeps its shape at half the width: each output pixel is set
// when either of the two source pixels it stands for is set, so thin strokes
// survive. (Unifont draws every code page 437 character 8 wide; this only
// matters for a font that does not.)
uint8_t NarrowRow(uint8_t leftHalf, uint8_t rightHalf) {
  const unsigned wide = (static_cast<unsigned>(leftHalf) << 8) | rightHalf;
  uint8_t narrow = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned pair = (wide >> (2 * bit)) & 0x3U;
    if (pair != 0) narrow = static_cast<uint8_t>(narrow | (1U << bit));
  }
  return narrow;
}

std::optional<Bitmap> ParseBitmap(const std::string& digits) {
  Bitmap bitmap{};
  if (digits.size() == kNarrowDigits) {
    for (int row = 0; row < kGlyphRows; ++row) {
      const auto value = HexByte(digits, static_cast<std::size_t>(row) * 2);
      if (!value) return std::nullopt;
      bitmap[static_cast<std::size_t>(row)] = *value;
    }
    return bitmap;
  }
  if (digits.size() == kWideDigits) {
    for (int row = 0; row < kGlyphRows; ++row) {
      const auto left = HexByte(digits, static_cast<std::size_t>(row) * 4);
      const auto right = HexByte(digits, static_cast<std::size_t>(row) * 4 + 2);
      if (!left || !right) return std::nullopt;
      bitmap[static_cast<std::size_t>(row)] = NarrowRow(*left, *right);
    }
    return bitmap;
  }
  return std::nullopt;
}

struct FontLine {
  std::string digits;
  int lineNumber = 0;
};

// Keeps the lines of the code points the table needs; everything else in the
// (large) font file is skipped without being parsed.
std::optional<std::map<uint32_t, FontLine>> ReadNeededLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "font_gen: cannot read " << path << "\n";
    return std::nullopt;
  }
  std::map<uint32_t, FontLine> wanted;
  for (const uint32_t codePoint : kCp437ToUnicode) {
    if (codePoint != kBlank) wanted[codePoint] = FontLine{};
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0 || colon > 6) continue;
    uint32_t codePoint = 0;
    std::istringstream key(line.substr(0, colon));
    if (!(key >> std::hex >> codePoint)) continue;
    const auto found = wanted.find(codePoint);
    if (found != wanted.end()) found->second = FontLine{line.substr(colon + 1), lineNumber};
  }
  return wanted;
}

std::optional<std::array<Bitmap, 256>> BuildGlyphs(const std::filesystem::path& fontPath) {
  const auto lines = ReadNeededLines(fontPath);
  if (!lines) return std::nullopt;
  std::array<Bitmap, 256> glyphs{};
  bool complete = true;
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    const uint32_t codePoint = kCp437ToUnicode[byte];
    if (codePoint == kBlank) continue;
    const FontLine& line = lines->at(codePoint);
    char name[64];
    std::snprintf(name, sizeof name, "U+%04X (code page 437 byte 0x%02zX)",
                  static_cast<unsigned>(codePoint), byte);
    if (line.lineNumber == 0) {
      std::cerr << "font_gen: " << fontPath.string() << " has no glyph for " << name << "\n";
      complete = false;
      continue;
    }
    const auto bitmap = ParseBitmap(line.digits);
    if (!bitmap) {
      std::cerr << "font_gen: " << fontPath.string() << ":" << line.lineNumber << ": the glyph for "
                << name << " is not 32 or 64 hexadecimal digits\n";
      complete = false;
      continue;
    }
    glyphs[byte] = *bitmap;
  }
  if (!complete) return std::nullopt;
  return glyphs;
}

std::string GlyphSource(const std::array<Bitmap, 256>& glyphs, const std::string& fontName) {
  std::ostringstream out;
  out << "// Generated by font_gen from " << fontName << " (GNU Unifont). Do not edit.\n"
      << "#include \"platform/Glyphs.h\"\n\n"
      << "namespace zivolo {\n\n"
      << "const std::array<Glyph, 256> kCp437Glyphs = {{\n";
  out << std::uppercase << std::hex << std::setfill('0');
  for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
    out << "    {{";
    for (int row = 0; row < kGlyphRows; ++row) {
      out << (row == 0 ? "" : ", ") << "0x" << std::setw(2)
          << static_cast<unsigned>(glyphs[byte][static_cast<std::size_t>(row)]);
    }
    out << "}},  // 0x" << std::setw(2) << byte;
    if (kCp437ToUnicode[byte] != kBlank) {
      out << " U+" << std::setw(4) << kCp437ToUnicode[byte];
    }
    out << "\n";
  }
  out << "}};\n\n}  // namespace zivolo\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: font_gen <unifont.hex> <out.cpp>\n";
    return 1;
  }
  const std::filesystem::path fontPath = argv[1];
  const std::filesystem::path outPath = argv[2];
  const auto glyphs = BuildGlyphs(fontPath);
  if (!glyphs) {
    std::cerr << "font_gen: no glyph table written\n";
    return 1;
  }
  // Written beside the target and renamed, so an interrupted run never
  // leaves a half file that the build would take as up to date.
  const std::filesystem::path partPath = outPath.string() + ".part";
  {
    std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
    out << GlyphSource(*glyphs, fontPath.filename().string());
    out.flush();
    if (!out) {
      std::cerr << "font_gen: cannot write " << partPath << "\n";
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partPath, outPath, error);
  if (error) {
    std::cerr << "font_gen: cannot create " << outPath << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
