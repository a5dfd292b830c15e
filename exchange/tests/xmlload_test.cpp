// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/tests/xmlload_fixture.h"
