// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/model/fieldsettingsedit.h"

#include "declaration/model/dm.h"
#include "declaration/model/fielddefaults.h"
#include "declaration/model/fieldsettings.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

namespace {

// A column the table does not have is skipped silently, so one set of calls serves settings tables
// with different columns. The table must already be in an edit or insert state: the callers append
// first and post afterwards.
void FieldSettingsEditSet(TDataSet *table, const char *name, const QVariant &value)
{
    if (TField *f = table->FindField(QLatin1String(name)))
        f->SetAsVariant(value);
}

} // namespace

void AppendDefaultFieldSettings(TDataSet *table, int type, const QString &fieldKey, const QString &fieldName)
{
    const TBuiltInFieldDefaults &defaults = BuiltInFieldDefaults();
    const auto [first, last] = defaults.PairsOf(type);
    const TBuiltInFieldDefaults::TRow *builtIn = nullptr;
    // The condition also tests builtIn, so the scan stops at the first match; of two built-in rows
    // with the same key the earlier one wins.
    for (const TBuiltInFieldDefaults::TPair *p = first; p != last && !builtIn; ++p)
        if (defaults.FieldText(defaults.Row(p->row)).compare(fieldKey, Qt::CaseInsensitive) == 0)
            builtIn = &defaults.Row(p->row);
    table->Append();
    FieldSettingsEditSet(table, "TYPE", type);
    FieldSettingsEditSet(table, "FIELD", fieldKey);
    if (builtIn) {
        FieldSettingsEditSet(table, "VISIBLE", builtIn->visible);
        FieldSettingsEditSet(table, "FILL", builtIn->fill);
        FieldSettingsEditSet(table, "PRINT", builtIn->print);
        FieldSettingsEditSet(table, "OUTPUT", builtIn->output);
        // A built-in row takes 0 here, which reads as true for fsCopyDefault: a copy replaces the
        // field by its default.
        FieldSettingsEditSet(table, "WITHCOPY", 0);
        FieldSettingsEditSet(table, "DEFAULT", defaults.DefaultText(*builtIn));
        FieldSettingsEditSet(table, "NAME", ResolveFieldTitle(type, fieldKey, defaults.NameText(*builtIn)));
        FieldSettingsEditSet(table, "FIELDNAME", defaults.FieldNameText(*builtIn));
    } else {
        FieldSettingsEditSet(table, "VISIBLE", DefaultFieldSetting(type, fsVisible, fieldKey));
        FieldSettingsEditSet(table, "FILL", DefaultFieldSetting(type, fsFill, fieldKey));
        FieldSettingsEditSet(table, "PRINT", DefaultFieldSetting(type, fsPrint, fieldKey));
        FieldSettingsEditSet(table, "OUTPUT", DefaultFieldSetting(type, fsOutput, fieldKey));
        // The kind asked is fsCopyDefault, not the fsCopyClear that FillNullFieldSettings uses for
        // a null value of this column.
        FieldSettingsEditSet(table, "WITHCOPY", DefaultFieldSetting(type, fsCopyDefault, fieldKey));
        const QString title = ResolveFieldTitle(type, fieldKey, QString());
        // Without a title NAME is left unset instead of being written as an empty text.
        if (!title.isEmpty())
            FieldSettingsEditSet(table, "NAME", title);
        FieldSettingsEditSet(table, "FIELDNAME", fieldName);
    }
    table->Post();
}

bool EnsureFieldSettingsRecord(int type, const QString &fieldKey, const QString &fieldName)
{
    TcdsTable *fields = dm->Fields;
    if (!fields->Active())
        fields->Open();
    fields->SetTableIndexFields(QStringLiteral("FIELD;TYPE"));
    // A hit leaves the cursor on the row, ready for the dialog to edit.
    if (fields->Locate(QStringLiteral("FIELD;TYPE"), QVariantList{fieldKey.toUpper(), type},
                       loCaseInsensitive))
        return false;
    // The key is stored as given on this path and in upper case on the one below; the search above
    // ignores case and finds either.
    if (!IsFieldSettingsMode()) {
        AppendDefaultFieldSettings(fields, type, fieldKey, fieldName);
        return true;
    }
    fields->Append();
    FieldSettingsEditSet(fields, "TYPE", type);
    FieldSettingsEditSet(fields, "FIELD", fieldKey.toUpper());
    FieldSettingsEditSet(fields, "FIELDNAME", fieldName.toUpper());
    fields->Post();
    return true;
}

void StoreFieldPrintLen(int type, const QString &fieldName, int length)
{
    // The number is kept as decimal text, so a length of 40 is stored as "40".
    SetListValue(PrintSettings(), MakePrintLenKey(fieldName, type), QString::number(length));
}

void CancelFieldSettingsEdit(bool created)
{
    TcdsTable *fields = dm->Fields;
    // A pending change is dropped first, so that Delete below does not meet a half-edited row.
    if (fields->State() == dsEdit || fields->State() == dsInsert)
        fields->Cancel();
    // The row deleted is the one under the cursor, so created must be the answer of
    // EnsureFieldSettingsRecord and the cursor must not have moved since.
    if (created && !fields->IsEmpty())
        fields->Delete();
}
