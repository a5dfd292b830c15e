// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "declaration/editors/geditor.h"

#include <QtCore/QString>

class QLabel;
class TDataSet;
class TDataSource;
class TField;

// The flags of a location kind (SIGN of the kind "30" in kl270); 0: no rule applies.
enum TG30SignFlag : int {
    g30DocumentName = 0x0001,   // document name, kind code and type may be filled
    g30DocumentNumber = 0x0002, // number, issue and validity dates; issue date from the warehouse
    g30PlaceName = 0x0004,
    g30Station = 0x0020,
    g30Zone = 0x0040,
    g30Licence = 0x0101,     // both bits: the type defaults to "1"
    g30Certificate = 0x0201, // both bits: the type defaults to "2"
    g30ClearType = 0x0400,
    g30ClearName = 0x0800, // the name is cleared instead of taking the short name
    g30NotFromRegister = 0x1000,
    g30AeoNumber = 0x2000,
};

// The kinds table (TYPE, CODE, NAME, KRNAME, SIGN): the reference data's
// kl270 unless one was set (borrowed; null restores the reference data's).
DECLARATION_EXPORT void SetG30KindsTable(TDataSet *table);
DECLARATION_EXPORT TDataSet *G30KindsTable();
// A field of the kind ("30", code) as text; empty when there is none.
DECLARATION_EXPORT QString G30KindField(const QString &code, const QString &fieldName);
DECLARATION_EXPORT int GetG30LocationSign(const QString &code);
DECLARATION_EXPORT bool IsG30LicenceKind(const QString &code);
DECLARATION_EXPORT bool IsG30CertificateKind(const QString &code);
DECLARATION_EXPORT bool G30NumberNotFromRegister(const QString &code);
// The fields the KL30 directory serves (G30, G301, G30CNTRY, ...).
DECLARATION_EXPORT bool IsG30Field(const TField *field);
// G301 of decl_reg or kdt, or G30AEODOCID of decl_reg or kdt_reg, while the
// sheet's kind takes its numbers from the warehouse register.
DECLARATION_EXPORT bool IsG30WarehouseNumberField(const TField *field);
// Writes a chosen KL30 row into box 30 of the sheet kind (0 declaration, 21 KDT).
DECLARATION_EXPORT bool FillG30FromKL30(int sheetKind);
// Stores box 30 of the sheet as a KL30 row ("Уже в списке" when it is there).
DECLARATION_EXPORT void AddG30ToKL30(int sheetKind);

// The editor of box 30 "30. Местонахождение товаров": the location kind
// with the rules of its sign, the document, the place and its address, the
// customs office, the station or port, the zone and the operator's
// certificate. The rules follow every change of the declaration while it
// is open. Main thread.
class DECLARATION_EXPORT TfmG30Edit : public TfmGEdit
{
    Q_OBJECT

public:
    TfmG30Edit(QWidget *owner, TMDIChildForm *ownerWindow);
    ~TfmG30Edit() override;

    QLabel *lbKindName = nullptr;
    TDataSource *dsDecl = nullptr, *dsDecl_reg = nullptr;

    QWidget *Control(const QString &name) const;
    bool GetHelpTopic(QString &topic) override;
    bool PrepareEdit(bool allFields) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void AppendToDict(QWidget *control, TField *field) override;
    // The kind's name beside G300; with `byUser` (typed while showing) its defaults.
    void cbTypeChange(bool byUser);
    void EditAddress();
    void FormCloseQuery();
    void done(int result) override;

private:
    void buildForm();
    void bindControl(QWidget *control, const QString &field);
    void dataChanged();
    int printCode() const;

    bool m_preparing = false;
    bool m_closing = false;
};

// Registers box 30's fields with its panel of the main sheet (once).
DECLARATION_EXPORT void RegisterG30ControlNames();
