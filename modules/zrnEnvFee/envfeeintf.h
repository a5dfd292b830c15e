// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/com/comptr.h"

// The environmental fee module's class identifiers and its own interfaces,
// shared by the module file and its tests. Header only.

inline constexpr CLSID CLSID_ZRNEnvFeeManager = MakeGUID("{DF72BA1E-E413-4106-A02C-6C3B76A82C83}");

// The report types the module registers with the report manager.
inline constexpr GUID CLSID_ENVFEEReport = MakeGUID("{F39A0673-527C-496F-AC00-E0D074CEB9AD}");
inline constexpr GUID CLSID_ENVFEEList = MakeGUID("{982FBEF3-3E74-44DF-A554-B7845ECFE2BE}");
inline constexpr GUID CLSID_ENVFEEYear = MakeGUID("{86C97B89-E358-4C97-831C-CFD3C8865EB7}");

// The window kind with which the module's window is shown and kept in the
// window history: the fee tables follow the chosen report number only while
// that window is the newest entry.
inline constexpr int EnvFeeWindowKind = 1000;

COM_INTERFACE(IEnvFeeManager, IUnknown, "{B6CA8410-9BA5-47D3-9B0F-84F74E4FCAD2}");
struct IEnvFeeManager : IUnknown
{
    virtual HRESULT SetReportNumber(int number) = 0;
};

// Marks the module object: the host's server answers it from its modules.
COM_INTERFACE(IEnvFeeModule, IUnknown, "{68626B20-D00E-4F1E-B137-43986A110F07}");
struct IEnvFeeModule : IUnknown
{
};
