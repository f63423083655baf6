#include "textio/text_reader.h"

#include <algorithm>
#include <cstring>

#include "linebreaks/line_breaks.h"
#include "textio/text_writer.h"

namespace tidyline {

TextReader::TextReader(Handle handle, TextWriter* tie, Platform& platform, std::size_t chunkSize)
    : buffer_(platform, handle, chunkSize), chunkSize_(chunkSize), tie_(tie) {}

void TextReader::resetInput() {
  rpos_ = rend_ = heldEnd_ = nullptr;
  kindKnown_ = false;
  inputEnded_ = false;
  readError_ = false;
  hasLookahead_ = false;
}

void TextReader::addFlags(unsigned flags) {
  setFlags(flags);
  if (rpos_ != rend_) {
    heldEnd_ = rend_;
    rend_ = rpos_;
  }
}

bool TextReader::releaseHeld() {
  if (!heldEnd_) return false;
  rend_ = heldEnd_;
  heldEnd_ = nullptr;
  return true;
}

bool TextReader::refill() {
  if (anyFlag()) {
    addFlags(kFail);
    return false;
  }
  if (releaseHeld()) return true;
  if (!fetch()) {
    setEndOfInput(true);
    return false;
  }
  return true;
}

void TextReader::get(char* buffer, int limit, char delimiter) {
  if (limit > 0) buffer[0] = '\0';
  if (anyFlag()) {
    addFlags(kFail);
    return;
  }
  releaseHeld();
  flushTieIfEmpty();
  std::size_t room = limit > 0 ? static_cast<std::size_t>(limit) - 1 : 0;
  std::size_t taken = 0;
  while (taken < room) {
    if (rpos_ == rend_ && !fetch()) {
      setEndOfInput(taken == 0);
      break;
    }
    std::size_t span = std::min(static_cast<std::size_t>(rend_ - rpos_), room - taken);
    auto* stop = static_cast<char*>(std::memchr(rpos_, delimiter, span));
    std::size_t n = stop ? static_cast<std::size_t>(stop - rpos_) : span;
    std::memcpy(buffer + taken, rpos_, n);
    taken += n;
    rpos_ += n;
    if (stop) break;
  }
  if (limit > 0) buffer[taken] = '\0';
}

std::span<const char> TextReader::bytesAhead() const {
  if (rpos_ != rend_ || anyFlag() || heldEnd_ || inputEnded_ || hasLookahead_ || tie_) return {};
  return buffer_.heldInput();
}

void TextReader::dropTypedAhead() {
  rpos_ = rend_;
  heldEnd_ = nullptr;
  hasLookahead_ = false;
  buffer_.platform().dropTypedAhead(buffer_.handle());
}

void TextReader::ignore(int count, char delimiter) {
  if (anyFlag()) {
    addFlags(kFail);
    return;
  }
  releaseHeld();
  flushTieIfEmpty();
  std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t dropped = 0;
  while (dropped < wanted) {
    if (rpos_ == rend_ && !fetch()) {
      setEndOfInput(dropped == 0);
      return;
    }
    std::size_t span = std::min(static_cast<std::size_t>(rend_ - rpos_), wanted - dropped);
    auto* stop = static_cast<char*>(std::memchr(rpos_, delimiter, span));
    if (stop) {
      rpos_ = stop + 1;
      return;
    }
    dropped += span;
    rpos_ += span;
  }
}

void TextReader::setEndOfInput(bool nothingTaken) {
  unsigned flags = kEof;
  if (nothingTaken) flags |= kFail;
  if (readError_) flags |= kBad;
  addFlags(flags);
}

void TextReader::noteReadError() {
  readError_ = true;
  inputEnded_ = true;
}

std::ptrdiff_t TextReader::readInput(char* buffer, std::size_t size) {
  std::ptrdiff_t n = buffer_.read(buffer, size);
  if (n < 0) {
    noteReadError();
  } else if (n == 0 && kind_ == DeviceKind::disk) {
    // What a writer appends after the end was seen belongs to a later state
    // of the file: a CR kept as the last byte must not meet an LF after it.
    inputEnded_ = true;
  }
  return n;
}

void TextReader::flushTieIfEmpty() {
  if (tie_ && rpos_ == rend_) tie_->flush();
}

bool TextReader::fetch() {
  if (tie_) tie_->flush();
  if (!buffer_.hasHandle() || inputEnded_) return false;
  if (!kindKnown_) {
    kind_ = buffer_.platform().classify(buffer_.handle());
    kindKnown_ = true;
  }
  // A disk file's chunk is translated where its large block holds it.
  char* chunk = hasLookahead_ ? nullptr : buffer_.readInPlace(chunkSize_);
  std::size_t count = chunk ? chunkSize_ : copyChunk(chunk);
  if (count == 0) return false;
  std::size_t produced = translateChunk(chunk, count);
  rpos_ = chunk;
  rend_ = chunk + produced;
  return produced != 0;
}

std::size_t TextReader::copyChunk(char*& chunk) {
  chunk = buffer_.storage();
  if (!chunk) {
    noteReadError();
    return 0;
  }
  std::size_t count = 0;
  if (hasLookahead_) {
    chunk[count++] = lookahead_;
    hasLookahead_ = false;
  }
  // A Ctrl-Z held over ends the input (or, on a console, this fetch) by
  // itself: waiting for more bytes would only hold the user up.
  if (count == 0 || chunk[0] != kCtrlZ) {
    std::ptrdiff_t n = readInput(chunk + count, chunkSize_ - count);
    if (n > 0) count += static_cast<std::size_t>(n);
  }
  return count;
}

// Translates in place; the result is never longer than the chunk.
std::size_t TextReader::translateChunk(char* chunk, std::size_t count) {
  std::size_t text = count;
  if (auto* ctrlZ = static_cast<const char*>(std::memchr(chunk, kCtrlZ, count))) {
    // A console keeps reading after a Ctrl-Z; a file or pipe is done.
    if (kind_ != DeviceKind::character) inputEnded_ = true;
    text = static_cast<std::size_t>(ctrlZ - chunk);
  }
  // A CR that ends the chunk needs the byte after it; one before a Ctrl-Z
  // is followed by that Ctrl-Z and stays.
  bool trailingCr = text == count && count != 0 && chunk[count - 1] == kCr;
  std::size_t produced = joinCrLf(chunk, trailingCr ? text - 1 : text);
  if (trailingCr) {
    int last = resolveTrailingCr(produced == 0);
    if (last != kDropCr) chunk[produced++] = static_cast<char>(last);
  }
  return produced;
}

int TextReader::resolveTrailingCr(bool nothingStored) {
  char next = 0;
  if (readInput(&next, 1) <= 0) return kCr;
  if (next == kLf && (kind_ != DeviceKind::disk || nothingStored)) return kLf;
  if (kind_ == DeviceKind::disk) {
    if (buffer_.stepBack()) return next == kLf ? kDropCr : kCr;
    // The byte can't be put back: consume the pair here, or keep the byte
    // for the next fetch as a pipe does, so that nothing is lost.
    if (next == kLf) return kLf;
  }
  lookahead_ = next;
  hasLookahead_ = true;
  return kCr;
}

}  // namespace tidyline
