/*
 * The test binary doubles as its own child program: the first argument picks a child role before
 * GoogleTest starts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_worker.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "HwaccelProbe") == 0) return probe_test::RunFakeWorker(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "ListFds") == 0) return probe_test::ListFds(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
