// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/zrn_stringsadapter.h"

#include "platform/encoding/codepage.h"
#include "services/config/namevaluelist.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>

// Gives the host's string lists the IZRNStrings interface. Every operation works through m_list,
// which points either at the list held in m_owned or at the caller's, so the methods needn't know
// which it is. Name and value work goes to the shared list helpers, and only the two file methods
// convert between wide and ANSI text. The initializers rely on m_owned being declared before
// m_list, since m_list takes its address from it.
TZRNStringsAdapter::TZRNStringsAdapter(QStringList *wrapped)
    : m_owned(wrapped ? nullptr : std::make_unique<QStringList>()), m_list(wrapped ? wrapped : m_owned.get())
{}

ComPtr<TZRNStringsAdapter> TZRNStringsAdapter::Create()
{
    return ComPtr<TZRNStringsAdapter>(new TZRNStringsAdapter(nullptr));
}

ComPtr<TZRNStringsAdapter> TZRNStringsAdapter::CreateWrapping(QStringList *list)
{
    // Nothing is copied: edits through the adapter change the caller's list at once, and the
    // caller's own edits show in the next call.
    return ComPtr<TZRNStringsAdapter>(new TZRNStringsAdapter(list));
}

ComPtr<TZRNStringsAdapter> TZRNStringsAdapter::CreateFromText(const QString &text)
{
    ComPtr<TZRNStringsAdapter> adapter = Create();
    adapter->SetText(text);
    return adapter;
}

int TZRNStringsAdapter::Add(const QString &text)
{
    m_list->append(text);
    return int(m_list->size()) - 1;
}

HRESULT TZRNStringsAdapter::Append(const QString &text)
{
    m_list->append(text);
    return S_OK;
}

HRESULT TZRNStringsAdapter::Clear()
{
    m_list->clear();
    return S_OK;
}

HRESULT TZRNStringsAdapter::Delete(int index)
{
    if (!valid(index))
        return E_INVALIDARG;
    m_list->removeAt(index);
    return S_OK;
}

int TZRNStringsAdapter::IndexOf(const QString &text)
{
    // Compares whole lines, so "port=1" is found by "PORT=1" but not by "port". The first of
    // several equal lines wins.
    for (int i = 0; i < m_list->size(); ++i)
        if (m_list->at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TZRNStringsAdapter::IndexOfName(const QString &name)
{
    return ::IndexOfName(*m_list, name);
}

HRESULT TZRNStringsAdapter::Insert(int index, const QString &text)
{
    // An index equal to the size is allowed and appends: with three lines, 3 is accepted here but
    // refused by Delete.
    if (index < 0 || index > m_list->size())
        return E_INVALIDARG;
    m_list->insert(index, text);
    return S_OK;
}

HRESULT TZRNStringsAdapter::LoadFromFile(const QString &fileName)
{
    QFile file(fileName);
    // A file that can't be opened leaves the present lines as they were.
    if (!file.open(QIODevice::ReadOnly))
        return E_FAIL;
    *m_list = TextToList(AnsiToWideText(file.readAll()));
    return S_OK;
}

HRESULT TZRNStringsAdapter::Move(int fromIndex, int toIndex)
{
    if (!valid(fromIndex) || !valid(toIndex))
        return E_INVALIDARG;
    // toIndex is the final position of the line: Move(0, 2) turns a, b, c into b, c, a.
    m_list->move(fromIndex, toIndex);
    return S_OK;
}

HRESULT TZRNStringsAdapter::SaveToFile(const QString &fileName)
{
    QByteArray bytes;
    for (const QString &line : *m_list)
        bytes += WideTextToAnsi(line) + "\r\n";
    // QSaveFile replaces the target only at commit, so a failed write keeps the old file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return E_FAIL;
    return S_OK;
}

int TZRNStringsAdapter::GetCount()
{
    return int(m_list->size());
}

QString TZRNStringsAdapter::GetName(int index)
{
    return valid(index) ? NameOfItem(m_list->at(index)) : QString();
}

QString TZRNStringsAdapter::GetValue(const QString &name)
{
    return ListValue(*m_list, name);
}

QString TZRNStringsAdapter::GetValueFromIndex(int index)
{
    return valid(index) ? ValueOfItem(m_list->at(index)) : QString();
}

QString TZRNStringsAdapter::GetString(int index)
{
    return valid(index) ? m_list->at(index) : QString();
}

QString TZRNStringsAdapter::GetText()
{
    return ListText(*m_list);
}

HRESULT TZRNStringsAdapter::SetValue(const QString &name, const QString &value)
{
    SetListValue(*m_list, name, value);
    return S_OK;
}

// Keeps the name and replaces what follows it. An empty value leaves the line in place as "name=".
HRESULT TZRNStringsAdapter::SetValueFromIndex(int index, const QString &value)
{
    if (!valid(index))
        return E_INVALIDARG;
    (*m_list)[index] = NameOfItem(m_list->at(index)) + u'=' + value;
    return S_OK;
}

HRESULT TZRNStringsAdapter::SetString(int index, const QString &text)
{
    if (!valid(index))
        return E_INVALIDARG;
    (*m_list)[index] = text;
    return S_OK;
}

HRESULT TZRNStringsAdapter::SetText(const QString &text)
{
    *m_list = TextToList(text);
    return S_OK;
}
