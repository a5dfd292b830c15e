// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class TDataSet;

// A data set as a report sees it: a cursor over records with named fields,
// known to the template by its user name. Main thread only.
class PRINTING_EXPORT TfrxDataSet
{
public:
    explicit TfrxDataSet(const QString &userName) : m_userName(userName) {}
    virtual ~TfrxDataSet();
    TfrxDataSet(const TfrxDataSet &) = delete;
    TfrxDataSet &operator=(const TfrxDataSet &) = delete;

    QString UserName() const { return m_userName; }
    void SetUserName(const QString &name) { m_userName = name; }

    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool Eof() const = 0;
    virtual int RecordCount() const = 0;
    virtual bool HasField(const QString &name) const = 0;
    // The field's value in the current record; invalid for null. Raises for an unknown field.
    virtual QVariant Value(const QString &name) const = 0;

private:
    QString m_userName;
};

// A report data set over a dataset of the dataset engine (borrowed: it must
// outlive this object). The dataset is opened at First() when it is closed.
class PRINTING_EXPORT TfrxDBDataset : public TfrxDataSet
{
public:
    TfrxDBDataset(TDataSet *dataSet, const QString &userName);
    TDataSet *DataSet() const { return m_dataSet; }

    void First() override;
    void Next() override;
    bool Eof() const override;
    int RecordCount() const override;
    bool HasField(const QString &name) const override;
    QVariant Value(const QString &name) const override;

private:
    TDataSet *m_dataSet;
};
