// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/iporegnums.h"

#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/excel/xlsipocustomize.h"
#include "data/intf/zrn_record.h"
#include "declaration/model/corrections.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/codename.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"

#include <QtCore/QMap>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Edits the trademark registration records of a declaration's goods items and derives from them
// the sign kept in G332 of the goods rows. EditIPORegNums runs the dialog modally; its constructor
// digests the records as they stand, the buttons then change the table, and done() writes the
// signs. If the table has an NPP field, the dialog works on one version of the declaration, and
// items whose digest differs at closing are also marked as corrections. The digests must therefore
// be taken before any edit. The tables come from the global dm, and three replaceable routines
// kept in static variables can stand in for the check, the goods selection and the dictionary.
const QDate IpoSignsDate(2025, 4, 1);

// Returned by reference so that SetIpoCheck can swap the stored routine. While it is empty,
// CheckIPOs calls the Python script instead.
TIpoCheck &IpoCheckRoutine()
{
    static TIpoCheck check;
    return check;
}

// While this is empty, CopyToOtherGoods asks through SelectGoodsItems.
TIpoGoodsSelection &IpoGoodsSelectionRoutine()
{
    static TIpoGoodsSelection selection;
    return selection;
}

// Unlike the other two routines, this one has no built-in replacement: while it is empty,
// SelectFromDictionary just shows a message.
TIpoDictionaryChoice &IpoDictionaryRoutine()
{
    static TIpoDictionaryChoice choice;
    return choice;
}

// The script's result object of gtd.modules.inpro.check_ipos.check_ipo_dt.
class TIpoScriptCheck final : public IIpoCheckResult
{
public:
    explicit TIpoScriptCheck(TPyObject result) : m_result(std::move(result)) {}
    int GetCount() override
    {
        const QVariant v = m_result.callMethod(QStringLiteral("get_count")).toVariant();
        // A result that is not an integer raises an error instead of passing as 0, because
        // CheckIPOs reads 0 as "nothing found".
        bool ok = false;
        const int n = v.toInt(&ok);
        // placeholder
        if (!ok)
            throw EZRNError(QStringLiteral("check_ipos.get_count: ожидалось целое число"));
        return n;
    }
    // placeholder
    bool CheckTrademark(int g32, const QString &trademark) override
    {
        return m_result.callMethod(QStringLiteral("check_trademark"), {g32, trademark}).isTrue();
    }
    bool Select(int g32, const QString &trademark) override
    {
        return m_result.callMethod(QStringLiteral("select"), {g32, trademark}).isTrue();
    }

private:
    TPyObject m_result;
};

QString IpoColumn(TcdsTable *t, const char *name)
{
    return dmsql::Column(t, QLatin1String(name));
}

// The goods table of the register table: kdt_dob for a version, Doblist otherwise.
TcdsTable *IpoGoodsTable(bool kdt)
{
    return kdt ? dm->kdt_dob : dm->Doblist;
}

// Gives 0 when the goods list is closed, so loops over the items do nothing. Callers treat the
// items as numbered from 1 to this count: three rows mean items 1, 2 and 3.
int IpoGoodsCount()
{
    return dm && dm->Doblist->Active() ? dm->Doblist->RecordCount() : 0;
}

} // namespace

QString IpoNumberedSign(const QDate &calcDate)
{
    // The boundary day belongs to the new rule: 31 March 2025 gives "И", 1 April 2025 gives "W".
    return calcDate >= IpoSignsDate ? QStringLiteral("W") : QStringLiteral("И");
}

QString IpoNoRecordSign(const QDate &calcDate)
{
    // An empty result means that an item without a numbered record gets no sign at all.
    return calcDate >= IpoSignsDate ? QStringLiteral("N") : QString();
}

