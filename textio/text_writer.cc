#include "textio/text_writer.h"

#include <algorithm>
#include <cstring>

#include "linebreaks/line_breaks.h"
#include "textio/faults_in_a_row.h"

namespace tidyline {
namespace {

// The put area, then space for it translated, each LF doubled.
constexpr std::size_t kStorageChunks = 3;
// Room for what the translation writes past its end.
constexpr std::size_t kStorageSlack = kExpandLfSlack;

}  // namespace

TextWriter::TextWriter(Handle handle, Platform& platform, std::size_t chunkSize)
    : buffer_(platform, handle, chunkSize * kStorageChunks + kStorageSlack),
      chunkSize_(chunkSize) {}

TextWriter::~TextWriter() { writeOut(); }

void TextWriter::resetOutput() {
  putArea_ = wpos_ = wend_ = nullptr;
  crDelivered_ = false;
}

bool TextWriter::preparePutArea() {
  if (!putArea_) {
    putArea_ = buffer_.storage();
    if (!putArea_) return false;
    wpos_ = putArea_;
  }
  placePut(wpos_);
  return true;
}

bool TextWriter::mayWrite() {
  // A writer's flags always include fail: nothing to add.
  if (anyFlag()) return false;
  if (!preparePutArea()) {
    addFlags(kBad | kFail);
    return false;
  }
  return true;
}

bool TextWriter::makeRoom() { return mayWrite() && (wpos_ != wend_ || writeOut()); }

void TextWriter::write(const char* text) {
  if (!mayWrite()) return;
  std::size_t left = std::strlen(text);
  while (left != 0) {
    if (wpos_ == wend_ && !writeOut()) return;
    std::size_t n = std::min(left, static_cast<std::size_t>(wend_ - wpos_));
    std::memcpy(wpos_, text, n);
    wpos_ += n;
    text += n;
    left -= n;
  }
}

std::span<char> TextWriter::bytesRoom(std::size_t least) {
  if (!buffer_.writesThroughBlock() || !mayWrite() || !writeOut()) return {};
  std::span<char> room = buffer_.freeOutput();
  if (room.size() >= least) return room;
  if (!buffer_.emptyOutput()) {
    addFlags(kBad | kFail);
    return {};
  }
  room = buffer_.freeOutput();
  return room.size() >= least ? room : std::span<char>{};
}

void TextWriter::flush() { writeOut(); }

void TextWriter::showTextIn(unsigned codePage) {
  writeOut();
  buffer_.platform().showTextIn(buffer_.handle(), codePage);
}

bool TextWriter::writeOut() {
  if (bad()) return false;
  if (wpos_ == putArea_) return true;
  bool delivered = FaultsInARow{}.retry([this] { return writeOutOnce(); });
  if (!delivered) addFlags(kBad | kFail);
  return delivered;
}

bool TextWriter::writeOutOnce() {
  if (!buffer_.hasHandle()) return false;
  const char* from = putArea_;
  std::size_t count = static_cast<std::size_t>(wpos_ - putArea_);
  // A disk file's bytes are translated straight into its large block;
  // otherwise into the space after the put area, and written from there.
  char* inPlace = buffer_.writeInPlace(2 * count + kExpandLfSlack);
  char* bytes = inPlace ? inPlace : putArea_ + chunkSize_;
  char* end = bytes;
  if (crDelivered_) {  // that LF's CR is out already
    *end++ = kLf;
    ++from;
    --count;
  }
  end = expandLf(from, count, end);
  std::size_t size = static_cast<std::size_t>(end - bytes);
  if (inPlace) {
    buffer_.wroteInPlace(size);
  } else {
    std::ptrdiff_t n = buffer_.write(bytes, size);
    if (n != static_cast<std::ptrdiff_t>(size)) {
      if (n > 0) dropDelivered(static_cast<std::size_t>(n));
      return false;
    }
  }
  placePut(putArea_);
  crDelivered_ = false;
  return true;
}

void TextWriter::dropDelivered(std::size_t bytes) {
  std::size_t chars = 0;
  std::size_t count = static_cast<std::size_t>(wpos_ - putArea_);
  while (chars < count) {
    bool crOut = chars == 0 && crDelivered_;
    std::size_t cost = putArea_[chars] == kLf && !crOut ? 2 : 1;
    if (cost > bytes) break;
    bytes -= cost;
    ++chars;
  }
  // What is left of `bytes` is the CR of an LF whose own byte didn't go out.
  bool halfDelivered = bytes != 0;
  std::memmove(putArea_, putArea_ + chars, count - chars);
  placePut(putArea_ + (count - chars));
  crDelivered_ = halfDelivered || (chars == 0 && crDelivered_);
}

}  // namespace tidyline
