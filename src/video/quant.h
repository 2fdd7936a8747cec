// Scan orders, default quantiser matrices, quantiser scales and the inverse
// quantisation arithmetic of ISO/IEC 11172-2 and 13818-2.
#pragma once

#include <cstdint>

// Scan position n to raster position 8 * v + u.
extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateScan[64];

// Raster order.
extern const uint8_t kDefaultIntraQuantiserMatrix[64];
constexpr uint8_t kDefaultNonIntraWeight = 16;

// quantiser_scale for each quantiser_scale_code, in the units of 13818-2.
// MPEG-1's quantizer_scale is half these linear values; the arithmetic below
// takes the 13818-2 units for both standards, which gives MPEG-1's results.
extern const uint8_t kQuantiserScale[2][32];  // [q_scale_type][code]

constexpr int32_t kCoefficientMin = -2048;
constexpr int32_t kCoefficientMax = 2047;

inline int32_t SaturateCoefficient(int32_t value) {
  return value < kCoefficientMin   ? kCoefficientMin
         : value > kCoefficientMax ? kCoefficientMax
                                   : value;
}

// Both standards divide with truncation toward zero, so the magnitude is
// scaled and the sign put back afterwards. |level| is at most 2048 and
// weight * scale at most 255 * 112, so nothing overflows.
inline int32_t IntraAcValue(int32_t level, int32_t weight, int32_t scale) {
  int32_t magnitude = level < 0 ? -level : level;
  int32_t value = (2 * magnitude * weight * scale) >> 5;
  return level < 0 ? -value : value;
}

inline int32_t NonIntraValue(int32_t level, int32_t weight, int32_t scale) {
  int32_t magnitude = level < 0 ? -level : level;
  int32_t value = ((2 * magnitude + (magnitude != 0)) * weight * scale) >> 5;
  return level < 0 ? -value : value;
}

// MPEG-1 makes every reconstructed value odd, toward zero, to keep the
// inverse DCT's mismatch from accumulating.
inline int32_t Oddify(int32_t value) {
  if ((value & 1) != 0 || value == 0) return value;
  return value > 0 ? value - 1 : value + 1;
}

inline int32_t InverseQuantiseIntraMpeg1(int32_t level, int32_t weight, int32_t scale) {
  return SaturateCoefficient(Oddify(IntraAcValue(level, weight, scale)));
}
inline int32_t InverseQuantiseNonIntraMpeg1(int32_t level, int32_t weight, int32_t scale) {
  return SaturateCoefficient(Oddify(NonIntraValue(level, weight, scale)));
}
inline int32_t InverseQuantiseIntraMpeg2(int32_t level, int32_t weight, int32_t scale) {
  return SaturateCoefficient(IntraAcValue(level, weight, scale));
}
inline int32_t InverseQuantiseNonIntraMpeg2(int32_t level, int32_t weight, int32_t scale) {
  return SaturateCoefficient(NonIntraValue(level, weight, scale));
}

// MPEG-2 mismatch control: when the sum of the block's coefficients is even,
// the last coefficient's lowest bit is flipped. parity is the XOR of all the
// coefficients (its bit 0 is the sum's). Answers whether block[63] changed.
inline bool ApplyMismatchControl(int16_t* block, uint32_t parity) {
  if ((parity & 1) != 0) return false;
  block[63] = static_cast<int16_t>(block[63] ^ 1);
  return true;
}
