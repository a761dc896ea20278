// The tile loop of demosaic_tiles.h.
#pragma once

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

namespace ulv::isp::internal {

// Tiles run in no fixed order and possibly at once, so a body must not write pixels that another
// tile reads or writes meanwhile.
template <typename Body>
void ForEachTile(const std::vector<DemosaicTile>& tiles, const Body& body) {
  if (tiles.empty()) return;
  tbb::task_group_context context;
  tbb::parallel_for(
      size_t{0}, tiles.size(), size_t{1}, [&](size_t i) { body(tiles[i]); }, tbb::auto_partitioner(), context);
}

}  // namespace ulv::isp::internal
