// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/g312services.h"

#include "declaration/goods/g312edit.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/editors/fields.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/goodsrules.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "platform/db/field.h"

#include <QtCore/QSet>

// Connects the goods description editor with the parts it calls through one shared table of
// installable functions, and rebuilds the stored box 31 text. The wrappers look an entry up at
// each call, so a part may be installed at any time before its first use; a missing one ends in a
// message or a log line. InstallGoodsDescriptionEditor fills some of the entries and hooks the
// rebuild into the goods rules.
const QString G312SupplementMark = QStringLiteral("СМ. ДОПОЛНЕНИЕ");

// The table is made on the first call, so installers do not depend on the order in which global
// objects are initialised. It is returned by reference: entries must be set on it, not on a copy.
TG312Services &G312Services()
{
    static TG312Services s_services;
    return s_services;
}

void G312NotBuilt(const QString &what, bool quiet)
{
    const QString text = QStringLiteral("%1 пока не входит в программу.").arg(what);
    if (!quiet) {
        ShowInfoMsg(text);
        return;
    }
    // Remembers what was already logged, so a quiet call repeated for each row does not flood the
    // log. Callers passing the same `what` share one line: the missing printer and the missing
    // composed text are logged once between them.
    static QSet<QString> s_told;
    if (s_told.contains(what))
        return;
    s_told.insert(what);
    LogMissingReference(text);
}

std::unique_ptr<IG31RowPrinter> CreateG31RowPrinter(const QString &nd, int npp)
{
    if (const auto &create = G312Services().CreateRowPrinter)
        return create(nd, npp);
    G312NotBuilt(QStringLiteral("Текст графы 31 для печати"), true);
    // Null is a valid result: the preview then keeps its rows without texts.
    return nullptr;
}

void G312EditOutsidePoint(int point)
{
    if (const auto &edit = G312Services().EditOutsidePoint)
        edit(point);
    else
        G312NotBuilt(QStringLiteral("Редактор дополнений"));
}

void G312FillGoodsQuantities(TDataSet *goods, int item)
{
    const TG312Services &s = G312Services();
    // Both fills run or neither does, so with one entry missing the quantities are not left half
    // recalculated.
    if (!s.FillQuantityG315A || !s.FillG42FromTovg) {
        G312NotBuilt(QStringLiteral("Пересчет количества и цены товара по характеристикам"), true);
        return;
    }
    s.FillQuantityG315A(goods, item);
    s.FillG42FromTovg(goods, item);
}

bool G312ApplyKDTBox(int point, int npp, int g32)
{
    if (const auto &apply = G312Services().ApplyKDTBoxToItems)
        return apply(point, npp, g32);
    G312NotBuilt(QStringLiteral("Обновление граф КДТ по товарам"), true);
    return false;
}

void G312RegisterCorrections(TDataSet *rows, int npp, int point, const TGoodsDigestList &before)
{
    if (const auto &reg = G312Services().RegisterRecordCorrections)
        reg(rows, npp, point, before);
    else
        G312NotBuilt(QStringLiteral("Регистрация исправлений КДТ по графе 31"), true);
}

void SplitAtSupplementMark(const QString &text, bool &found, QString &after, QString &before)
{
    // Set before the search, so without a mark the caller gets the text untrimmed and `after`
    // keeps its earlier value.
    before = text;
    const qsizetype at = text.indexOf(G312SupplementMark);
    found = at >= 0;
    if (!found)
        return;
    // "Стол СМ. ДОПОЛНЕНИЕ 2" gives before "Стол" and after "СМ. ДОПОЛНЕНИЕ 2". `text` and
    // `before` must be different strings, as the next line still reads `text` from the old
    // position.
    before = text.left(at).trimmed();
    after = text.mid(at).trimmed();
}

void RebuildGoodsDescriptionText(const QString &nd, int npp, TDataSet *goods)
{
    if (!goods && dm)
        goods = npp > 0 ? static_cast<TDataSet *>(dm->kdt_dob) : static_cast<TDataSet *>(dm->Doblist);
    if (!goods || !goods->Active() || goods->IsEmpty() || goods->ReadOnly())
        return;
    // the text is composed from the stored rows: what is typed is stored first
    PostIfEditing(goods);
    TField *name = goods->FieldByName(QStringLiteral("G312C"));
    bool found = false;
    QString after, before;
    SplitAtSupplementMark(name->AsString(), found, after, before);
    // The cut name is posted before the text is composed, because composing reads the stored
    // record; the part from the mark on is dropped.
    if (found) {
        goods->Edit();
        name->SetAsString(before);
        goods->Post();
    }
    TField *g312 = goods->FindField(QStringLiteral("G312"));
    if (!g312)
        return; // the adjustment's goods keep no composed text
    const auto &compose = G312Services().GoodsDescriptionText;
    if (!compose) {
        G312NotBuilt(QStringLiteral("Текст графы 31 для печати"), true);
        return;
    }
    const QString text = compose(nd, npp, goods->FieldByName(QStringLiteral("G32"))->AsInteger());
    // An unchanged text is not written, which spares the record a needless edit and post.
    if (g312->AsString() == text)
        return;
    goods->Edit();
    // Reached only when the stored text differs, so an empty result here clears a text that was
    // there before.
    if (text.isEmpty())
        g312->Clear();
    else
        g312->SetAsString(text);
    goods->Post();
}

void InstallGoodsDescriptionEditor()
{
    // The goods rules reach the rebuild through this hook; with a null `goods` it picks the table
    // by npp itself.
    GoodsItemServices().RebuildGoodsDescription = [](const QString &nd, int npp, TDataSet *goods) {
        RebuildGoodsDescriptionText(nd, npp, goods);
    };
    TG312Services &s = G312Services();
    s.EditFieldSettings = [](int settingsType, const QString &key, const QString &fieldName,
                             const QString &caption) {
        TfmFields::EditFieldSettings(settingsType, key, fieldName, caption);
    };
    // the register of the declaration, or of the adjustment's version
    s.EditIPORegNums = [](QWidget *, const QString &, int npp, int) {
        if (dm)
            EditIPORegNums(npp > 0 ? dm->IPOKDT : dm->IPODT);
    };
    // the host's classifier 2016; without the service the field stays as it is
    s.SelectUnit = [](QString &code, QString &name) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        return selector && selector->Select(2016, code, &code, &name, QString()) == S_OK;
    };
    InstallGoodsCellEditors();
}
