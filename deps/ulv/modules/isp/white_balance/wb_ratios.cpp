/*
 * Finds the extreme cells and both full sums in one pass, then subtracts those cells, so the
 * result is a ratio of sums, in which cells with a larger den weigh more.
 */
#include "isp/white_balance/wb_ratios.h"

namespace ulv::isp::internal {

float TrimmedRatio(const float (&num)[16], const float (&den)[16]) {
  float largest = -1.f, smallest = 10000.f;
  int max_cell = 0, min_cell = 0;
  float total_num = 0.f, total_den = 0.f;
  for (int i = 0; i < 16; ++i) {
    const float q = num[i] / den[i];
    if (q > largest) {
      largest = q;
      max_cell = i;
    }
    if (q < smallest) {
      smallest = q;
      min_cell = i;
    }
    total_num += num[i];
    total_den += den[i];
  }
  return (total_num - num[max_cell] - num[min_cell]) / (total_den - den[max_cell] - den[min_cell]);
}

}  // namespace ulv::isp::internal
