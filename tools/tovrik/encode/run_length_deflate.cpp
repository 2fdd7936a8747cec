#include "run_length_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kLitLenCodes = 286;
constexpr int kEndOfBlock = 256;
constexpr int kCodeLengthCodes = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr int kMinRun = 3;
constexpr int kMaxRun = 258;
// Symbols a block gathers before its codes are made: small enough for
// the codes to follow a picture's changes, large enough that the code
// tables cost little.
constexpr size_t kBlockSymbols = 1 << 16;
constexpr size_t kStoredPiece = 0xFFFF;
// A block's symbols: a literal byte, or kRunBase plus a run's length.
constexpr uint16_t kRunBase = 256;
constexpr int kSymbolValues = kRunBase + kMaxRun + 1;

constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kCodeLengthOrder[kCodeLengthCodes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

struct RunCode {
  uint16_t symbol;  // 257 to 285
  uint8_t extra_bits;
  uint8_t extra;
};

std::array<RunCode, kMaxRun + 1> MakeRunCodes() {
  std::array<RunCode, kMaxRun + 1> codes{};
  for (int index = 0; index < 29; ++index) {
    const int end = index == 28 ? kMaxRun + 1 : kLengthBase[index + 1];
    for (int length = kLengthBase[index]; length < end; ++length) {
      codes[length] = {static_cast<uint16_t>(257 + index),
                       static_cast<uint8_t>(kLengthExtraBits[index]),
                       static_cast<uint8_t>(length - kLengthBase[index])};
    }
  }
  return codes;
}

const std::array<RunCode, kMaxRun + 1> kRunCodes = MakeRunCodes();

uint64_t LoadLittle64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  return value;
}

void StoreLittle64(uint64_t value, uint8_t* bytes) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  value = __builtin_bswap64(value);
#endif
  std::memcpy(bytes, &value, 8);
}

// Deflate's bits, first bit lowest. Between calls fewer than 8 bits wait;
// every write stores 8 bytes, which the output's slack allows for.
struct BitWriter {
  uint8_t* out;
  uint64_t waiting = 0;
  int count = 0;

  // At most 56 bits at a time.
  void Put(uint64_t bits, int length) {
    waiting |= bits << count;
    count += length;
    StoreLittle64(waiting, out);
    out += count >> 3;
    waiting >>= count & ~7;
    count &= 7;
  }
  void AlignToByte() {
    if (count > 0) Put(0, 8 - count);
  }
};

// Code lengths of at most `limit` bits for `frequency`, a Huffman code:
// when the tree grows too deep the counts are flattened and it is built
// again. A lone symbol gets a partner, since a decoder wants a complete code.
void BuildLengths(const uint32_t* frequency, int symbols, int limit, uint8_t* lengths) {
  // Each used symbol as its count above its number, so that a plain sort
  // orders them by count and, between equal counts, by symbol.
  constexpr int kSymbolBits = 9;
  constexpr uint64_t kSymbolMask = (uint64_t{1} << kSymbolBits) - 1;
  uint64_t keys[kLitLenCodes];
  size_t leaves = 0;
  for (int i = 0; i < symbols; ++i) {
    if (frequency[i]) keys[leaves++] = uint64_t{frequency[i]} << kSymbolBits | i;
  }
  std::fill(lengths, lengths + symbols, 0);
  if (leaves == 0) return;
  if (leaves == 1) {
    const int used = static_cast<int>(keys[0] & kSymbolMask);
    lengths[used] = 1;
    lengths[used == 0 ? 1 : 0] = 1;
    return;
  }
  uint64_t weight[2 * kLitLenCodes];
  size_t parent[2 * kLitLenCodes];
  int depth[2 * kLitLenCodes];
  for (;;) {
    std::sort(keys, keys + leaves);
    for (size_t i = 0; i < leaves; ++i) weight[i] = keys[i] >> kSymbolBits;
    // Two queues: the sorted leaves, and the inner nodes as they are made,
    // which come out in order of weight too.
    size_t next_leaf = 0, next_inner = leaves, made = leaves;
    const auto lightest = [&]() {
      if (next_leaf < leaves && (next_inner >= made || weight[next_leaf] <= weight[next_inner])) {
        return next_leaf++;
      }
      return next_inner++;
    };
    while (made < 2 * leaves - 1) {
      const size_t a = lightest(), b = lightest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    int deepest = 0;
    depth[2 * leaves - 2] = 0;
    for (size_t node = 2 * leaves - 2; node-- > 0;) {
      depth[node] = depth[parent[node]] + 1;
      if (node < leaves) deepest = std::max(deepest, depth[node]);
    }
    if (deepest <= limit) {
      for (size_t i = 0; i < leaves; ++i)
        lengths[keys[i] & kSymbolMask] = static_cast<uint8_t>(depth[i]);
      return;
    }
    for (size_t i = 0; i < leaves; ++i) {
      const uint64_t count = ((keys[i] >> kSymbolBits) >> 1) | 1;
      keys[i] = count << kSymbolBits | (keys[i] & kSymbolMask);
    }
  }
}

// Canonical codes for `lengths`, bit-reversed as deflate sends them.
void BuildCodes(const uint8_t* lengths, int symbols, uint16_t* codes) {
  int per_length[kMaxCodeBits + 1] = {};
  for (int i = 0; i < symbols; ++i) ++per_length[lengths[i]];
  per_length[0] = 0;
  int next[kMaxCodeBits + 1] = {};
  for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
    code = (code + per_length[bits - 1]) << 1;
    next[bits] = code;
  }
  for (int i = 0; i < symbols; ++i) {
    const int length = lengths[i];
    int code = length ? next[length]++ : 0, reversed = 0;
    for (int bit = 0; bit < length; ++bit, code >>= 1) reversed = reversed << 1 | (code & 1);
    codes[i] = static_cast<uint16_t>(reversed);
  }
}

