// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include "data/excel/xlscustomize.h"
#include "platform/com/comptr.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class TDataSet;
class TcdsTable;
struct IZRNBusy;
struct IZRNBusyWindow;
struct IZRNDataField;
struct IZRNProgress2;
class TGoodsXlsStatement;

// How the goods tables and the supplement tables of a declaration take rows
// from Excel: the customisations the Excel import module calls back while it
// writes file rows into a table. The import module itself is a higher part
// of the program; it installs its entry at start. Main thread.

struct DECLARATION_EXPORT TGoodsExcelServices
{
    // The import window over the target (2 or 7: nothing was imported).
    std::function<int(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize, int flag)>
        LoadFromExcel;
};
DECLARATION_EXPORT TGoodsExcelServices &GoodsExcelServices();

// The installed import; raises EZRNError "Не загружен модуль импорта данных из
// Excel" when the module is not in the program.
DECLARATION_EXPORT int GoodsLoadFromExcel(const QString &kind, IZRNDataRecord *target,
                                          IZRNXLSCustomize *customize, int flag = 0);

// The question whether rows with equal characteristics merge, and its key.
DECLARATION_EXPORT extern const QString GoodsXlsMergeQuestion;
DECLARATION_EXPORT extern const QString GoodsXlsMergeKey;

// The text of a row's fields as the merge compares them: over `fields` in
// order, SN and KOLVO left out, a value contributes its text and "|", an
// empty or missing one " |". `value` gives a field's text (null: missing).
DECLARATION_EXPORT QString GoodsXlsRowText(
    const QStringList &fields, const std::function<std::optional<QString>(const QString &)> &value);
// The MD5 of that text, in hex.
DECLARATION_EXPORT QString GoodsXlsRowKey(const QString &rowText);

// The number of goods items of the declaration (adjustment NPP when not 0).
DECLARATION_EXPORT int GoodsXlsGoodsCount(const QString &nd, int npp = 0);

// A record's field, none when it has no field of that name.
ComPtr<IZRNDataField> GoodsXlsField(IZRNDataRecord *record, const QString &name);
// A field's text; empty for none or null.
QString GoodsXlsText(IZRNDataField *field);

// Imports that show their progress in the host's busy window.
class DECLARATION_EXPORT TZRNBusyXLSCustomize : public TZRNXLSCustomize
{
public:
    // Without a service the host's is taken and closed when this goes.
    explicit TZRNBusyXLSCustomize(IZRNBusy *busy = nullptr);
    ~TZRNBusyXLSCustomize() override;

    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

    int Total = 0;
    int Done = 0;
    int Percent = 0;

protected:
    ComPtr<IZRNBusy> m_busy;
    ComPtr<IZRNBusyWindow> m_window;
    bool m_ownsBusy = false;
};

// Keeps rows of goods items the supplement window does not show out: a row
// without G32 or with an empty one passes; with `oneItemOnly` only the
// window's item, otherwise an item the declaration has.
struct DECLARATION_EXPORT TGoodsXlsFilter
{
    bool oneItemOnly = false;
    QString nd;
    int npp = 0;
    int g32 = 0;
    // S_OK: the row goes in; S_FALSE: discarded.
    HRESULT Check(IZRNDataRecord *record) const;
};

// Supplement tables imported through the module's temporary table.
class DECLARATION_EXPORT TOUTXLSCustomize : public TZRNBusyXLSCustomize, public IZRNImportMode
{
public:
    TOUTXLSCustomize(IZRNBusy *busy, TcdsTable *table, bool oneItemOnly, const QString &nd,
                     std::optional<int> npp, int g32);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNBusyXLSCustomize::AddRef(); }
    ULONG Release() override { return TZRNBusyXLSCustomize::Release(); }

    int GetImportOptions() override;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    int GetImportMode() override { return Mode; }

    QString ND;
    std::optional<int> NPP;
    int G32 = 0;
    int Mode = 0;
    QPointer<TcdsTable> Table;
    bool OneItemOnly = false;
};

// The marks of kinds 120 and 207: the overwrite empties the table by key.
class DECLARATION_EXPORT TDCLMarksXLSCustomize : public TOUTXLSCustomize
{
public:
    using TOUTXLSCustomize::TOUTXLSCustomize;
    HRESULT ClearTarget(IZRNDataRecord *record) override;
};

