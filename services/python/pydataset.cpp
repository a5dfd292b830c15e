// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pydataset.h"

#include "platform/db/dataset.h"

#include <QtCore/QDebug>

// Turns the current record of a dataset into a Python dict and lets a script decide record by
// record what is kept, changed or deleted. CheckPrefDocsRecords makes one position current after
// another, converts that record with DataSetRecordToPyDict and hands the dict to the script. The
// conversion does not move the dataset, so the edit or deletion chosen by the answer falls on the
// same record the script has just seen.
TPyObject DataSetRecordToPyDict(TDataSet *dataset)
{
    QStringList names;
    QVariantList values;
    for (int i = 0; i < dataset->FieldCount(); ++i) {
        const TField *f = dataset->Fields(i);
        names.append(f->FieldName().toUpper());
        values.append(f->DataType() == ftBoolean ? QVariant(f->AsBoolean()) : QVariant(f->DisplayText()));
    }
    // Built item by item so that the dict keeps the field order.
    TPyObject dict = TPyObject::fromVariant(QVariantMap());
    for (qsizetype i = 0; i < names.size(); ++i)
        dict.callMethod(QStringLiteral("__setitem__"), {names[i], values[i]});
    return dict;
}

namespace {

// Keeps the controls disabled while it lives. EnableControls runs in the destructor, so it also
// runs when a Python error leaves the loop as an exception.
class TPrefDocsControlsOff
{
public:
    explicit TPrefDocsControlsOff(TDataSet *dataset) : m_dataset(dataset) { m_dataset->DisableControls(); }
    ~TPrefDocsControlsOff() { m_dataset->EnableControls(); }
    TPrefDocsControlsOff(const TPrefDocsControlsOff &) = delete;
    TPrefDocsControlsOff &operator=(const TPrefDocsControlsOff &) = delete;

private:
    TDataSet *m_dataset;
};

} // namespace

void CheckPrefDocsRecords(int number, const QString &t1, const QString &t2, const QString &t3,
                          const QString &t4, const QString &t5, const QString &t6, TDataSet *dataset)
{
    if (!PythonAvailable() || !dataset)
        return;
    try {
        const TPyObject module = TPyObject::import(QStringLiteral("gtd.nsi.pref_docs"));
        // Made after the import, so a module that cannot be imported leaves the controls
        // untouched.
        TPrefDocsControlsOff controls(dataset);
        // By position from the last record: a deletion moves only the records
        // already checked, so each record is checked once.
        for (int recNo = dataset->RecordCount(); recNo >= 1; --recNo) {
            dataset->SetRecNo(recNo);
            const TPyObject record = DataSetRecordToPyDict(dataset);
            const TPyObject answer =
                module.callMethod(QStringLiteral("check_record"),
                                  {number, t1, t2, t3, t4, t5, t6, QVariant::fromValue(record)});
            // The type name is compared exactly, so a dict subclass with a name of its own also
            // leaves the record as it is.
            if (answer.typeName() != QLatin1String("dict"))
                continue;
            // A missing key makes get return None, which counts as false: an empty dict therefore
            // deletes the record.
            if (answer.callMethod(QStringLiteral("get"), {QStringLiteral("VIS")}).isTrue()) {
                const bool def = answer.callMethod(QStringLiteral("get"), {QStringLiteral("DEF")}).isTrue();
                if (dataset->State() == dsBrowse)
                    dataset->Edit();
                dataset->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(def);
                dataset->Post();
            } else {
                dataset->Delete();
            }
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "check_record stopped:" << e.what();
    }
}
