// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/fieldutils.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QLocale>

// Reads dataset fields as text, number or name with a fallback for what is missing. The lookups by
// name turn a missing dataset or field into a null pointer and pass it on, so the null test of the
// field functions decides the answer for both.
QString GetFieldText(const TField *field, const QString &defaultValue)
{
    if (!field)
        return defaultValue;
    return field->IsNull() ? QString() : field->Text();
}

QString GetFieldTextByName(const TDataSet *dataSet, const QString &name, const QString &defaultValue)
{
    return GetFieldText(dataSet ? dataSet->FindField(name) : nullptr, defaultValue);
}

QString GetFirstFieldText(const TDataSet *dataSet, const QStringList &names, const QString &defaultValue)
{
    QString result = defaultValue;
    for (const QString &name : names) {
        // With an empty first field, a missing second one and the default "x", the search passes
        // the first and stops at "x". When every text is empty, the result is empty and not the
        // default.
        result = GetFieldTextByName(dataSet, name, defaultValue);
        if (!result.isEmpty())
            break;
    }
    return result;
}

int GetFieldIntDef(const TField *field, int defaultValue)
{
    // A null value is left to AsInteger here, while GetFieldFloat tests for it itself.
    return field ? field->AsInteger() : defaultValue;
}

int GetFieldIntByName(const TDataSet *dataSet, const QString &name, int defaultValue)
{
    return GetFieldIntDef(dataSet ? dataSet->FindField(name) : nullptr, defaultValue);
}

double GetFieldFloat(const TField *field)
{
    return !field || field->IsNull() ? 0.0 : field->AsFloat();
}

bool AllFieldsEmpty(const QList<const TField *> &fields)
{
    for (const TField *f : fields)
        if (f && !f->Text().isEmpty())
            return false;
    return true;
}

QString GetFieldNameDef(const TField *field, const QString &defaultValue)
{
    return field ? field->FieldName() : defaultValue;
}

QString GetFieldNamePrefix(const TField *field)
{
    return field ? field->FieldName().left(3) : QString();
}

QString GetFieldTransferText(const TField *field)
{
    if (!field)
        return QString();
    switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
        if (field->IsNull())
            return QString();
        // Without this option 45000 could come out with a thousands separator and no longer read
        // as a plain number.
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // Noon of day 45000 gives "45000.5", or "45000,5" in a locale with a decimal comma; 15
        // digits keep 'g' from switching to an exponent for such numbers.
        return locale.toString(field->AsDateTime(), 'g', 15);
    }
    default:
        return field->Text();
    }
}
