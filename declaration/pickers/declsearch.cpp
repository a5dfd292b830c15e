// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/declsearch.h"

#include "data/client/cdsquery.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/waitcursor.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/classform.h"
#include "services/python/pybridge.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>

namespace {

// Columns joined into one text per LIKE: a join is one expression per
// column deep, and SQLite refuses expressions a thousand deep.
constexpr int declSearchColumnsPerJoin = 150;

// Calculated and look-up fields are refused because the SQL can only search columns that the
// database stores. Numbers and dates are refused as well, so the search covers text alone.
bool declSearchTextField(const TField *f)
{
    if (f->FieldKind() != fkData)
        return false;
    switch (f->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
    case ftWideMemo:
        return true;
    default:
        return false;
    }
}

QString declSearchLikeValue(const QString &text)
{
    QString escaped = text;
    // The backslash must be doubled before the other two replacements, or it would also double the
    // ones they add. For example, 5%_a becomes %5\%\_a%, where only the outer percent signs are
    // wildcards.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'%', QStringLiteral("\\%"));
    escaped.replace(u'_', QStringLiteral("\\_"));
    return u'%' + escaped + u'%';
}

// The text as typed, in capitals, in small letters, with a capital first
// letter and with a capital at each word: the databases' LIKE tells Cyrillic
// capitals from small letters.
QStringList declSearchSpellings(const QString &text)
{
    const QString lower = text.toLower();
    QString first = lower;
    // Needs a non-empty text; FindDeclSearchHits returns before it gets here with an empty one.
    first[0] = first[0].toUpper();
    QString words = lower;
    // A word starts after anything that is not a letter or digit, so "anna-maria" gives
    // "Anna-Maria". Raising a letter does not disturb the test for the next one, as it stays a
    // letter.
    for (qsizetype i = 0; i < words.size(); ++i)
        if (i == 0 || !words[i - 1].isLetterOrNumber())
            words[i] = words[i].toUpper();
    QStringList spellings{text, text.toUpper(), lower, first, words};
    // Spellings often coincide: "abc" leaves three of the five, "abc", "ABC" and "Abc", which
    // keeps the number of conditions down.
    spellings.removeDuplicates();
    return spellings;
}

// The hits of one table: its text columns against the text's spellings.
void declSearchTable(TcdsTable *table, bool goods, const QString &text, QList<TDeclSearchHit> &hits)
{
    QStringList columns;
    for (int i = 0; i < table->FieldCount(); ++i) {
        const TField *f = table->Fields(i);
        // ND is left out of the searched columns, so a number typed as the text does not hit
        // through the declaration key. HasColumn drops dataset fields that the database table
        // lacks, which would make the SELECT fail.
        if (declSearchTextField(f) && f->FieldName() != u"ND" && dmsql::HasColumn(table, f->FieldName()))
            columns << dmsql::Column(table, f->FieldName());
    }
    // Without columns the WHERE clause would be empty and the SQL invalid.
    if (columns.isEmpty())
        return;
    const QStringList spellings = declSearchSpellings(text);
    dmsql::TValues values;
    // The parameter names T0, T1 and so on must match the :T numbers written into the conditions
    // below.
    for (int i = 0; i < spellings.size(); ++i)
        values.append({QStringLiteral("T%1").arg(i), declSearchLikeValue(spellings[i])});
    QStringList conditions;
    // With 320 columns the joins hold 150, 150 and 20 columns; five spellings then make 15
    // conditions. Each join reuses the same bound values.
    for (qsizetype from = 0; from < columns.size(); from += declSearchColumnsPerJoin) {
        QStringList parts;
        // A single NULL would turn the whole concatenation into NULL, and the LIKE would miss text
        // in the other columns.
        for (const QString &c : columns.mid(from, declSearchColumnsPerJoin))
            parts << QStringLiteral("COALESCE(%1, '')").arg(c);
        // The space keeps the end of one column from running into the start of the next: "ab" and
        // "cd" do not give a hit for "bc".
        const QString joined = u'(' + parts.join(QStringLiteral(" || ' ' || ")) + u')';
        for (int i = 0; i < spellings.size(); ++i)
            conditions << QStringLiteral("%1 LIKE :T%2 ESCAPE '\\'").arg(joined).arg(i);
    }
    const QString nd = dmsql::Column(table, QStringLiteral("ND"));
    // The constant 0 gives declaration rows the same two-column shape as goods rows and marks the
    // hit as the declaration's own.
    const QString g32 = goods ? dmsql::Column(table, QStringLiteral("G32")) : QStringLiteral("0");
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4")
                            .arg(nd, g32, dmsql::Table(table), conditions.join(QStringLiteral(" OR ")));
    const auto take = [&hits](const QVariantList &row) {
        hits.append({row.value(0).toString(), row.value(1).toInt()});
    };
    // When QueryRows reports false, the same SQL and values run through a query dataset instead.
    // Both ways feed the same lambda, so the hits look alike.
    if (!dmsql::QueryRows(table, sql, values, take, nullptr)) {
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(table, sql, values);
        for (q->First(); !q->Eof(); q->Next())
            take({q->Fields(0)->AsVariant(), q->Fields(1)->AsVariant()});
    }
}

QVariant declSearchHostCall(const TPyArgs &args)
{
    // A cancelled window and a search without hits must stay distinct for the script: the first
    // returns an empty variant, the second an empty list.
    const std::optional<QList<TDeclSearchHit>> hits = SearchDeclarationsDialog(args.text(0));
    if (!hits)
        return QVariant();
    QVariantList answer;
    for (const TDeclSearchHit &hit : *hits)
        answer << QVariantMap{{QStringLiteral("ND"), hit.nd}, {QStringLiteral("G32"), hit.g32}};
    return answer;
}

} // namespace

