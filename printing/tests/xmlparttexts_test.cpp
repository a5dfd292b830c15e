// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/tests/boxtexts_fixture.h"
