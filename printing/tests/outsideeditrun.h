// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "printing/supplements/outsideedit.h"

#include <functional>

// Runs the additional-information editor through `inside` (it is shown
// there) instead of a modal run; the previous run comes back when it goes.
class TOutsideEditorRun
{
public:
    explicit TOutsideEditorRun(std::function<int(TfmOutsideEdit &)> inside)
        : m_saved(SetOutsideEditRun([this, inside](TfmOutsideEdit &e) {
              ++runs;
              e.show();
              const int result = inside(e);
              e.hide();
              return result;
          }))
    {}
    ~TOutsideEditorRun() { SetOutsideEditRun(m_saved); }
    TOutsideEditorRun(const TOutsideEditorRun &) = delete;
    TOutsideEditorRun &operator=(const TOutsideEditorRun &) = delete;
    int runs = 0;

private:
    TOutsideEditRun m_saved;
};