// Works in up to three passes whose order matters. The first overwrites G332 in all goods rows of
// the declaration, with NULL where no sign is found; the later ones fill just the NULLs. For 10
// May 2025, an item whose first record has no SIGN but which has a numbered record ends with "W",
// and an item without records ends with "N".
void UpdateDeclGoodsSigns(const QString &nd, const QDate &calcDate)
{
    TcdsTable *goods = dm->Doblist, *ipo = dm->IPODT;
    const QString d = dmsql::Table(goods), r = dmsql::Table(ipo);
    const auto g = [goods](const char *c) { return IpoColumn(goods, c); };
    const auto i = [ipo](const char *c) { return IpoColumn(ipo, c); };
    // Ties the inner query to the goods row being updated. Both sides carry their table name,
    // because the two tables share these column names and a bare one could bind to the wrong
    // table.
    const QString same =
        QStringLiteral("%1.%2 = %3.%4 AND %1.%5 = %3.%6").arg(r, i("ND"), d, g("ND"), i("G32"), g("G32"));
    // Gives LIMIT 1 a defined first record; without the order, the sign could come from any record
    // of the item.
    const QString order =
        QStringLiteral(" ORDER BY %1, %2, %3, %4").arg(i("TRADEMARK"), i("IPOMode"), i("IPOCC"), i("IPONum"));
    const dmsql::TValues byNd{{QStringLiteral("ND"), nd}};
    // the first record of the item gives its sign; an empty SIGN counts as none
    dmsql::Exec(goods,
                QStringLiteral(
                    "UPDATE %1 SET %2 = (SELECT NULLIF(%3, '') FROM %4 WHERE %5%6 LIMIT 1) WHERE %1.%7 = :ND")
                    .arg(d, g("G332"), i("SIGN"), r, same, order, g("ND")),
                byNd);
    // a numbered record without a sign: the sign of the date, bound
    dmsql::Exec(goods,
                QStringLiteral("UPDATE %1 SET %2 = :SIGN WHERE %1.%3 = :ND AND %1.%2 IS NULL AND EXISTS "
                               "(SELECT 1 FROM %4 WHERE %5 AND NOT (%6 IS NULL OR %6 = ''))")
                    .arg(d, g("G332"), g("ND"), r, same, i("IPONum")),
                {{QStringLiteral("SIGN"), IpoNumberedSign(calcDate)}, {QStringLiteral("ND"), nd}});
    // Before the boundary date there is no such sign, so the pass is skipped and the remaining
    // rows keep NULL.
    if (const QString none = IpoNoRecordSign(calcDate); !none.isEmpty())
        dmsql::Exec(goods,
                    QStringLiteral("UPDATE %1 SET %2 = :SIGN WHERE %3 = :ND AND %2 IS NULL")
                        .arg(d, g("G332"), g("ND")),
                    {{QStringLiteral("SIGN"), none}, {QStringLiteral("ND"), nd}});
}

// Goes row by row instead of using one UPDATE, because UpdateCorrection needs the old and the new
// value of each changed item. Records without a registration number are ignored here, even if they
// have a SIGN.
void UpdateKdtGoodsSigns(const QString &nd, int npp, const QDate &calcDate)
{
    TcdsTable *ipo = dm->IPOKDT, *goods = dm->kdt_dob;
    const auto i = [ipo](const char *c) { return IpoColumn(ipo, c); };
    const auto g = [goods](const char *c) { return IpoColumn(goods, c); };
    const dmsql::TValues key{{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}};
    QMap<int, QString> signs; // the first numbered record's SIGN per goods item
    std::unique_ptr<TcdsQuery> q = dmsql::Open(
        ipo,
        QStringLiteral(
            "SELECT %1, %2 FROM %3 WHERE (%4 = :ND) AND (%5 IS NOT NULL) AND (%5 <> '') AND (%6 = :NPP) "
            "ORDER BY %1, %7, %8, %9")
            .arg(i("G32"), i("SIGN"), dmsql::Table(ipo), i("ND"), i("IPONum"), i("NPP"), i("TRADEMARK"),
                 i("IPOMode"), i("IPOCC")),
        key);
    // The rows come sorted by item and then by record, so the first one met for an item is kept
    // and later ones must not replace it.
    for (q->First(); !q->Eof(); q->Next())
        if (const int g32 = q->Fields(0)->AsInteger(); !signs.contains(g32))
            signs.insert(g32, q->Fields(1)->AsString());
    std::unique_ptr<TcdsQuery> items =
        dmsql::Open(goods,
                    QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = :ND AND %5 = :NPP ORDER BY %1")
                        .arg(g("G32"), g("G332"), dmsql::Table(goods), g("ND"), g("NPP")),
                    key);
    for (items->First(); !items->Eof(); items->Next()) {
        const int g32 = items->Fields(0)->AsInteger();
        const QString old = items->Fields(1)->AsString();
        QString value = IpoNoRecordSign(calcDate);
        // A numbered record replaces the default: its own SIGN wins, and an empty SIGN falls back
        // to the sign of the date. From 1 April 2025 an item with a numbered but unsigned record
        // gets "W", while one missing from the map keeps "N".
        if (signs.contains(g32))
            value = signs.value(g32).isEmpty() ? IpoNumberedSign(calcDate) : signs.value(g32);
        // An unchanged item gets neither an update nor a correction entry.
        if (value == old)
            continue;
        // An empty sign is bound as an empty QVariant, not as an empty string.
        dmsql::Exec(goods,
                    QStringLiteral("UPDATE %1 SET %2 = :V WHERE %3 = :ND AND %4 = :NPP AND %5 = :G32")
                        .arg(dmsql::Table(goods), g("G332"), g("ND"), g("NPP"), g("G32")),
                    {{QStringLiteral("V"), value.isEmpty() ? QVariant() : QVariant(value)},
                     {QStringLiteral("ND"), nd},
                     {QStringLiteral("NPP"), npp},
                     {QStringLiteral("G32"), g32}});
        UpdateCorrection(nd, npp, g32, value, old, QStringLiteral("G332"));
    }
}

