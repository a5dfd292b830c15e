// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/countries.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/gtdscripts.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

// Converts country codes between digits and letters, reads single fields of the OKSMT classifier
// and runs its dialog. The conversions and field reads go through CountryLookup, which asks the
// server for one value and leaves the classifier's own cursor alone. The dialog takes another
// path: SetResultValue copies the chosen row's values into three shared globals, and SelectCountry
// then uses the stored KOD to put the table on that row.
QString OksmtSelectedKod;
QString OksmtSelectedAbc2;
QString OksmtSelectedName;

namespace {

// The key travels as a query argument. A null answer becomes empty text, so callers never handle a
// null variant.
QString CountryLookup(const QString &resultField, const QString &keyField, const QString &key,
                      const QString &defaultValue)
{
    QVariant value;
    ServerLookup(QStringLiteral("OKSMT"), resultField, keyField, value, defaultValue, {TVarRec(key)});
    return value.isNull() ? QString() : value.toString();
}

// Empty text passes too, so callers test the length first.
bool CountryAllDigits(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool CountryRunDialog(const QString &initialCode, const QString &title, bool choosing, TDateTime filterDate)
{
    // The dialog object dies when this call returns; the choice outlives it only in the globals.
    TZRNOksmtPython dialog;
    return RunNsiSelectDialog(dialog, initialCode, title, nullptr, choosing,
                              filterDate == 0 ? QDateTime() : DateTimeToQDateTime(filterDate));
}

} // namespace

QString TZRNOksmtPython::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.oksmt");
}

bool TZRNOksmtPython::SetResultValue(const QString &name, const QVariant &value)
{
    // The base class takes the value first, whatever its name. The names below are matched with
    // their case.
    TZRNNSIPython::SetResultValue(name, value);
    if (name == u"KOD")
        OksmtSelectedKod = value.toString();
    else if (name == u"ABC2")
        OksmtSelectedAbc2 = value.toString();
    else if (name == u"KRNAIM")
        OksmtSelectedName = value.toString();
    return true;
}

bool SelectCountry(const QString &initialCode, const QString &title, TDateTime filterDate)
{
    if (!CountryRunDialog(initialCode, title, true, filterDate))
        return false;
    TcdsTable *oksmt = PickerReferenceTable(QStringLiteral("Oksmt"));
    if (!oksmt)
        return false;
    if (!oksmt->Active())
        oksmt->Open();
    // False here means that the chosen KOD has no row in the table; the globals keep the choice
    // all the same.
    return oksmt->Locate(QStringLiteral("KOD"), OksmtSelectedKod);
}

bool ShowCountryClassifier(const QString &title, TDateTime filterDate)
{
    return CountryRunDialog(QString(), title, false, filterDate);
}

QString CountryCodeToAbc2(const QString &code)
{
    if (code.size() != 3 || !CountryAllDigits(code))
        return code;
    // The code is its own default: "643" gives "RU", while an unknown "999" comes back as "999".
    return CountryLookup(QStringLiteral("ABC2"), QStringLiteral("KOD"), code, code);
}

QString CountryAbc2ToCode(const QString &code)
{
    if (code.size() != 2 || CountryAllDigits(code))
        return code;
    return CountryLookup(QStringLiteral("KOD"), QStringLiteral("ABC2"), code, code);
}

QString CountryNameToAbc2(const QString &name)
{
    return CountryLookup(QStringLiteral("ABC2"), QStringLiteral("KRNAIM"), name, QString());
}

void CountryFieldToAbc2(TField *field)
{
    if (field)
        UpdateFieldString(field, CountryCodeToAbc2(field->AsString()).toUpper());
}

QString GetCountryField(const QString &code, const QString &fieldName, const QString &defaultValue)
{
    if (code.isEmpty())
        return QString();
    return CountryLookup(fieldName, code.size() == 3 ? QStringLiteral("KOD") : QStringLiteral("ABC2"), code,
                         defaultValue);
}

bool SameCountry(const QString &a, const QString &b)
{
    // Both sides are brought to KOD, so "643" and "RU" compare as the same country.
    return GetCountryField(a, QStringLiteral("KOD"), QString()) ==
           GetCountryField(b, QStringLiteral("KOD"), QString());
}

bool CountryInArea(const QString &area, const QString &country)
{
    return GetCountryField(country, QStringLiteral("KOD_AR"), QStringLiteral("??")).contains(area);
}

QString CustomsOfficeCountry(const QString &office)
{
    bool ok = false;
    const int service = office.left(3).toInt(&ok);
    QString country = QStringLiteral("643");
    // The office bounds are compared as text, which matches number order for eight-digit codes:
    // "11200020" gives "051", "11200050" gives "112". A prefix that is no number or has no branch
    // keeps "643".
    if (ok && service == 112)
        country =
            office >= u"11200010" && office <= u"11200041" ? QStringLiteral("051") : QStringLiteral("112");
    else if (ok && service == 398)
        country = QStringLiteral("398");
    else if (ok && (service == 417 || service == 460 || service == 461))
        country = QStringLiteral("417");
    return CountryCodeToAbc2(country);
}

QString ImportTableName(TDateTime date)
{
    // The time of day is the fraction of the serial, so 44481.0 already gives S_IMPORT and 44480.9
    // still gives S_IMPORT21.
    return date >= 44481 ? QStringLiteral("S_IMPORT") : QStringLiteral("S_IMPORT21");
}
