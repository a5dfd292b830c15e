// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/dm.h"

#include <gtest/gtest.h>

TEST(Tdm, IsTheOneInstanceWhileItLives)
{
    {
        Tdm module;
        EXPECT_EQ(dm, &module);
    }
    EXPECT_EQ(dm, nullptr);
}
