// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The job behind RunInvoiceImport (invoiceimport.h): the preparation, one
// invoice row a step and the completion, with the records each row writes.
// Not exported.

#include "data/client/cdstable.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodspreferences.h"
#include "documents/invoices/invoiceimport.h"
#include "platform/com/comptr.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

class TCustomUnionList;
class TField;
class TfmInvoiceProps;
class TcdsTransaction;
struct IZRNTnvedManager3;

// A subset of a declaration table numbers nothing itself: its UNIQ stays out
// of the inserts, so that the database numbers the new rows as it does for
// the module's own tables.
void LeaveNumberToDatabase(TcdsTable *table);

class TInvoiceImportJob : public TBusyJob
{
public:
    TInvoiceImportJob(IUnknown *windowContext, QStringList *codes, bool groupIndex);
    ~TInvoiceImportJob() override;

    int GetStepCount() override { return m_rowCount; }
    // Whether the preparation went through (the dialog confirmed).
    bool Prepared() const { return m_prepared; }

protected:
    bool Start() override;
    bool Continue() override { return m_hasNext.load(); }
    void StepDone() override;
    void Finish() override;
    void Done() override;

private:
    // the preparation, a row and the end
    bool execute();
    void processNext();
    void complete();
    void restoreAfterFailure() noexcept;
    void releaseModule() noexcept;

    // a row's records (invoicewriters.cpp)
    void writePackages(int g32);
    void writeCharacteristics(int g32, int group);
    void writeIntellectualProperty(int g32);
    void writeDocuments(int g32, bool withContract);
    void writeContainers(int g32);
    void noteDeliveryTerms(int g32);
    void finishDeliveryTerms();
    void addG44(int g32, const QString &code, const QString &number, const QDate &date, const QString &name,
                const QString &issuer, const QDate &from, const QDate &to);
    void appendGroupName(int g32, int group, const QString &text);

    // fields of the current row (R), goods item (G) and header
    TField *field(TDataSet *table, const char *name);
    QString text(TDataSet *table, const char *name);
    double number(TDataSet *table, const char *name);
    QDate date(TDataSet *table, const char *name);
    void set(TDataSet *table, const char *name, const QVariant &value);
    void setFigure(TDataSet *table, const char *name, double value, bool blankZero);
    // The field of `from` of the same name, as it stands.
    void copy(TDataSet *table, const char *name, TDataSet *from);
    bool mayFill(const char *control);
    void log(const QString &line);
    bool logging() const; // the log is written: worth making its lines
    void status(const QString &line);
    bool locateGoods(int g32);
    bool writtenAsStored(TcdsTable *table, TcdsTable *written);
    void fillG36Defaults();
    double rowValue();

    QStringList *m_codes;
    bool m_groupIndex;
    std::unique_ptr<TfmInvoiceProps> m_props;
    std::unique_ptr<TCustomUnionList> m_union;
    std::unique_ptr<TInvoiceLogFile> m_log;
    ComPtr<IZRNTnvedManager3> m_service;
    std::unique_ptr<TcdsTransaction> m_transaction;
    std::array<quint16, 1000> m_counters{};
    int m_uniq = 1;
    TIndexData m_savedIndex;
    bool m_indexSaved = false;

    // the declaration's records written by the rows, sent together at the end
    std::unique_ptr<TcdsTable> m_g44, m_g40, m_pk, m_tovg, m_tovgSn, m_ipo, m_texts, m_containers;
    QList<TcdsTable *> m_batched;
    struct TKeptDocument
    {
        int g32 = 0;
        QVariantMap values;
    };
    QList<TKeptDocument> m_kept;
    struct TTerms
    {
        int g32 = 0;
        QString code, place;
    };
    QList<TTerms> m_terms;
    QHash<int, QList<qsizetype>> m_termsOf; // goods item -> its entries in m_terms
    QString m_termCode, m_termPlace;

    QString m_nd;
    int m_type = 0;
    QString m_headerCurrency;
    QString m_declCurrency;
    QString m_rateWarning;
    QDate m_goodsDate;
    QString m_tnvedVersion;
    bool m_perItemCurrency = false;
    int m_decimals42 = 2;
    bool m_dtsDetails = false;
    int m_rowCount = 0;
    int m_rowsDone = 0;
    int m_rowAt = 0; // the place of the step's row in ODoc_d, 0 between steps
    std::atomic<bool> m_hasNext{false};
    bool m_prepared = false;
    bool m_completed = false;
    bool m_modified = false;
    bool m_g44PrefMode = false;
    bool m_rowsControlsOff = false;
    bool m_goodsControlsOff = false;
    bool m_declControlsOff = false;
    // A field by its table and the name's literal (its address): asked some
    // eighty times a row, found in one slot of a small table by the two
    // addresses, else in the map (and put into the slot).
    struct TFieldSlot
    {
        TDataSet *table = nullptr;
        const char *name = nullptr;
        TField *field = nullptr;
    };
    std::array<TFieldSlot, 1024> m_fieldSlots{};
    std::map<std::pair<TDataSet *, const char *>, TField *> m_fields;
    // the characteristics copied from a row: the row's field and the
    // characteristics row's, both present, found at the first row
    QList<QPair<TField *, TField *>> m_tovgCopies;
    bool m_tovgCopiesKnown = false;
    QList<QPair<TField *, QVariant>> m_g36Defaults; // what box 36's defaults wrote into a new goods item
    bool m_g36Known = false;
    std::optional<TDeclRefRowsCache> m_referenceRows; // while the job runs
    std::optional<TFieldSettingsMemo> m_settingsMemo; // so are the field settings
    std::optional<TCountryRatesReadOnce> m_ratesOnce; // from the deletions to the last row
    std::unordered_map<const char *, bool> m_fill;    // by the literal's address
};
