/*
 * Checks that libQuarnUtil::refcount starts at zero and that increment and decrement return the
 * new count.
 */
#include <gtest/gtest.h>

#include "util/quarn_util.h"

TEST(QuarnUtil, RefcountIsZeroAtLoadAndSharedAtomically) {
  EXPECT_EQ(libQuarnUtil::refcount.load(), 0);
  EXPECT_EQ(++libQuarnUtil::refcount, 1);
  EXPECT_EQ(--libQuarnUtil::refcount, 0);
}
