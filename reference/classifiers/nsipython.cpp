// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/classifiers/nsipython.h"

#include "data/intf/dbtools.h"
#include "framework/util/strutils.h"
#include "reference/classifiers/ktam.h"
#include "services/python/pybridge.h"
#include "services/python/pyunload.h"

#include <QtCore/QVariantMap>

// Runs selection dialogs written in Python and brings the chosen row back. TZRNNSIPython::Execute
// imports the module, calls its function with keyword arguments and passes each column of the
// returned dict to SetResultValue; the derived classes choose the module or function and keep the
// columns they need. The free functions wrap this for callers and, for KTAM, load the full record
// afterwards. LastContainerCode is shared state: the container dialog writes it, and
// SelectContainerCode reads it right after a successful run.
QString LastContainerCode;

namespace {

// A text read as a date: "dd.mm.yyyy" (a time after it ignored), the ISO
// form, or the user's own date form; invalid when it is none of them.
QDate NsiTextDate(const QString &value)
{
    const QString text = value.trimmed();
    // Cuts off a time part: "05.03.2024 14:30" gives "05.03.2024", and "2024-03-05T10:00" gives
    // "2024-03-05".
    const QString day = text.section(u' ', 0, 0).section(u'T', 0, 0);
    for (const QString &format : {QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy")})
        if (const QDate date = QDate::fromString(day, format); date.isValid())
            return date;
    if (const QDate iso = QDate::fromString(day, Qt::ISODate); iso.isValid())
        return iso;
    try {
        // Tries the whole trimmed text, not the shortened one, since the user's own date form may
        // contain spaces.
        return StrToDateChecked(text);
    } catch (const EZRNError &) {
        return QDate();
    }
}

// The value read as a date: a date or date-time of the script, or a text.
QDate NsiPyValueDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    // Numbers and other types are not guessed at; ReadResult then passes such a value on as text.
    if (value.metaType().id() != QMetaType::QString)
        return QDate();
    return NsiTextDate(value.toString());
}

} // namespace

QString TZRNNSIPython::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.nsi_select");
}

TPyObject TZRNNSIPython::GetSelectFunction(const TPyObject &module) const
{
    return module.attr(QStringLiteral("select"));
}

// The base keeps nothing; derived classes override this to store the columns they want.
bool TZRNNSIPython::SetResultValue(const QString &, const QVariant &)
{
    return true;
}

// Expects upper case, which ReadResult provides.
bool TZRNNSIPython::IsDateField(const QString &name) const
{
    return name == u"DBEGIN" || name == u"DEND";
}

QVariantMap TZRNNSIPython::SelectKeywords(const QString &startValue, const QString &title,
                                          const QStringList *parameters, bool selectResult,
                                          const QDateTime &date)
{
    QVariantMap keywords;
    // With parameters, "init" is a dictionary and startValue is ignored; without them it is the
    // plain start text.
    if (parameters) {
        QVariantMap init;
        for (const QString &line : *parameters) {
            // Only the first "=" divides: "dat=a=b" gives key "DAT" and value "a=b", while "code"
            // alone gives "CODE" with an empty value. A repeated key keeps its last value.
            const qsizetype eq = line.indexOf(u'=');
            init.insert((eq < 0 ? line : line.left(eq)).toUpper(), eq < 0 ? QString() : line.mid(eq + 1));
        }
        keywords.insert(QStringLiteral("init"), init);
    } else {
        keywords.insert(QStringLiteral("init"), startValue);
    }
    // Left out when invalid, so the script's own default applies.
    if (date.isValid())
        keywords.insert(QStringLiteral("filter_date"), date);
    keywords.insert(QStringLiteral("title"), title);
    keywords.insert(QStringLiteral("select_result"), selectResult);
    return keywords;
}

bool TZRNNSIPython::Execute(const QString &startValue, const QString &title, const QStringList *parameters,
                            bool selectResult, const QDateTime &date)
{
    // Stands before the try, so an exception from the import goes to the caller and is not shown
    // as a failed dialog.
    const TPyObject module = TPyObject::import(GetModuleName());
    const QVariantMap keywords = SelectKeywords(startValue, title, parameters, selectResult, date);
    TPyObject result;
    try {
        result = GetSelectFunction(module).callKeywords(keywords);
    } catch (const EPythonError &e) {
        // the dialog failed: nothing was chosen, and the user is told why
        ShowPythonTraceback(e.message(), e);
        // False when a choice was expected; true when the list was only being shown, as in the
        // normal return below.
        return !selectResult;
    }
    return selectResult ? ReadResult(result) : true;
}

