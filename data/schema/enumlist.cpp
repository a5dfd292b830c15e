// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/schema/enumlist.h"

#include "data/client/cdstable.h"
#include "framework/util/strutils.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QPointer>

namespace {

// QPointer resets to null when the table is destroyed, so a lookup after that raises the error in
// GetEconomicAreaName instead of using a dangling pointer.
QPointer<TcdsTable> s_economicAreaTable;

} // namespace

// Appends to both lists, even for a null object, so that one index finds a text and its object;
// returns that zero-based index.
int TEnumList::Add(const QString &text, QObject *object)
{
    m_items.append(text);
    m_objects.append(object);
    return int(m_items.size()) - 1;
}

void TEnumList::Clear()
{
    m_items.clear();
    m_objects.clear();
    // Back to 0, so the first item added next becomes the current one.
    m_position = 0;
}

// A position outside the list, as in an empty one, gives an empty string.
QString TEnumList::GetCurrent() const
{
    return m_items.value(m_position);
}

// " 12 " gives 12; "12a" and an empty item give 0, the same as a real "0".
int TEnumList::GetCurrentInt() const
{
    bool ok = false;
    const int value = GetCurrent().trimmed().toInt(&ok);
    return ok ? value : 0;
}

QObject *TEnumList::GetCurrentObject() const
{
    return m_objects.value(m_position, nullptr);
}

std::unique_ptr<TEnumList> CreateEnumList(QChar separator, const QString &text)
{
    auto list = std::make_unique<TEnumList>();
    QStringList parts;
    SplitToStrings(text, separator, parts);
    for (const QString &p : std::as_const(parts))
        list->Add(p);
    // A text ending in the separator gets one more, empty item after the parts split off above.
    if (!text.isEmpty() && text.back() == separator)
        list->Add(QString());
    return list;
}

const QStringList &AreaCodeList()
{
    static const QStringList codes{QStringLiteral("11"), QStringLiteral("14"), QStringLiteral("97"),
                                   QStringLiteral("98")};
    return codes;
}

const QStringList &ListedAreaCodes()
{
    static const QStringList codes{QStringLiteral("90")};
    return codes;
}

// Compares whole runs of letters and digits: "11,90" matches on its second run, while "190" does
// not match.
bool ContainsListedCode(const QString &text)
{
    QString code;
    const auto listed = [&] { return !code.isEmpty() && ListedAreaCodes().contains(code); };
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            code.append(c);
            continue;
        }
        if (listed())
            return true;
        code.clear();
    }
    // The last run has no separator after it to trigger the check in the loop.
    return listed();
}

void SetEconomicAreaTable(TcdsTable *table)
{
    s_economicAreaTable = table;
}

TcdsTable *EconomicAreaTable()
{
    return s_economicAreaTable.data();
}

QString GetEconomicAreaName(const QString &code)
{
    if (!s_economicAreaTable)
        throw EZRNError(QStringLiteral("Справочник экономических ареалов (EK_AR) не загружен"));
    return s_economicAreaTable->LookupValue(QStringLiteral("NAIM"), QStringLiteral("KOD"), {TVarRec(code)},
                                            QVariant());
}

// An empty list returns without a lookup, so it raises nothing even when no table is set; codes
// without a name are skipped.
QString GetEconomicAreaNames(const QString &codeList)
{
    QStringList names;
    QString rest = codeList;
    while (!rest.isEmpty()) {
        const QString name = GetEconomicAreaName(CutToken(QLatin1Char(','), rest).trimmed());
        // Whole names are compared: one area's name may be part of another's.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return JoinNonEmptyArray(QStringLiteral("\r\n"), names);
}