// Joins the item's records into one text and hashes it. SIGN is not part of the text, so a change
// of the sign alone does not change the digest. Sorting by all four fields makes the digest
// independent of the order in which the records were entered.
bool IPOHash(const QString &nd, int npp, int g32, QString &digest)
{
    TcdsTable *ipo = dm->IPOKDT;
    const auto i = [ipo](const char *c) { return IpoColumn(ipo, c); };
    QString text;
    std::unique_ptr<TcdsQuery> q =
        dmsql::Open(ipo,
                    QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = :ND AND %7 = :NPP AND %8 = :G32 "
                                   "ORDER BY %1, %2, %3, %4")
                        .arg(i("TRADEMARK"), i("IPOMode"), i("IPOCC"), i("IPONum"), dmsql::Table(ipo),
                             i("ND"), i("NPP"), i("G32")),
                    {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}, {QStringLiteral("G32"), g32}});
    // Every record adds its four fields, each after a bar: two records give "|A|1|RU|5|B|1|RU|7".
    // The arguments are replaced in one pass, so a percent sign inside a trademark is not taken
    // for a placeholder.
    for (q->First(); !q->Eof(); q->Next())
        text = QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(text, q->Fields(0)->AsString(), q->Fields(1)->AsString(), q->Fields(2)->AsString(),
                        q->Fields(3)->AsString());
    return ComputeTextHash(text, digest);
}

// Adds one entry per item even when hashing fails, so the digest of item g32 stays at index g32 -
// 1, where MarkIpoCorrections looks for it. The result is true if at least one item was hashed;
// with a count of 0 it is false.
bool CollectIpoHashes(const QString &nd, int npp, int count, QStringList &digests)
{
    digests.clear();
    bool any = false;
    for (int g32 = 1; g32 <= count; ++g32) {
        QString digest;
        const bool ok = IPOHash(nd, npp, g32, digest);
        digests << (ok ? digest : QString());
        any = any || ok;
    }
    return any;
}

void MarkIpoCorrection(const QString &nd, int npp, int g32, const QString &oldDigest,
                       const QString &newDigest)
{
    // a marked item whose registrations are back to the first digest loses the
    // mark; an unmarked one gets it with the digest before the change
    UpdateCorrection(nd, npp, g32, newDigest, oldDigest, KdtIpoGroupName);
}

// Hashes the stored records again and compares them with the digests taken earlier, so pending
// edits must be posted first. An index beyond the end of the earlier list yields an empty string,
// not an error.
void MarkIpoCorrections(const QString &nd, int npp, int count, const QStringList &earlier)
{
    for (int g32 = 1; g32 <= count; ++g32) {
        QString digest;
        if (!IPOHash(nd, npp, g32, digest) || digest == earlier.value(g32 - 1))
            continue;
        MarkIpoCorrection(nd, npp, g32, earlier.value(g32 - 1), digest);
    }
}

// Gives a version its own starting set of records, copied from the latest corrected version or
// from the declaration itself. False means that the latest correction of this group already
// belongs to this version and nothing was touched.
bool PrepareKdtIpoTable(const QString &nd, int npp)
{
    const int last = GetLastCorrectionNumber(nd, KdtIpoGroupName);
    // Records already corrected in this version are left as they are, even if none remain, so
    // deleted rows are not copied back.
    if (last == npp)
        return false;
    TcdsTable *ipo = dm->IPOKDT;
    const auto i = [ipo](const char *c) { return IpoColumn(ipo, c); };
    const int rows = dmsql::Scalar(ipo,
                                   QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :ND AND %3 = :NPP")
                                       .arg(dmsql::Table(ipo), i("ND"), i("NPP")),
                                   {{QStringLiteral("ND"), nd}, {QStringLiteral("NPP"), npp}})
                         .toInt();
    // The version has rows already; copying again would add them a second time.
    if (rows > 0)
        return true;
    // Both INSERT statements use this list, so the SELECT of the second branch must name its
    // columns in the same order.
    const QString columns =
        QStringLiteral("%1, %2, %3, %4, %5, %6")
            .arg(i("G32"), i("TRADEMARK"), i("IPOMode"), i("IPOCC"), i("IPONum"), i("SIGN"));
    // For version 4 with the last correction in version 2, the rows of version 2 are copied under
    // number 4. A last number of 0 selects the declaration's own table instead.
    if (last != 0) {
        dmsql::Exec(
            ipo,
            QStringLiteral(
                "INSERT INTO %1 (%2, %3, %4) SELECT %2, :NPP, %4 FROM %1 WHERE %2 = :ND AND %3 = :LAST")
                .arg(dmsql::Table(ipo), i("ND"), i("NPP"), columns),
            {{QStringLiteral("NPP"), npp}, {QStringLiteral("ND"), nd}, {QStringLiteral("LAST"), last}});
    } else {
        TcdsTable *dt = dm->IPODT;
        const auto c = [dt](const char *n) { return IpoColumn(dt, n); };
        dmsql::Exec(
            ipo,
            QStringLiteral("INSERT INTO %1 (%2, %3, %4) SELECT %5, :NPP, %6, %7, %8, %9, %10, %11 FROM %12 "
                           "WHERE %5 = :ND")
                .arg(dmsql::Table(ipo), i("ND"), i("NPP"), columns, c("ND"), c("G32"), c("TRADEMARK"),
                     c("IPOMode"), c("IPOCC"), c("IPONum"), c("SIGN"))
                .arg(dmsql::Table(dt)),
            {{QStringLiteral("NPP"), npp}, {QStringLiteral("ND"), nd}});
    }
    // The rows were inserted by SQL, past the open dataset, so it has to read them again.
    if (ipo->Active())
        ipo->Refresh();
    return true;
}