// The other supplement kinds: the table itself is cleared or positioned.
class DECLARATION_EXPORT TOUTXLSCustomizeBack : public TZRNXLSCustomize, public IZRNImportMode
{
public:
    TOUTXLSCustomizeBack(TcdsTable *table, bool oneItemOnly, const QString &nd, int g32);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TZRNXLSCustomize::AddRef(); }
    ULONG Release() override { return TZRNXLSCustomize::Release(); }

    int GetImportOptions() override;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    int GetImportMode() override { return Mode; }

    int Mode = 0;
    QPointer<TcdsTable> Table;
    bool OneItemOnly = false;
    QString ND;
    int G32 = 0;

protected:
    virtual int AdjustmentNumber() const { return 0; }
};

// Box 40 documents (kind 43): "code/date/number" cells split into G40_1..3.
class DECLARATION_EXPORT TG40XLSCustomize : public TOUTXLSCustomizeBack
{
public:
    using TOUTXLSCustomizeBack::TOUTXLSCustomizeBack;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    // S_OK when the cell was split into the three fields (the module then
    // writes nothing); otherwise the module writes the cell as usual.
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;

private:
    ComPtr<IZRNDataField> m_code, m_date, m_number;
};

// Excise stamps (kinds 54, 163): KOLVO is the size of the range G31_401..G31_402.
class DECLARATION_EXPORT TAKCXLSCustomize : public TOUTXLSCustomizeBack
{
public:
    using TOUTXLSCustomizeBack::TOUTXLSCustomizeBack;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

private:
    ComPtr<IZRNDataField> m_first, m_last, m_amount;
};

// Where a characteristic stands.
struct DECLARATION_EXPORT TGoodsXlsKey
{
    int g32 = 0;
    int g32g = 0;
    int uniq = 0;
};

// Serial numbers added to characteristics during one import: the next
// UNIQSN, and how many a duplicate key kept out (reported at the end).
class DECLARATION_EXPORT TGoodsXlsSerials
{
public:
    // `serials` is TOVG_SN or KDT_TOVG_SN (then with `npp`).
    void Start(TcdsTable *serials, const QString &nd, std::optional<int> npp);
    // False when the characteristic already had that serial number or that
    // UNIQSN. `stored`: the characteristic may have stored serials (one made
    // by this import has only those added here).
    bool Add(const TGoodsXlsKey &key, const QString &sn, bool stored = true);
    int Skipped() const { return m_skipped; }
    int Counter() const { return m_counter; }
    // "... не загружены: N." once, when some were kept out.
    void Report();

private:
    QPointer<TcdsTable> m_table;
    QString m_nd;
    std::optional<int> m_npp;
    int m_counter = 0;
    int m_skipped = 0;
    QSet<QString> m_added; // "G32/G32G/UNIQ/SN" added by this import
    std::shared_ptr<TGoodsXlsStatement> m_insert;
    QString m_findSql;
};

// The characteristics of a goods item in the supplement sheet (kind 81):
// rows are written into the supplement table here, equal rows merged.
class DECLARATION_EXPORT TTOVGXLSCustomize : public TOUTXLSCustomizeBack
{
public:
    TTOVGXLSCustomize(TcdsTable *table, bool oneItemOnly, const QString &nd, int g32);

    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    HRESULT FinishImport(IZRNDataRecord *record, int mode) override;

    int SkippedSerials() const { return m_serials.Skipped(); }

protected:
    // The table's serial numbers and the next group and position of an item.
    virtual TcdsTable *SerialsTable() const;
    virtual void NextPlace(int g32, int &group, int &position);
    // ND (and NPP) of a new row of the supplement table.
    virtual void SetRowKeys(TcdsTable *table);
    virtual std::optional<int> SerialsNpp() const { return std::nullopt; }

private:
    bool WantsMerge();

    QStringList m_fields;
    QHash<QString, TGoodsXlsKey> m_keys;
    TGoodsXlsSerials m_serials;
    QString m_savedIndex;
    std::optional<bool> m_merge;
};

// The same on the adjustment's KDT_TOVG and KDT_TOVG_SN (kind 167).
class DECLARATION_EXPORT TKDTTOVGXLSCustomize final : public TTOVGXLSCustomize
{
public:
    TKDTTOVGXLSCustomize(TcdsTable *table, bool oneItemOnly, const QString &nd, int npp, int g32);

protected:
    TcdsTable *SerialsTable() const override;
    void NextPlace(int g32, int &group, int &position) override;
    void SetRowKeys(TcdsTable *table) override;
    std::optional<int> SerialsNpp() const override { return m_npp; }
    int AdjustmentNumber() const override { return m_npp; }

private:
    int m_npp = 0;
};

