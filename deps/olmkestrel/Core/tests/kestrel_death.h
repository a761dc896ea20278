// Death tests of engine assertions: the report goes to standard output,
// which the child points at standard error where the death test reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define EXPECT_KESTREL_DEATH(statement, regex) \
  EXPECT_DEATH(                                \
      {                                        \
        dup2(STDERR_FILENO, STDOUT_FILENO);    \
        statement;                             \
      },                                       \
      regex)