// Passes the result of the import service through. An absent service raises an error, so the
// caller cannot mistake it for an import of nothing.
int LoadGoodsTableFromExcel(const QString &kind, TcdsTable *table, IZRNXLSCustomize *customize)
{
    const ComPtr<IZRNXLSImport> service = HostService<IZRNXLSImport>();
    if (!service)
        throw EZRNError(QStringLiteral("Не загружен модуль импорта данных из Excel"));
    const auto record = MakeCom<TZRNDataRecord>(table, false);
    QString file, profile;
    table->DisableControls();
    // Switches the controls back on when the import throws, too.
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    return service->Import(kind, &file, &profile, record.get(), customize, 0);
}

// Hands back the previous routine, so a caller can put it back later. Setting an empty one returns
// CheckIPOs to the script.
TIpoCheck SetIpoCheck(TIpoCheck check)
{
    return std::exchange(IpoCheckRoutine(), std::move(check));
}

QString IpoCheckMessage(int count)
{
    return QStringLiteral("Подобраны рег. номера ОИС для %1 %2")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("товарного знака") : QStringLiteral("товарных знаков"));
}

TIpoGoodsSelection SetIpoGoodsSelection(TIpoGoodsSelection selection)
{
    return std::exchange(IpoGoodsSelectionRoutine(), std::move(selection));
}

TIpoDictionaryChoice SetIpoDictionaryChoice(TIpoDictionaryChoice choice)
{
    return std::exchange(IpoDictionaryRoutine(), std::move(choice));
}

// --- the window ------------------------------------------------------------------------

