// Reads the first text item of a file, fed in chunks as they come from the
// file, and says as soon as the rest of the file cannot change the result.
//
// The reading rules: blanks (spaces) before the item are skipped. A double
// quote starts a quoted item: every byte up to the next double quote (blanks,
// commas, CR and LF included), or to the end of the file without one.
// Otherwise the item runs up to the first comma, the first CR that does not
// directly follow a LF, or the end of the file; LFs inside it are dropped and
// the blanks at its end removed. Bytes of value 0 are dropped everywhere, as if
// they were not in the file (so "LF, 0, CR" is a CR directly after a LF).
//
// Texts saved by other editors: a UTF-8 byte-order mark (EF BB BF) as the
// file's first three bytes is passed over; a file that starts with a UTF-16
// mark (FF FE or FE FF) or a UTF-32 one (FF FE 00 00 or 00 00 FE FF) holds no
// item of 8-bit text and is refused as such (Wide()). No file the program
// writes starts with any of them. A blank line saved with CR LF (as Windows
// editors end lines) before an unquoted item's first character other than a
// blank is dropped as a blank line of a LF alone is: while an unquoted item
// holds nothing but blanks, a CR directly followed by a LF goes with it.
//
// Only the first `kMaxItemChars` characters of an item can ever reach the
// song, so only those are kept: memory stays bounded whatever the file holds.
// The characters after them are counted, not kept, to the end of the item,
// so that a load can say how much of the song it left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "music/SongLanguage.h"

namespace zivolo {

// One piece per slot of the song, 7 characters each.
inline constexpr std::size_t kMaxItemChars = kLastSlot * kEntryLength;

class TextItemReader {
 public:
  // Takes the next bytes of the file. Returns true once the item is decided:
  // the bytes after these are not needed (further calls are ignored).
  bool Feed(std::string_view bytes);
  // The file has ended.
  void Finish();

  bool Decided() const { return state_ == State::kDecided; }
  // The kept characters (Item()) are final: later bytes can only add to
  // LeftOutChars(). True once Decided().
  bool KeptFinal() const;
  // False when the file ended before any character of the item: it was empty
  // or held nothing but blanks (and bytes of value 0), or it is UTF-16 or
  // UTF-32.
  bool FoundItem() const { return foundItem_; }
  // The item was quoted and its closing quote read: `""` is an item, empty,
  // where a file of blank lines has only an empty unquoted one.
  bool ClosedQuote() const { return closedQuote_; }
  enum class WideText { kNone, kUtf16, kUtf32 };
  // The file starts with a UTF-16 or UTF-32 byte-order mark.
  WideText Wide() const { return wide_; }
  // The item's first `kMaxItemChars` characters; complete once KeptFinal().
  const std::string& Item() const { return item_; }
  // The item's characters after the kept ones, counted so far (blanks that
  // may yet turn out to be trailing not among them).
  std::size_t LeftOutChars() const { return leftOutChars_; }

 private:
  enum class State {
    kStart,
    kBeforeItem,
    kQuoted,
    kUnquoted,
    kQuotedPastLimit,
    kUnquotedPastLimit,
    kDecided
  };

  // Each returns how many bytes of `bytes` it used.
  std::size_t ReadStart(std::string_view bytes);
  std::size_t SkipBlanks(std::string_view bytes);
  std::size_t ReadQuoted(std::string_view bytes);
  std::size_t ReadUnquoted(std::string_view bytes);
  std::size_t CountQuotedPastLimit(std::string_view bytes);
  // Only whether anything but blanks follows before the item ends decides
  // blanks there: those of the kept characters at the limit, and those
  // counted after them.
  std::size_t CountUnquotedPastLimit(std::string_view bytes);
  // What a byte is to an unquoted item: nothing (a byte of value 0, a LF,
  // which it drops), its end, or one of its characters.
  enum class UnquotedByte { kNone, kEnd, kCharacter };
  UnquotedByte TakeUnquoted(char c);
  // Decides the bytes held back at the start once no longer mark can begin
  // with them (or the file has ended): a mark, or text read as any.
  void DecideStart(bool fileEnded);
  // The bytes held back at the start are not a mark: read them as any.
  void EndStart();
  // A CR held back while an unquoted item holds only blanks, read by the
  // rule for any CR once the next byte shows it is not the start of CR LF.
  // False when it ended the item.
  bool ResolveHeldCarriageReturn();
  // An unquoted item ended: its trailing blanks go.
  void EndUnquoted();
  bool ItemFull() const { return item_.size() == kMaxItemChars; }
  // An unquoted item ends at a comma or at a carriage return that does not
  // directly follow a line feed.
  bool EndsUnquoted(char c) const;

  State state_ = State::kStart;
  // The first bytes of the file while they may still be a byte-order mark.
  std::string start_;
  WideText wide_ = WideText::kNone;
  bool foundItem_ = false;
  bool closedQuote_ = false;
  // The unquoted item holds a character other than a blank.
  bool nonBlank_ = false;
  // A CR that may begin a CR LF blank line.
  bool heldCarriageReturn_ = false;
  // The last byte read, not counting bytes of value 0, was a LF.
  bool afterLineFeed_ = false;
  std::string item_;
  std::size_t leftOutChars_ = 0;
  // Blanks past the limit with no character after them yet.
  std::size_t blanksPastLimit_ = 0;
};

}  // namespace zivolo
