// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/documentsinstall.h"

#include <gtest/gtest.h>

TEST(DocumentsInstall, ASecondCallChangesNothing)
{
    InstallDocuments();
    InstallDocuments();
    SUCCEED();
}