TfmIPORegNums::TfmIPORegNums(TcdsTable *table, QWidget *parent)
    : QDialog(parent), m_table(table), m_kdt(table->FindField(QStringLiteral("NPP")) != nullptr)
{
    setObjectName(QStringLiteral("fmIPORegNums"));
    setWindowTitle(QStringLiteral("Регистрационные номера ОИС"));
    setSizeGripEnabled(true);
    resize(720, 420);
    m_nd = dm->Decl->Active() && !dm->Decl->IsEmpty()
               ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
               : QString();
    if (m_kdt && dm->kdt->Active() && !dm->kdt->IsEmpty())
        m_npp = dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger();
    if (!m_table->Active())
        m_table->Open();
    // Has to come before the digests are collected below, so that the copied rows count as the
    // starting state and not as the user's change.
    if (m_kdt && m_table->IsEmpty())
        PrepareKdtIpoTable(m_nd, m_npp);

    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    // Builds a button and wraps its handler. An EAbort ends the action silently and other standard
    // exceptions become a message, so they do not escape into Qt's event loop. The button states
    // are then brought up to date after success and failure alike.
    const auto action = [this, bar](const char *name, const QString &caption, const QString &hint,
                                    const std::function<void()> &run, const QKeySequence &key = {}) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setShortcut(key);
        // The handler is captured by value, because the reference parameter no longer exists when
        // the button is clicked.
        connect(b, &QToolButton::clicked, this, [this, run] {
            try {
                run();
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
            UpdateActions();
        });
        bar->addWidget(b);
    };
    action("acDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить"), [this] { DeleteRows(); });
    action("acCopyToOtherGoods", QStringLiteral("Скопировать другие товары"),
           QStringLiteral("Скопировать в другие товары"), [this] { CopyToOtherGoods(); });
    action("acLoadFromTOVG", QStringLiteral("Загрузить из характеристик"),
           QStringLiteral("Загрузить из характеристик"), [this] { LoadFromTOVG(); });
    action("acLoadFromExcel", QStringLiteral("Загрузить из Excel"), QStringLiteral("Загрузить из Excel"),
           [this] { LoadFromExcel(); });
    action("acCheckIPOs", QStringLiteral("Подобрать регистрационные номера"),
           QStringLiteral("Подобрать регистрационные номера"), [this] { CheckIPOs(); });
    action(
        "acSelectFromDict", QStringLiteral("Выбрать из справочника"),
        QStringLiteral("Выбрать из справочника"), [this] { SelectFromDictionary(); },
        QKeySequence(Qt::Key_F4));
    bar->addStretch(1);
    layout->addLayout(bar);

    // The source is created after the buttons, because its change handler calls UpdateActions,
    // which looks them up by name and uses them without a null check.
    m_source = new TDataSource(this);
    m_source->SetDataSet(m_table);
    m_source->OnDataChange = [this](TDataSource *, TField *) { UpdateActions(); };
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGrid"));
    m_grid->SetMultiSelect(true);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    for (const auto &[field, title, width] :
         {std::tuple{"G32", "Номер товара", 80}, std::tuple{"TRADEMARK", "Товарный знак", 120},
          std::tuple{"IPOMode", "Тип реестра ОИС", 120}, std::tuple{"IPOCC", "Буквенный код страны", 120},
          std::tuple{"IPONum", "Рег. номер ОИС", 150}, std::tuple{"SIGN", "Код ОИС", 60}})
        m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) {
        if (!column || column->FieldName() == u"SIGN")
            return;
        // The key fields stay in front of the chosen column: a click on the trademark title of a
        // version sorts by "ND;NPP;TRADEMARK".
        m_table->SetIndexFieldNames((m_kdt ? QStringLiteral("ND;NPP;") : QStringLiteral("ND;")) +
                                    column->FieldName());
        for (int i = 0; i < m_grid->ColumnCount(); ++i)
            m_grid->Column(i)->SetSortMarker(m_grid->Column(i) == column ? 2 : 0);
    };
    // the choice cells of a check: empty numbers with several offered
    m_grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        // Replaces just the displayed text. The field itself stays empty, which IsChoiceCell and
        // CanClose rely on to recognise an open choice.
        if (!m_check || !column || column->FieldName() != u"IPONum" || !text.isEmpty())
            return false;
        if (!m_check->CheckTrademark(m_table->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                     m_table->FieldByName(QStringLiteral("TRADEMARK"))->AsString()))
            return false;
        text = QStringLiteral("Выбрать вариант");
        return true;
    };
    m_grid->OnGetCellFont = [this](TDBGridEh *, TColumnEh *column, QFont &font) {
        if (!m_check || !column || column->FieldName() != u"IPONum" ||
            !m_table->FieldByName(QStringLiteral("IPONum"))->AsString().isEmpty())
            return false;
        font.setUnderline(true);
        return true;
    };
    connect(m_grid, &QAbstractItemView::clicked, this, [this] {
        if (IsChoiceCell())
            ChooseVariant();
    });
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { SelectFromDictionary(); });
    layout->addWidget(m_grid);

    // The starting digests for WriteSigns; user edits begin after this point.
    CollectIpoHashes(m_nd, m_npp, IpoGoodsCount(), m_oldHashes);
    UpdateActions();
}

TfmIPORegNums::~TfmIPORegNums()
{
    // The table belongs to the caller and outlives the window, so the source is detached before
    // the window's members go away.
    m_source->SetDataSet(nullptr);
}

// Finds the button by the object name given in the constructor, so a renamed action must be
// changed in both places.
QToolButton *TfmIPORegNums::Action(const QString &name) const
{
    return findChild<QToolButton *>(name);
}

void TfmIPORegNums::UpdateActions()
{
    const bool blocked = dm->IsDeclBlocked();
    const bool rows = m_table->Active() && !m_table->IsEmpty();
    Action(QStringLiteral("acDelete"))->setEnabled(rows && !blocked);
    // Copying needs a second item as a target and is not offered for a version; the check follows
    // the same condition.
    const bool copy = IpoGoodsCount() >= 2 && !m_kdt && !blocked;
    Action(QStringLiteral("acCopyToOtherGoods"))->setEnabled(copy);
    Action(QStringLiteral("acCheckIPOs"))->setEnabled(copy);
    Action(QStringLiteral("acLoadFromExcel"))->setEnabled(!blocked);
    Action(QStringLiteral("acLoadFromTOVG"))->setEnabled(!blocked);
}

