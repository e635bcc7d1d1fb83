/*
 * Turns a byte stream, cut into chunks at any point, into one bounded text item by means of a
 * state machine. Feed hands the unread bytes to the handler of the current state, which reports
 * how many it used and may move the state on. Leading bytes are held until a byte-order mark is
 * confirmed or ruled out, then go through Feed again as text. Once the kept characters reach the
 * limit, two counting states take over. Finish must follow the last chunk when nothing has decided
 * the item yet.
 */
#include "songfile/TextItemReader.h"

namespace zivolo {

namespace {

// Only the space is a blank: a tab is a character and starts an unquoted item.
constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kDroppedByte = '\0';

// A `wide` of kNone marks a prefix to pass over, with 8-bit text after it.
struct ByteOrderMark {
  std::string_view bytes;
  TextItemReader::WideText wide;
};
// UTF-32's little-endian mark begins with UTF-16's: the longest mark that
// the file starts with is the one it has.
constexpr ByteOrderMark kMarks[] = {
    {std::string_view("\xEF\xBB\xBF"), TextItemReader::WideText::kNone},
    {std::string_view("\xFF\xFE"), TextItemReader::WideText::kUtf16},
    {std::string_view("\xFE\xFF"), TextItemReader::WideText::kUtf16},
    {std::string_view("\xFF\xFE\0\0", 4), TextItemReader::WideText::kUtf32},
    {std::string_view("\0\0\xFE\xFF", 4), TextItemReader::WideText::kUtf32},
};

}  // namespace

// A handler may use no byte, but then it has changed the state, so the loop still moves on.
bool TextItemReader::Feed(std::string_view bytes) {
  while (!bytes.empty() && !Decided()) {
    std::size_t used = 0;
    switch (state_) {
      case State::kStart:
        used = ReadStart(bytes);
        break;
      case State::kBeforeItem:
        used = SkipBlanks(bytes);
        break;
      case State::kQuoted:
        used = ReadQuoted(bytes);
        break;
      case State::kUnquoted:
        used = ReadUnquoted(bytes);
        break;
      case State::kQuotedPastLimit:
        used = CountQuotedPastLimit(bytes);
        break;
      case State::kUnquotedPastLimit:
        used = CountUnquotedPastLimit(bytes);
        break;
      case State::kDecided:
        break;
    }
    bytes.remove_prefix(used);
  }
  return Decided();
}

void TextItemReader::Finish() {
  if (state_ == State::kStart) DecideStart(true);
  // A CR as the file's last byte is still held here. If it ends the item, EndUnquoted has already
  // run; otherwise it became a character and the switch ends the item.
  if (state_ == State::kUnquoted && heldCarriageReturn_ && !ResolveHeldCarriageReturn()) return;
  switch (state_) {
    case State::kStart:
    case State::kBeforeItem:
    case State::kQuoted:
    case State::kQuotedPastLimit:
      state_ = State::kDecided;
      break;
    case State::kUnquoted:
    case State::kUnquotedPastLimit:
      EndUnquoted();
      break;
    case State::kDecided:
      break;
  }
}

bool TextItemReader::KeptFinal() const {
  switch (state_) {
    case State::kDecided:
    case State::kQuotedPastLimit:
      return true;
    case State::kUnquotedPastLimit:
      // With a blank as the last kept character and nothing but blanks since, EndUnquoted may
      // still trim the kept text.
      return item_.back() != kBlank || leftOutChars_ > 0;
    default:
      return false;
  }
}

std::size_t TextItemReader::ReadStart(std::string_view bytes) {
  std::size_t used = 0;
  while (used < bytes.size() && state_ == State::kStart) {
    // Bytes go in singly so that no more are held than the decision needs, four at most.
    start_ += bytes[used++];
    DecideStart(false);
  }
  return used;
}

void TextItemReader::DecideStart(bool fileEnded) {
  const ByteOrderMark* found = nullptr;
  for (const ByteOrderMark& mark : kMarks) {
    const bool longer = mark.bytes.size() > start_.size() && mark.bytes.starts_with(start_);
    // After FF FE the UTF-32 mark is still possible, so this waits; a third byte 41 rules it out
    // and UTF-16 is found below.
    if (longer && !fileEnded) return;  // the next byte decides
    if (start_.starts_with(mark.bytes) && (!found || mark.bytes.size() > found->bytes.size())) {
      found = &mark;
    }
  }
  if (found == nullptr) {
    EndStart();
  } else if (found->wide != WideText::kNone) {
    wide_ = found->wide;
    state_ = State::kDecided;
  } else {
    state_ = State::kBeforeItem;
    const std::string rest = start_.substr(found->bytes.size());
    start_.clear();
    // This runs inside the outer Feed, whose ReadStart loop stops because the state has left
    // kStart.
    Feed(rest);
  }
}

void TextItemReader::EndStart() {
  state_ = State::kBeforeItem;
  const std::string held = std::move(start_);
  start_.clear();
  Feed(held);
}

std::size_t TextItemReader::SkipBlanks(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == kBlank || bytes[i] == kDroppedByte)) ++i;
  if (i == bytes.size()) return i;
  // A comma, CR or LF counts here too, so a file of line feeds alone has found an item, though an
  // empty one.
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
      closedQuote_ = true;
      state_ = State::kDecided;
      return i + 1;
    }
    item_.push_back(c);
    if (ItemFull()) {
      state_ = State::kQuotedPastLimit;
      return i + 1;
    }
  }
  return bytes.size();
}

