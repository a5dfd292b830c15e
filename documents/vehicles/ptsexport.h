// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workbook filled from a template: every text cell of every sheet holding
// markers (a name between "{" and "}") gets them replaced by values, and the
// filled workbook is saved under the name the user chose and opened in the
// desktop's office. The template (.xls) is turned into .xlsx by the office
// converter, its sheets' XML filled, and turned back. Main thread.

#include "documents/documents_global.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class QTemporaryDir;
class TDataSet;

namespace vehicleblank {

class DOCUMENTS_EXPORT TExcelExport
{
public:
    TExcelExport();
    virtual ~TExcelExport();
    TExcelExport(const TExcelExport &) = delete;
    TExcelExport &operator=(const TExcelExport &) = delete;

    // The value of a marker of a sheet; the base knows none.
    virtual bool GetValue(const QString &sheet, const QString &marker, QString &value);
    virtual QString GetDefaultFileName();
    // Fills the workbook; true.
    virtual bool Run();

    // Checks the template, asks the output file (and before overwriting
    // one); false when the user declined.
    bool Prepare(const QString &templateFile);
    // The filled workbook saved under the name, then shown in the office.
    void SaveAs(const QString &file);

    // One cell's text with its markers replaced (a marker without a value becomes empty).
    QString ReplaceMarkers(const QString &sheet, const QString &text);
    QString OutputFileName() const { return m_output; }

private:
    QString m_template;
    QString m_output;
    QString m_filled;
    std::unique_ptr<QTemporaryDir> m_work;
};

class DOCUMENTS_EXPORT TDBExcelExport : public TExcelExport
{
public:
    explicit TDBExcelExport(TDataSet *dataSet);
    // The exporter of class T over the dataset; raises "Не задан набор
    // данных для экспорта" without one.
    template <typename T = TDBExcelExport> static std::unique_ptr<T> Create(TDataSet *dataSet)
    {
        CheckDataSet(dataSet);
        return std::make_unique<T>(dataSet);
    }
    static void CheckDataSet(TDataSet *dataSet);
    bool GetValue(const QString &sheet, const QString &marker, QString &value) override;
    TDataSet *DataSet() const { return m_dataSet; }

private:
    TDataSet *m_dataSet;
};

// The vehicle passport blank: the current card's fields and the declaration's numbers and declarant.
class DOCUMENTS_EXPORT TPTSExport : public TDBExcelExport
{
public:
    using TDBExcelExport::TDBExcelExport;
    bool GetValue(const QString &sheet, const QString &marker, QString &value) override;
};

} // namespace vehicleblank

// "Выгрузка бланка в Excel": the program's template psm.xls filled from the current card.
DOCUMENTS_EXPORT void ExportPassportBlank();
// The template's folder (the program's folder; tests point it elsewhere).
DOCUMENTS_EXPORT QString &PassportBlankFolder();
// Shows a saved workbook in the desktop's office (tests replace it).
DOCUMENTS_EXPORT std::function<void(const QString &file)> &OpenInDesktopOffice();
