// The refinement patterns of the block search. Each works on the best
// position of the working area and moves it only through the candidate checks,
// which skip candidates outside the block's bounds and keep the earlier of
// two equal costs.
#include <climits>

#include "block_search/block_plane.h"

namespace ulv::block_flow {
namespace {

struct Offset {
  int x, y;
};

// The radius-2 hexagon from its upper left, with the first two points again
// so that an index o + 2 (o <= 5) stays inside; the candidate of direction d
// is kHexagon[d + 1].
constexpr Offset kHexagon[8] = {{-1, -2}, {-2, 0}, {-1, 2}, {1, 2},
                                {2, 0},   {1, -2}, {-1, -2}, {-2, 0}};
// kNextDirection[x] = (x - 1) mod 6.
constexpr int kNextDirection[8] = {5, 0, 1, 2, 3, 4, 5, 0};
// The grid of the uneven multi-hexagon search.
constexpr Offset kGrid[16] = {{-4, 2}, {-4, 1}, {-4, 0}, {-4, -1}, {-4, -2}, {4, -2},
                              {4, -1}, {4, 0},  {4, 1},  {4, 2},   {2, 3},   {0, 4},
                              {-2, 3}, {-2, -3}, {0, -4}, {2, -3}};
// -1 cannot serve as the marker, because hexagonSearch produces it as a real direction code when o
// and k are both 0.
constexpr int kNoDirection = INT_MIN;

// Logarithmic search directions: right, left, down, up and their sums.
constexpr int kRight = 1, kLeft = 2, kDown = 4, kUp = 8, kAnyDirection = 15;

}  // namespace

void BlockPlane::refineVector(WorkingArea& area) const { runPattern(area, searchType_); }

// Each pattern starts from the best predictor in area.best. With a parameter of 0 the loops here
// run no pass, and an unknown type leaves the predictor as the result.
void BlockPlane::runPattern(WorkingArea& area, int32_t type) const {
  const int param = searchParameter_;
  switch (type) {
    case kOneAtATimeSearch:
      // The step halves down to 1, so a parameter of 5 runs steps 5, 2 and 1, each from the best
      // position so far.
      for (int s = param; s > 0; s /= 2) oneAtATimeSearch(area, s);
      break;
    case kNStepSearch:
      nStepSearch(area, param);
      break;
    case kLogarithmicSearch:
      for (int s = param; s > 0; s /= 2) logarithmicStep(area, s);
      break;
    case kExhaustiveSearch: {
      // The centre is copied because best moves with every improvement, and the rings must stay
      // around the starting point.
      const int cx = area.best.x, cy = area.best.y;
      for (int r = 1; r <= param; ++r) expandingSearch(area, r, 1, cx, cy);
      break;
    }
    case kHexagonSearch:
      hexagonSearch(area, param);
      break;
    case kUnevenMultiHexagonSearch:
      umhSearch(area, param, area.best.x, area.best.y);
      break;
    case kHorizontalSearch: {
      const int cx = area.best.x, cy = area.best.y;
      for (int i = 1; i <= param; ++i) {
        checkPlain(area, cx - i, cy);
        checkPlain(area, cx + i, cy);
      }
      break;
    }
    case kVerticalSearch: {
      const int cx = area.best.x, cy = area.best.y;
      for (int i = 1; i <= param; ++i) {
        checkPlain(area, cx, cy - i);
        checkPlain(area, cx, cy + i);
      }
      break;
    }
    default:
      break;
  }
}

// Walks along x until the cost stops falling, then along y from the column reached. Both sides are
// probed before either walk.
void BlockPlane::oneAtATimeSearch(WorkingArea& area, int s) const {
  const int x0 = area.best.x, y0 = area.best.y;
  const bool leftBetter = checkPlain(area, x0 - s, y0);
  const bool rightBetter = checkPlain(area, x0 + s, y0);
  int x = x0;
  // The right side was tested second and had to beat the left, so when both flags are set right is
  // the better one and must be asked about first. The vertical half relies on the same order for
  // down.
  if (rightBetter) {
    for (x = x0 + s; checkPlain(area, x + s, y0);) x += s;
  } else if (leftBetter) {
    for (x = x0 - s; checkPlain(area, x - s, y0);) x -= s;
  }
  const bool upBetter = checkPlain(area, x, y0 - s);
  const bool downBetter = checkPlain(area, x, y0 + s);
  if (downBetter) {
    for (int y = y0 + s; checkPlain(area, x, y + s);) y += s;
  } else if (upBetter) {
    for (int y = y0 - s; checkPlain(area, x, y - s);) y -= s;
  }
}

// Tries the eight points at distance l for each l from length down to 1. The centre is fixed
// within one distance and moves to the best position for the next.
void BlockPlane::nStepSearch(WorkingArea& area, int length) const {
  for (int l = length; l >= 1; --l) {
    const int x = area.best.x, y = area.best.y;
    checkPlain(area, x + l, y + l);
    checkPlain(area, x + l, y);
    checkPlain(area, x + l, y - l);
    checkPlain(area, x, y - l);
    checkPlain(area, x, y + l);
    checkPlain(area, x - l, y + l);
    checkPlain(area, x - l, y);
    checkPlain(area, x - l, y - l);
  }
}

// Repeats with a fixed step L until a round brings no improvement. It ends because each further
// round needs a strictly lower cost. last is a bit mask of the latest direction and limits which
// neighbours the next round tries.
void BlockPlane::logarithmicStep(WorkingArea& area, int L) const {
  int last = kAnyDirection;
  for (;;) {
    int x = area.best.x, y = area.best.y;
    int code = 0;
    // These tests share the centre (x, y), so code ends as the cheapest axis. After a diagonal
    // move such as right and down, both bits are set and both axes are tried again.
    if (last & kRight) checkDirection(area, x + L, y, kRight, code);
    if (last & kLeft) checkDirection(area, x - L, y, kLeft, code);
    if (last & kDown) checkDirection(area, x, y + L, kDown, code);
    if (last & kUp) checkDirection(area, x, y - L, kUp, code);
    if (code != 0) {
      x = area.best.x;
      y = area.best.y;
      // After a move along one axis, the two perpendicular neighbours of the new position are
      // tried. If one wins, code becomes that direction alone and steers the next round.
      if (code & (kRight | kLeft)) {
        checkDirection(area, x, y + L, kDown, code);
        checkDirection(area, x, y - L, kUp, code);
      } else {
        checkDirection(area, x + L, y, kRight, code);
        checkDirection(area, x - L, y, kLeft, code);
      }
      last = code;
      continue;
    }
    const int downRight = kRight | kDown, downLeft = kLeft | kDown;
    const int upRight = kRight | kUp, upLeft = kLeft | kUp;
    auto check = [&](int dx, int dy, int c) { checkDirection(area, x + dx, y + dy, c, code); };
    // No axis helped, so the diagonals beside the last direction are tried around the unchanged
    // centre. Diagonal directions add both adjacent corners.
    switch (last) {
      case kRight:
        check(L, L, downRight);
        check(L, -L, upRight);
        break;
      case kLeft:
        check(-L, L, downLeft);
        check(-L, -L, upLeft);
        break;
      case kDown:
        check(L, L, downRight);
        check(-L, L, downLeft);
        break;
      case kUp:
        check(L, -L, upRight);
        check(-L, -L, upLeft);
        break;
      case kRight | kDown:
        check(L, L, downRight);
        check(-L, L, downLeft);
        check(L, -L, upRight);
        break;
      case kLeft | kDown:
        check(L, L, downRight);
        check(-L, L, downLeft);
        check(-L, -L, upLeft);
        break;
      case kRight | kUp:
        check(L, L, downRight);
        check(-L, -L, upLeft);
        check(L, -L, upRight);
        break;
      case kLeft | kUp:
        check(-L, -L, upLeft);
        check(-L, L, downLeft);
        check(L, -L, upRight);
        break;
      // Reached while last is still kAnyDirection, in the first round, so all four diagonals are
      // tried.
      default:
        check(L, L, downRight);
        check(-L, L, downLeft);
        check(L, -L, upRight);
        check(-L, -L, upLeft);
        break;
    }
    if (code == 0) return;
    last = code;
  }
}

// Tests the square ring of radius r around (cx, cy), sides first and corners last, with s as the
// spacing along the sides. Radius 2 with spacing 1 gives 12 side points and 4 corners. Radius 1
// with spacing 2 gives the corners alone.
void BlockPlane::expandingSearch(WorkingArea& area, int r, int s, int cx, int cy) const {
  for (int i = -r + s; i < r; i += s) {
    checkPlain(area, cx + i, cy - r);
    checkPlain(area, cx + i, cy + r);
  }
  for (int j = -r + s; j < r; j += s) {
    checkPlain(area, cx - r, cy + j);
    checkPlain(area, cx + r, cy + j);
  }
  checkPlain(area, cx - r, cy - r);
  checkPlain(area, cx - r, cy + r);
  checkPlain(area, cx + r, cy - r);
  checkPlain(area, cx + r, cy + r);
}

void BlockPlane::hexagonSearch(WorkingArea& area, int range) const {
  if (range < 2) {
    expandingSearch(area, 1, 1, area.best.x, area.best.y);
    return;
  }
  int bx = area.best.x, by = area.best.y;
  int dir = kNoDirection;
  // Probes all six points while best.x and best.y stay behind; bx and by carry the position until
  // they are written back below.
  for (int d = 0; d < 6; ++d)
    checkCostOnly(area, bx + kHexagon[d + 1].x, by + kHexagon[d + 1].y, d, dir);
  if (dir != kNoDirection) {
    bx += kHexagon[dir + 1].x;
    by += kHexagon[dir + 1].y;
    // The first move plus at most range / 2 - 1 more, each reaching 2 units, keeps the walk within
    // range: range 16 allows 8 moves.
    for (int i = 1; i < range / 2 && bx >= area.minX && bx < area.maxX && by >= area.minY &&
                    by < area.maxY;
         ++i) {
      // After a move, three of the six points were already covered by the previous hexagon, so
      // just the direction itself and its two neighbours are tried. Direction 2 gives o = 2 and
      // codes 1, 2 and 3. The codes can reach -1 and 6, which the repeated table entries map to
      // directions 5 and 0.
      const int o = kNextDirection[dir + 1];
      dir = kNoDirection;
      for (int k = 0; k < 3; ++k)
        checkCostOnly(area, bx + kHexagon[o + k].x, by + kHexagon[o + k].y, o + k - 1, dir);
      if (dir == kNoDirection) break;
      bx += kHexagon[dir + 1].x;
      by += kHexagon[dir + 1].y;
    }
  }
  // Must precede the final ring: until here best holds the new SAD with the old position, and a
  // ring without improvement would leave that mismatch in place.
  area.best.x = bx;
  area.best.y = by;
  expandingSearch(area, 1, 1, bx, by);
}

// Searches widely around (cx, cy) with a cross and a growing grid, then lets the hexagon refine
// the best point found.
void BlockPlane::umhSearch(WorkingArea& area, int range, int cx, int cy) const {
  crossSearch(area, 1, range, range, cx, cy);
  int i = 1;
  // The grid runs at least once, even for ranges below 4. Range 16 uses scales 1 to 4, so its
  // outer points lie 16 units away.
  do {
    for (const Offset& g : kGrid) checkPlain(area, cx + g.x * i, cy + g.y * i);
    ++i;
  } while (i <= range / 4);
  hexagonSearch(area, range);
}

// Samples every second position on both axes, stopping before the range: start 1 and range 8 test
// distances 1, 3, 5 and 7.
void BlockPlane::crossSearch(WorkingArea& area, int start, int xRange, int yRange, int cx,
                             int cy) const {
  for (int j = start; j < xRange; j += 2) {
    checkPlain(area, cx - j, cy);
    checkPlain(area, cx + j, cy);
  }
  for (int j = start; j < yRange; j += 2) {
    checkPlain(area, cx, cy - j);
    checkPlain(area, cx, cy + j);
  }
}

}  // namespace ulv::block_flow