// Imports started from a window.
class DECLARATION_EXPORT TDataXLSCustomize : public TZRNXLSCustomize
{
public:
    explicit TDataXLSCustomize(QWidget *window) : m_window(window) {}
    QWidget *Window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
};

class DECLARATION_EXPORT TTempXLSCustomize : public TDataXLSCustomize
{
public:
    TTempXLSCustomize(QWidget *window, int g32) : TDataXLSCustomize(window), m_defaultG32(g32) {}
    int DefaultG32() const { return m_defaultG32; }

private:
    int m_defaultG32 = 0;
};

// Additional information (kinds 56, 166): every cell is taken here and a
// long text written in rows of 250 characters.
class DECLARATION_EXPORT TDInfoXLSCustomize final : public TTempXLSCustomize
{
public:
    TDInfoXLSCustomize(QWidget *window, int g32);

    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;

private:
    int m_g32 = 0;
    int m_group = 0;
    int m_lastGroup = 0;
    QString m_text;
    QString m_objectOrdinal;
    QString m_componentNumber;
};

// The characteristics of the goods description editor of box 31: rows go
// into TOVG by statements, equal rows of one file merge, serial numbers and
// group texts come along; the overwrite clears each goods item it meets.
class DECLARATION_EXPORT TG31XLSCustomize final : public TDataXLSCustomize
{
public:
    TG31XLSCustomize(QWidget *window, const QString &nd, int npp, int g32);
    ~TG31XLSCustomize() override;

    int GetImportOptions() override;
    HRESULT ClearTarget(IZRNDataRecord *record) override;
    HRESULT PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount, int mode) override;
    HRESULT PostRecord(IZRNDataRecord *record) override;
    HRESULT FinishImport(IZRNDataRecord *record, int mode) override;

    const QStringList &InsertColumns() const { return m_columns; }
    int SkippedSerials() const { return m_serials.Skipped(); }

private:
    bool WantsMerge();
    void ClearGoodsItem(int g32);
    QVariant ColumnValue(IZRNDataRecord *record, const QString &column);
    ComPtr<IZRNDataField> Field(IZRNDataRecord *record, const QString &name);

    QString m_nd;
    int m_npp = 0;
    int m_g32 = 0;
    int m_goodsCount = 0;
    int m_mode = 0;
    std::optional<bool> m_merge;
    QStringList m_columns;
    QString m_insertSql;
    bool m_hasSerials = false;
    bool m_hasText = false;
    QHash<QPair<int, QString>, TGoodsXlsKey> m_keys;
    QSet<int> m_cleared;
    QHash<int, int> m_nextGroup; // per goods item, read once
    int m_nextPosition = 0;      // UNIQ is unique over the table
    QHash<QString, ComPtr<IZRNDataField>> m_fields;
    TGoodsXlsSerials m_serials;
    ComPtr<IZRNProgress2> m_progress;
    bool m_progressOn = false;
    struct TWrites;
    std::unique_ptr<TWrites> m_writes;
};

// The customisation the supplement editor takes for a supplement kind;
// `amountFillable` tells whether KOLVO may be filled for kinds 54 and 163.
DECLARATION_EXPORT ComPtr<IZRNXLSCustomize>
CreateOutsideXLSCustomize(int kind, TcdsTable *table, bool oneItemOnly, const QString &nd, int npp, int g32,
                          bool amountFillable, QWidget *window, IZRNBusy *busy = nullptr);

// The box 31 editor's cells and command that reach the windows of this
// part: serial numbers, wood data and the Excel import of characteristics.
DECLARATION_EXPORT void InstallGoodsCellEditors();
// The destination of that import: the data fields of the editor's
// characteristics and the SERIALS and TEXT1 the editor shows beside them.
DECLARATION_EXPORT std::unique_ptr<TDataSet> CreateG31ImportTarget(TDataSet *rows);

// The position of a row in a dataset's current order by the value of a key
// field unique within it, for a "№" column; counted again after Invalidate.
class DECLARATION_EXPORT TGoodsRowNumbers
{
public:
    void Invalidate() { m_valid = false; }
    // Empty for a value the dataset does not show.
    QString Number(TDataSet *rows, const QString &keyField, const QString &value);

private:
    QHash<QString, int> m_numbers;
    bool m_valid = false;
};
