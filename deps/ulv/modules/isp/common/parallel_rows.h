// The module's data-parallel loops: one iteration per row (or per pair of
// rows for the raw domain, or per pixel where a pass works on a dense buffer)
// on the shared task scheduler, each call with a task-group context of its
// own; they return when every iteration is done.
#pragma once

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

namespace ulv::isp {

// body(row) for row = first, first + step, ... below last.
template <typename Body>
void ParallelRows(int first, int last, int step, const Body& body) {
  if (last <= first) return;
  tbb::task_group_context context;
  tbb::parallel_for(first, last, step, body, tbb::auto_partitioner(), context);
}

// body(i) for every flat element or pixel index i of [0, count), for passes
// that address an image as one dense buffer.
template <typename Index, typename Body>
void ParallelIndices(Index count, const Body& body) {
  if (count <= 0) return;
  tbb::task_group_context context;
  tbb::parallel_for(Index(0), count, Index(1), body, tbb::auto_partitioner(), context);
}

// body(row) for the first row of every pair of rows 0, 2, 4, ... below rows;
// an odd last row forms a pair of its own.
template <typename Body>
void ParallelRowPairs(int rows, const Body& body) {
  ParallelRows(0, rows, 2, body);
}

}  // namespace ulv::isp
