// The radial-tangential coefficients as the omnidirectional and pinhole
// projections read them from a parameter vector and a byte stream.
#pragma once

#include <vector>

#include "lens/binary_stream.h"
#include "lens/radtan_distort.h"

namespace cvn {
namespace internal {

inline RadtanDistort RadtanFromParams(const std::vector<double>& v) {
  RadtanDistort d;
  d.k1 = v.at(2);
  d.k2 = v.at(3);
  d.k3 = v.at(4);
  d.p1 = v.at(5);
  d.p2 = v.at(6);
  return d;
}

inline void WriteRadtan(ByteVector& out, const RadtanDistort& d) {
  for (double value : {d.k1, d.k2, d.k3, d.p1, d.p2}) WriteBinaryDouble(out, value);
}

inline void ReadRadtan(BinaryReader& in, RadtanDistort& d) {
  in.ReadDouble(d.k1).ReadDouble(d.k2).ReadDouble(d.k3).ReadDouble(d.p1).ReadDouble(d.p2);
}

}  // namespace internal
}  // namespace cvn
