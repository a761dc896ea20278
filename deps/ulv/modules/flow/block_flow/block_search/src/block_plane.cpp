// The level search: construction, the row scans in bands, the predictors, the
// candidate checks and the bad-vector re-search.
#include "block_search/block_plane.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace ulv::block_flow {
namespace {

// Rows per band of the level search. A band's first row takes its upper
// neighbours from the vectors the level started from rather than from this
// level's results, so bands are kept long; four rows still split a 1080p
// level of 16-pixel blocks into 17 bands. The smallest
// plane starts from no prediction (its list holds the previous pair's
// result), so it runs as one band: it is small unless it is the only level.
constexpr int kRowsPerBand = 4;

// The floor of 1 for an empty smallest plane matters because the constructor divides by this value
// when it sizes the per-band counters.
int32_t bandRows(int32_t flags, int32_t blocksDown) {
  return (flags & kFlagSmallestPlane) ? std::max(blocksDown, 1) : kRowsPerBand;
}

// Rounds down, so 1 gives 0, 2 gives 1 and 4 gives 2. Zero and negative input skip the loop and
// give 0.
int32_t floorLog2(int32_t v) {
  int32_t log = 0;
  for (; v > 1; v >>= 1) ++log;
  return log;
}

// For (5, 1, 3) the inner terms are min(5, 1) = 1 and min(max(5, 1), 3) = 3, and the larger of
// them, 3, is the median.
int32_t median3(int32_t a, int32_t b, int32_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

std::string sizeText(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

// Members initialise in the order the class declares them, so blockCount_ must be declared before
// vectors_, vectors_ before started_, and rowsPerBand_ before bandBadVectors_. The band count is
// rounded up: 67 rows in bands of 4 give (67 + 3) / 4 = 17. The smallest plane leaves started_
// empty, so nothing may index it there. chromaShift_ may be negative: ratios of 2 and 2 with
// chromaSadScale 1 give 2 - 1 - 1 - 1 = -1, which chromaSad turns into a doubling.
BlockPlane::BlockPlane(int32_t blocksAcross, int32_t blocksDown, int32_t blockWidth,
                       int32_t blockHeight, int32_t pel, int32_t level, int32_t flags,
                       int32_t overlapX, int32_t overlapY, int32_t xRatio, int32_t yRatio,
                       int32_t chromaSadScale)
    : blocksAcross_(blocksAcross),
      blocksDown_(blocksDown),
      blockWidth_(blockWidth),
      blockHeight_(blockHeight),
      blockCount_(blocksAcross * blocksDown),
      pel_(pel),
      log2Pel_(floorLog2(pel)),
      scale_(level < 0 ? 1 : 1 << level),
      level_(level),
      flags_(flags),
      overlapX_(overlapX),
      overlapY_(overlapY),
      xRatio_(xRatio),
      log2XRatio_(floorLog2(xRatio)),
      yRatio_(yRatio),
      log2YRatio_(floorLog2(yRatio)),
      chromaSadScale_(chromaSadScale),
      chromaShift_(2 - floorLog2(xRatio) - floorLog2(yRatio) - chromaSadScale),
      vectors_(static_cast<size_t>(std::max(blockCount_, 0))),
      started_((flags & kFlagSmallestPlane) ? 0 : vectors_.size()),
      rowsPerBand_(bandRows(flags, blocksDown)),
      bandBadVectors_(static_cast<size_t>(std::max(blocksDown, 0) + rowsPerBand_ - 1) /
                      rowsPerBand_),
      smallestPlane_((flags & kFlagSmallestPlane) != 0),
      chroma_((flags & kFlagChroma) != 0),
      histogramX_(static_cast<size_t>(pel) * 16384),
      histogramY_(static_cast<size_t>(pel) * 16384),
      veryBigSad_(768 * blockWidth * blockHeight) {
  sad_ = GetBlockSadFunction(blockWidth, blockHeight, 8, kPortableLevel);
  if (!sad_)
    throw std::invalid_argument("BlockSearch: no SAD function for block size " +
                                sizeText(blockWidth, blockHeight));
  const int32_t cw = blockWidth / xRatio, ch = blockHeight / yRatio;
  lumaCopy_ = GetBlockCopyFunction(blockWidth, blockHeight, 1);
  chromaCopy_ = GetBlockCopyFunction(cw, ch, 1);
  // Without chroma the chroma cost is the zero-size member, which costs nothing.
  chromaSad_ = GetBlockSadFunction(0, 0, 8, kPortableLevel);
  if (chroma_) {
    // The search copies no chroma block; a missing copy kernel is only said.
    if (!chromaCopy_) {
      const std::string message = "BlockSearch: no BLITCHROMA function for block size " + sizeText(cw, ch);
      std::fputs(message.c_str(), stdout);
    }
    // Replaces the zero-size function set above, so the chroma cost becomes real only for a plane
    // built with the chroma flag.
    chromaSad_ = GetBlockSadFunction(cw, ch, 8, kPortableLevel);
    if (!chromaSad_) {
      const std::string message = "BlockSearch: no SADCHROMA function for block size " +
                                  sizeText(cw, ch);
      std::fputs(message.c_str(), stdout);
      throw std::invalid_argument(message);
    }
  }
}

// The output is one size word followed by x, y and SAD for each block. The filler SAD is 768 per
// pixel, above the 3 * 255 = 765 that three full-size 8-bit planes could differ by, so an 8x8
// block gets 49152.
int32_t BlockPlane::writeDefaults(int32_t* output) const {
  output[0] = arraySize();
  for (int32_t i = 0; i < blockCount_; ++i) {
    output[1 + 3 * i] = 0;
    output[2 + 3 * i] = 0;
    output[3 + 3 * i] = veryBigSad_;
  }
  return arraySize();
}

// Stores the array size but returns the block count, unlike writeDefaults, which returns the size
// it stored.
int32_t BlockPlane::writeHeader(int32_t* output) const {
  output[0] = arraySize();
  return blockCount_;
}

// Keeps pointers to both frames and to the output, not copies, so all three must stay valid until
// the level has been searched. The zero vector carries the field shift as its y, so "no motion"
// already includes it.
void BlockPlane::beginSearch(const LevelFrame& source, const LevelFrame& reference,
                             int32_t searchType, int32_t searchParameter,
                             int32_t newVectorPenalty, int32_t* output, int32_t fieldShift) {
  zeroVector_ = {0, fieldShift, 0};
  output_ = output;
  output[0] = arraySize();
  source_ = &source;
  reference_ = &reference;
  const int planes = chroma_ ? 3 : 1;
  for (int k = 0; k < planes; ++k) {
    sourcePitch_[k] = source.plane(k)->pitch();
    referencePitch_[k] = reference.plane(k)->pitch();
  }
  searchType_ = searchType;
  searchParameter_ = searchParameter;
  newVectorPenalty_ = newVectorPenalty;
  stepX_[0] = blockWidth_ - overlapX_;
  stepY_[0] = blockHeight_ - overlapY_;
  // Chroma steps are the luma steps divided by the subsampling ratio: a 16-wide block with overlap
  // 4 steps 12 luma pixels, and 6 chroma pixels at ratio 2.
  stepX_[1] = stepX_[2] = stepX_[0] >> log2XRatio_;
  stepY_[1] = stepY_[2] = stepY_[0] >> log2YRatio_;
}

// On entry vectors_ must already hold this level's starting vectors, since each block begins from
// its own entry and then overwrites it. Rows inside a band run in order on one thread, while the
// bands themselves may run at the same time.
void BlockPlane::searchVectors(const LevelFrame& source, const LevelFrame& reference,
                               int32_t searchType, int32_t searchParameter, int32_t lambda,
                               int32_t lambdaSadLimit, int32_t newVectorPenalty,
                               int32_t lambdaLevelMode, int32_t flags, int32_t* output,
                               const BlockVector& globalVector, int32_t fieldShift,
                               int32_t zeroVectorPenalty, int32_t globalVectorPenalty,
                               int32_t badSadThreshold, int32_t badSearchRange) {
  globalPredictor_ = {pel_ * globalVector.x, pel_ * globalVector.y + fieldShift,
                      globalVector.sad};
  // The flags accumulate over calls. smallestPlane_ and chroma_ were fixed in the constructor, so
  // passing their bits here does not change how the level is searched.
  flags_ |= flags;
  beginSearch(source, reference, searchType, searchParameter, newVectorPenalty, output,
              fieldShift);
  // Squared distances in 1/pel_ units are pel_ * pel_ times larger than in whole pixels, and the
  // division cancels that. With lambda 1000 and pel_ 2 the base is 250. At level 2, where scale_
  // is 4, mode 1 makes it 1000 and mode 2 makes it 4000.
  levelLambda_ = lambda / (pel_ * pel_);
  if (lambdaLevelMode == 1) levelLambda_ *= scale_;
  if (lambdaLevelMode == 2) levelLambda_ *= scale_ * scale_;
  zeroVectorPenalty_ = zeroVectorPenalty;
  globalVectorPenalty_ = globalVectorPenalty;
  badSadThreshold_ = badSadThreshold;
  badSearchRange_ = badSearchRange;
  lambdaSadLimit_ = lambdaSadLimit;

  // The snapshot must be taken before any band starts. Bands read neighbours outside their own
  // finished rows from it, so they never read an entry that another thread is writing, and the
  // result does not depend on the scheduling.
  if (!smallestPlane_) std::copy(vectors_.begin(), vectors_.end(), started_.begin());

  const int bands = static_cast<int>(bandBadVectors_.size());
  if (bands > 0) {
    // No lock is needed: a task writes just the vectors and output of its own rows and the counter
    // slot of its own band. The bad-vector count is kept per band, so the threshold in
    // badVectorSearch rises with the band's own count and not with the timing of other bands.
    tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1),
                      [&](const tbb::blocked_range<int>& range) {
                        for (int b = range.begin(); b < range.end(); ++b) {
                          WorkingArea area = templateArea();
                          area.bandFirstRow = b * rowsPerBand_;
                          const int end = std::min(blocksDown_, area.bandFirstRow + rowsPerBand_);
                          for (int r = area.bandFirstRow; r < end; ++r) searchRow(area, r);
                          bandBadVectors_[static_cast<size_t>(b)] = area.badVectors;
                        }
                      });
  }
  // parallel_for returns once every band is done, so the counters are final here.
  badVectorCount_ = 0;
  for (int32_t n : bandBadVectors_) badVectorCount_ += n;
}

// firstRow and endRow span the whole plane, not the band. They decide whether a row above or below
// exists, while bandFirstRow decides which array its vectors come from.
BlockPlane::WorkingArea BlockPlane::templateArea() const {
  WorkingArea area;
  area.firstRow = 0;
  area.endRow = blocksDown_;
  const int planes = chroma_ ? 3 : 1;
  for (int k = 0; k < planes; ++k) area.planeY[k] = source_->plane(k)->verticalPadding();
  return area;
}

// Rows are scanned in a serpentine: even rows left to right, odd rows right to left from the last
// column. The block searched just before is thus a direct neighbour throughout the row.
void BlockPlane::startRow(WorkingArea& area, int row) const {
  const int planes = chroma_ ? 3 : 1;
  const bool reverse = row % 2 == 1;
  area.blockRow = row;
  area.scanStep = reverse ? -1 : 1;
  for (int k = 0; k < planes; ++k) {
    area.planeY[k] = source_->plane(k)->verticalPadding() + row * stepY_[k];
    area.planeX[k] =
        source_->plane(k)->horizontalPadding() + (reverse ? (blocksAcross_ - 1) * stepX_[k] : 0);
  }
}

void BlockPlane::advance(WorkingArea& area) const {
  const int planes = chroma_ ? 3 : 1;
  for (int k = 0; k < planes; ++k) area.planeX[k] += area.scanStep * stepX_[k];
}

// The column must match the steps taken since startRow, because the pixel position comes from
// planeX and planeY and not from the column. Source blocks are read from sub-plane 0, at
// whole-pixel positions.
void BlockPlane::pointAtBlock(WorkingArea& area, int column) const {
  area.blockColumn = column;
  area.blockIndex = area.blockRow * blocksAcross_ + column;
  const int planes = chroma_ ? 3 : 1;
  for (int k = 0; k < planes; ++k)
    area.source[k] = source_->plane(k)->subPlane(0) +
                     static_cast<std::ptrdiff_t>(area.planeY[k]) * sourcePitch_[k] +
                     area.planeX[k];
}

void BlockPlane::searchRow(WorkingArea& area, int row) {
  startRow(area, row);
  const int first = area.scanStep > 0 ? 0 : blocksAcross_ - 1;
  const SuperPlane& luma = *source_->plane(0);
  // Mind the letters: h is the horizontal padding and w the vertical one. The shifted values
  // shrink the usable padding with the level.
  const int32_t h = luma.horizontalPadding(), w = luma.verticalPadding();
  const int32_t hs = h >> level_, ws = w >> level_;
  for (int i = 0; i < blocksAcross_; ++i) {
    pointAtBlock(area, first + i * area.scanStep);
    area.globalPredictor = globalPredictor_;
    // The first row has no searched row above it to predict from, so a zero lambda switches off
    // the distance cost there.
    area.lambda = row == 0 ? 0 : levelLambda_;
    // The minimum is inclusive and the maximum exclusive, both in 1/pel_ pixels. With pel_ 2,
    // padding 16, level 1, padded width 352 and a 16-wide block in the first column, minX is -2 *
    // 8 = -16 and maxX is 2 * (352 - 16 - 16 - 16 + 8) = 624. The block may therefore reach 8
    // pixels into the padding on either side.
    area.minX = -pel_ * (area.planeX[0] - h + hs);
    area.maxX = pel_ * (luma.paddedWidth() - area.planeX[0] - blockWidth_ - h + hs);
    area.minY = -pel_ * (area.planeY[0] - w + ws);
    area.maxY = pel_ * (luma.paddedHeight() - area.planeY[0] - blockHeight_ - w + ws);
    // Must be read before searchBlock, which overwrites this entry with the result. On the
    // smallest plane fetchPredictors replaces it with the median.
    area.predictor = clipped(area, vectors_[area.blockIndex]);
    searchBlock(area);
    writeResult(area);
    if (i + 1 < blocksAcross_) advance(area);
  }
}

// Each block owns three words after the size word, so block 2 fills words 7 to 9 and parallel
// bands never share one.
void BlockPlane::writeResult(const WorkingArea& area) {
  int32_t* out = output_ + 1 + 3 * area.blockIndex;
  out[0] = area.best.x;
  out[1] = area.best.y;
  out[2] = area.best.sad;
}

// The upper bounds are exclusive, hence the minus one. The SAD is left as it was, so after a clip
// it still belongs to the unclipped vector.
BlockVector BlockPlane::clipped(const WorkingArea& area, BlockVector v) const {
  if (v.x < area.minX) v.x = area.minX;
  if (v.x >= area.maxX) v.x = area.maxX - 1;
  if (v.y < area.minY) v.y = area.minY;
  if (v.y >= area.maxY) v.y = area.maxY - 1;
  return v;
}

// Inside a band the row above is already finished and its new result is used. Above a band's first
// row lies another band that may still be running, so the snapshot is read instead. The smallest
// plane is one band from row 0 and never reaches its empty snapshot here.
const BlockVector& BlockPlane::upperVector(const WorkingArea& area, int index) const {
  return area.blockRow - 1 >= area.bandFirstRow ? vectors_[index] : started_[index];
}

// Neighbours follow the scan direction, so on odd rows "left" is the block to the right, which was
// searched just before. Missing neighbours count as the zero vector. Slots 1 to 3 hold the clipped
// neighbours and slot 0 their median.
void BlockPlane::fetchPredictors(WorkingArea& area) const {
  const int index = area.blockIndex, column = area.blockColumn, step = area.scanStep;
  const bool hasPrevious = step > 0 ? column > 0 : column < blocksAcross_ - 1;
  const bool hasNext = step > 0 ? column < blocksAcross_ - 1 : column > 0;
  const bool belowFirst = area.blockRow > area.firstRow;

  const BlockVector left = hasPrevious ? vectors_[index - step] : zeroVector_;
  const BlockVector upper = belowFirst ? upperVector(area, index - blocksAcross_) : zeroVector_;
  BlockVector diagonal = zeroVector_;
  // The block diagonally ahead in the next row is preferred. The last row, and the whole smallest
  // plane, take the diagonal from the row above instead.
  if (area.blockRow < area.endRow - 1 && !smallestPlane_ && hasNext)
    diagonal = started_[index + blocksAcross_ + step];  // not searched yet in any order
  else if (belowFirst && hasNext)
    diagonal = upperVector(area, index - blocksAcross_ + step);

  area.predictors[1] = clipped(area, left);
  area.predictors[2] = clipped(area, upper);
  area.predictors[3] = clipped(area, diagonal);
  if (belowFirst) {
    const BlockVector& a = area.predictors[1];
    const BlockVector& b = area.predictors[2];
    const BlockVector& c = area.predictors[3];
    // The median is taken per component, so it need not equal any neighbour: (2, 0), (4, 6) and
    // (3, -2) give (3, 0). Taking the largest SAD makes the lambda reduction below follow the
    // worst of the three matches.
    area.predictors[0] = {median3(a.x, b.x, c.x), median3(a.y, b.y, c.y),
                          std::max({a.sad, b.sad, c.sad})};
  } else {
    // In the first row two of the three inputs could be mere zero vectors and would outvote the
    // left neighbour, so that one is used alone.
    area.predictors[0] = area.predictors[1];
  }
  // Has to come before the lambda step, which reads this predictor's SAD.
  if (smallestPlane_) area.predictor = area.predictors[0];

  // A block whose predictor matched badly is less tied to it.
  const int64_t limit = lambdaSadLimit_;
  // Lambda is scaled twice by limit / (limit + sad / 2). With limit 1000, SAD 2000 and lambda 400
  // the denominator is 2000, giving 200 and then 100. Dividing between the two multiplications
  // keeps the 64-bit product small, and a zero denominator gives lambda 0.
  const int64_t denominator = limit + (area.predictor.sad >> 1);
  area.lambda = denominator > 0 ? static_cast<int32_t>(
                                      (static_cast<int64_t>(area.lambda) * limit / denominator) *
                                      limit / denominator)
                                : 0;
}

// fetchPredictors must run first, since it sets the predictor and lambda that distance() uses. The
// zero, global and own predictors then set a starting minimum without any distance cost, the four
// neighbour candidates try to beat it, and the refinement starts from the winner. Storing the
// result last lets later blocks predict from it.
void BlockPlane::searchBlock(WorkingArea& area) {
  fetchPredictors(area);

  area.best = {0, zeroVector_.y, 0};
  area.best.sad = lumaSad(area, 0, zeroVector_.y) + chromaSad(area, 0, 0);
  // Penalties are in 1/256 of the SAD: a penalty of 64 turns 1000 into a cost of 1250. best.sad
  // keeps the raw 1000, which is what gets written out.
  area.minCost = area.best.sad + ((zeroVectorPenalty_ * area.best.sad) >> 8);

  area.globalPredictor = clipped(area, area.globalPredictor);
  const BlockVector& g = area.globalPredictor;
  int32_t sad = lumaSad(area, g.x, g.y) + chromaSad(area, g.x, g.y);
  int32_t cost = sad + ((globalVectorPenalty_ * sad) >> 8);
  if (cost < area.minCost) {
    area.best = {g.x, g.y, sad};
    area.minCost = cost;
  }

  const BlockVector& p = area.predictor;
  sad = lumaSad(area, p.x, p.y) + chromaSad(area, p.x, p.y);
  if (sad < area.minCost) {
    area.best = {p.x, p.y, sad};
    area.minCost = sad;
  }

  for (int slot = 0; slot < 4; ++slot)
    checkPredictor(area, area.predictors[slot].x, area.predictors[slot].y);

  refineVector(area);
  badVectorSearch(area);
  vectors_[area.blockIndex] = area.best;
}

// Gives a badly matched block a wider search around the zero vector. The threshold rises by a
// sixteenth for each bad block so far in the band: a base of 1000 becomes 1500 after 8, so a band
// full of poor matches triggers fewer of these searches.
void BlockPlane::badVectorSearch(WorkingArea& area) {
  const int32_t found = area.best.sad;
  const int64_t threshold = badSadThreshold_ + static_cast<int64_t>(badSadThreshold_) *
                                                   area.badVectors / 16;
  // Blocks 0 and 1 of the plane are exempt, as they have hardly any searched neighbours to start
  // from.
  if (area.blockIndex <= area.firstRow * blocksAcross_ + 1 || found <= threshold) return;
  ++area.badVectors;
  if (badSearchRange_ > 0) {
    umhSearch(area, badSearchRange_ * pel_, 0, 0);
  } else if (badSearchRange_ < 0) {
    // A negative range grows square rings around zero instead: range -4 with pel_ 2 uses radii 1,
    // 3, 5 and 7. It stops early once the SAD is below a quarter of what the normal search found.
    for (int r = 1; r < -badSearchRange_ * pel_; r += pel_) {
      expandingSearch(area, r, pel_, 0, 0);
      if (area.best.sad < found / 4) break;
    }
  }
  // The wide search moves in coarse steps, so the gaps around its winner are filled in unit steps.
  // The centre is copied because best may move during the rings. With pel_ 1 the loop does
  // nothing.
  const int bx = area.best.x, by = area.best.y;
  for (int r = 1; r < pel_; ++r) expandingSearch(area, r, 1, bx, by);
}

const uint8_t* BlockPlane::referenceBlock(const WorkingArea& area, int plane, int vx,
                                          int vy) const {
  const SuperPlane& p = *reference_->plane(plane);
  const std::ptrdiff_t pitch = referencePitch_[plane];
  // The low bits pick one of four half-pixel sub-planes and the arithmetic shift rounds down,
  // which suits negative vectors too: (5, -3) reads sub-plane 3 at offset (2, -2), that is 2.5 and
  // -1.5 pixels.
  if (pel_ == 2)
    return p.subPlane((vy & 1) * 2 + (vx & 1)) + (area.planeY[plane] + (vy >> 1)) * pitch +
           area.planeX[plane] + (vx >> 1);
  return p.subPlane(0) + std::max(0, area.planeY[plane] + vy) * pitch +
         std::max(0, area.planeX[plane] + vx);
}

int32_t BlockPlane::lumaSad(const WorkingArea& area, int vx, int vy) const {
  return static_cast<int32_t>(
      sad_(area.source[0], sourcePitch_[0], referenceBlock(area, 0, vx, vy), referencePitch_[0]));
}

int32_t BlockPlane::chromaSad(const WorkingArea& area, int vx, int vy) const {
  if (!chroma_) return 0;
  // The luma vector is scaled to the chroma grid with a shift that rounds down, so -3 at ratio 2
  // becomes -2.
  const int cx = vx >> log2XRatio_, cy = vy >> log2YRatio_;
  const int32_t sum = static_cast<int32_t>(
      chromaSad_(area.source[1], sourcePitch_[1], referenceBlock(area, 1, cx, cy),
                 referencePitch_[1]) +
      chromaSad_(area.source[2], sourcePitch_[2], referenceBlock(area, 2, cx, cy),
                 referencePitch_[2]));
  return chromaShift_ > 0 ? sum >> chromaShift_ : sum << -chromaShift_;
}

// Squared distance to the predictor times lambda / 256: an offset of (3, 4) with lambda 512 costs
// 25 * 512 / 256 = 50. The sum is 64-bit and capped, so a far candidate cannot wrap to a negative,
// cheap cost.
int32_t BlockPlane::distance(const WorkingArea& area, int vx, int vy) const {
  const int64_t dx = area.predictor.x - vx, dy = area.predictor.y - vy;
  const int64_t d = ((dx * dx + dy * dy) * area.lambda) >> 8;
  return static_cast<int32_t>(std::min<int64_t>(d, std::numeric_limits<int32_t>::max()));
}

// The staged cost of a candidate: given up as soon as it is not below the
// minimum, so that ties keep the earlier candidate.
bool BlockPlane::evaluate(const WorkingArea& area, int vx, int vy, bool penalised,
                          int32_t& cost, int32_t& sad) const {
  // The bounds test comes before any pixel read. cost and sad are written just on success, so
  // callers must not use them after a false return.
  if (vx < area.minX || vx >= area.maxX || vy < area.minY || vy >= area.maxY) return false;
  int64_t total = distance(area, vx, vy);
  if (total >= area.minCost) return false;
  const int32_t luma = lumaSad(area, vx, vy);
  // The penalty goes into the cost and not into the reported SAD: a penalty of 50 on a luma SAD of
  // 1000 adds 195.
  total += luma + (penalised ? (newVectorPenalty_ * luma) >> 8 : 0);
  if (total >= area.minCost) return false;
  int32_t chromaPart = 0;
  if (chroma_) {
    chromaPart = chromaSad(area, vx, vy);
    total += chromaPart + (penalised ? (newVectorPenalty_ * chromaPart) >> 8 : 0);
    if (total >= area.minCost) return false;
  }
  cost = static_cast<int32_t>(total);
  sad = luma + chromaPart;
  return true;
}

// For positions found by the patterns: they pay the new-vector penalty, so leaving a predicted
// vector needs a real gain.
bool BlockPlane::checkPlain(WorkingArea& area, int vx, int vy) const {
  int32_t cost, sad;
  if (!evaluate(area, vx, vy, true, cost, sad)) return false;
  area.best = {vx, vy, sad};
  area.minCost = cost;
  return true;
}

// Neighbour vectors skip the new-vector penalty but still pay the distance cost.
bool BlockPlane::checkPredictor(WorkingArea& area, int vx, int vy) const {
  int32_t cost, sad;
  if (!evaluate(area, vx, vy, false, cost, sad)) return false;
  area.best = {vx, vy, sad};
  area.minCost = cost;
  return true;
}

// direction is left alone on failure, so after a run of calls it names the last improvement, which
// is also the cheapest candidate.
bool BlockPlane::checkDirection(WorkingArea& area, int vx, int vy, int code,
                                int& direction) const {
  if (!checkPlain(area, vx, vy)) return false;
  direction = code;
  return true;
}

// Updates the cost and SAD but not best.x and best.y. The caller has to write the matching
// position itself, as hexagonSearch does, before anything else reads it.
bool BlockPlane::checkCostOnly(WorkingArea& area, int vx, int vy, int code,
                               int& direction) const {
  int32_t cost, sad;
  if (!evaluate(area, vx, vy, true, cost, sad)) return false;
  area.minCost = cost;
  area.best.sad = sad;
  direction = code;
  return true;
}

}  // namespace ulv::block_flow
