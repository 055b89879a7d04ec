#include "tovstring.h"

#include <gtest/gtest.h>