std::size_t TextItemReader::ReadUnquoted(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // The flag outlives the call, so a CR LF split between two chunks is still recognised.
    if (heldCarriageReturn_) {
      if (c == kDroppedByte) continue;
      if (c == kLineFeed) {
        // A blank line ended with CR LF: gone, as one of a LF alone.
        heldCarriageReturn_ = false;
        afterLineFeed_ = true;
        continue;
      }
      if (!ResolveHeldCarriageReturn()) return i;
      // The CR filled the item, so byte i is left unused for CountUnquotedPastLimit.
      if (state_ != State::kUnquoted) return i;
    }
    // "\r\nAB" gives "AB" and "\rAB" an empty item, while in "AB\r\n" the CR ends the item at
    // once.
    if (c == kCarriageReturn && !nonBlank_) {
      heldCarriageReturn_ = true;
      continue;
    }
    const UnquotedByte kind = TakeUnquoted(c);
    if (kind == UnquotedByte::kNone) continue;
    if (kind == UnquotedByte::kEnd) {
      EndUnquoted();
      return i + 1;
    }
    item_.push_back(c);
    if (c != kBlank) nonBlank_ = true;
    if (ItemFull()) {
      state_ = State::kUnquotedPastLimit;
      return i + 1;
    }
  }
  return bytes.size();
}

bool TextItemReader::ResolveHeldCarriageReturn() {
  heldCarriageReturn_ = false;
  // Holding the CR left afterLineFeed_ alone, so it still tells what came before the CR.
  if (EndsUnquoted(kCarriageReturn)) {
    EndUnquoted();
    return false;
  }
  item_.push_back(kCarriageReturn);
  nonBlank_ = true;
  afterLineFeed_ = false;
  if (ItemFull()) state_ = State::kUnquotedPastLimit;
  return true;
}

std::size_t TextItemReader::CountQuotedPastLimit(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kQuote) {
      state_ = State::kDecided;
      return i + 1;
    }
    if (c != kDroppedByte) ++leftOutChars_;
  }
  return bytes.size();
}

std::size_t TextItemReader::CountUnquotedPastLimit(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const UnquotedByte kind = TakeUnquoted(c);
    if (kind == UnquotedByte::kNone) continue;
    if (kind == UnquotedByte::kEnd) {
      EndUnquoted();
      return i + 1;
    }
    // With "  A" past the limit, two blanks wait here and A then adds 3; blanks that no character
    // follows are never counted.
    if (c == kBlank) {
      ++blanksPastLimit_;
    } else {
      // A character follows the blanks, so none of them is trailing.
      leftOutChars_ += blanksPastLimit_ + 1;
      blanksPastLimit_ = 0;
    }
  }
  return bytes.size();
}

TextItemReader::UnquotedByte TextItemReader::TakeUnquoted(char c) {
  // Returning before afterLineFeed_ is touched keeps a LF and a CR adjacent across zero bytes.
  if (c == kDroppedByte) return UnquotedByte::kNone;
  if (c == kLineFeed) {
    afterLineFeed_ = true;
    return UnquotedByte::kNone;
  }
  if (EndsUnquoted(c)) return UnquotedByte::kEnd;
  afterLineFeed_ = false;
  return UnquotedByte::kCharacter;
}

bool TextItemReader::EndsUnquoted(char c) const {
  return c == kComma || (c == kCarriageReturn && !afterLineFeed_);
}

void TextItemReader::EndUnquoted() {
  // Blanks at the end of the kept characters are trailing only when nothing
  // but blanks came after them.
  if (leftOutChars_ == 0) {
    // "AB  " shrinks to two characters, and an item of blanks alone to none.
    const std::size_t kept = item_.find_last_not_of(kBlank);
    item_.resize(kept == std::string::npos ? 0 : kept + 1);
  }
  blanksPastLimit_ = 0;
  state_ = State::kDecided;
}

}  // namespace zivolo
