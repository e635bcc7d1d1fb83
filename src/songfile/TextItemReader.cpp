#include "songfile/TextItemReader.h"

namespace zivolo {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kDroppedByte = '\0';

}  // namespace

bool TextItemReader::Feed(std::string_view bytes) {
  while (!bytes.empty() && !Decided()) {
    std::size_t used = 0;
    switch (state_) {
      case State::kBeforeItem:
        used = SkipBlanks(bytes);
        break;
      case State::kQuoted:
        used = ReadQuoted(bytes);
        break;
      case State::kUnquoted:
        used = ItemFull() ? ReadBlanksPastLimit(bytes) : ReadUnquoted(bytes);
        break;
      case State::kDecided:
        break;
    }
    bytes.remove_prefix(used);
  }
  return Decided();
}

void TextItemReader::Finish() {
  switch (state_) {
    case State::kBeforeItem:
    case State::kQuoted:
      state_ = State::kDecided;
      break;
    case State::kUnquoted:
      EndUnquoted();
      break;
    case State::kDecided:
      break;
  }
}

std::size_t TextItemReader::SkipBlanks(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == kBlank || bytes[i] == kDroppedByte)) ++i;
  if (i == bytes.size()) return i;
  foundItem_ = true;
  if (bytes[i] == kQuote) {
    state_ = State::kQuoted;
    return i + 1;
  }
  // The first character of an unquoted item is read as part of it.
  state_ = State::kUnquoted;
  return i;
}

std::size_t TextItemReader::ReadQuoted(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kDroppedByte) continue;
    if (c == kQuote) {
      state_ = State::kDecided;
      return i + 1;
    }
    item_.push_back(c);
    if (ItemFull()) {
      state_ = State::kDecided;
      return i + 1;
    }
  }
  return bytes.size();
}

std::size_t TextItemReader::ReadUnquoted(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kDroppedByte) continue;
    if (c == kLineFeed) {
      afterLineFeed_ = true;
      continue;
    }
    if (EndsUnquoted(c)) {
      EndUnquoted();
      return i + 1;
    }
    afterLineFeed_ = false;
    item_.push_back(c);
    if (ItemFull()) {
      // A blank at the limit may still be a trailing blank of the item.
      if (c != kBlank) state_ = State::kDecided;
      return i + 1;
    }
  }
  return bytes.size();
}

std::size_t TextItemReader::ReadBlanksPastLimit(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kDroppedByte) continue;
    if (c == kLineFeed) {
      afterLineFeed_ = true;
      continue;
    }
    if (c == kBlank) {
      afterLineFeed_ = false;
      continue;
    }
    if (EndsUnquoted(c)) {
      EndUnquoted();
    } else {
      // A character follows the blanks, so none of the kept ones is trailing.
      state_ = State::kDecided;
    }
    return i + 1;
  }
  return bytes.size();
}

bool TextItemReader::EndsUnquoted(char c) const {
  return c == kComma || (c == kCarriageReturn && !afterLineFeed_);
}

void TextItemReader::EndUnquoted() {
  const std::size_t kept = item_.find_last_not_of(kBlank);
  item_.resize(kept == std::string::npos ? 0 : kept + 1);
  state_ = State::kDecided;
}

}  // namespace zivolo