struct CodeLengthSymbol {
  uint8_t symbol;
  uint8_t extra;
};

// The code lengths of both alphabets, one after the other, with the runs
// of the code-length alphabet (16 repeats the last length, 17 and 18 give
// zeros).
std::vector<CodeLengthSymbol> PackCodeLengths(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthSymbol> packed;
  for (size_t i = 0; i < lengths.size();) {
    const uint8_t length = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == length) ++run;
    if (length == 0 && run >= 3) {
      const size_t taken = std::min<size_t>(run, 138);
      packed.push_back(taken >= 11 ? CodeLengthSymbol{18, static_cast<uint8_t>(taken - 11)}
                                   : CodeLengthSymbol{17, static_cast<uint8_t>(taken - 3)});
      i += taken;
      continue;
    }
    packed.push_back({length, 0});
    ++i;
    --run;
    while (length != 0 && run >= 3) {
      const size_t taken = std::min<size_t>(run, 6);
      packed.push_back({16, static_cast<uint8_t>(taken - 3)});
      i += taken;
      run -= taken;
    }
  }
  return packed;
}

int CodeLengthExtraBits(int symbol) {
  return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// Bits a run of stored pieces of `bytes` may take, alignment included.
uint64_t StoredBits(size_t bytes) {
  const size_t pieces = bytes / kStoredPiece + 1;
  return pieces * (3 + 7 + 32) + 8 * static_cast<uint64_t>(bytes);
}

void WriteStored(const uint8_t* data, size_t bytes, BitWriter* bits) {
  while (bytes > 0) {
    const size_t piece = std::min(bytes, kStoredPiece);
    bytes -= piece;
    bits->Put(0, 3);  // not the last block; stored
    bits->AlignToByte();
    bits->Put(piece | (piece ^ 0xFFFF) << 16, 32);
    std::memcpy(bits->out, data, piece);
    bits->out += piece;
    data += piece;
  }
}

// The symbols, each `bits_of` its bits (low 24) and their count (high 8),
// four at a time when their bits and the 7 that may wait fit in 63 (a shift
// by 64 would leave the word as it is), as they nearly always do, else two
// and two; returns how many were put.
size_t PutSymbols(const uint16_t* symbols, size_t count, const uint32_t* bits_of, BitWriter* bits) {
  uint64_t waiting = bits->waiting;
  int waiting_count = bits->count;
  uint8_t* out = bits->out;
  const auto put = [&](uint32_t code) {
    waiting |= static_cast<uint64_t>(code & 0xFFFFFF) << waiting_count;
    waiting_count += code >> 24;
  };
  const auto flush = [&]() {
    StoreLittle64(waiting, out);
    out += waiting_count >> 3;
    waiting >>= waiting_count & ~7;
    waiting_count &= 7;
  };
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint32_t a = bits_of[symbols[i]], b = bits_of[symbols[i + 1]],
                   c = bits_of[symbols[i + 2]], d = bits_of[symbols[i + 3]];
    put(a);
    put(b);
    if ((a >> 24) + (b >> 24) + (c >> 24) + (d >> 24) > 63 - 7) flush();
    put(c);
    put(d);
    flush();
  }
  bits->waiting = waiting;
  bits->count = waiting_count;
  bits->out = out;
  return i;
}

