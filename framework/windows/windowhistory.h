// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"
#include "framework/windows/zrn_windowintf.h"

#include <QtCore/QList>

// The navigation history of the windows shown in the application window's
// dock: the current (opener, window kind) pair and a stack of earlier ones
// that "back" re-opens. Holds references to the openers. Main thread.
class FRAMEWORK_EXPORT TZRNHistoryManager
    : public TInterfacedObject<IZRNHistoryManager, IZRNHistoryEnum, IZRNModified, IHistoryLookup>
{
public:
    TZRNHistoryManager() = default;

    // IZRNHistoryManager
    HRESULT Push(IUnknown *opener, int data) override;
    HRESULT Pop(IUnknown **window) override;
    HRESULT Remove(IUnknown *opener, int data) override;
    HRESULT RemoveCurrent(int data) override;
    int GetCurrentData() override { return m_currentData; }
    HRESULT SetCurrentData(int data) override;
    HRESULT GetCurrent(IUnknown **opener) override;
    HRESULT ShowHistory() override;

    // IZRNHistoryEnum
    int Count() override { return static_cast<int>(m_openers.size()) + 1; }
    HRESULT GetItem(int index, IUnknown **opener, int *data) override;

    // IZRNModified
    int GetState() override { return m_state; }
    HRESULT SetState(int state) override;

    // IHistoryLookup
    HRESULT FindInterface(REFIID iid, void **object) override;

    // The lines ShowHistory shows.
    QStringList HistoryLines();

private:
    QList<ComPtr<IUnknown>> m_openers; // the stack, top first
    QList<int> m_data;                 // beside m_openers
    ComPtr<IUnknown> m_current;
    int m_currentData = -1;
    int m_state = E_FAIL;
};
