// How the program tells the page's scripts where things are in a block of
// words they share: a text of "name=value" items joined by ';', each value a
// field's place in 32-bit words from the block's start, or a count. The C++
// struct is the one description of a layout; the scripts look every field
// up by name in this text at attach and stop with an error for one that is
// missing, so they keep no offsets of their own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zivolo::web {

class SharedWords {
 public:
  void Add(std::string_view name, size_t value) {
    if (!text_.empty()) text_ += ';';
    text_.append(name).append("=").append(std::to_string(value));
  }
  void AddText(std::string_view name, std::string_view value) {
    if (!text_.empty()) text_ += ';';
    text_.append(name).append("=").append(value);
  }
  const char* Text() const { return text_.c_str(); }

 private:
  std::string text_;
};

inline constexpr size_t kWordBytes = 4;

}  // namespace zivolo::web

// A field's word within its struct, named by the field's own name after
// `prefix` (a string literal).
#define ZIVOLO_ADD_WORD(words, prefix, Type, field) \
  (words).Add(prefix #field, offsetof(Type, field) / ::zivolo::web::kWordBytes)