// One block of symbols, which stand for `bytes` of input at `data`: with
// codes of its own, or stored when that is no larger.
void WriteBlock(const uint16_t* symbols, size_t count, const uint8_t* data, size_t bytes,
                BitWriter* bits) {
  // Four tables, so that a byte repeated does not wait on its own count.
  uint32_t tally[4 * kSymbolValues] = {};
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    ++tally[symbols[i]];
    ++tally[kSymbolValues + symbols[i + 1]];
    ++tally[2 * kSymbolValues + symbols[i + 2]];
    ++tally[3 * kSymbolValues + symbols[i + 3]];
  }
  for (; i < count; ++i) ++tally[symbols[i]];
  uint32_t per_value[kSymbolValues];
  for (int v = 0; v < kSymbolValues; ++v) {
    per_value[v] = tally[v] + tally[kSymbolValues + v] + tally[2 * kSymbolValues + v] +
                   tally[3 * kSymbolValues + v];
  }
  uint32_t frequency[kLitLenCodes] = {};
  for (int v = 0; v < 256; ++v) frequency[v] = per_value[v];
  for (int run = kMinRun; run <= kMaxRun; ++run) {
    frequency[kRunCodes[run].symbol] += per_value[kRunBase + run];
  }
  frequency[kEndOfBlock] = 1;

  uint8_t lengths[kLitLenCodes];
  BuildLengths(frequency, kLitLenCodes, kMaxCodeBits, lengths);
  int sent_lengths = kLitLenCodes;
  while (sent_lengths > 257 && lengths[sent_lengths - 1] == 0) --sent_lengths;
  // Two distance codes of one bit each, a complete code; only distance 1 is used.
  std::vector<uint8_t> all_lengths(lengths, lengths + sent_lengths);
  all_lengths.push_back(1);
  all_lengths.push_back(1);
  const std::vector<CodeLengthSymbol> packed = PackCodeLengths(all_lengths);
  uint32_t code_length_frequency[kCodeLengthCodes] = {};
  for (const CodeLengthSymbol& entry : packed) ++code_length_frequency[entry.symbol];
  uint8_t code_length_lengths[kCodeLengthCodes];
  BuildLengths(code_length_frequency, kCodeLengthCodes, kMaxCodeLengthBits, code_length_lengths);
  int sent_code_lengths = kCodeLengthCodes;
  while (sent_code_lengths > 4 &&
         code_length_lengths[kCodeLengthOrder[sent_code_lengths - 1]] == 0) {
    --sent_code_lengths;
  }

  uint64_t coded_bits = 3 + 5 + 5 + 4 + 3 * sent_code_lengths;
  for (const CodeLengthSymbol& entry : packed) {
    coded_bits += code_length_lengths[entry.symbol] + CodeLengthExtraBits(entry.symbol);
  }
  for (int v = 0; v < 256; ++v) coded_bits += static_cast<uint64_t>(per_value[v]) * lengths[v];
  for (int run = kMinRun; run <= kMaxRun; ++run) {
    const RunCode& code = kRunCodes[run];
    coded_bits += static_cast<uint64_t>(per_value[kRunBase + run]) *
                  (lengths[code.symbol] + code.extra_bits + 1);
  }
  coded_bits += lengths[kEndOfBlock];
  if (coded_bits >= StoredBits(bytes)) {
    WriteStored(data, bytes, bits);
    return;
  }

  bits->Put(0, 1);  // not the last block
  bits->Put(2, 2);  // dynamic codes
  bits->Put(sent_lengths - 257, 5);
  bits->Put(2 - 1, 5);
  bits->Put(sent_code_lengths - 4, 4);
  for (int k = 0; k < sent_code_lengths; ++k)
    bits->Put(code_length_lengths[kCodeLengthOrder[k]], 3);
  uint16_t code_length_codes[kCodeLengthCodes];
  BuildCodes(code_length_lengths, kCodeLengthCodes, code_length_codes);
  for (const CodeLengthSymbol& entry : packed) {
    bits->Put(code_length_codes[entry.symbol], code_length_lengths[entry.symbol]);
    bits->Put(entry.extra, CodeLengthExtraBits(entry.symbol));
  }

  uint16_t codes[kLitLenCodes];
  BuildCodes(lengths, kLitLenCodes, codes);
  // Each symbol's whole bits and their count: a run's code, its extra bits,
  // then distance code 0, a single 0 bit.
  uint32_t bits_of[kSymbolValues];
  for (int v = 0; v < 256; ++v) bits_of[v] = codes[v] | static_cast<uint32_t>(lengths[v]) << 24;
  for (int run = kMinRun; run <= kMaxRun; ++run) {
    const RunCode& code = kRunCodes[run];
    const uint32_t value = codes[code.symbol] | static_cast<uint32_t>(code.extra)
                                                    << lengths[code.symbol];
    const uint32_t length = lengths[code.symbol] + code.extra_bits + 1;
    bits_of[kRunBase + run] = value | length << 24;
  }
  i = PutSymbols(symbols, count, bits_of, bits);
  for (; i < count; ++i) bits->Put(bits_of[symbols[i]] & 0xFFFFFF, bits_of[symbols[i]] >> 24);
  bits->Put(codes[kEndOfBlock], lengths[kEndOfBlock]);
}

