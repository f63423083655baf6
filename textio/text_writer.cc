#include "textio/text_writer.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tidyline {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
// The put area, then room for it translated, each LF doubled.
constexpr std::size_t kStorageBlocks = 3;
// Room for the stores of the translation beyond its end.
constexpr std::size_t kStorageSlack = 17;

// Copies [in, in + count) to out with every LF as CR LF; returns the end.
char* expandByteByByte(const char* in, std::size_t count, char* out) {
  const char* end = in + count;
  while (in != end) {
    auto* lf = static_cast<const char*>(std::memchr(in, kLf, static_cast<std::size_t>(end - in)));
    const char* stop = lf ? lf : end;
    std::size_t run = static_cast<std::size_t>(stop - in);
    std::memcpy(out, in, run);
    out += run;
    in = stop;
    if (lf) {
      *out++ = kCr;
      *out++ = kLf;
      ++in;
    }
  }
  return out;
}

// As expandByteByByte, sixteen bytes at a time where the system allows it.
// May write up to 17 bytes beyond the end, which the storage has room for.
char* expandLineBreaks(const char* in, std::size_t count, char* out) {
#ifdef __SSE2__
  // Lines are usually longer than sixteen bytes: a group of sixteen holds no
  // LF or one. The group with one goes out in one store, its bytes from the
  // LF on moved up by one and a CR in front of them, so that what the text
  // holds decides no branch.
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const char* end = in + count;
  while (end - in >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
    if ((lfs & (lfs - 1)) != 0) {  // more than one LF
      out = expandByteByByte(in, 16, out);
      in += 16;
      continue;
    }
    __m128i at = _mm_set1_epi8(static_cast<char>(__builtin_ctz(lfs | 0x10000u)));
    __m128i isCr = _mm_cmpeq_epi8(index, at);
    __m128i moved = _mm_cmpgt_epi8(index, at);
    __m128i result = _mm_or_si128(
        _mm_andnot_si128(_mm_or_si128(isCr, moved), bytes),
        _mm_or_si128(_mm_and_si128(moved, _mm_slli_si128(bytes, 1)), _mm_and_si128(isCr, cr)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
    out[16] = in[15];  // the sixteenth byte, moved up; overwritten next when nothing moved
    in += 16;
    out += lfs != 0 ? 17 : 16;
  }
  return expandByteByByte(in, static_cast<std::size_t>(end - in), out);
#else
  return expandByteByByte(in, count, out);
#endif
}

}  // namespace

TextWriter::TextWriter(Handle handle, Platform& platform, std::size_t blockSize)
    : buffer_(platform, handle, blockSize * kStorageBlocks + kStorageSlack),
      blockSize_(blockSize) {}

TextWriter::~TextWriter() { writeOut(); }

void TextWriter::resetOutput() {
  block_ = wpos_ = wend_ = nullptr;
  crDelivered_ = false;
}

bool TextWriter::preparePutArea() {
  if (!block_) {
    block_ = buffer_.storage();
    if (!block_) return false;
    wpos_ = block_;
  }
  wend_ = block_ + blockSize_;
  return true;
}

bool TextWriter::mayWrite() {
  // A writer's flags always include fail: nothing to add.
  if (anyFlag()) return false;
  if (!preparePutArea()) {
    addWriterFlags(kBad | kFail);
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

void TextWriter::flush() { writeOut(); }

bool TextWriter::writeOut() {
  if (wpos_ == block_) return true;
  if (bad()) return false;
  bool delivered = writeOutOnce() || writeOutOnce();
  if (!delivered) addFlags(kBad | kFail);
  // However much room writing out made, put() must go on taking the slow
  // path while a flag is set.
  if (anyFlag()) wend_ = wpos_;
  return delivered;
}

bool TextWriter::writeOutOnce() {
  if (!buffer_.hasHandle()) return false;
  const char* from = block_;
  std::size_t count = static_cast<std::size_t>(wpos_ - block_);
  char* bytes = block_ + blockSize_;
  char* end = bytes;
  if (crDelivered_) {  // that LF's CR is out already
    *end++ = kLf;
    ++from;
    --count;
  }
  end = expandLineBreaks(from, count, end);
  std::size_t size = static_cast<std::size_t>(end - bytes);
  std::ptrdiff_t n = buffer_.platform().write(buffer_.handle(), bytes, size);
  if (n == static_cast<std::ptrdiff_t>(size)) {
    wpos_ = block_;
    crDelivered_ = false;
    return true;
  }
  if (n > 0) dropDelivered(static_cast<std::size_t>(n));
  return false;
}

void TextWriter::dropDelivered(std::size_t bytes) {
  std::size_t chars = 0;
  std::size_t count = static_cast<std::size_t>(wpos_ - block_);
  while (chars < count) {
    bool crOut = chars == 0 && crDelivered_;
    std::size_t cost = block_[chars] == kLf && !crOut ? 2 : 1;
    if (cost > bytes) break;
    bytes -= cost;
    ++chars;
  }
  // What is left of `bytes` is the CR of an LF whose own byte didn't go out.
  bool halfDelivered = bytes != 0;
  std::memmove(block_, block_ + chars, count - chars);
  wpos_ = block_ + (count - chars);
  crDelivered_ = halfDelivered || (chars == 0 && crDelivered_);
}

}  // namespace tidyline