QList<TDeclSearchHit> FindDeclSearchHits(const TDeclSearchQuery &query)
{
    // Both tables are required even when the query asks for only one of them, and this is checked
    // before the text.
    if (!dm || !dm->Decl || !dm->Doblist)
        throw EZRNError(QStringLiteral("Поиск недоступен: данные деклараций не открыты."));
    QList<TDeclSearchHit> hits;
    // An empty text would become the pattern %%, which matches every row.
    if (query.text.isEmpty())
        return hits;
    if (query.declarations)
        declSearchTable(dm->Decl, false, query.text, hits);
    if (query.goods)
        declSearchTable(dm->Doblist, true, query.text, hits);
    // ND is compared as text, so "10" comes before "9". Within one declaration its own hit, with
    // G32 0, precedes its goods items.
    std::sort(hits.begin(), hits.end(), [](const TDeclSearchHit &a, const TDeclSearchHit &b) {
        return a.nd != b.nd ? a.nd < b.nd : a.g32 < b.g32;
    });
    // std::unique drops only neighbouring equals, so it depends on the sort above.
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    return hits;
}

TfmDeclSearch::TfmDeclSearch(const QString &title, QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmDeclSearch"));
    setWindowTitle(title);
    resize(460, 160);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("edText"));
    form->addRow(QStringLiteral("Искать:"), m_text);
    layout->addLayout(form);
    m_declarations = new QCheckBox(QStringLiteral("в графах декларации"), this);
    m_declarations->setObjectName(QStringLiteral("cbDecl"));
    m_declarations->setChecked(true);
    m_goods = new QCheckBox(QStringLiteral("в товарах"), this);
    m_goods->setObjectName(QStringLiteral("cbGoods"));
    m_goods->setChecked(true);
    layout->addWidget(m_declarations);
    layout->addWidget(m_goods);
    layout->addStretch(1);
    auto *panel = new QHBoxLayout;
    m_find = new QPushButton(QStringLiteral("Найти"), this);
    m_find->setObjectName(QStringLiteral("btnOk"));
    m_find->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    panel->addStretch(1);
    panel->addWidget(m_find);
    panel->addWidget(cancel);
    layout->addLayout(panel);
    // With both boxes off there is nothing to search, so the button goes grey. Both start checked,
    // so the button is right before the first toggle.
    const auto where = [this] { m_find->setEnabled(m_declarations->isChecked() || m_goods->isChecked()); };
    connect(m_declarations, &QCheckBox::toggled, this, where);
    connect(m_goods, &QCheckBox::toggled, this, where);
    connect(m_find, &QPushButton::clicked, this, &TfmDeclSearch::Find);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TDeclSearchQuery TfmDeclSearch::Query() const
{
    // Trimming makes a text of spaces alone count as empty in Find.
    return {m_text->text().trimmed(), m_declarations->isChecked(), m_goods->isChecked()};
}

void TfmDeclSearch::Find()
{
    const TDeclSearchQuery query = Query();
    if (query.text.isEmpty()) {
        ShowWarningMsg(QStringLiteral("Введите текст, который нужно найти."));
        m_text->setFocus();
        return;
    }
    try {
        // The wait cursor lives inside the try block, so it is gone before the handler shows its
        // message. On an error the window stays open for another attempt.
        TWaitCursor wait;
        m_hits = FindDeclSearchHits(query);
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
        return;
    }
    // Reached also when nothing was found; the caller then gets an empty list, not the cancelled
    // answer.
    accept();
}

std::optional<QList<TDeclSearchHit>> SearchDeclarationsDialog(const QString &title)
{
    TfmDeclSearch dialog(title, QApplication::activeWindow());
    if (RunReferenceDialog(&dialog) != QDialog::Accepted)
        return std::nullopt;
    // The hits are copied into the result before the dialog on the stack is destroyed.
    return dialog.Hits();
}

void RegisterDeclSearchFunctions()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    AddModuleFunction(
        QStringLiteral("decldesk"), QStringLiteral("search_declarations"), QStringLiteral("sb"),
        declSearchHostCall,
        QStringLiteral("search_declarations(title, flag) -> the found declarations and goods items "
                       "as a list of {\"ND\": ..., \"G32\": ...} (G32 0: the declaration), or None "
                       "when cancelled"));
    // Set only after the call above returns, so a registration that throws can be tried again.
    s_registered = true;
}
