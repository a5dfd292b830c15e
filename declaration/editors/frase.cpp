// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/frase.h"

#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/phrases.h"
#include "declaration/pickers/dictgroups.h"

#include "data/client/cdstable.h"
#include "data/schema/schema.h"
#include "framework/core/data3ini.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/python/scripthostintf.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QToolBar>

namespace {

// Runs a modal chooser over one group's phrases and hands the chosen rows back as strings. The
// window's constructor lays out the columns, opens a subset of dd->Frase and hangs handlers on it
// for new rows, favourite marks and date texts. ShowPhrases and ChoosePhrases both pass through
// FraseRun, which keeps the window on the stack, notes the last chosen phrase and copies rows out
// before the window and its table are gone. The dictionary hooks and the script service at the end
// are adapters over these calls, and treat results 1 and 8 alike as a choice.
QString FraseShortHint(const QString &hint)
{
    // Without a bar the whole hint comes back; "Основание|полный текст" gives "Основание", and a
    // hint that starts with the bar gives an empty string.
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

} // namespace

TfmFrase::TfmFrase(QWidget *owner, const QStringList &titles, const QStringList &columns,
                   const QString &group)
    : TFormPreferido(owner), m_group(group)
{
    setObjectName(QStringLiteral("fmFrase"));
    SetRememberModes(false);
    KlassGrid->ClearColumns();
    KlassGrid->AddColumn(QStringLiteral("Comment"), QStringLiteral("Комментарий"), 100);
    for (int i = 0; i < columns.size(); ++i) {
        // There may be fewer titles than columns; a column without one is headed by its own name.
        QString title = titles.value(i, columns[i]);
        // A slash in the title marks a yes/no column, and just the text after the first slash is
        // shown: "x/Оплачено" is headed "Оплачено" and gets the pick list.
        const qsizetype slash = title.indexOf(u'/');
        TColumnEh *column = nullptr;
        if (slash >= 0) {
            title = title.mid(slash + 1);
            column = KlassGrid->AddColumn(columns[i].toUpper(), title, 200);
            // the choices of a yes/no column, for a grid that offers pick lists
            column->setProperty("PickList", QStringList{QStringLiteral("Да"), QStringLiteral("Нет")});
        } else {
            column = KlassGrid->AddColumn(columns[i].toUpper(), title, 200);
        }
    }
    SpeedButton1 = new QAction(QStringLiteral("Вставить фразу"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("Вставить фразу на место курсора\r\n (Ctrl-Enter)"));
    // On an empty toolbar value(0) is null and insertAction then appends, so the button comes
    // first in both cases.
    ToolPanel->insertAction(ToolPanel->actions().value(0), SpeedButton1);
    connect(SpeedButton1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    // SetSelectEnabled passes over the button while it is null, so the current state has to be
    // taken over here once it exists.
    SpeedButton1->setEnabled(SelectEnabled());
    SpeedButton1->setVisible(SelectEnabled());
    connect(SelectItem, &QAction::triggered, this, [this] {
        if (m_table && m_table->Active())
            m_table->Refresh();
    });
    dd->FraseGrafa = group;

    // the group's rows, with the fields of dd.Frase (the favourite mark among them)
    QStringList keys{QStringLiteral("GRAFA")};
    // F9 stays out of the key in either letter case: columns F1 and F9 give "GRAFA;F1". A single
    // value, the group, is passed for the key and belongs to its first field.
    for (const QString &c : columns)
        if (c.compare(QStringLiteral("F9"), Qt::CaseInsensitive) != 0)
            keys << c.toUpper();
    m_table = dd->Frase->CreateSubset(keys.join(u';'), {TVarRec(group)}, true, false, -1, false, false);
    if (!m_table)
        throw EZRNError(QStringLiteral("Не удалось открыть список фраз"));
    const TSchemaTable *st =
        TSchema::Declaration().FindDataset(QStringLiteral("Frase"), QStringLiteral("dd"));
    // The fields must exist before the date handlers below look up D1 to D3 by name, and before
    // the table is opened.
    CreateSchemaFields(m_table.get(), *st);
    TcdsTable *t = m_table.get();
    const QString tableName = dd->Frase->TableName;
    // A new row gets the group, which makes it belong to this subset, and a GUID, under which its
    // favourite mark is kept. The remembered mark starts as false, so ticking a new row counts as
    // a change.
    t->OnNewRecord = [this, t](TDataSet *) {
        t->FieldByName(QStringLiteral("Grafa"))->SetAsString(m_group);
        t->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
        m_preferido = false;
    };
    // Remembers the mark as it stood before the edit; AfterPost compares against it. A null mark
    // counts as false.
    t->BeforeEdit = [this, t](TDataSet *) {
        TField *f = t->FieldByName(PreferidoField);
        m_preferido = !f->IsNull() && f->AsBoolean();
    };
    // The favourite is written under the row's GUID just when the mark has changed: false before
    // the edit and true after it calls SetFavourite with true, an unchanged mark calls nothing.
    // Doing this after the post keeps the favourites as they were when the post fails.
    t->AfterPost = [this, t, tableName](TDataSet *) {
        TField *f = t->FieldByName(PreferidoField);
        const bool mark = !f->IsNull() && f->AsBoolean();
        if (mark != m_preferido)
            dd->SetFavourite(tableName, t->FieldByName(QStringLiteral("GUID"))->AsString(), mark);
        m_preferido = mark;
    };
    t->OnCalcFields = [t, tableName](TDataSet *) {
        if (t->State() != dsCalcFields)
            return;
        // Null means the mark has not been looked up yet. A value already there, such as one just
        // ticked, is kept and not replaced by the stored one.
        TField *f = t->FieldByName(PreferidoField);
        if (f->IsNull())
            f->SetAsBoolean(dd->IsFavourite(tableName, t->FieldByName(QStringLiteral("GUID"))->AsString()));
    };
    for (const char *date : {"D1", "D2", "D3"})
        t->FieldByName(QLatin1String(date))->OnSetText = [](TField *s, const QString &text) {
            dd->DateFieldSetText(s, text);
        };
    dsKlass->SetDataSet(t);
    // The handlers are in place before the table opens. Sorting comes last, because m_indexField
    // is F1 until LoadPlacement has read a saved order.
    t->Open();
    Construct();
    SortBy(m_indexField);
}

TfmFrase::~TfmFrase()
{
    // Called while the object is still a TfmFrase, so virtual calls reach the overrides here and
    // m_table is alive. From the base destructor neither would hold.
    DestroyForm();
    // The data source is reached through the base and outlives m_table, which is destroyed right
    // after this body, so it has to let go of the table first.
    dsKlass->SetDataSet(nullptr);
}

void TfmFrase::FormDestroy()
{
    // An edit still open when the window goes is saved, not dropped. The post also fires
    // AfterPost, so a changed favourite mark is stored as well.
    if (m_table && m_table->Active() && IsEditState(m_table->State()))
        m_table->Post();
    TFormPreferido::FormDestroy();
}

void TfmFrase::SpeedButton1Click()
{
    done(InsertPhraseResult);
}

void TfmFrase::SetSelectEnabled(bool on)
{
    TFormPreferido::SetSelectEnabled(on);
    // The button is null until the constructor has made it.
    if (SpeedButton1) {
        SpeedButton1->setEnabled(on);
        SpeedButton1->setVisible(on);
    }
}

QString TfmFrase::GetSectionName() const
{
    return QStringLiteral("%1_%2").arg(TFormPreferido::GetSectionName(), m_group);
}

void TfmFrase::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TFormPreferido::SavePlacement(ini, section);
    // With no sort active in the grid, the order read earlier is written back, so it survives a
    // session without sorting.
    ini.WriteString(section, QStringLiteral("INDEXFIELD"),
                    SortFields().isEmpty() ? m_indexField : SortFields());
}

void TfmFrase::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TFormPreferido::LoadPlacement(ini, section);
    m_indexField = ini.ReadString(section, QStringLiteral("INDEXFIELD"), QStringLiteral("F1"));
}

void TfmFrase::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Ctrl+Enter in the grid inserts the phrase; Enter alone is the base's choice
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (shift & Qt::ControlModifier) &&
        SpeedButton1->isVisible() && !KlassGrid->Editing()) {
        // No focused widget counts as the grid. With the focus on another control of the window
        // the key goes on to the base.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus == KlassGrid || KlassGrid->isAncestorOf(focus)) {
            key = 0;
            SpeedButton1->trigger();
            return;
        }
    }
    TFormPreferido::FormKeyDown(key, shift);
}

