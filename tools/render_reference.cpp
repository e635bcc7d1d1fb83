// zivolo-render's reference, from its one table (src/render/RenderReference.h),
// for what is written outside the program:
//
//   render_reference --man TEMPLATE OUT   the man page: TEMPLATE with its
//                                         marker lines replaced
//   render_reference --markdown           the list of docs/zivolo-render.md, on stdout
//   render_reference --check-readme FILE  exit 1, printing the list as it
//                                         should be, unless FILE holds it
//
// The man page's template marks where the generated text goes with roff
// comment lines, so the template is itself a page that man reads.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "render/RenderReference.h"

namespace {

constexpr std::string_view kManOptions = ".\\\" generated: options";
constexpr std::string_view kManOutputFormats = ".\\\" generated: output formats";
constexpr std::string_view kManInputFormats = ".\\\" generated: input formats";
constexpr std::string_view kReadmeBegin =
    "<!-- zivolo-render's reference: made by tools/render_reference from "
    "src/render/RenderReference.cpp; a test compares it -->";
constexpr std::string_view kReadmeEnd = "<!-- end of zivolo-render's reference -->";

bool Read(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

int Man(const char* templatePath, const char* outPath) {
  std::string page;
  if (!Read(templatePath, page)) {
    std::cerr << "render_reference: cannot read " << templatePath << "\n";
    return 1;
  }
  std::istringstream lines(page);
  std::string out;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line == kManOptions) {
      out += zivolo::OptionsManText();
    } else if (line == kManOutputFormats) {
      out += zivolo::OutputFormatsManText();
    } else if (line == kManInputFormats) {
      out += zivolo::InputFormatsManText();
    } else {
      out += line + "\n";
      continue;
    }
    ++found;
  }
  // A template that lost a marker would make a page without its options.
  if (found != 3) {
    std::cerr << "render_reference: " << templatePath << " has " << found
              << " of the 3 marker lines\n";
    return 1;
  }
  std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  if (!file) {
    std::cerr << "render_reference: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

std::string ReadmeBlock() {
  return std::string(kReadmeBegin) + "\n\n" + zivolo::ReferenceMarkdown() + "\n" +
         std::string(kReadmeEnd) + "\n";
}

int CheckReadme(const char* path) {
  std::string readme;
  if (!Read(path, readme)) {
    std::cerr << "render_reference: cannot read " << path << "\n";
    return 1;
  }
  const std::string block = ReadmeBlock();
  const std::size_t begin = readme.find(kReadmeBegin);
  const std::size_t end = readme.find(kReadmeEnd);
  if (begin != std::string::npos && end != std::string::npos && end > begin &&
      readme.compare(begin, end + kReadmeEnd.size() + 1 - begin, block) == 0) {
    return 0;
  }
  std::cerr << "render_reference: " << path
            << "'s list of zivolo-render's options and formats differs from the table in "
               "src/render/RenderReference.cpp; it should be:\n\n"
            << block;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "--man" && argc == 4) return Man(argv[2], argv[3]);
  if (what == "--markdown" && argc == 2) {
    std::cout << ReadmeBlock();
    return 0;
  }
  if (what == "--check-readme" && argc == 3) return CheckReadme(argv[2]);
  std::cerr << "usage: render_reference --man TEMPLATE OUT | --markdown | --check-readme FILE\n";
  return 2;
}
