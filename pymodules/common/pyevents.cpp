// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/common/pyevents.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "pymodules/common/pywrap.h"

#include <cmath>
#include <utility>

bool TPyEvent::run(const QString &event_name, const QVariant &event_data)
{
    return m_handler ? m_handler(event_name, event_data) : true;
}

QVariant CreatePyEventVariant(TPyEvent::THandler handler)
{
    return QVariant::fromValue(PyWrapObject(new TPyEvent(std::move(handler)), TPyOwnership::Python));
}

QString BoolToText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString TextToYesNo(const QString &text)
{
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return QStringLiteral("Да");
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return QStringLiteral("Нет");
    return QString();
}

QStringList PyDictToStrings(const TPyObject &mapping)
{
    // the bridge's own reading: items() in order, a later name replacing an earlier one
    return PyDictToStringList(mapping);
}

QDateTime PyVarToDate(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0));
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: {
        // the day number of the program's dates: whole days since 30.12.1899, the fraction the time
        const double days = value.toDouble();
        const double whole = std::floor(days);
        const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
        return QDateTime(date,
                         QTime(0, 0).addMSecs(static_cast<int>(std::round((days - whole) * 86400000.0))));
    }
    default:
        break;
    }
    const QString text = value.toString();
    if (text.isEmpty())
        return {};
    ShowErrorMsg(QStringLiteral("PyVarToDate ") +
                 QStringLiteral("Could not convert variant of type %1 into type Date")
                     .arg(QString::fromLatin1(value.typeName())));
    return {};
}

QDateTime PyTimeToDateTime(const TPyObject &time)
{
    if (time.isNull() || time.isNone())
        return {};
    const auto part = [&](const char *name) {
        return static_cast<int>(time.attr(QString::fromLatin1(name)).toVariant().toLongLong());
    };
    return QDateTime(QDate(2008, 1, 1), QTime(part("hour"), part("minute"), part("second")));
}

QString CapitalizeText(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1).toLower();
}

namespace {

struct TPySchemaFact
{
    const char *key;
    const char *caption;
};

// The facts of a schema element, in the order their descriptions list them.
const TPySchemaFact pySchemaFacts[] = {
    {"name", "Имя"},
    {"type", "Тип"},
    {"base", "Тип"},
    {"basetype", "Базовый тип"},
    {"pattern", "Шаблон"},
    {"totaldigits", "Знаков всего"},
    {"fractiondigits", "Знаков после запятой"},
    {"mininclusive", "Значение не меньше"},
    {"maxinclusive", "Значение не больше"},
    {"minlength", "Минимальная длина"},
    {"maxlength", "Максимальная длина"},
    {"length", "Длина"},
    {"minoccurs", "Число вхождений не меньше"},
    {"maxoccurs", "Число вхождений не больше"},
    {"unbounded", "∞"},
};

} // namespace

QString WideDisplayNameOf(const QString &name)
{
    const QString key = name.toLower();
    for (const TPySchemaFact &fact : pySchemaFacts)
        if (key == QLatin1String(fact.key))
            return QString::fromUtf8(fact.caption);
    return name;
}

QString DisplayNameOf(const QString &name)
{
    return CapitalizeText(WideDisplayNameOf(name));
}

QString ValueByName(const QStringList &lines, const QString &name, const QString &defaultValue)
{
    const QString prefix = name + u'=';
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return defaultValue;
}

TPyObject PyReadMember(const TPyObject &object, const QString &name)
{
    return object.attr(name);
}

TPyObject PyCallMember(const TPyObject &object, const QString &name, const QVariantList &args)
{
    return object.callMethod(name, args);
}
