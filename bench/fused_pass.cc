// The floor of the conversion's work on this machine, for bench/run: the
// byte rule in one pass, without streams or layers. Reads 512 KiB at a time,
// turns every line break (CR LF, CR, LF, FF) into CR LF up to the first
// Ctrl-Z, and writes each block's result in one call. With AVX2 where the
// processor has it: a group of thirty-two bytes with at most one break to
// expand goes out in two stores, a denser one through a shuffle per eight
// bytes. Not part of the program, and shares no code with it.
//
// Usage: fused_pass INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::size_t kBlock = std::size_t{512} * 1024;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kFf = '\f';
constexpr char kCtrlZ = '\x1A';

// One byte of the rule: `prevCr` says whether the byte before it was a CR.
// Needs in[i + 1] for a CR.
inline char* stepPlain(const char* in, std::size_t i, bool prevCr, char* out) {
  char c = in[i];
  bool expands = c == kFf || (c == kCr && in[i + 1] != kLf) || (c == kLf && !prevCr);
  if (expands) {
    out[0] = kCr;
    out[1] = kLf;
    return out + 2;
  }
  *out = c;
  return out + 1;
}

#if defined(__x86_64__)
#define FLOOR_AVX2 __attribute__((target("avx2")))

struct Spread {
  alignas(16) std::uint8_t from[16];
  std::uint8_t count;
};

// For each eight bits: where each byte written comes from, a marked one twice.
constexpr std::array<Spread, 256> makeSpreads() {
  std::array<Spread, 256> spreads{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    unsigned count = 0;
    for (std::uint8_t place = 0; place < 8; ++place) {
      spreads[bits].from[count++] = place;
      if ((bits >> place) & 1) spreads[bits].from[count++] = place;
    }
    spreads[bits].count = static_cast<std::uint8_t>(count);
    while (count < 16) spreads[bits].from[count++] = 0x80;
  }
  return spreads;
}
constexpr std::array<Spread, 256> kSpreads = makeSpreads();

alignas(32) constexpr char kOnes[65] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Converts [in, end) where in[-1] and *end are readable and every CR has its
// next byte; stops before a Ctrl-Z. Returns the input's stop; `out` moves on.
FLOOR_AVX2 const char* convertAvx2(const char* in, const char* end, char*& out) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i ff = _mm256_set1_epi8(kFf);
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
  const __m256i lfToCr = _mm256_set1_epi8(kLf ^ kCr);
  char* to = out;
  for (; end - in >= 32; in += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 1));
    __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 1));
    __m256i isCr = _mm256_cmpeq_epi8(bytes, cr);
    __m256i expands = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, ff),
                        _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), isCr)),
        _mm256_andnot_si256(_mm256_cmpeq_epi8(prev, cr), _mm256_cmpeq_epi8(bytes, lf)));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, ctrlZ)) != 0) break;
    auto bits = static_cast<unsigned>(_mm256_movemask_epi8(expands));
    __m256i asLf = _mm256_blendv_epi8(bytes, lf, expands);
    if ((bits & (bits - 1)) != 0) {
      for (unsigned eight = 0; eight < 32; eight += 8) {
        const Spread& spread = kSpreads[(bits >> eight) & 0xFF];
        __m128i from = _mm_load_si128(reinterpret_cast<const __m128i*>(spread.from));
        __m128i part =
            eight < 16 ? _mm256_castsi256_si128(asLf) : _mm256_extracti128_si256(asLf, 1);
        part = eight % 16 == 0 ? part : _mm_srli_si128(part, 8);
        __m128i isFirst = _mm_cmpeq_epi8(from, _mm_srli_si128(from, 1));
        __m128i result = _mm_xor_si128(_mm_shuffle_epi8(part, from),
                                       _mm_and_si128(isFirst, _mm_set1_epi8(kLf ^ kCr)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), result);
        to += spread.count;
      }
      continue;
    }
    unsigned at = static_cast<unsigned>(__builtin_ctzll(std::uint64_t{bits} | (1ull << 32)));
    __m256i withCr = _mm256_xor_si256(asLf, _mm256_and_si256(expands, lfToCr));
    __m256i up = _mm256_alignr_epi8(asLf, _mm256_permute2x128_si256(asLf, asLf, 0x08), 15);
    __m256i moved = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOnes + 33 - (at + 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(withCr, up, moved));
    to[32] = (bits >> 31) != 0 ? kLf : in[31];
    to += bits != 0 ? 33 : 32;
  }
  out = to;
  return in;
}

bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size != 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fused_pass INPUT OUTPUT\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  int outFd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || outFd < 0) {
    std::perror("open");
    return 1;
  }
#if defined(__x86_64__)
  const bool avx2 = hasAvx2();
#endif
  // One byte before the input (never a CR) and one after it; a CR that ends
  // a block waits at the front for the next.
  auto inStore = std::make_unique<char[]>(kBlock + 64);
  char* block = inStore.get() + 32;
  block[-1] = 0;
  auto output = std::make_unique<char[]>(2 * kBlock + 64);
  std::size_t carried = 0;
  bool ended = false;
  while (!ended) {
    ssize_t n = read(in, block + carried, kBlock);
    if (n < 0) return 1;
    std::size_t count = carried + static_cast<std::size_t>(n);
    ended = n == 0;
    if (count == 0) break;
    // A CR at the end waits for the next byte, unless there is none.
    std::size_t body = !ended && block[count - 1] == kCr ? count - 1 : count;
    block[count] = 0;
    const char* from = block;
    const char* end = block + body;
    char* to = output.get();
#if defined(__x86_64__)
    if (avx2 && body >= 33) from = convertAvx2(from, end - 1, to);
#endif
    bool prevCr = from != block && from[-1] == kCr;
    for (; from < end; ++from) {
      if (*from == kCtrlZ) {
        ended = true;
        break;
      }
      to = stepPlain(from, 0, prevCr, to);
      prevCr = *from == kCr;
    }
    if (!writeAll(outFd, output.get(), static_cast<std::size_t>(to - output.get()))) return 1;
    carried = count - body;
    if (carried != 0) block[0] = kCr;
  }
  return close(outFd) == 0 && close(in) == 0 ? 0 : 1;
}
