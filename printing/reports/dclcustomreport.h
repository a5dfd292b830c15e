// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/manager/customreport.h"
#include "printing/prints_global.h"

class TDataSet;
class TField;

// The base of the customs declaration's sheets: the script functions their
// templates call for the boxes (a field's printed value, a goods item's value
// at a position of the sheet, the composed texts of boxes 31, 41, 42, 44, 47,
// 50, 52, 54 and B, the statistical-value index, the sheet number). Text
// results are upper-cased when printing in capitals; TEXPORT, TVTT and
// DOC_PAGE answer their value. The data sets "DECL", "DECL_REG" and "DOBLIST"
// are added by the sheets. Main thread only.
class PRINTS_EXPORT TDCLCustomReport : public TZRNG32CustomReport
{
public:
    TDCLCustomReport(const QString &name, const QString &blankType, const QString &blankField,
                     TfrxReport *templateReport = nullptr);
    ~TDCLCustomReport() override;

    // An unknown name answers an empty text.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
    // TBL_FIELD, TBL_PRINT and G32_PRINT with the declaration's rules.
    QString GetFieldText(const QString &dataSetName, const QString &fieldName,
                         const QString &defaultText = QString()) override;
    QString GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                  const QString &settingName) override;
    QString GetItemFieldTextIfPrinted(int position, const QString &dataSetName, const QString &fieldName,
                                      const QString &settingName) override;

    virtual bool IsItemValuePrinted(int g32);
    virtual bool IsDeclValuePrinted();
    // DECL.G07 when it has the length of a registration number, else ND.
    virtual QString GetPrintedDeclNumber();
    // The box-47 rows of the goods item at the position (null for none).
    virtual TDataSet *GetG47DataSet(int position) = 0;
    // The part (0-based) of the "/"-separated text, only its digits, "." and ",".
    static QString GetNumberPart(const QString &text, int part);
    virtual QString GetG05Text();
    virtual QString GetG31Text(int position);
    virtual QString GetG41Text(int position);
    virtual QString GetG42Text(int position);
    virtual QString GetG44Text(int position);
    // The box-47 lines of a data set: one per row, each ended by CR LF.
    virtual QString GetG47Lines(TDataSet *dataSet, const QString &fieldName1, int settingsType,
                                const QString &fieldName2);
    virtual QString GetG47Column(int position, const QString &fieldName1, const QString &fieldName2);
    virtual QString GetG47Sum(int position);
    // Empty here; the additional sheet sums its items.
    virtual QString GetG47SheetColumn(const QString &fieldName);
    virtual QString GetSignatureText(const QString &group);
    virtual QString GetG50Text();
    virtual QString GetG52Text();
    virtual QString GetG54Text();
    virtual QString GetStatValueIndex(int position);
    virtual QString GetGBText();
    // Empty on the declaration's own sheets.
    virtual QString GetGBColumn(const QString &fieldName);

    // The script declarations every declaration sheet offers, in order.
    static const QStringList &DeclarationFunctions();

protected:
    // Whether the field settings print the control (or point key) under the report's type.
    bool printed(const QString &control);
    // The DOBLIST record of the goods item at the position; null when none.
    TDataSet *itemRecord(int position);
};
