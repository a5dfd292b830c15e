// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "reference/classifiers/classform.h"

#include <QtCore/QStringList>

struct IZRNDataRecord;
class QLabel;
class TcdsTable;

// The code/name selection window: a code and a name column over a reference
// table (plus extra columns), a details text under the grid, opened at the
// row of a start value. Each caption keeps its own size, grid layout,
// details height and modes in Data3.ini. Made by MakeCodeNameWindow (the
// virtual column set-up runs after construction). Main thread.
class REFERENCE_EXPORT TfmCodeName : public TClassForm
{
    Q_OBJECT

public:
    TfmCodeName(QWidget *owner, TDataSet *dataSet);
    ~TfmCodeName() override;

    QLabel *StaticText = nullptr;

    // The second construction step: columns, opening the data set, the
    // caption (`caption`, else GetDefaultCaption) and the extra columns.
    void Setup(const QString &caption, const QStringList &extraFields);

    virtual bool LocateValue(const QString &fieldName, const QString &value);
    virtual QString GetCodeField();
    virtual QString GetCodeTitle();
    virtual QString GetDetailsText();
    virtual QString GetNameField();
    virtual QString GetNameTitle();
    virtual QString GetDefaultCaption();
    virtual bool LocateInitial(const QString &value);
    // The font of a cell while the data set shows its row; true when changed.
    virtual bool GetCellParams(TColumnEh *column, QFont &font);
    // The fields of the columns SetupColumns makes (base: code and name).
    virtual QStringList ColumnFields();

    void AddColumn(TField *field);
    void DataSourceDataChange(TField *field) override;
    QString GetSectionName() const override;
    bool AutoFitColumns() override;
    void InitForm() override;
    void SetupColumns() override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    // Shows or hides the details panel with its splitter handle.
    void SetDetailsVisible(bool on);
    bool DetailsVisible() const;

protected:
    // Short code columns keep their width while the others fit the grid.
    void FixShortColumns();
    // A bold name cell on the rows `bold` names.
    bool BoldNameCell(TColumnEh *column, QFont &font, bool bold);
    // The stored height of the details panel is applied once the window has its size.
    void showEvent(QShowEvent *event) override;

private:
    int m_detailsHeight = 0;
    bool m_detailsApplied = false;
};

// A window class: makes the window over a data set, constructed and set up.
using TCodeNameClass = TfmCodeName *(*)(QWidget *owner, const QString &caption,
                                        const QStringList &extraFields, TDataSet *dataSet);
template <class T>
TfmCodeName *MakeCodeNameWindow(QWidget *owner, const QString &caption, const QStringList &extraFields,
                                TDataSet *dataSet)
{
    auto *form = new T(owner, dataSet);
    form->Setup(caption, extraFields);
    return form;
}
template <class T> constexpr TCodeNameClass CodeNameClass()
{
    return &MakeCodeNameWindow<T>;
}

#define DECLDESK_CODENAME_CLASS(Name, Base, Body)                                                            \
    class REFERENCE_EXPORT Name : public Base                                                                \
    {                                                                                                        \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        Body                                                                                                 \
    };

DECLDESK_CODENAME_CLASS(TfmNGRCodes, TfmCodeName, )
DECLDESK_CODENAME_CLASS(TfmTypeName, TfmCodeName,
                        bool GetCellParams(TColumnEh *column, QFont &font) override;)
DECLDESK_CODENAME_CLASS(TfmTypeCode, TfmTypeName, )
DECLDESK_CODENAME_CLASS(TfmIdenDocs, TfmCodeName, QStringList ColumnFields() override;
                        QString GetDetailsText() override;)
DECLDESK_CODENAME_CLASS(TfmPackKind, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmCarMarks, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmVehCategory, TfmCodeName, QString GetDetailsText() override;)
DECLDESK_CODENAME_CLASS(TfmUnitsOfMes, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmValKL, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmSUTP, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmChkPoints, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmManufacturer, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmInsurer_ex, TfmCodeName, QString GetCodeField() override;
                        QString GetCodeTitle() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmDeliveryTerms, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override;)
DECLDESK_CODENAME_CLASS(TfmContacts_ex, TfmCodeName, QString GetNameField() override;
                        QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmDockKind, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override;)