void TfmIPORegNums::DeleteRows()
{
    if (m_table->IsEmpty())
        return;
    // Without a multiple selection the current row is deleted; otherwise ClearGridSelection
    // handles the selected ones.
    if (m_grid->SelectedRecNos().isEmpty())
        m_table->Delete();
    else
        ClearGridSelection(m_grid);
}

void TfmIPORegNums::CopyToOtherGoods()
{
    if (m_table->IsEmpty())
        return;
    // Pending input is settled first, so the values copied below are those of the finished row.
    m_table->PostOrDiscard();
    const int own = m_table->FieldByName(QStringLiteral("G32"))->AsInteger();
    QStringList chosen;
    if (IpoGoodsSelectionRoutine()) {
        if (!IpoGoodsSelectionRoutine()(m_nd, own, chosen))
            return;
    } else {
        TSelectionList items;
        if (!SelectGoodsItems(m_nd, own, &items))
            return;
        for (const TSelectionItem &item : std::as_const(items))
            chosen << item.text;
    }
    QList<int> targets;
    // An empty choice means all other items, while cancelling has already returned above. With
    // item 2 current out of 4, the targets are 1, 3 and 4.
    if (chosen.isEmpty()) {
        for (int g32 = 1; g32 <= IpoGoodsCount(); ++g32)
            if (g32 != own)
                targets << g32;
    } else {
        // Text that is not a positive number is dropped: " 3 " gives 3, while "abc" converts to 0
        // and is skipped.
        for (const QString &item : std::as_const(chosen))
            if (const int n = item.trimmed().toInt(); n > 0)
                targets << n;
    }
    // Read before the loop, because Append moves away from the source row. The loop below must use
    // the same field order, since it takes the values by position.
    QVariantList values;
    for (const char *name : {"TRADEMARK", "IPOMode", "IPOCC", "IPONum", "SIGN"})
        values << m_table->FieldByName(QLatin1String(name))->AsVariant();
    const QVariant key = m_table->GetKeyValues();
    m_table->DisableControls();
    // Returns to the source row before the controls are switched on again, also if something
    // throws.
    const auto restore = qScopeGuard([&] {
        m_table->LocateKey(key);
        m_table->EnableControls();
    });
    for (int target : std::as_const(targets)) {
        // Errors are caught per target, so one refused row does not stop the copying to the
        // remaining items.
        try {
            m_table->Append();
            m_table->FieldByName(QStringLiteral("G32"))->SetAsInteger(target);
            int i = 0;
            for (const char *name : {"TRADEMARK", "IPOMode", "IPOCC", "IPONum", "SIGN"})
                m_table->FieldByName(QLatin1String(name))->SetAsVariant(values[i++]);
            m_table->Post();
        } catch (const std::exception &) {
            m_table->Cancel(); // a row the item has already
        }
    }
}

// Replaces the whole content of the table with the trademarks found in the goods characteristics.
// The user is asked first, unless the table is empty.
void TfmIPORegNums::LoadFromTOVG()
{
    if (!m_table->IsEmpty() &&
        !AskYesNo(
            QStringLiteral("Текущие данные будут удалены. Загрузить товарные знаки из характеристик товров")))
        return;
    TcdsTable *source = m_kdt && GetKdtMode() ? dm->kdt_tovg : dm->TOVG;
    // The version number enters the condition just when the source has such a column; otherwise
    // the declaration number alone selects the lines.
    const bool versioned = source->FindField(QStringLiteral("NPP")) != nullptr;
    const auto s = [source](const char *c) { return IpoColumn(source, c); };
    dmsql::TValues key{{QStringLiteral("ND"), m_nd}};
    QString where = QStringLiteral("%1 = :ND").arg(s("ND"));
    if (versioned) {
        where += QStringLiteral(" AND %1 = :NPP").arg(s("NPP"));
        key.append({QStringLiteral("NPP"), m_npp});
    }
    // Opened before the old rows are deleted, so a query that fails leaves the table as it was.
    std::unique_ptr<TcdsQuery> lines =
        dmsql::Open(source,
                    QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 ORDER BY %1")
                        .arg(s("G32"), s("G31_12"), dmsql::Table(source), where),
                    key);
    m_table->DisableControls();
    const auto enable = qScopeGuard([this] { m_table->EnableControls(); });
    m_table->First();
    while (!m_table->IsEmpty())
        m_table->Delete();
    for (lines->First(); !lines->Eof(); lines->Next()) {
        const QString trademark = lines->Fields(1)->AsString().trimmed();
        if (trademark.isEmpty())
            continue;
        // Upper case can make two lines equal: "Acme" and "ACME" of one item both become "ACME".
        // If the table refuses a row, it is cancelled and loading goes on.
        try {
            m_table->Append();
            m_table->FieldByName(QStringLiteral("G32"))->SetAsInteger(lines->Fields(0)->AsInteger());
            m_table->FieldByName(QStringLiteral("TRADEMARK"))->SetAsString(trademark.toUpper());
            m_table->Post();
        } catch (const std::exception &) {
            m_table->Cancel();
        }
    }
    m_table->First();
}