#if defined(__SSE2__)
// Where the first run starts among the 24 bytes from data[at] on (24 when
// none does), from 32 bytes there and the byte before; each of the 24 is
// also put in `symbols` as a literal, and 8 more after them. `run` is the
// run's length when it ends within the 32 bytes, else 0.
int SixStepsOfLiterals(const uint8_t* data, size_t at, uint16_t* symbols, int* run) {
  const __m128i now_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  const __m128i now_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 16));
  const __m128i before_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
  const __m128i before_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 15));
  const uint32_t same =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now_low, before_low))) |
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now_high, before_high))) << 16;
  const uint32_t three = same & same >> 1 & same >> 2 & 0xFFFFFF;
  const __m128i zero = _mm_setzero_si128();
  __m128i* out = reinterpret_cast<__m128i*>(symbols);
  _mm_storeu_si128(out, _mm_unpacklo_epi8(now_low, zero));
  _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(now_low, zero));
  _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(now_high, zero));
  _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(now_high, zero));
  if (!three) return 24;
  const int start = __builtin_ctz(three);
  // The bytes from the start on that each equal the one before them.
  const uint32_t ends = ~(same >> start);
  const int length = ends ? __builtin_ctz(ends) : 32;
  *run = start + length < 32 ? length : 0;
  return start;
}
#endif