int TfmFrase::ShowForControl(const QString &hint, const QString &group, const QStringList &columns,
                             const QStringList &titles)
{
    return ShowPhrases(QStringLiteral("Фразы [%1]").arg(FraseShortHint(hint)), group, columns, {}, nullptr,
                       titles);
}

namespace {

int FraseRun(const QString &caption, const QString &group, const QStringList &columns,
             const TPhraseEditCallback &editCallback, QWidget *ownerForm, const QStringList &titles,
             bool multi, QList<QStringList> *chosen)
{
    // A blank group is answered as one without phrases: no window is shown and `chosen` stays
    // untouched.
    if (group.trimmed().isEmpty())
        return TfmFrase::NoPhrasesResult;
    // The group is upper-cased, so "cfg_fld" and "CFG_FLD" open the same rows.
    TfmFrase window(ownerForm ? ownerForm : QApplication::activeWindow(), titles, columns, group.toUpper());
    window.setWindowTitle(caption);
    // Capturing the local window by reference holds because the callback is stored in that window
    // and runs no later than its life.
    if (editCallback)
        window.SetOnSelectFromDictionary(
            [&window, editCallback](TColumnEh *column) { editCallback(&window, column); });
    window.KlassGrid->SetMultiSelect(multi);
    const int result = window.exec();
    TcdsTable *t = window.PhraseTable();
    // Tested after the run because rows can be added or deleted in the window: a group left empty
    // answers 2, whatever button closed it.
    if (t->IsEmpty())
        return TfmFrase::NoPhrasesResult;
    if (result == QDialog::Accepted || result == TfmFrase::InsertPhraseResult) {
        SetLastChosenPhrase(t);
        if (chosen) {
            chosen->clear();
            const QList<int> marked = multi ? window.KlassGrid->SelectedRecNos() : QList<int>{};
            // Reading the marked rows moves the cursor, so the position is kept and restored. With
            // rows 2 and 5 marked and row 3 current, `chosen` gets two lists and the cursor
            // returns to 3. The last chosen phrase was taken before this walk and is row 3.
            if (marked.size() > 1) {
                const int at = t->RecNo();
                for (int recNo : marked) {
                    t->SetRecNo(recNo);
                    chosen->append(PhraseFieldLines(t));
                }
                t->SetRecNo(at);
            } else {
                chosen->append(PhraseFieldLines(t));
            }
        }
    }
    return result;
}

} // namespace

