// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/locator/valuelookup.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QPointer>

#include <memory>

namespace {

// The lookup: the dataset and what it was like before.
struct TChkVal
{
    // Turns null by itself when the dataset is destroyed, which is why the functions below test it
    // before touching the dataset.
    QPointer<TDataSet> dataset;
    QString indexFieldNames; // the lookup's
    QString oldIndexFieldNames;
    bool wasOpen = false;
};

std::unique_ptr<TChkVal> &valueLookup()
{
    static std::unique_ptr<TChkVal> s_lookup;
    return s_lookup;
}

// The key field of that name among the dataset's index fields.
TField *valueLookupKeyField(TDataSet *ds, const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    for (int i = 0; i < ds->IndexFieldCount(); ++i)
        if (ds->IndexFields(i)->FieldName().toUpper() == upper)
            return ds->IndexFields(i);
    return nullptr;
}

} // namespace

bool BeginValueLookup(TDataSet *dataset, const QString &indexFieldNames)
{
    std::unique_ptr<TChkVal> &lookup = valueLookup();
    // Repeating the call with the same dataset and names keeps the running lookup. If its dataset
    // was destroyed, the null pointer differs from the new dataset, so the stale lookup is dropped
    // here as well.
    if (lookup && (lookup->dataset != dataset || lookup->indexFieldNames != indexFieldNames))
        EndValueLookup();
    if (lookup || !dataset)
        return false;
    auto created = std::make_unique<TChkVal>();
    created->dataset = dataset;
    created->indexFieldNames = indexFieldNames;
    dataset->DisableControls();
    // Both old settings must be read before the index is switched and the dataset opened, since
    // EndValueLookup restores from them.
    created->wasOpen = dataset->Active();
    created->oldIndexFieldNames = dataset->IndexFieldNames();
    try {
        dataset->SetIndexFieldNames(indexFieldNames);
        if (!dataset->Active())
            dataset->Open();
        dataset->First();
    } catch (...) {
        dataset->EnableControls();
        throw;
    }
    // Stored only after opening succeeded, so LookupValue never sees a half-prepared lookup.
    lookup = std::move(created);
    return true;
}

HRESULT LookupValue(const QVariant &value)
{
    const std::unique_ptr<TChkVal> &lookup = valueLookup();
    TDataSet *ds = lookup ? lookup->dataset.data() : nullptr;
    if (!ds || !ds->Active())
        return E_UNEXPECTED;
    // In the key state the values set below form the search key for GotoKey and do not edit the
    // current record.
    ds->SetKey();
    const QStringList names = lookup->indexFieldNames.split(QLatin1Char(';'));
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        const QVariantList values = value.toList();
        // The shorter list decides: three index names with two values set only the first two key
        // fields.
        const int n = std::min<int>(names.size(), values.size());
        for (int i = 0; i < n; ++i)
            if (TField *f = valueLookupKeyField(ds, names[i]))
                f->SetValue(values[i]);
    } else if (TField *f = valueLookupKeyField(ds, names.value(0))) {
        f->SetValue(value);
    }
    return ds->GotoKey() ? 0 : 1;
}

void EndValueLookup()
{
    // Moving the lookup out empties the static first, so a repeated call finds nothing and
    // returns.
    std::unique_ptr<TChkVal> lookup = std::move(valueLookup());
    if (!lookup || !lookup->dataset)
        return;
    TDataSet *ds = lookup->dataset;
    if (ds->State() == dsSetKey)
        ds->Cancel();
    // A dataset the lookup opened itself is closed before the old index names go back.
    if (!lookup->wasOpen && ds->Active())
        ds->Close();
    ds->SetIndexFieldNames(lookup->oldIndexFieldNames);
    ds->EnableControls();
}