bool TZRNNSIPython::ReadResult(const TPyObject &result)
{
    // Anything but a dict, such as None, counts as no choice.
    if (result.isNull() || result.isNone() ||
        !result.isInstance(TPyObject::import(QStringLiteral("builtins")).attr(QStringLiteral("dict"))))
        return false;
    const QVariantMap row = result.toVariant().toMap();
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        // Skipped columns leave the matching member as it was.
        if (!it.value().isValid())
            continue; // None
        const QString name = it.key().toUpper();
        // A date column that cannot be read as a date is passed on as text, so its value is not
        // lost.
        const QDate day = IsDateField(name) ? NsiPyValueDate(it.value()) : QDate();
        if (day.isValid())
            SetResultValue(name, day);
        else
            SetResultValue(name, TPyObject::fromVariant(it.value()).str());
    }
    return true;
}

QString TZRNKtamPython::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.ktam");
}

bool TZRNKtamPython::SetResultValue(const QString &name, const QVariant &value)
{
    if (name == u"CODE")
        Code = value.toString();
    else if (name == u"DBEGIN")
        Begin = value.toDate();
    return true;
}

QString TZRNContainer_fPython::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.container");
}

TPyObject TZRNContainer_fPython::GetSelectFunction(const TPyObject &module) const
{
    return module.attr(QStringLiteral("select_f"));
}

bool TZRNContainer_fPython::SetResultValue(const QString &name, const QVariant &value)
{
    if (name == u"CODE")
        LastContainerCode = value.toString();
    return true;
}

bool SelectKtamViaScript(const QString &title, QString &code, QDateTime &date, const QStringList *parameters)
{
    TZRNKtamPython dialog;
    // The start code is sent only without parameters, since they would replace it anyway. Both
    // code and date change only after a confirmed choice.
    if (!dialog.Execute(parameters ? QString() : code, title, parameters, true, date))
        return false;
    code = dialog.Code;
    // A row without a start date gives an invalid date-time, not the date passed in.
    date = dialog.Begin.isValid() ? dialog.Begin.startOfDay() : QDateTime();
    return true;
}

bool SelectKtam(const QString &title, const QString &startCode, TFieldLines *list, const QDateTime &date)
{
    // a start left blank opens the dialog on the first offices
    QString code = startCode.trimmed().isEmpty() ? QStringLiteral("10000000") : startCode;
    // A copy, because the call replaces it with the start date of the chosen row. That date, not
    // the filter date, then selects the record to load.
    QDateTime begin = date;
    if (!SelectKtamViaScript(title, code, begin))
        return false;
    LoadKtamRecord(code, list, begin.date());
    return true;
}

bool SelectKtamByParams(const QString &title, const QStringList &parameters, TFieldLines *list)
{
    QString dat;
    // The name is compared without regard to case, and the last DAT line wins.
    for (const QString &line : parameters)
        if (line.section(u'=', 0, 0).compare(u"DAT", Qt::CaseInsensitive) == 0)
            dat = line.section(u'=', 1);
    // The current moment is the filter when DAT is absent or blank.
    QDateTime date = QDateTime::currentDateTime();
    if (!dat.trimmed().isEmpty()) {
        const QDate day = NsiTextDate(dat);
        // Thrown before the dialog opens, so a wrong date is not silently replaced by today's.
        if (!day.isValid())
            throw EZRNError(QStringLiteral("Недопустимая дата: %1").arg(dat));
        date = day.startOfDay();
    }
    QString code;
    if (!SelectKtamViaScript(title, code, date, &parameters))
        return false;
    LoadKtamRecord(code, list, date.date());
    return true;
}

bool ShowKtamList(const QString &title, const QDateTime &date)
{
    TZRNKtamPython dialog;
    // Only shows the list, so the result is ignored and the answer is always true.
    dialog.Execute(QString(), title, nullptr, false, date);
    return true;
}

bool SelectContainerCharacteristics(const QString &code, bool selectResult, const QDateTime &date)
{
    TZRNContainer_fPython dialog;
    const QStringList parameters{QStringLiteral("CODE=") + code};
    // An empty code opens the dialog with an empty start text; "ABC" opens it with init holding
    // CODE = "ABC".
    return dialog.Execute(QString(), QStringLiteral("Часто используемые характеристики контейнеров"),
                          code.isEmpty() ? nullptr : &parameters, selectResult, date);
}

bool SelectContainerCode(QString &code, const QDateTime &date)
{
    // On a cancelled choice the caller's code stays unchanged.
    if (!SelectContainerCharacteristics(code, true, date))
        return false;
    code = LastContainerCode;
    return true;
}
