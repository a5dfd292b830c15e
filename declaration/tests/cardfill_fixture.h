// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The filling from the vehicle cards as a test runs it: the options the
// loading-settings dialog answers with OK, and the filling's services and
// dialog put back when the test ends.

#include "declaration/model/cardfill.h"

class TCardFillRun
{
public:
    TCardFillRun() : m_services(CardFillServices()), m_dialog(DeclLoadSettingsHook())
    {
        DeclLoadSettingsHook() = [this](TDeclLoadSettings &s) {
            s = options;
            return true;
        };
    }
    ~TCardFillRun()
    {
        CardFillServices() = m_services;
        DeclLoadSettingsHook() = m_dialog;
    }
    TCardFillRun(const TCardFillRun &) = delete;
    TCardFillRun &operator=(const TCardFillRun &) = delete;

    TDeclLoadSettings options;

private:
    TCardFillServices m_services;
    std::function<bool(TDeclLoadSettings &)> m_dialog;
};
