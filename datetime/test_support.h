// Helpers shared by the date/time library's tests.
#ifndef VANTORA_DATETIME_TEST_SUPPORT_H
#define VANTORA_DATETIME_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include "tovdatetime.h"

namespace tovdatetime {

// For tests that assign the public tables or DATESEP: the defaults are back for the next test.
class RestoresDefaults : public ::testing::Test {
 protected:
  void TearDown() override { TD_INIT(); }
};

}  // namespace tovdatetime

#endif  // VANTORA_DATETIME_TEST_SUPPORT_H