void TfmIPORegNums::LoadFromExcel()
{
    m_table->PostOrDiscard();
    const auto customize = MakeCom<TZRNXLSIPOCustomize>();
    // Runs on success, after the duplicate warning and on a rethrown error, so the grid shows
    // whatever was loaded.
    const auto refresh = qScopeGuard([this] { m_table->Refresh(); });
    try {
        LoadGoodsTableFromExcel(m_table->TableName, m_table, customize.get());
    } catch (const EZRNError &e) {
        // A duplicate is recognised by the wording of the error message, in any letter case. Other
        // errors go on to the button's handler, which shows them.
        if (!e.message().contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive) &&
            !e.message().contains(QStringLiteral("duplicate"), Qt::CaseInsensitive))
            throw;
        // the rows loaded so far stay
        ShowWarningMsg(
            QStringLiteral("При загрузке регистрационных номеров ОИС произошло дублирование записей"));
    }
}

// Runs the check through the set routine or the script and keeps its result in m_check. That
// result then drives the choice cells, ChooseVariant and the question asked on closing.
void TfmIPORegNums::CheckIPOs()
{
    ComPtr<IZRNUpdatable> updatable = HostService<IZRNUpdatable>();
    if (!updatable && !IpoCheckRoutine())
        return;
    // The open cell editor is closed before posting, so that the text being typed reaches the
    // table before the check starts.
    m_grid->CloseEditor(true);
    m_table->PostOrDiscard();
    if (updatable)
        updatable->BeginUpdate();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Undoes the wait cursor and the update block on each way out, including an exception from the
    // script.
    const auto done = qScopeGuard([&] {
        QApplication::restoreOverrideCursor();
        if (updatable)
            updatable->EndUpdate();
        raise();
    });
    if (IpoCheckRoutine()) {
        m_check = IpoCheckRoutine()(m_nd);
    } else {
        const TPyObject result = CallScriptFunction(QStringLiteral("gtd.modules.inpro.check_ipos"),
                                                    QStringLiteral("check_ipo_dt"), {m_nd});
        // A script result of None leaves m_check null, which counts as nothing found and switches
        // the choice cells off.
        m_check = result.isNone() ? nullptr : std::make_shared<TIpoScriptCheck>(result);
    }
    const int count = m_check ? m_check->GetCount() : 0;
    if (count != 0) {
        ShowInfoMsg(IpoCheckMessage(count));
        reloadAndLocate();
    } else {
        ShowInfoMsg(QStringLiteral("Не подобрано ни одного варианта!"));
    }
    // The choice text depends on m_check and not on the data, so the grid must be repainted even
    // when no rows were reloaded.
    m_grid->viewport()->update();
}

// Tests the field's own value, not the displayed text, since an open choice shows a caption over
// an empty number.
bool TfmIPORegNums::IsChoiceCell() const
{
    TField *field = m_grid->SelectedField();
    return m_check && field && field->FieldName() == u"IPONum" && field->AsString().isEmpty() &&
           m_check->CheckTrademark(m_table->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                   m_table->FieldByName(QStringLiteral("TRADEMARK"))->AsString());
}

void TfmIPORegNums::ChooseVariant()
{
    if (!m_check)
        return;
    const int g32 = m_table->FieldByName(QStringLiteral("G32"))->AsInteger();
    const QString trademark = m_table->FieldByName(QStringLiteral("TRADEMARK"))->AsString();
    if (!m_check->CheckTrademark(g32, trademark))
        return;
    m_table->PostOrDiscard();
    // Without a successful selection the table is not reloaded and the cell stays a choice.
    if (m_check->Select(g32, trademark))
        reloadAndLocate();
}

// Saves the item and trademark before Reload and then looks for that pair. The registration number
// is left out of the key, because a selection may just have filled it in.
void TfmIPORegNums::reloadAndLocate()
{
    const QVariantList key{
        m_table->IsEmpty() ? QVariant() : m_table->FieldByName(QStringLiteral("G32"))->AsVariant(),
        m_table->IsEmpty() ? QVariant() : m_table->FieldByName(QStringLiteral("TRADEMARK"))->AsVariant()};
    m_table->Reload();
    if (!key[0].isNull())
        m_table->Locate(QStringLiteral("G32;TRADEMARK"), key);
}

