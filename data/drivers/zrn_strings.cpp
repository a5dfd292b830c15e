// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/drivers/zrn_strings.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

// Keeps an ordered list of lines and reads them as Name=Value pairs on demand. There is no index
// of names: a lookup scans from the top through GetName, and the first match wins. Text enters
// through SetText, which replaces all lines, and leaves through GetText; the file methods use the
// same pair with UTF-8.
ComPtr<TZRNStringList> TZRNStringList::FromText(const QString &text)
{
    auto list = MakeCom<TZRNStringList>();
    list->SetText(text);
    return list;
}

int TZRNStringList::Add(const QString &text)
{
    m_lines.append(text);
    return int(m_lines.size()) - 1;
}

HRESULT TZRNStringList::Append(const QString &text)
{
    m_lines.append(text);
    return S_OK;
}

HRESULT TZRNStringList::Clear()
{
    m_lines.clear();
    return S_OK;
}

HRESULT TZRNStringList::Delete(int index)
{
    if (!Valid(index))
        return E_INVALIDARG;
    m_lines.removeAt(index);
    return S_OK;
}

int TZRNStringList::IndexOf(const QString &text)
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TZRNStringList::IndexOfName(const QString &name)
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (GetName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

HRESULT TZRNStringList::Insert(int index, const QString &text)
{
    // An index equal to the count is allowed and appends.
    if (index < 0 || index > m_lines.size())
        return E_INVALIDARG;
    m_lines.insert(index, text);
    return S_OK;
}

HRESULT TZRNStringList::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    // The lines held so far stay when the file cannot be opened.
    if (!f.open(QIODevice::ReadOnly))
        return E_FAIL;
    return SetText(QString::fromUtf8(f.readAll()));
}

HRESULT TZRNStringList::Move(int fromIndex, int toIndex)
{
    if (!Valid(fromIndex) || !Valid(toIndex))
        return E_INVALIDARG;
    // With the lines A, B, C, moving 0 to 2 gives B, C, A.
    m_lines.move(fromIndex, toIndex);
    return S_OK;
}

HRESULT TZRNStringList::SaveToFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return E_FAIL;
    return f.write(GetText().toUtf8()) >= 0 ? S_OK : E_FAIL;
}

QString TZRNStringList::GetName(int index)
{
    // An index out of range reads as an empty line, hence an empty name.
    const QString line = m_lines.value(index);
    const qsizetype eq = line.indexOf(u'=');
    // Only the first "=" divides: "A=1=2" has the name "A" and the value "1=2". A line without
    // "=", or starting with it, has no name.
    return eq > 0 ? line.left(eq) : QString();
}

QString TZRNStringList::GetValue(const QString &name)
{
    const int i = IndexOfName(name);
    return i < 0 ? QString() : GetValueFromIndex(i);
}

QString TZRNStringList::GetValueFromIndex(int index)
{
    const QString line = m_lines.value(index);
    const qsizetype eq = line.indexOf(u'=');
    return eq > 0 ? line.mid(eq + 1) : QString();
}

QString TZRNStringList::GetText()
{
    QString text;
    // The last line gets its CR LF too; SetText drops the empty piece this leaves when the text is
    // read back.
    for (const QString &l : std::as_const(m_lines))
        text += l + QStringLiteral("\r\n");
    return text;
}

HRESULT TZRNStringList::SetValue(const QString &name, const QString &value)
{
    const int i = IndexOfName(name);
    // An empty value removes the line, or does nothing when the name is absent; GetValue answers
    // an empty string for it afterwards.
    if (value.isEmpty()) {
        if (i >= 0)
            m_lines.removeAt(i);
    } else if (i >= 0) {
        m_lines[i] = name + u'=' + value;
    } else {
        m_lines.append(name + u'=' + value);
    }
    return S_OK;
}

HRESULT TZRNStringList::SetValueFromIndex(int index, const QString &value)
{
    if (!Valid(index))
        return E_INVALIDARG;
    m_lines[index] = GetName(index) + u'=' + value;
    return S_OK;
}

HRESULT TZRNStringList::SetString(int index, const QString &text)
{
    if (!Valid(index))
        return E_INVALIDARG;
    m_lines[index] = text;
    return S_OK;
}

HRESULT TZRNStringList::SetText(const QString &text)
{
    // A lone CR also ends a line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    m_lines = text.split(breaks, Qt::SkipEmptyParts);
    return S_OK;
}
