#include "derived.h"

#include <gtest/gtest.h>

#include "test_support.h"
