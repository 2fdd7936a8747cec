// Writes the variable-length codes of ISO/IEC 13818-2 Annex B from the same
// code lists the decoder builds its tables from (video/vlc_codes.h).
#pragma once

#include <cstdint>

#include "bit_writer.h"

namespace streamgen {

// 1 and up; runs beyond 33 are written with macroblock_escape.
void PutMacroblockAddressIncrement(BitWriter& bits, int32_t increment);
// flags: the kMb* flags of vlc_codes.h. Answers false when the picture type
// has no such macroblock_type.
bool PutMacroblockType(BitWriter& bits, int32_t picture_coding_type, int32_t flags);
// coded_block_pattern_420, 0 to 63.
void PutCodedBlockPattern(BitWriter& bits, int32_t pattern);
// motion_code -16 to 16, with its sign bit.
void PutMotionCode(BitWriter& bits, int32_t code);
// dmvector -1, 0 or 1.
void PutDmvector(BitWriter& bits, int32_t value);
// dct_dc_size and dct_dc_differential of an intra DC differential.
void PutDcDifferential(BitWriter& bits, bool luma, int32_t differential);
// One (run, level) pair with its sign, from table one (intra blocks of
// intra_vlc_format 1) or table zero, or as an escape when the table has no
// code for it. first_of_non_intra: the first coefficient of a non-intra
// block, where (0, 1) has a short code of its own.
void PutCoefficient(BitWriter& bits, bool table_one, bool first_of_non_intra, int32_t run,
                    int32_t level);
void PutEndOfBlock(BitWriter& bits, bool table_one);

}  // namespace streamgen