// The symbols of `data` from `from` on, up to a block's worth; returns
// where they end. `before` is the byte before data[0], or -1 at the start
// of the stream, where there is none to repeat.
//
// A block ends where a step of the loop starts with a block's worth, and
// the loop goes six bytes a step while eight are left, then one; so that a
// PNG stays byte for byte what earlier builds wrote, its blocks end there
// still. A wide step is four such steps at once, taken only where none of
// them can end the block.
size_t GatherSymbols(const uint8_t* data, size_t size, size_t from, int before, uint16_t* symbols,
                     size_t* count) {
  size_t at = from, gathered = 0;
  if (at == 0 && before < 0 && size > 0) symbols[gathered++] = data[at++];
  while (at < size && gathered < kBlockSymbols) {
    const uint8_t repeated = at > 0 ? data[at - 1] : static_cast<uint8_t>(before);
#if defined(__SSE2__)
    if (at > 0 && at + 32 <= size && gathered + 18 < kBlockSymbols) {
      int run = 0;
      const int literals = SixStepsOfLiterals(data, at, symbols + gathered, &run);
      gathered += literals;
      at += literals;
      if (literals == 24) continue;
      if (run > 0) {
        symbols[gathered++] = static_cast<uint16_t>(kRunBase + run);
        at += static_cast<size_t>(run);
        continue;
      }
    } else
#endif
        if (at > 0 && at + 8 <= size) {
      // Bytes equal to the one before them show as zero bytes here; a run
      // starts where three in a row are zero. Until then, literals.
      const uint64_t same = LoadLittle64(data + at) ^ LoadLittle64(data + at - 1);
      constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
      const uint64_t zero = ~(((same & kLow7) + kLow7) | same | kLow7);
      const uint64_t three = zero & zero >> 8 & zero >> 16 & 0x0000808080808080ull;
      const int literals = three ? __builtin_ctzll(three) >> 3 : 6;
      for (int k = 0; k < 6; ++k) symbols[gathered + k] = data[at + k];
      gathered += literals;
      at += literals;
      if (!three) continue;
    } else if (!(at + 3 <= size && data[at] == repeated && data[at + 1] == repeated &&
                 data[at + 2] == repeated)) {
      symbols[gathered++] = data[at++];
      continue;
    }
    const size_t longest = std::min<size_t>(kMaxRun, size - at);
    // The fast path above may have moved on: the byte to repeat is the one before now.
    const uint8_t value = at > 0 ? data[at - 1] : repeated;
    const uint64_t pattern = value * 0x0101010101010101ull;
    size_t run = kMinRun;
    while (run + 8 <= longest) {
      const uint64_t differ = LoadLittle64(data + at + run) ^ pattern;
      if (differ) {
        run += __builtin_ctzll(differ) >> 3;
        break;
      }
      run += 8;
    }
    if (run + 8 > longest) {
      while (run < longest && data[at + run] == value) ++run;
    }
    run = std::min(run, longest);
    symbols[gathered++] = static_cast<uint16_t>(kRunBase + run);
    at += run;
  }
  *count = gathered;
  return at;
}

}  // namespace

RunLengthZlib::RunLengthZlib(std::vector<uint8_t>* out)
    : out_(out), written_(out->size()), symbols_(kBlockSymbols + 32) {
  Reserve(2);
  (*out_)[written_++] = 0x78;  // deflate, 32 KiB window
  (*out_)[written_++] = 0x01;  // fastest; a multiple of 31 with the byte before
}

void RunLengthZlib::Reserve(size_t bytes) {
  // BitWriter stores 8 bytes at a time, past what it has written.
  const size_t needed = written_ + bytes + 16;
  if (out_->size() < needed) out_->resize(std::max(needed, out_->size() + out_->size() / 2));
}

void RunLengthZlib::Add(const uint8_t* data, size_t size) {
  if (size == 0) return;
  adler_ = libdeflate_adler32(adler_, data, size);
  for (size_t at = 0; at < size;) {
    size_t count = 0;
    const size_t end = GatherSymbols(data, size, at, previous_, symbols_.data(), &count);
    Reserve(static_cast<size_t>(StoredBits(end - at) / 8) + 2);
    BitWriter bits{out_->data() + written_, waiting_, waiting_count_};
    WriteBlock(symbols_.data(), count, data + at, end - at, &bits);
    written_ = static_cast<size_t>(bits.out - out_->data());
    waiting_ = bits.waiting;
    waiting_count_ = bits.count;
    at = end;
  }
  previous_ = data[size - 1];
}

void RunLengthZlib::Finish() {
  Reserve(8);
  BitWriter bits{out_->data() + written_, waiting_, waiting_count_};
  bits.Put(1, 1);  // the last block, with the fixed codes: its end code alone, seven 0 bits
  bits.Put(1, 2);
  bits.Put(0, 7);
  bits.AlignToByte();
  written_ = static_cast<size_t>(bits.out - out_->data());
  out_->resize(written_);
  for (int shift = 24; shift >= 0; shift -= 8)
    out_->push_back(static_cast<uint8_t>(adler_ >> shift));
}
