/*
 * Defines the constant tables of the image code: fixed-point luma weights with their rounding
 * terms, a colour matrix, and five CaInfo records. The weights are spread over all four 32-bit
 * lanes for SSE use. The records are filled at program start, as their positions are computed by
 * Positions, so static initialisers elsewhere can't count on them.
 */
#include "Utils/image_constants.h"

namespace ulv {

// The weights are scaled by 1 << 15 and add up to exactly 32768 (9798 + 19235 + 3735), so equal R,
// G and B give back the same grey value. Changing one means adjusting another.
alignas(16) const __m128i kLumaR15 = _mm_set1_epi32(9798);
alignas(16) const __m128i kLumaG15 = _mm_set1_epi32(19235);
alignas(16) const __m128i kLumaB15 = _mm_set1_epi32(3735);
// Half of 1 << 15, and below it half of 1 << 14: added before a right shift by 15 or 14, they
// round to nearest.
alignas(16) const __m128i kHalf15 = _mm_set1_epi32(16384);
alignas(16) const __m128i kHalf14 = _mm_set1_epi32(8192);

// Row by row, X, Y and Z from linear R, G, B. The middle row adds up to 1, so white has Y = 1.
const float kSrgbToXyzD65[9] = {0.412453f, 0.357580f, 0.180423f, 0.212671f, 0.715160f,
                                0.072169f, 0.019334f, 0.119193f, 0.950227f};

namespace isp {
namespace color {
namespace {

// k * step for k = 0 .. count - 1, each the nearest double to the decimal.
std::vector<double> Positions(int count, int step_thousandths) {
  // The product is an exact integer and only the division rounds; adding up 0.33 repeatedly would
  // gather error. With step 330, k = 3 gives 990 / 1000.0 = 0.99.
  std::vector<double> p;
  for (int k = 0; k < count; ++k) p.push_back(k * step_thousandths / 1000.0);
  return p;
}

}  // namespace

// The count given to Positions matches the length of both lists, here 11 positions from 0 to 3.3.
// Keep the three equal when editing any of these records.
const CaInfo kCaInfo1{
    4.712, Positions(11, 330),
    {0, 8.3953e-05, 0.00014745, 0.00014745, 0.00018876, 0.00055895, 0.00018715, 0.00013015,
     0.00013015, 0.00013015, 0.00013015},
    {0, 1.02e-05, 1.8e-05, 2.04e-05, 3.48e-06, 9.28e-05, 0.0004163, 0.0010836, 0.00010836,
     0.00010836, 0.00010836}};

const CaInfo kCaInfo2{
    4.712, Positions(13, 200),
    {0, 0, 0, 0, 0, 0.0001, 0.0001, 0.0005, 0.0007, 0.0006, 0.0004, 0.0004, 0.0004},
    {0, 0.0002, 0.0004, 0.0006, 0.0007, 0.0007, 0.0007, 0.001, 0.0008, 0.0012, 0.0015, 0.002,
     0.002}};

const CaInfo kCaInfo3{
    6.2, Positions(11, 390),
    {0, 5.0953e-05, 7.745e-05, 9.0745e-05, 0.00011876, 0.00014895, 0.00018715, 0.00019015,
     0.00022612, 0.00022448, 0.00022895},
    {0, 0.00015, 0.00018, 0.000354, 0.000678, 0.000748, 0.0009363, 0.0013436, 0.0009598, 0.001178,
     0.0012}};

const CaInfo kCaInfo4{
    13.142, Positions(11, 810),
    {0, 4.0953e-05, 8.5745e-05, 0.000110765, 0.000136, 0.000156895, 0.0002318, 0.000276115,
     0.000305365, 0.00039779, 0.000302185},
    {0, 0.000164945, 0.00016573, 0.0003121, 0.00078542, 0.001436, 0.0019572, 0.0021867, 0.0018135,
     0.003108, 0.003286}};

const CaInfo kCaInfo5{
    6.4, Positions(11, 400),
    {0, 0, 0, 0, 3.5e-05, 4.1e-05, 7e-05, 9.5e-05, 0.000107, 0.00011, 0.00012},
    {0, 0, 0, 0, 3.2e-05, 5.2e-05, 0.000111, 0.000165, 0.000197, 0.000252, 0.000365}};

}  // namespace color
}  // namespace isp
}  // namespace ulv
