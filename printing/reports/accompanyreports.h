// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/client/cdstable.h"
#include "report/manager/customreport.h"
#include "printing/prints_global.h"

#include <QtCore/QList>

// The accompanying documents of a declaration that print as one report over
// one or two tables of their own (waybills, the vehicle's exit declaration,
// the packing application, the specification, the loading act, the release
// order, the applications for closing and conditional release, the list of
// components, the deal passport), the base with the general script functions
// and the routines the other documents' reports share. The reports show the
// tables of the declaration's data modules as they stand (the windows keep
// them on the current declaration). Main thread only.

// "X" when the text, upper-cased, is "-1", "1" or "TRUE"; otherwise empty.
PRINTS_EXPORT QString XCheckText(const QString &text);
// The opposite mark: empty for those texts, "X" for any other.
PRINTS_EXPORT QString XNCheckText(const QString &text);
// A field's value as a number: numeric fields as they are, any other (a text,
// a memo) read from its text with "," or "." before the fraction; 0 for a
// null value or a text that is no number.
PRINTS_EXPORT double ReportFieldNumber(const TField *field);
// The sum of the field's values over all rows, walked from the first; the
// data set is left at its end. 0 for a null data set or a field it lacks.
PRINTS_EXPORT double FieldSum(TDataSet *dataSet, const QString &fieldName);
// The same sum with the controls off and the current row put back afterwards
// (also when the walk fails), so a band iterating the data set goes on.
PRINTS_EXPORT double FieldSumKeepPosition(TDataSet *dataSet, const QString &fieldName);
// The integer of a text spelled in Russian words (mode 1 the oblique forms);
// an empty text for one that is no number.
PRINTS_EXPORT QString MoneyWordsText(const QString &number, int mode);

// A data set of an accompanying document: its name in the template, the
// table of the data modules it shows and whether a pending edit of it is
// posted before printing.
struct TAccompanySet
{
    const char *name;
    TcdsTable *(*table)();
    bool posted;
};

// What sets one accompanying document apart: the report type it answers,
// whether it is told its page count, its data sets and the one whose
// emptiness means there is nothing to print.
struct TAccompanyIdentity
{
    GUID type;
    bool paged;
    QList<TAccompanySet> sets;
    const char *dataSet;
};

class Tdd;
class Tdm;

// The data module tables behind the sets; raise when the modules are not made.
PRINTS_EXPORT TcdsTable *AccompanyTable(TcdsTable *table, const char *name);
// The declaration's and the secondary documents' data modules; raise when not made.
PRINTS_EXPORT Tdm &ReportsDm();
PRINTS_EXPORT Tdd &ReportsDd();
// The current row's field as a number (ReportFieldNumber) or its text; 0 or
// empty for a field the row lacks.
PRINTS_EXPORT double ReportRowNumber(TDataSet *row, const char *name);
PRINTS_EXPORT QString ReportRowText(TDataSet *row, const char *name);
// The currency's letter code (BUK of VALNAME) or a unit's short name (KRNAIM
// of EDIZM) for the code; empty for an empty code or one not found.
PRINTS_EXPORT QString CurrencyLetters(const QString &code);
PRINTS_EXPORT QString UnitShortName(const QString &code);
// Answers the report type `type` with the document (S_OK); false for another interface.
PRINTS_EXPORT bool AnswerReportType(REFIID iid, const GUID &type, IZRNDocument *document, void **object);

// An accompanying document over its data sets: they are added at every print
// call (so the registered object follows the data modules), the posted ones
// are posted before preparing, and HasData answers 0 when the data set named
// by the identity has no row.
template <class Base> class TAccompanyReportT : public Base, public IZRNPagedDocument
{
public:
    template <class... Args>
    explicit TAccompanyReportT(TAccompanyIdentity identity, Args &&...args)
        : Base(std::forward<Args>(args)...), m_identity(std::move(identity))
    {}
    ZRN_FORWARD_IUNKNOWN(Base)

    HRESULT SetParams(IZRNArgs *args) override
    {
        AddAccompanySets();
        return Base::SetParams(args);
    }
    HRESULT BeforePrepare() override
    {
        for (const TAccompanySet &set : std::as_const(m_identity.sets))
            if (set.posted)
                PostIfEditing(set.table());
        return Base::BeforePrepare();
    }
    int HasData() override
    {
        TDataSet *table = this->FindDataSet(QLatin1String(m_identity.dataSet));
        return table->Active() && !table->IsEmpty() ? 1 : 0;
    }
    HRESULT SetPageCount(int count) override { return Base::SetPageCount(count); }
    void AddAccompanySets()
    {
        for (const TAccompanySet &set : std::as_const(m_identity.sets))
            this->AddDataSet(set.table(), QLatin1String(set.name));
    }
    const TAccompanyIdentity &Identity() const { return m_identity; }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == m_identity.type) {
            *object = this->AsDocument();
            this->AddRef();
            return S_OK;
        }
        if (iid == IID_IZRNPagedDocument && m_identity.paged) {
            *object = static_cast<IZRNPagedDocument *>(this);
            this->AddRef();
            return S_OK;
        }
        return Base::QueryInterfaceMore(iid, object);
    }

private:
    TAccompanyIdentity m_identity;
};

// The base with the general script functions: TBL_FIELD, XCHECK, XNCHECK,
// FIELD_SUM, VALNAME, EDIZMNAME, OKSMTNAME and MONEYSTR.
class PRINTS_EXPORT TZRNExtCustomReport : public TZRNCustomReport
{
public:
    TZRNExtCustomReport(const QString &name, const QString &blankType, const QString &blankField,
                        TfrxReport *templateReport = nullptr);
    ~TZRNExtCustomReport() override;

