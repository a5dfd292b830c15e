// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "platform/com/comptr.h"
#include "report/manager/zrn_report.h"

#include <QtCore/QVariant>

class TDataSet;
class TfrxReport;
class Tdm_con;
struct IZRNTnvedManager3;

// "Данные по контракту": the contract, its goods and their payments (the data
// sets Kon, KonDop and Kont47) printed on the program's blank of the kind
// "ПРОЧ_КОНТРАКT" (FileName1), with the functions its template calls. The
// contracts module is borrowed; the current rows of Kon and KonDop are the
// context of every function. Main thread.
class CALC_EXPORT TContractReport : public TZRNReport
{
public:
    TContractReport(TfrxReport *templateReport, Tdm_con &con);

    // The declared functions; an unknown name answers an empty value. A
    // function that fails says so ("Ошибка при вызове функции %s (%s)") and
    // answers an empty value: the report goes on.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    // The value of one function without the error's message.
    virtual QVariant Evaluate(const QString &name, const QVariantList &args);

protected:
    TContractReport(TfrxReport *templateReport, Tdm_con &con, const QString &blankField);

    int ContractType() const;
    bool MaxMode() const;
    double Kont47Sum(const QString &where, const QVariantList &values) const;
    QString Limit(const QString &letter);
    double GetSum(const QString &dataset, const QString &field);
    int RecordCount(const QString &name);
    QString KonPrim() const;
    TDataSet *FindDataSetByName(const QString &name) const;

    Tdm_con &m_con;
    int m_version = 0;
    ComPtr<IZRNTnvedManager3> m_manager;
};

// The calculation of the maximum payments over the union's countries
// (FileName2): the same functions, then GET_G47 and SUM_G47.
class CALC_EXPORT TContractMaxReport : public TContractReport
{
public:
    TContractMaxReport(TfrxReport *templateReport, Tdm_con &con);
    QVariant Evaluate(const QString &name, const QVariantList &args) override;

    double GetG47(const QString &letter);
    double SumG47(const QString &letter);
};

// The report of the current contract (the maximum one when MAX_PLAT is 1)
// handed to the report manager's preview.
CALC_EXPORT void PrintContract(Tdm_con &con);
