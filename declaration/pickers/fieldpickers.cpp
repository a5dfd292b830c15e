// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/fieldpickers.h"

#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/smallpickers.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtWidgets/QDialog>

namespace {

// Matches a field by its table and name against two constant tables and runs the country or
// preference picker that belongs to it. The pickers leave their choice in shared variables
// (OksmtSelectedAbc2, OksmtSelectedName, PrefSelectedCode), which PickDeclFieldValue reads right
// after an accepted dialog. The country rows are tried first, for they name their own tables; the
// preference rows follow for the two goods tables. A true result means the field was one of these,
// whether or not a value was chosen.
enum TFieldPickerWrite { fpCode, fpName, fpNameAndCode };

struct TFieldPickerCountry
{
    const char *tables; // ";"-separated table names, upper case
    const char *field;
    const char *title;
    TFieldPickerWrite write;
    const char *codeField; // fpNameAndCode: the code field filled when it may be
};

const TFieldPickerCountry kFieldPickerCountries[] = {
    {"DECL;KDT", "G10", "Выбор страны 1-го назначения", fpCode, nullptr},
    {"DECL", "G11", "Выбор торгующей страны", fpCode, nullptr},
    {"DECL", "G15", "Выбор страны отправления", fpNameAndCode, "G15A"},
    {"DECL", "G15A", "Выбор страны отправления", fpCode, nullptr},
    {"DECL", "G17A", "Выбор страны назначения", fpCode, nullptr},
    {"DECL", "G17B", "Выбор страны назначения", fpNameAndCode, "G17A"},
    {"DECL", "G16", "Выбор страны происхождения", fpName, nullptr},
    {"DECL", "G182", "Выбор страны транспортного средства при отправлении", fpCode, nullptr},
    {"KDT", "G181", "Выбор страны транспортного средства при отправлении", fpCode, nullptr},
    {"DECL", "G212", "Выбор страны транспортного средства на границе", fpCode, nullptr},
    {"DOBLIST;KDT_DOB", "G34", "Выбор страны происхождения", fpCode, nullptr},
    {"DOBLIST;KDT_DOB", "G34B", "Выбор страны происхождения", fpCode, nullptr},
    {"DECL_REG;KDT_REG", "G54CC_P", "Выбор страны иностранного паспорта", fpCode, nullptr},
};

const struct
{
    const char *field, *kind, *title;
} kFieldPickerPreferences[] = {{"G361", "1", "Преференции по оплате процедур"},
                               {"G362", "2", "Преференции по оплате пошлины"},
                               {"G363", "3", "Преференции по оплате акциза"},
                               {"G364", "4", "Преференции по оплате НДС"}};

// Compares whole entries, so "DECL" in a list does not take the table DECL_REG.
bool FieldPickerIn(const char *tables, const QString &table)
{
    return QString::fromLatin1(tables).split(u';').contains(table);
}

// Zero stands for no date when the calculation date is not valid.
TDateTime FieldPickerDate()
{
    const QDate day = GetDeclCalcDate();
    return day.isValid() ? QDateToDateTime(day) : 0;
}

} // namespace

bool PickDeclFieldValue(TField *field, int docType)
{
    if (!field || !field->DataSet() || !dm)
        return false;
    const QString table = field->DataSet()->objectName().toUpper();
    const QString name = field->FieldName().toUpper();
    for (const TFieldPickerCountry &c : kFieldPickerCountries) {
        if (name != QLatin1String(c.field) || !FieldPickerIn(c.tables, table))
            continue;
        // The picker starts from a code, so a field that holds a country name has it turned into
        // one first.
        const QString start = c.write == fpCode ? field->AsString() : CountryNameToAbc2(field->AsString());
        // Cancelling still returns true: the field is handled here, and the caller must not open
        // another choice for it.
        if (!SelectCountry(start, QString::fromUtf8(c.title), FieldPickerDate()))
            return true;
        SetFieldString(field, c.write == fpCode ? OksmtSelectedAbc2 : OksmtSelectedName);
        // Choosing for G15 also fills G15A, but only when the setting "ctG15A" allows it for this
        // document type and the dataset has that field.
        if (c.write == fpNameAndCode &&
            IsFieldAutoFill(docType, QStringLiteral("ct") + QLatin1String(c.codeField)))
            if (TField *code = field->DataSet()->FindField(QLatin1String(c.codeField)))
                SetFieldString(code, OksmtSelectedAbc2);
        return true;
    }
    // From here only the goods tables matter; a country field in them, such as G34, has already
    // returned above.
    if (table != u"DOBLIST" && table != u"KDT_DOB")
        return false;
    for (const auto &p : kFieldPickerPreferences) {
        if (name != QLatin1String(p.field))
            continue;
        if (SelectPrefCode(QLatin1String(p.kind), field->AsString(), QString::fromUtf8(p.title), true) !=
            QDialog::Accepted)
            return true;
        SetFieldString(field, PrefSelectedCode);
        if (name == u"G361") // the procedure's preference is one for all goods items
            SetG361ForAllGoods(field, PrefSelectedCode);
        return true;
    }
    return false;
}
