// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "platform/db/dbtypes.h"
#include "reference/reference_global.h"

#include <QtCore/QString>

#include <memory>

class QAction;
class QSplitter;
class QToolBar;
class TDataSet;
class TDataSource;
class TDBMemo;
class TField;
class TZRNGrid;

// The rate fields of the variant the user chose in the variants list, as
// texts. A plain value: the list hands it to its caller with the answer 1.
struct TRateVariant
{
    QString Min, Max, TypeMin, TypeMax, Sign, Sign2, TypeMin2, Min2, CU;
    QString TamPlat, TamPlat2; // both from TAMPLAT
    QString Pref;
    friend bool operator==(const TRateVariant &, const TRateVariant &) = default;
};

// The answers of the variants list besides OK (1) and Cancel (2).
inline constexpr int RateVariantBaseChosen = 5;

// KIND of a variant row: 1 in force at `now`, 2 not yet in force, 3 expired,
// 4 ending exactly at `now`. A date of 0 is "not set".
REFERENCE_EXPORT int VariantKind(TDateTime now, TDateTime dateBegin, TDateTime dateEnd);

// The window "Список вариантов ставок/признаков": the base row and the note
// rows of one rate kind of one code, from Tnvedall of `dm_tnved`, in an
// in-memory table the window owns. Made and freed by ShowRateVariants; its
// state lives in Data3.ini, section "SH_PRIM". Main thread only.
class REFERENCE_EXPORT TfmShowPrim final : public TDForm
{
    Q_OBJECT

public:
    explicit TfmShowPrim(QWidget *owner = nullptr);
    ~TfmShowPrim() override;

    // Fills the table for the kind of the code: the base row (but for kinds
    // 15 and 29 to 32), then the note rows of the country's sign.
    void LoadVariants(int version, int kind, const QString &country, int indicator, const QString &code,
                      const QString &baseText);
    // Caption, "Выбор" and the filter, as the list is shown.
    void Prepare(int version, const QString &kindName, bool selectEnabled);

    // --- commands ---
    void btnSelectClick();
    void btnShowDocClick();
    void btnCloseClick();
    void btnFilterClick();

    bool ArchiveFilter() const { return m_archiveFilter; }
    const TRateVariant &Chosen() const { return m_chosen; }
    TDataSet *Variants() const { return m_variants.get(); }

    // --- components ---
    QAction *miSelect = nullptr, *miShowDoc = nullptr, *miClose = nullptr;
    QToolBar *ToolBar = nullptr;
    QAction *btnSelect = nullptr, *btnShowDoc = nullptr, *btnClose = nullptr, *btnFilter = nullptr;
    TZRNGrid *DBGridEh = nullptr;
    QSplitter *Splitter = nullptr;
    TDBMemo *DBMemo = nullptr;
    TDataSource *DataSource = nullptr;

    QString GetSectionName() const override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    bool GetHelpContext(QString &helpFile, int &command, int &data) override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

private:
    void buildComponents();
    void applyFilter();
    void appendBaseRow(int version, int kind, const QString &code, const QString &baseText);
    void takeQueryRow(TDataSet *query, TDateTime now);

    std::unique_ptr<TDataSet> m_variants;
    TField *m_kind = nullptr, *m_prim = nullptr, *m_dateBegin = nullptr, *m_dateEnd = nullptr;
    bool m_archiveFilter = false;
    TRateVariant m_chosen;
};

// The document that sets a rate: shown by the host's legal-document viewer
// when it offers one, else named in a message ("№ %s от %s"), or "Значение
// по умолчанию..." without a number.
REFERENCE_EXPORT void ShowRateDocument(const QString &number, TDateTime date, const QString &codeMin);

// The variants list of a rate kind of a code, modal. kindName is the kind's
// name in the dative, baseText the kind's rate text, indicator the goods
// item's notes indicator of the kind (or 0). Answers 1 when a variant was
// chosen (and gives it in `chosen` when that is not null), 5 when the base
// row was chosen, anything else when nothing was.
REFERENCE_EXPORT int ShowRateVariants(int version, int kind, const QString &kindName, const QString &country,
                                      int indicator, bool selectEnabled, const QString &code,
                                      const QString &baseText, TRateVariant *chosen = nullptr);
// The choosing list of a country's variants.
REFERENCE_EXPORT int ShowRateVariantsForCountry(int version, int kind, const QString &kindName,
                                                const QString &country, int indicator, const QString &code,
                                                const QString &baseText, TRateVariant *chosen = nullptr);
// The viewing list of the home country's variants.
REFERENCE_EXPORT int ShowRateVariantsRu(int version, int kind, const QString &kindName, int indicator,
                                        const QString &code, const QString &baseText);