int ShowPhrases(const QString &caption, const QString &group, const QStringList &columns,
                const TPhraseEditCallback &editCallback, QWidget *ownerForm, const QStringList &titles)
{
    return FraseRun(caption, group, columns, editCallback, ownerForm, titles, false, nullptr);
}

int ChoosePhrases(const QString &hint, const QString &group, const QStringList &columns, bool multi,
                  QList<QStringList> &chosen, const QStringList &titles)
{
    return FraseRun(FraseShortHint(hint), group, columns, {}, nullptr, titles, multi, &chosen);
}

void InstallPhraseDictionary()
{
    DictPhraseList().Show = [](const QString &title, const QString &listName, const QStringList &columns,
                               const QStringList &titles, QStringList &row) {
        const int result = ShowPhrases(title, listName, columns, {}, nullptr, titles);
        // The caller's row is overwritten on a choice alone; any other result leaves it as it
        // came.
        if (result == QDialog::Accepted || result == TfmFrase::InsertPhraseResult)
            row = LastChosenPhrase().fields;
        return result;
    };
    DictPhraseList().Append = [](const QString &listName, const QStringList &values) {
        QVariantList list;
        for (const QString &v : values)
            list.append(v);
        AddPhraseValues(listName, list, 0);
    };
}

namespace {

class TZRNPhraseDictionary final : public TInterfacedObject<IZRNPhraseDictionary>
{
public:
    // columns: "F1=caption" lines; the chosen phrase's NAME=VALUE lines go into the record
    HRESULT ShowPhrases(const QString &key, const QString &title, IZRNStrings *columns,
                        IZRNStrings *record) override
    {
        QStringList names, titles;
        for (int i = 0; columns && i < columns->GetCount(); ++i) {
            names << columns->GetName(i);
            titles << columns->GetValueFromIndex(i);
        }
        // The leading :: is needed, since the method of the same name hides the free function.
        const int result = ::ShowPhrases(title, key, names, {}, nullptr, titles);
        if (result != QDialog::Accepted && result != TfmFrase::InsertPhraseResult)
            return S_FALSE;
        if (record)
            for (const QString &line : std::as_const(LastChosenPhrase().fields)) {
                // Split at the first equals sign, so "F1=a=b" sets F1 to "a=b"; a line without a
                // name before the sign is skipped.
                const qsizetype eq = line.indexOf(u'=');
                if (eq > 0)
                    record->SetValue(line.left(eq), line.mid(eq + 1));
            }
        return S_OK;
    }
    // values: F1 ... F9 by name; added as one phrase of the group (asking before a text is cut)
    HRESULT ShowWithValues(const QString &key, IZRNStrings *values) override
    {
        // Names and values run in parallel, with the group first in both. A null `values` leaves
        // the group alone in the lists.
        QStringList names{QStringLiteral("GRAFA")};
        QVariantList list{key};
        for (int i = 0; values && i < values->GetCount(); ++i) {
            names << values->GetName(i).toUpper();
            list << values->GetValueFromIndex(i);
        }
        return AddPhrase(names, list, 0) == 1 ? S_OK : S_FALSE;
    }
};

} // namespace

ComPtr<IZRNPhraseDictionary> CreatePhraseDictionaryService()
{
    return MakeCom<TZRNPhraseDictionary>();
}
