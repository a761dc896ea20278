// The weight of a reference pixel r for the frame's pixel c: the block
// weight below the threshold t, falling to 0 at 3t, never above the block
// weight.
int PixelWeight(int c, int r, float t, int blockWeight) {
  const float d = float(abs(c - r));
  if (d < t) return blockWeight;
  if (3.0 * t - d < 0.0) return 0;
  if (d == 0.0) return 0;
  return min(blockWeight, int(256.0 * (3.0 * t - d) / (2.0 * d)));
}
