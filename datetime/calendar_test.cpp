#include "tovdatetime.h"

#include <gtest/gtest.h>
