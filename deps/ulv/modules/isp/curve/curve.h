// Transfer-curve look-up tables: entry i holds the curve at i / count, scaled
// to the element type's range.
#pragma once

#include <cstdint>
#include <memory>

namespace ulv {
namespace isp {

template <typename T>
struct CurveTable {
  std::unique_ptr<T[]> data;
  int32_t entries = 0;  // count + 1
  int32_t last = 0;     // the last valid index, count
};

// A count below 1 leaves the table empty (no data, no entries) and logs why.
void BuildGammaLut16(int32_t count, CurveTable<uint16_t>& table, bool s_curve);
void BuildGammaLutFloat(int32_t count, CurveTable<float>& table, bool s_curve);
void BuildDegammaLut16(int32_t count, CurveTable<uint16_t>& table);
void BuildRec709Lut(int32_t count, CurveTable<uint8_t>& table);
void BuildRec709Lut16(int32_t count, CurveTable<uint16_t>& table);
void BuildRec709LutFloat(int32_t count, CurveTable<float>& table);
void BuildRec709DegammaLut16(int32_t count, CurveTable<uint16_t>& table);

}  // namespace isp
}  // namespace ulv
