/*
 * Looks up each syntax value in the code lists, from value to bit string, and appends the bits to
 * the caller's BitWriter. Nothing is kept between calls, so the order of the calls is the order of
 * the syntax elements in the stream. A value without a code ends the process through NoCode, with
 * two exceptions: PutMacroblockType reports it to its caller, and PutCoefficient first tries an
 * escape.
 */
#include "vlc_writer.h"

#include <cstdio>
#include <cstdlib>

#include "video/syntax.h"
#include "video/vlc_codes.h"

namespace streamgen {

namespace {

// Linear search; null means that the list has no such value, which callers test before writing.
template <size_t kCount>
const char* FindCode(const VlcCode (&codes)[kCount], int32_t value) {
  for (const VlcCode& code : codes) {
    if (code.value == value) return code.bits;
  }
  return nullptr;
}

template <size_t kCount>
const char* FindDctCode(const DctCode (&codes)[kCount], int32_t run, int32_t level) {
  for (const DctCode& code : codes) {
    if (code.run == run && code.level == level) return code.bits;
  }
  return nullptr;
}

// A value the writer chose that no code has is the writer's own fault.
[[noreturn]] void NoCode(const char* what, int32_t value) {
  std::fprintf(stderr, "streamgen: no %s code for %d\n", what, value);
  std::abort();
}

// Smallest size for which magnitude >> size is 0: 0 gives 0, 5 gives 3. A negative magnitude would
// never shift down to 0, so callers pass absolute values.
int32_t BitsFor(int32_t magnitude) {
  int32_t size = 0;
  while (magnitude >> size) ++size;
  return size;
}

}  // namespace

void PutMacroblockAddressIncrement(BitWriter& bits, int32_t increment) {
  // An increment of 70 becomes two escapes and the code for 4; 33 still has a code of its own.
  while (increment > 33) {
    bits.PutCode(FindCode(kMacroblockAddressIncrementCodes, kMbaEscape));
    increment -= 33;
  }
  const char* code = FindCode(kMacroblockAddressIncrementCodes, increment);
  if (!code || increment < 1) NoCode("macroblock_address_increment", increment);
  bits.PutCode(code);
}

bool PutMacroblockType(BitWriter& bits, int32_t picture_coding_type, int32_t flags) {
  const char* code = nullptr;
  switch (picture_coding_type) {
    case kIPicture:
      code = FindCode(kMacroblockTypeICodes, flags);
      break;
    case kPPicture:
      code = FindCode(kMacroblockTypePCodes, flags);
      break;
    case kBPicture:
      code = FindCode(kMacroblockTypeBCodes, flags);
      break;
    default:
      break;
  }
  // Nothing has been written yet, so the caller can go on with other flags.
  if (!code) return false;
  bits.PutCode(code);
  return true;
}

void PutCodedBlockPattern(BitWriter& bits, int32_t pattern) {
  const char* code = FindCode(kCodedBlockPatternCodes, pattern);
  if (!code) NoCode("coded_block_pattern", pattern);
  bits.PutCode(code);
}

void PutMotionCode(BitWriter& bits, int32_t code) {
  const char* text = FindCode(kMotionCodeCodes, std::abs(code));
  if (!text) NoCode("motion_code", code);
  bits.PutCode(text);
  // The list is searched by magnitude, so the sign follows as a bit of its own; zero has none.
  if (code != 0) bits.Put(code < 0 ? 1 : 0, 1);
}

void PutDmvector(BitWriter& bits, int32_t value) {
  const char* code = FindCode(kDmvectorCodes, value);
  if (!code) NoCode("dmvector", value);
  bits.PutCode(code);
}

void PutDcDifferential(BitWriter& bits, bool luma, int32_t differential) {
  int32_t size = BitsFor(std::abs(differential));
  const char* code =
      luma ? FindCode(kDctDcSizeLuminanceCodes, size) : FindCode(kDctDcSizeChrominanceCodes, size);
  if (!code) NoCode("dct_dc_size", size);
  bits.PutCode(code);
  if (size == 0) return;
  // Negative differentials are sent as the value plus 2^size - 1.
  uint32_t value =
      static_cast<uint32_t>(differential > 0 ? differential : differential + (1 << size) - 1);
  // At size 3, 5 goes out as 101 and -5 as 2, or 010: a leading 0 marks a negative value.
  bits.Put(value, size);
}

void PutCoefficient(BitWriter& bits, bool table_one, bool first_of_non_intra, int32_t run,
                    int32_t level) {
  int32_t magnitude = std::abs(level);
  uint32_t sign = level < 0 ? 1 : 0;
  // Elsewhere in a block, 1 followed by sign 0 would read as table zero's end of block, so this
  // form is kept to the first coefficient.
  if (first_of_non_intra && run == 0 && magnitude == 1) {
    bits.PutCode("1");
    bits.Put(sign, 1);
    return;
  }
  const char* code = table_one ? FindDctCode(kDctTableOneCodes, run, magnitude)
                               : FindDctCode(kDctTableZeroCodes, run, magnitude);
  if (code) {
    bits.PutCode(code);
    bits.Put(sign, 1);
    return;
  }
  // -2048 would fit in twelve bits but is refused too.
  if (run < 0 || run > 63 || magnitude < 1 || magnitude > 2047) NoCode("coefficient", level);
  // Escape: six bits of run, twelve of signed level.
  bits.PutCode(FindDctCode(kDctTableZeroCodes, kDctEscape, 0));
  bits.Put(static_cast<uint32_t>(run), 6);
  // The mask keeps the low twelve bits of the two's complement: -5 becomes 0xFFB.
  bits.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
}

// table_one must be the same as for the block's coefficients, as the two tables end a block with
// different codes.
void PutEndOfBlock(BitWriter& bits, bool table_one) {
  bits.PutCode(table_one ? FindDctCode(kDctTableOneCodes, kDctEndOfBlock, 0)
                         : FindDctCode(kDctTableZeroCodes, kDctEndOfBlock, 0));
}

}  // namespace streamgen