DECLDESK_CODENAME_CLASS(TfmUtilFees, TfmCodeName, bool CanSelect() override;
                        QString GetDetailsText() override;
                        bool GetCellParams(TColumnEh *column, QFont &font) override;)
DECLDESK_CODENAME_CLASS(TfmVObup, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override;)
DECLDESK_CODENAME_CLASS(TfmMaterial, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmOKPD2, TfmCodeName, QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmRWStat_ex, TfmCodeName, QStringList ColumnFields() override;
                        bool LocateInitial(const QString &value) override;)
DECLDESK_CODENAME_CLASS(TfmOpis_t, TfmCodeName, QString GetCodeTitle() override;
                        QString GetNameTitle() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmKL30, TfmCodeName, bool CanSelect() override;
                        bool GetCellParams(TColumnEh *column, QFont &font) override;)
DECLDESK_CODENAME_CLASS(TfmContainerL, TfmCodeName, QString GetNameTitle() override;)
DECLDESK_CODENAME_CLASS(TfmContainerW, TfmCodeName, QString GetNameField() override;
                        QString GetNameTitle() override; QStringList ColumnFields() override;)
DECLDESK_CODENAME_CLASS(TfmContainerT, TfmCodeName, )
DECLDESK_CODENAME_CLASS(TfmOksmt_ex, TfmCodeName, QString GetCodeField() override;
                        QString GetNameField() override; QStringList ColumnFields() override;
                        QString GetDetailsText() override; bool LocateInitial(const QString &value) override;)

#undef DECLDESK_CODENAME_CLASS

// The selection and view routines. Every one makes its window, shows it
// modally and frees it before returning; a cancelled window answers false
// and leaves the outputs as they were.
REFERENCE_EXPORT bool SelectCodeName(TCodeNameClass windowClass, TDataSet *table, const QString &startValue,
                                     bool showDetails, const QString &caption, QString *name, QString *code);
REFERENCE_EXPORT bool SelectCodeNameEx(TCodeNameClass windowClass, TDataSet *table, const QString &startValue,
                                       bool showDetails, const QString &caption, QString *name, QString *code,
                                       const QStringList &extraFields);
// On OK `record` receives a record over the window's data set at the chosen
// row; recordOption 1: the record owns that data set (a subset made for it).
REFERENCE_EXPORT bool SelectCodeNameRecord(TCodeNameClass windowClass, TDataSet *table,
                                           const QString &startValue, int recordOption, bool showDetails,
                                           const QString &caption, IZRNDataRecord **record);
REFERENCE_EXPORT void ShowCodeName(TCodeNameClass windowClass, TDataSet *table, const QString &caption,
                                   bool showDetails);
REFERENCE_EXPORT void ShowCodeNameEx(TCodeNameClass windowClass, TDataSet *table,
                                     const QStringList &extraFields, bool showDetails,
                                     const QString &caption);
REFERENCE_EXPORT void ShowCodeNameOfType(TCodeNameClass windowClass, TcdsTable *table, const QString &type,
                                         bool showDetails, const QString &caption);
REFERENCE_EXPORT bool SelectCodeNameOfType(TCodeNameClass windowClass, TcdsTable *table, const QString &type,
                                           bool showDetails, const QString &caption, QString *name,
                                           QString *code, const QString &startValue);
REFERENCE_EXPORT bool SelectCodeNameRecordOfType(TCodeNameClass windowClass, TcdsTable *table,
                                                 const QString &type, bool showDetails,
                                                 const QString &caption, IZRNDataRecord **record,
                                                 const QString &startValue);
REFERENCE_EXPORT bool SelectKl30(TCodeNameClass windowClass, TcdsTable *table, const QString &startValue,
                                 bool showDetails, const QString &caption, QString *name, QString *code);
REFERENCE_EXPORT bool SelectKl30Record(TCodeNameClass windowClass, TcdsTable *table,
                                       const QString &startValue, bool showDetails, const QString &caption,
                                       IZRNDataRecord **record);

// The rows of `table` whose key fields equal the values, as a new open
// table sorted like `table`; null (and a message naming the table) when the
// database manager cannot make it.
REFERENCE_EXPORT std::unique_ptr<TcdsTable> MakeClassifierSubset(TcdsTable *table, const QString &keyFields,
                                                                 const QString &value);
