// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/db/dbtypes.h"
#include "report/manager/customreport.h"

#include <QtCore/QDate>
#include <QtCore/QString>

#include <memory>

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class TcdsQuery;
class TcdsTable;
class TDataSet;

namespace envfee {

class Tdm;

// What the report settings dialog answers; it also drives the Excel export
// and the XML unload.
struct TEnvFeeReportSettings
{
    QString INN; // empty: every payer
    QDate BeginDate;
    QDate EndDate;
    int Year = 0;
    bool OnlyReleased = false;
    bool ByRecipient = true;
    bool ByDeclarant = true;
    QString PersonLastName;  // the edit labelled "Фамилия"
    QString PersonFirstName; // the edit labelled "Имя"
    QString PersonPatronymic;
    QString PersonPosition;
    bool PersonIsCEO = false;
};

// "Параметры отчета": payer, period or year, and the person who fills the report.
class TfmReportSettings : public TDForm
{
    Q_OBJECT
public:
    explicit TfmReportSettings(QWidget *parent = nullptr);
    ~TfmReportSettings() override;

    QGroupBox *InnGroup = nullptr;
    QGroupBox *PeriodGroup = nullptr;
    QGroupBox *YearGroup = nullptr;
    QLineEdit *edINN = nullptr;
    QCheckBox *cbG08 = nullptr;
    QCheckBox *cbG14 = nullptr;
    QDateEdit *edBegin = nullptr;
    QDateEdit *edEnd = nullptr;
    QCheckBox *cbPeriodReleased = nullptr;
    QSpinBox *edYear = nullptr;
    QCheckBox *cbYearReleased = nullptr;
    QLineEdit *edPerson[4] = {};
    QCheckBox *cbCEO = nullptr;

    // "Ok": refuses a year report without a payer.
    void OkClick();
    // The organisation register (double click or F4 on the INN).
    void SelectPayer();
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void StoreValues();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadValues();
};

bool AskPeriodSettings(QWidget *owner, TEnvFeeReportSettings &settings, bool hide);
bool AskYearSettings(QWidget *owner, TEnvFeeReportSettings &settings, bool hide);
// How the dialogs are run (tests answer them); answers the dialog's result.
using TReportSettingsRunner = std::function<int(TfmReportSettings &dialog)>;
TReportSettingsRunner SetReportSettingsRunner(TReportSettingsRunner runner);

// " AND (DECL.G084C = :G084C OR DECL.G144C = :G084C)" as the boxes are ticked.
QString BuildPayerFilter(const TEnvFeeReportSettings &settings);
// The report queries on "Данные" (opened; parameters bound).
std::unique_ptr<TcdsQuery> OpenGoodsReportQuery(Tdm &dm, const TEnvFeeReportSettings &settings, bool grouped);
std::unique_ptr<TcdsQuery> OpenPackagingReportQuery(Tdm &dm, const TEnvFeeReportSettings &settings,
                                                    bool grouped);
std::unique_ptr<TcdsQuery> OpenGoodsReportRows(Tdm &dm, bool grouped);
// The rows of one fee table for the payer's year of the settings (in report
// mode every row of the report number), grouped and ordered as given.
std::unique_ptr<TcdsQuery> OpenYearQuery(Tdm &dm, const TEnvFeeReportSettings &settings, bool reportMode,
                                         const QString &select, const QString &table, const QString &groupBy,
                                         const QString &orderBy);
std::unique_ptr<TcdsQuery> OpenPackagingReportRows(Tdm &dm, bool grouped);

// A fee report document: one template of the program's blanks, its data
// sets and the sum function of its footers.
class TEFReport : public TZRNReport
{
public:
    TEFReport(const QString &caption, const QString &reportName);
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    QString GetTemplateFile() override;

private:
    QString m_templateFile;
};

// "Основные сведения" of the payer (data set EFH).
class TEFGeneralInfo : public TEFReport
{
public:
    TEFGeneralInfo(TDataSet *payer, const TEnvFeeReportSettings &settings, bool legalEntity);
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // The script functions.
    QString LE(const QString &v1, const QString &v2) const { return m_legalEntity ? v1 : v2; }
    QString CONTACT() const;
    QString PERIOD() const;

private:
    TDataSet *m_payer;
    TEnvFeeReportSettings m_settings;
    bool m_legalEntity;
};

// The texts of the general-information sheet's PERIOD and CONTACT.
QString EnvFeePeriodText(const TEnvFeeReportSettings &settings);
QString EnvFeeContactText(const TDataSet *payer, const TEnvFeeReportSettings &settings);

// The legal-entity flag of a payer row: not (an empty KPP and an OGRN of 15 characters).
bool EnvFeeIsLegalEntity(const TDataSet *payer);

// The report types (packages) registered with the report manager.
class TEFCustomPackage : public TZRNCustomPackage
{
public:
    TEFCustomPackage(const GUID &type, Tdm &dm);
    void Build() override;
    HRESULT Clear() override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;
    virtual void BuildMembers() = 0;
    void AddMember(const ComPtr<TZRNReport> &report);
    // Kept for the preview's life: queries and subsets made while building.
    void Keep(std::unique_ptr<TcdsTable> table);

    GUID m_type;
    Tdm &m_dm;
    std::vector<std::unique_ptr<TcdsTable>> m_kept;
};

class TENVFEEReport final : public TEFCustomPackage
{
public:
    explicit TENVFEEReport(Tdm &dm);

protected:
    void BuildMembers() override;
};

class TENVFEEList final : public TEFCustomPackage
{
public:
    explicit TENVFEEList(Tdm &dm);

protected:
    void BuildMembers() override;
};

class TENVFEEYear final : public TEFCustomPackage
{
public:
    explicit TENVFEEYear(Tdm &dm);

protected:
    void BuildMembers() override;
};

// The report type through the report manager's preview; raises "Интерфейс
// IZRNPrintManager не поддерживается" without one.
void RunEnvFeeReportType(const GUID &type);

} // namespace envfee
