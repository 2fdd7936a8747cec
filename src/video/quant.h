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

// The inverse quantisation of one coefficient from its level and the product
// weight * scale of the quantiser matrix entry and quantiser_scale. Both
// standards divide with truncation toward zero, so the magnitude is scaled
// and the sign put back afterwards. |level| is at most 2048 and the product
// at most 255 * 112, so nothing overflows. MPEG-1 makes every reconstructed
// value odd, toward zero, to keep the inverse DCT's mismatch from
// accumulating. DequantiseMagnitude takes magnitudes from 1, Dequantise any
// level.
template <bool kIntra, bool kMpeg1>
inline int32_t DequantiseMagnitude(int32_t magnitude, int32_t weight_scale) {
  int32_t value =
      kIntra ? (magnitude * weight_scale) >> 4 : ((2 * magnitude + 1) * weight_scale) >> 5;
  if (kMpeg1 && value != 0) value = (value - 1) | 1;
  return value;
}

// sign: 0 for a positive level, -1 for a negative one.
inline int32_t SignedSaturated(int32_t magnitude, int32_t sign) {
  int32_t value = (magnitude ^ sign) - sign;
  if (__builtin_expect(static_cast<uint32_t>(value - kCoefficientMin) >
                           static_cast<uint32_t>(kCoefficientMax - kCoefficientMin),
                       0)) {
    value = value < 0 ? kCoefficientMin : kCoefficientMax;
  }
  return value;
}

template <bool kIntra, bool kMpeg1>
inline int32_t Dequantise(int32_t level, int32_t weight_scale) {
  if (level == 0) return 0;
  int32_t sign = level < 0 ? -1 : 0;
  int32_t magnitude = level < 0 ? -level : level;
  return SignedSaturated(DequantiseMagnitude<kIntra, kMpeg1>(magnitude, weight_scale), sign);
}

inline int32_t InverseQuantiseIntraMpeg1(int32_t level, int32_t weight, int32_t scale) {
  return Dequantise<true, true>(level, weight * scale);
}
inline int32_t InverseQuantiseNonIntraMpeg1(int32_t level, int32_t weight, int32_t scale) {
  return Dequantise<false, true>(level, weight * scale);
}
inline int32_t InverseQuantiseIntraMpeg2(int32_t level, int32_t weight, int32_t scale) {
  return Dequantise<true, false>(level, weight * scale);
}
inline int32_t InverseQuantiseNonIntraMpeg2(int32_t level, int32_t weight, int32_t scale) {
  return Dequantise<false, false>(level, weight * scale);
}

// MPEG-2 mismatch control: when the sum of the block's coefficients is even,
// the last coefficient's lowest bit is flipped. parity is the XOR of all the
// coefficients (its bit 0 is the sum's). Answers whether block[63] changed.
inline bool ApplyMismatchControl(int16_t* block, uint32_t parity) {
  if ((parity & 1) != 0) return false;
  block[63] = static_cast<int16_t>(block[63] ^ 1);
  return true;
}
