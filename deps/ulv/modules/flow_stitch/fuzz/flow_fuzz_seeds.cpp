// Writes the seed corpus of the flow-engine fuzzer into the folder given: a
// shifted texture pair for each engine with the presets' settings, with and
// without an initial flow, masks and weights, the FDS temporal and bounded
// variants, and the sizes at the level-choice limits.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flow_fuzz_input.h"

namespace {

using flow_fuzz::FlowHeader;

FlowHeader Base(int engine, int rows, int cols) {
  FlowHeader h{};
  h.engine = static_cast<uint8_t>(engine);
  h.rows = static_cast<uint8_t>(rows);
  h.cols = static_cast<uint8_t>(cols);
  h.preset = 1;
  h.finest = 2;
  h.patch = 8;
  h.stride = 4;
  h.descent = 16;
  // The fuzzer takes this modulo 4, so 5 asks for one refinement iteration.
  h.refinement = 5;
  h.coarsestLimit = -1;
  h.border = 16;
  // Spatial propagation, mean normalisation and mask reuse; no optional image follows the header
  // unless a seed adds bits 8, 16 or 32.
  h.flags = 1 | 2 | 128;
  h.temporalWindow = 10;
  h.updatePeriod = 1;
  h.textureMode = 1;
  // The fuzzer makes 1 + calls % 2 calls, so 1 stands for two calls and 2 for one.
  h.calls = 1;
  h.temporalMode = 1;
  h.alpha = 20.0f;
  h.delta = 5.0f;
  h.gamma = 10.0f;
  h.limitX = h.limitY = 1e10f;
  // The bounds stay switched off in this base; the seeds that enable them set their own values.
  for (float& b : h.bounds) b = 1e10f;
  h.lowTexture = 800.0f;
  h.blurSigma = 0.8f;
  return h;
}

// A smooth pattern and the same moved by (2, 1), then the optional parts.
std::string Seed(const FlowHeader& h) {
  // The same reduction as in the fuzzer, so the bytes written match the bytes it takes.
  const int rows = h.rows % 33, cols = h.cols % 49;
  // The raw memory of the header, so seeds must be written again when the layout of FlowHeader
  // changes.
  std::string bytes(reinterpret_cast<const char*>(&h), sizeof(h));
  for (int k = 0; k < 2; ++k)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const double x = c + 2.0 * k, y = r + 1.0 * k;
        // The values stay between 18 and 238 and fit a byte without wrapping.
        bytes.push_back(static_cast<char>(128 + 60 * std::sin(x * 0.4) + 50 * std::cos(y * 0.3 + x * 0.1)));
      }
  // The optional parts must follow in the order the fuzzer takes them: flow, masks, weights.
  if (h.flags & 8)
    for (int i = 0; i < rows * cols; ++i) {
      const float f[2] = {1.5f, 0.5f};
      bytes.append(reinterpret_cast<const char*>(f), sizeof(f));
    }
  // Both masks in one run, with every 17th byte zero.
  if (h.flags & 16)
    for (int i = 0; i < 2 * rows * cols; ++i) bytes.push_back(static_cast<char>(i % 17 == 0 ? 0 : 255));
  if (h.flags & 32)
    for (int i = 0; i < rows * cols; ++i) bytes.push_back(static_cast<char>(i % 5 == 0 ? 0 : 255));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::vector<FlowHeader> seeds;
  for (int engine = 0; engine < 3; ++engine) {
    seeds.push_back(Base(engine, 32, 48));
    FlowHeader full = Base(engine, 30, 44);
    // Adds an initial flow, masks, weights and per-pixel masking.
    full.flags |= 8 | 16 | 32 | 64;
    full.calls = 2;
    full.finest = 0;
    seeds.push_back(full);
    seeds.push_back(Base(engine, 12, 12));
    seeds.push_back(Base(engine, 11, 11));
  }
  FlowHeader temporal = Base(1, 32, 48);
  temporal.fdsFlags = 1 | 2 | 8 | 16 | 32;
  temporal.bounds[0] = -8.0f;
  temporal.bounds[1] = -8.0f;
  temporal.bounds[2] = 8.0f;
  temporal.bounds[3] = 8.0f;
  temporal.calls = 2;
  temporal.flags |= 8;
  seeds.push_back(temporal);
  FlowHeader gated = temporal;
  // Replaces the flags of temporal: cost gating, sparse initial flows and kept cost maps come in,
  // while bounds, texture weights and the sparse filter go out.
  gated.fdsFlags = 4 | 64 | 128 | 8 | 32;
  gated.updatePeriod = 3;
  seeds.push_back(gated);
  FlowHeader dispatchFds = Base(2, 32, 48);
  // Bit 0 without bit 6 selects algorithm 4; the others ask for the temporal call, bounds and a
  // reset.
  dispatchFds.dispatch = 1 | 2 | 4 | 8;
  dispatchFds.bounds[0] = dispatchFds.bounds[1] = 6.0f;
  dispatchFds.bounds[2] = dispatchFds.bounds[3] = 6.0f;
  dispatchFds.stride = 3;
  dispatchFds.calls = 3;
  dispatchFds.flags |= 8 | 16;
  seeds.push_back(dispatchFds);
  FlowHeader dispatchDis = Base(2, 32, 48);
  dispatchDis.dispatch = 2;
  dispatchDis.calls = 2;
  seeds.push_back(dispatchDis);
  // Bit 6 becomes index 2 of the fuzzer's algorithm table, so 64 picks algorithm 1 and 65 picks
  // algorithm 2.
  for (int bits : {64, 65}) {  // the pyramid and the ODS flow
    FlowHeader other = Base(2, 32, 48);
    other.dispatch = static_cast<uint8_t>(bits | 2);
    other.calls = 1;
    seeds.push_back(other);
  }
  int n = 0;
  for (const FlowHeader& h : seeds)
    std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << Seed(h);
  return 0;
}