    // An unknown name answers an empty text; texts upper-cased when printing in capitals.
    QVariant CallFunction(const QString &name, const QVariant &params) override;

    // The script declarations of the base, in order.
    static const QStringList &ExtFunctions();
};

using TExtAccompanyReport = TAccompanyReportT<TZRNExtCustomReport>;
using TPlainAccompanyReport = TAccompanyReportT<TZRNCustomReport>;

// The report types of the documents.
inline constexpr GUID IID_TTTNReport = MakeGUID("{29C2DFA9-5250-4528-9FAF-F72E9AF21DF1}");
inline constexpr GUID IID_TTTN272Report = MakeGUID("{AD7EF573-5A54-4598-A500-E58C49500BEB}");
inline constexpr GUID IID_TPurchOrderReport = MakeGUID("{4B7F1E03-4919-4305-93C0-CFD7F93A68C9}");
inline constexpr GUID IID_TAutoDeclReport = MakeGUID("{F07A403F-6EB9-4A99-9A22-E5C409B2BDFF}");
inline constexpr GUID IID_TPackReport = MakeGUID("{0CDFD2E1-9B64-43E6-9836-B3BC03EAA29C}");
inline constexpr GUID IID_TSpecReport = MakeGUID("{6380C447-F312-4D12-B9E2-416EF4742F17}");
inline constexpr GUID IID_TLoadActReport = MakeGUID("{0C0F84FD-9456-4B0E-9B40-764E4D4BAF6E}");
inline constexpr GUID IID_TTSNReport = MakeGUID("{EB42B972-5EBC-44B4-BC0F-961EF2448C50}");
inline constexpr GUID IID_TRaznReport = MakeGUID("{B4E2863F-3FE8-42EA-B2AA-08CD68D5A404}");
inline constexpr GUID IID_TCloseAppReport = MakeGUID("{0FD6D28C-3E98-4441-B9C1-1E8C5B0AE6D1}");
inline constexpr GUID IID_TCReleaseReport = MakeGUID("{5D804653-7967-48AC-9E2B-0029BAE409A8}");
inline constexpr GUID IID_TCompReport = MakeGUID("{F3F5DFD5-4A7D-435D-8A68-0D8A6B7C09AD}");
inline constexpr GUID IID_TPasport = MakeGUID("{AF1716D1-757C-4471-811F-192B7712620C}");

// The goods-accompanying waybill ("ПРОЧ_ТТН_НОВАЯ").
class PRINTS_EXPORT TTTNReport : public TExtAccompanyReport
{
public:
    TTTNReport();
};

// The transport waybill's base: the declaration, its register record and TTN_272.
class PRINTS_EXPORT TTTN272CustomReport : public TPlainAccompanyReport
{
public:
    TTTN272CustomReport(const QString &name, TfrxReport *templateReport, const QString &blankField,
                        const QString &blankType, const GUID &type);
};

// The transport waybill ("ПРОЧ_ТТН_272").
class PRINTS_EXPORT TTTN272Report : public TTTN272CustomReport
{
public:
    TTTN272Report();
};

// The purchase order on the transport waybill's data ("ПРОЧ_ЗАКАЗ_НАРЯД").
class PRINTS_EXPORT TPurchOrderReport : public TTTN272CustomReport
{
public:
    TPurchOrderReport();
};

// The vehicle's exit declaration ("ДЕКЛАРАЦИЯ_ТС").
class PRINTS_EXPORT TAutoDeclReport : public TExtAccompanyReport
{
public:
    TAutoDeclReport();
};

// The packing application ("ПРОЧ_ЗАЯВ_УПАК").
class PRINTS_EXPORT TPackReport : public TPlainAccompanyReport
{
public:
    TPackReport();
};

// The specification ("СПЕЦИФИКАЦИЯ").
class PRINTS_EXPORT TSpecReport : public TExtAccompanyReport
{
public:
    TSpecReport();
};

// The loading act ("АКТ_ЗАГРУЗКИ"): the document and the declaration's goods
// items, with their weight and its unit.
class PRINTS_EXPORT TLoadActReport : public TPlainAccompanyReport
{
public:
    TLoadActReport();
    // GET_WEIGHT and GET_WEIGHT_UNIT from the current DOBLIST row; any other name empty.
    QVariant CallFunction(const QString &name, const QVariant &params) override;
};

// The goods-accompanying waybill of the old form ("ПРОЧ_ТТН").
class PRINTS_EXPORT TTSNReport : public TPlainAccompanyReport
{
public:
    TTSNReport();
};

// The release order of goods ("ПРОЧ_РАЗНАРЯДКА").
class PRINTS_EXPORT TRaznReport : public TPlainAccompanyReport
{
public:
    TRaznReport();
};

// The application for closing the declaration ("ПРОЧ_ЗАЯВ_ЗАКР").
class PRINTS_EXPORT TCloseAppReport : public TPlainAccompanyReport
{
public:
    TCloseAppReport();
};

// The application for conditional release ("ПРОЧ_ЗАЯВ_УСЛ").
class PRINTS_EXPORT TCReleaseReport : public TPlainAccompanyReport
{
public:
    TCReleaseReport();
};

// The list of components of a delivery in parts ("СПИСОК_КОМПОНЕНТОВ").
class PRINTS_EXPORT TCompReport : public TExtAccompanyReport
{
public:
    TCompReport();
};

// The deal passport ("ПАСП_СДЕЛКИ").
class PRINTS_EXPORT TPasport : public TExtAccompanyReport
{
public:
    TPasport();
};
