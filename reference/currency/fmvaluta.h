// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/db/dbtypes.h"
#include "reference/reference_global.h"

#include <QtCore/QDate>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QToolBar;
class TDBGridEh;
class TDataSource;
class TDataSet;
class TfrxReport;
class TfrxDBDataset;

// The printed list of currency rates: the built-in template over the
// classifier as the data set "VLNM". Owns its report; the data set is borrowed.
class REFERENCE_EXPORT TCurrencyReport
{
public:
    TCurrencyReport(const QString &name, TDataSet *valname);
    ~TCurrencyReport();
    QString Name() const { return m_name; }
    TfrxReport &Report() { return *m_report; }
    // Prepares the pages; answers their count.
    int Prepare();

private:
    QString m_name;
    std::unique_ptr<TfrxReport> m_report;
    std::unique_ptr<TfrxDBDataset> m_data;
};

// Shows a currency report for printing: the report manager takes this over
// when it offers itself; until then the report engine's own preview.
using TCurrencyReportPrinter = std::function<void(TCurrencyReport &report)>;
REFERENCE_EXPORT TCurrencyReportPrinter SetCurrencyReportPrinter(TCurrencyReportPrinter printer);

// The Excel export of the window's list by its grid's columns; the exchange
// library installs its own at start.
using TValutaExcelExport = std::function<void(TDataSet *dataSet, TDBGridEh *grid, const QString &sheetName)>;
REFERENCE_EXPORT TValutaExcelExport &ValutaExcelExport();

// "Курсы валют": the currency classifier with the rates valid on a viewing
// date, the currency picker of the system and the editor of the rate
// archive. Works on `dm_val`'s Valname; shown modally, one call each.
class REFERENCE_EXPORT TfmValuta : public TDForm
{
    Q_OBJECT
public:
    explicit TfmValuta(QWidget *parent = nullptr);
    ~TfmValuta() override;

    // Mode 1: selection, 0: view. Answers the modal result.
    int Execute(int mode, const QString &code, TDateTime date);
    // Sets up as Execute without showing the window (the tests show it themselves).
    void Prepare(int mode, const QString &code, TDateTime date);

    void SetViewDate(TDateTime date);
    void SetFilter(int filter);
    void SetInternetEnabled(bool on);
    void RefreshRates(TDateTime date);
    bool IsRateOutdated(const QString &code, int group, TDateTime rateDate) const;

    // The commands, as the menu and tool bar run them.
    void EditRate();
    void DeleteRates();
    void LoadFromFiles(const QStringList &files);
    void LoadFromFile();
    void Print();
    void ExportToExcel();
    void ShowStatistics();
    void Search(bool fromCurrent);
    void Choose();
    void DownloadForDate();
    void DownloadYear();
    // The hint about missing rates for today, when they are missing.
    void ShowMissingRatesHint();

    TDateTime ViewDate = 0;
    int Filter = 0;
    bool InternetEnabled = false;
    bool WarnOnEdit = true;
    QString ChosenCode;

    TDBGridEh *Grid() const { return m_grid; }
    QLabel *BalloonHint() const { return m_balloon; }
    QString StatusText() const;

    // The search history (at most 20 texts, newest first) goes with the window state.
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    QComboBox *SearchBox() const { return m_search; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void gridActivated();
    QAction *action(const char *name) const;

    int m_mode = 0;
    TDataSource *m_source = nullptr;
    TDBGridEh *m_grid = nullptr;
    QComboBox *m_search = nullptr;
    QDateEdit *m_date = nullptr;
    QPushButton *m_choose = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_balloon = nullptr;
    QMenu *m_internet = nullptr;
};

// The rate editor: "Количество" and "Курс" of the current classifier row.
class REFERENCE_EXPORT TfmValEdit : public TDForm
{
    Q_OBJECT
public:
    TfmValEdit(QWidget *parent, TDataSet *valname);
    // Writes the typed values into the current row (in edit state).
    void ApplyValues();
    QSpinBox *Units() const { return m_units; }
    QLineEdit *Rate() const { return m_rate; }

private:
    TDataSet *m_valname;
    QSpinBox *m_units = nullptr;
    QLineEdit *m_rate = nullptr;
};

// The history of one currency's rates: a grid and a line chart over a period.
class REFERENCE_EXPORT TfmValStat : public TDForm
{
    Q_OBJECT
public:
    TfmValStat(QWidget *parent, const QString &code, const QString &name);
    ~TfmValStat() override;
    // 0: last month, 1: last week, 2: last year.
    void SetPeriod(int period);
    void SetRange(const QString &from, const QString &to);
    // The points the chart shows; -1 without the chart library.
    int PointCount() const;
    QLineEdit *FromBox() const { return m_from; }
    QLineEdit *ToBox() const { return m_to; }

private:
    void reload();
    QString m_code;
    QLineEdit *m_from = nullptr;
    QLineEdit *m_to = nullptr;
    QComboBox *m_period = nullptr;
    struct TStatPrivate;
    std::unique_ptr<TStatPrivate> d;
};

// The entry functions, called by name across the system. `date` 0 is today.
REFERENCE_EXPORT bool SelectValutaCode(const QString &startCode, QString &code, TDateTime date);
REFERENCE_EXPORT bool SelectValutaLetterCode(const QString &startCode, QString &letterCode, TDateTime date);
REFERENCE_EXPORT void ShowValutaRates(const QString &code, const QDate &date);
