// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>
#include <utility>

// label -> (our benchmark's name, the baseline's name). A benchmark file adds its
// pairs from a static initialiser; the main prints ours/baseline for each. A
// baseline "name@counter" is a counter of that benchmark holding seconds an
// iteration (a baseline timed in the same iterations as ours).
std::map<std::string, std::pair<std::string, std::string>> &RatioPairs();

struct TRatioPair
{
    TRatioPair(const char *label, const char *ours, const char *baseline)
    {
        RatioPairs()[label] = {ours, baseline};
    }
};