void TfmIPORegNums::SelectFromDictionary()
{
    TField *field = m_grid->SelectedField();
    if (!field || m_table->IsEmpty())
        return;
    if (field->FieldName() == u"SIGN") {
        TDataSet *ips = dm->ReferenceData() ? dm->ReferenceData()->Table(QStringLiteral("ips")) : nullptr;
        if (!ips)
            throw EZRNError(QStringLiteral(
                "Классификатор сведений об объектах интеллектуальной собственности не найден"));
        QString name, code;
        if (SelectCodeName(
                CodeNameClass<TfmCodeName>(), ips, field->AsString(), false,
                QStringLiteral("Классификатор сведений об объектах интеллектуальной собственности"), &name,
                &code)) {
            // Editing starts after a confirmed selection, so a cancelled dialog leaves the row
            // unchanged. The new code is not posted here; a later PostOrDiscard deals with it.
            m_table->Edit();
            field->SetAsString(code);
        }
        return;
    }
    const int g32 = m_table->FieldByName(QStringLiteral("G32"))->AsInteger();
    QString g33;
    // With the goods list closed or no matching item, g33 stays empty and is passed on like that.
    if (dm->Doblist->Active())
        if (const QVariant code =
                dm->Doblist->Lookup(QStringLiteral("ND;G32"), QVariantList{m_nd, g32}, QStringLiteral("G33"));
            code.isValid())
            g33 = code.toString();
    if (IpoDictionaryRoutine()) {
        IpoDictionaryRoutine()(m_table, field, g33, GetDeclType());
        return;
    }
    ShowInfoMsg(
        QStringLiteral("Выбор регистрационных номеров ОИС из справочника пока не входит в программу."));
}

// Looks for a row that has an empty number and variants still to choose from. Without a check
// result there is nothing to ask.
bool TfmIPORegNums::CanClose()
{
    if (!m_check)
        return true;
    const TBookmark here = m_table->GetBookmark();
    bool pending = false;
    m_table->DisableControls();
    // Stops at the first open choice, since one is enough for the question; the bookmark then
    // restores the user's row.
    for (m_table->First(); !m_table->Eof() && !pending; m_table->Next())
        pending = m_table->FieldByName(QStringLiteral("IPONum"))->AsString().isEmpty() &&
                  m_check->CheckTrademark(m_table->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                          m_table->FieldByName(QStringLiteral("TRADEMARK"))->AsString());
    m_table->GotoBookmark(here);
    m_table->EnableControls();
    // The question is whether to continue editing, so "yes" keeps the window open and "no" lets it
    // close.
    return !pending || !AskYesNo(QStringLiteral("Для товарного знака подобрано несколько рег. номеров ОИС. "
                                                "Продолжить редактирование таблицы"));
}

void TfmIPORegNums::WriteSigns()
{
    if (m_signsWritten)
        return;
    // Set before the work starts, so a repeated call does nothing even if the first one threw.
    m_signsWritten = true;
    // The signs and digests are computed by SQL from the stored rows, so pending input has to be
    // posted first.
    m_table->PostOrDiscard();
    const QDate date = GetDeclCalcDate();
    if (m_kdt) {
        UpdateKdtGoodsSigns(m_nd, m_npp, date);
        m_table->SetIndexFieldNames(QStringLiteral("ND;NPP;G32"));
        // Compares with the digests from the constructor, so just the changes made while this
        // window was open count.
        MarkIpoCorrections(m_nd, m_npp, IpoGoodsCount(), m_oldHashes);
    } else {
        UpdateDeclGoodsSigns(m_nd, date);
        m_table->SetIndexFieldNames(QStringLiteral("ND;G32"));
    }
}

// QDialog routes accepting, rejecting and closing through this method, so the question and the
// signs cover them all. Returning without the base call keeps the window open; an error while
// writing the signs is shown and the window still closes.
void TfmIPORegNums::done(int result)
{
    if (!CanClose())
        return;
    try {
        WriteSigns();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    QDialog::done(result);
}

int EditIPORegNums(TcdsTable *table)
{
    if (!table)
        throw EZRNError(QStringLiteral("Не задана таблица регистрационных номеров ОИС"));
    const bool kdt = table->FindField(QStringLiteral("NPP")) != nullptr;
    {
        // The inner block destroys the window, and with it the link to the table, before the goods
        // table is refreshed.
        TfmIPORegNums window(table, QApplication::activeWindow());
        window.exec();
    }
    TcdsTable *goods = IpoGoodsTable(kdt);
    if (goods && goods->Active()) {
        // The signs were written by SQL, so an open goods table must be read again to show them.
        // The key is saved first, because it is needed to return to the same row.
        const QVariant key = goods->GetKeyValues();
        goods->Refresh();
        goods->LocateKey(key);
    }
    // The result is 1 however the window was closed.
    return 1;
}
