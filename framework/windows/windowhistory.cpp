// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/windows/windowhistory.h"

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QStringList>

namespace {

// The object behind an interface, to tell two openers apart.
IUnknown *historyIdentity(IUnknown *object)
{
    // COM gives the same IUnknown pointer for all interfaces of one object, which makes the
    // results comparable. The reference ends with this function, so the pointer serves for
    // comparison only.
    if (!object)
        return nullptr;
    ComPtr<IUnknown> unknown;
    object->QueryInterface(IID_IUnknown, unknown.putVoid());
    return unknown.get();
}

} // namespace

HRESULT TZRNHistoryManager::Push(IUnknown *opener, int data)
{
    // A pair that is opened again leaves its old place, so it is not listed twice. With A/1
    // current, pushing B/2 lists A/1; pushing A/1 again removes that entry, lists B/2 and makes
    // A/1 current.
    Remove(opener, data);
    if (m_current && (m_current.get() != opener || m_currentData != data)) {
        m_openers.prepend(m_current);
        m_data.prepend(m_currentData);
        // An opener that only changes its data is not leaving, so it is not notified.
        if (historyIdentity(m_current.get()) != historyIdentity(opener))
            if (ComPtr<IHistoryClient> client = m_current.As<IHistoryClient>())
                client->LeaveHistory(m_currentData);
    }
    m_current = opener;
    m_currentData = data;
    m_state = S_OK;
    return S_OK;
}

HRESULT TZRNHistoryManager::Pop(IUnknown **window)
{
    if (window)
        *window = nullptr;
    // The current entry is cleared before the older one is shown, so a Push made during ShowWindow
    // does not put the window just left back into the history.
    m_current = nullptr;
    m_currentData = -1;
    if (m_openers.isEmpty())
        return E_FAIL;
    // The two lists run in parallel, so both give up their first element, the most recent one.
    const ComPtr<IUnknown> opener = m_openers.takeFirst();
    const int data = m_data.takeFirst();
    // An opener that cannot show windows is dropped; the result is still S_OK, with a null window.
    if (ComPtr<IZRNShowWindow> show = opener.As<IZRNShowWindow>()) {
        ComPtr<IUnknown> shown;
        show->ShowWindow(data, shown.put());
        if (window)
            *window = shown.Detach();
    }
    return S_OK;
}

HRESULT TZRNHistoryManager::Remove(IUnknown *opener, int data)
{
    for (qsizetype i = 0; i < m_openers.size(); ++i) {
        // Compares the stored pointers directly, so the caller must pass the same interface
        // pointer that was pushed.
        if (m_openers[i].get() == opener && m_data[i] == data) {
            m_openers.removeAt(i);
            m_data.removeAt(i);
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT TZRNHistoryManager::RemoveCurrent(int data)
{
    if (!m_current)
        return E_FAIL;
    // Removes an older entry of the current opener; the current entry itself stays.
    return Remove(m_current.get(), data);
}

HRESULT TZRNHistoryManager::SetCurrentData(int data)
{
    m_currentData = data;
    return S_OK;
}

HRESULT TZRNHistoryManager::GetCurrent(IUnknown **opener)
{
    if (!opener)
        return E_POINTER;
    *opener = ComPtr<IUnknown>(m_current).Detach();
    return *opener ? S_OK : E_FAIL;
}

HRESULT TZRNHistoryManager::GetItem(int index, IUnknown **opener, int *data)
{
    if (opener)
        *opener = nullptr;
    if (index < 0 || index >= Count())
        return E_FAIL;
    ComPtr<IUnknown> found;
    // Index 0 is the current entry and index i is element i - 1 of the lists, so index 2 reads
    // m_openers[1].
    int value = m_currentData;
    if (index == 0) {
        found = m_current;
    } else {
        value = m_data[index - 1];
        // Older entries are returned as their IZRNShowWindow. One without it still yields its
        // data, but the result is E_FAIL.
        if (ComPtr<IZRNShowWindow> show = m_openers[index - 1].As<IZRNShowWindow>())
            found = ComPtr<IUnknown>(show.get());
    }
    if (data)
        *data = value;
    if (opener)
        *opener = found.Detach();
    // Detach has emptied found when the caller asked for the opener, so the caller's pointer is
    // tested in that case.
    return (opener ? *opener : found.get()) ? S_OK : E_FAIL;
}

HRESULT TZRNHistoryManager::SetState(int state)
{
    m_state = state;
    return S_OK;
}

HRESULT TZRNHistoryManager::FindInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Goes from the current entry to the oldest, so the most recent opener with the interface
    // answers.
    for (int i = 0; i < Count(); ++i) {
        ComPtr<IUnknown> opener;
        if (GetItem(i, opener.put(), nullptr) == S_OK && opener->QueryInterface(iid, object) == S_OK &&
            *object)
            return S_OK;
    }
    return E_FAIL;
}

QStringList TZRNHistoryManager::HistoryLines()
{
    QStringList lines;
    for (int i = 0; i < Count(); ++i) {
        ComPtr<IUnknown> opener;
        int data = -1;
        GetItem(i, opener.put(), &data);
        QString title;
        QString text;
        ComPtr<IHistoryInfo> info = opener.As<IHistoryInfo>();
        // An entry that cannot describe itself still gets a line, so line numbers match the
        // indexes of GetItem.
        if (info && info->GetHistoryTitle(&title) == S_OK && info->GetHistoryText(data, &text) == S_OK)
            lines.append(QStringLiteral("%1 %2").arg(title, text));
        else
            lines.append(QStringLiteral("no information"));
    }
    return lines;
}

HRESULT TZRNHistoryManager::ShowHistory()
{
    ShowInfoMsg(HistoryLines().join(u'\n'));
    return S_OK;
}
