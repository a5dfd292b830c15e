// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxengine.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxexpr.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxrender.h"

#include <QtCore/QDate>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace {

// A data band with the bands that belong to it.
struct TfrxDataNode
{
    TfrxDataBand *band = nullptr;
    // The nearest data band above of a lower level; null for a root, which RunPage starts itself.
    TfrxDataNode *parent = nullptr;
    TfrxBand *header = nullptr;
    TfrxBand *footer = nullptr;
    // Outermost group first, in the order the headers stand on the page.
    QList<TfrxGroupHeader *> groups;
    QList<TfrxBand *> groupFooters; // aligned with groups; null where none
    QList<TfrxDataNode *> details;
};

// The design state a script may change while the report runs.
struct TfrxDesignState
{
    TfrxComponent *object;
    bool visible;
    double left, top, width, height;
    QString text;
    // Tells restore() whether to write `text` back: frxgSetObjectText raises for an object without
    // text.
    bool hasText;
};

// Has to name the same types as the two functions below; a type accepted here but not by the
// setter would make restore() raise.
bool frxgHasText(const TfrxComponent *c)
{
    return dynamic_cast<const TfrxCustomMemoView *>(c) || dynamic_cast<const TfrxBarcode2DView *>(c) ||
           dynamic_cast<const TfrxRichView *>(c);
}

// An object without text reads as an empty string, while writing to one raises.
QString frxgObjectText(const TfrxComponent *c)
{
    if (auto *m = dynamic_cast<const TfrxCustomMemoView *>(c))
        return m->Text();
    if (auto *b = dynamic_cast<const TfrxBarcode2DView *>(c))
        return b->Text();
    if (auto *r = dynamic_cast<const TfrxRichView *>(c))
        return r->RichText();
    return QString();
}

void frxgSetObjectText(TfrxComponent *c, const QString &text)
{
    if (auto *m = dynamic_cast<TfrxCustomMemoView *>(c))
        m->SetText(text);
    else if (auto *b = dynamic_cast<TfrxBarcode2DView *>(c))
        b->SetText(text);
    else if (auto *r = dynamic_cast<TfrxRichView *>(c))
        r->SetRichText(text);
    else
        throw EZRNError(QStringLiteral("Объект %1 не имеет текста").arg(c->Name()));
}

// A condition or filter may be written with the memo brackets around it.
QString frxgStripBrackets(const QString &expression)
{
    const QString e = expression.trimmed();
    if (e.startsWith(QLatin1Char('[')) && e.endsWith(QLatin1Char(']'))) {
        // Outer brackets alone prove nothing: "[a] = [b]" also starts and ends with them. They
        // come off only when one expression part spans the whole string, so "[a]" becomes "a" and
        // the comparison stays as it is.
        const QList<TfrxTextPart> parts = FindExpressionParts(e);
        if (parts.size() == 1 && parts[0].length == e.size())
            return e.mid(1, e.size() - 2);
    }
    return e;
}

// Lays the report out into its prepared pages. It is also the context that expressions and script
// handlers work in, so what they read (page, line, current record, object properties) is the state
// of the layout at that very moment, and what they assign goes straight into the report's own
// objects.
class TfrxPreparer : public TfrxExprContext
{
public:
    // The hooks and the report are held by reference and must outlive the preparer. An expression
    // cache given in the hooks is used in place of the private one.
    TfrxPreparer(TfrxReport &report, const TfrxPrepareHooks &hooks)
        : m_report(report), m_hooks(hooks), m_pages(report.PreparedPages()),
          m_cache(hooks.expressions ? *hooks.expressions : m_ownCache)
    {}

    int Run()
    {
        m_pages.Clear();
        if (!m_report.ScriptText().trimmed().isEmpty())
            m_script.Load(m_report.ScriptText());
        // Handlers change the template objects themselves through Assign, so their state is
        // recorded before anything runs and put back after the run.
        std::vector<TfrxDesignState> design;
        for (TfrxComponent *c : m_report.AllObjects())
            design.push_back({c, c->Visible(), c->Left(), c->Top(), c->Width(), c->Height(),
                              frxgObjectText(c), frxgHasText(c)});
        auto restore = [&] {
            for (const TfrxDesignState &s : design) {
                s.object->SetVisible(s.visible);
                s.object->SetBounds(s.left, s.top, s.width, s.height);
                if (s.hasText)
                    frxgSetObjectText(s.object, s.text);
            }
        };
        // The first pass of two only serves to count the pages; its output is cleared and the
        // second pass prints with the total known.
        const int passes = m_report.DoublePass() ? 2 : 1;
        try {
            for (int pass = 1; pass <= passes; ++pass) {
                m_pass = pass;
                // Each pass starts with no pages, no script variables and the designed objects, so
                // nothing a handler did in the first pass leaks into the second.
                m_pages.Clear();
                m_vars.clear();
                restore();
                for (int i = 0; i < m_report.ChildCount(); ++i) {
                    auto *page = dynamic_cast<TfrxReportPage *>(m_report.Child(i));
                    // Looked at before the page's own OnBeforePrint, which runs in StartPage; a
                    // page is hidden by its design or by the handler of an earlier one.
                    if (page && page->Visible())
                        RunPage(page);
                }
                m_totalPages = m_pages.Count();
            }
        } catch (...) {
            // After an error the template is as it was designed and no half-built pages remain;
            // the caller gets the exception.
            restore();
            m_pages.Clear();
            throw;
        }
        restore();
        return m_pages.Count();
    }

    // ---- expression context ----

    QVariant MemberValue(const QString &owner, const QString &member) override
    {
        // A data set hides a report object of the same name.
        if (TfrxDataSet *ds = m_report.FindDataSet(owner)) {
            if (!ds->HasField(member))
                throw EZRNError(QStringLiteral("Поле \"%1\" не найдено в наборе данных \"%2\"")
                                    .arg(member, ds->UserName()));
            return ds->Value(member);
        }
        // Properties are read live, so a value an earlier handler assigned is seen here.
        if (TfrxComponent *c = m_report.FindObject(owner)) {
            const QString p = member.toUpper();
            if (p == QLatin1String("VISIBLE"))
                return c->Visible();
            if (p == QLatin1String("TEXT"))
                return frxgObjectText(c);
            if (p == QLatin1String("NAME"))
                return c->Name();
            if (p == QLatin1String("LEFT"))
                return c->Left();
            if (p == QLatin1String("TOP"))
                return c->Top();
            if (p == QLatin1String("WIDTH"))
                return c->Width();
            if (p == QLatin1String("HEIGHT"))
                return c->Height();
            throw EZRNError(QStringLiteral("Неизвестное свойство %1.%2").arg(owner, member));
        }
        throw EZRNError(QStringLiteral("Неизвестный набор данных: %1").arg(owner));
    }

    bool NameValue(const QString &name, QVariant &out) override
    {
        // Names are looked up without regard to case, in a fixed order: script variables, the
        // built-in names, report variables, then the caller's hook. A script variable called Page
        // therefore hides the built-in one.
        const QString upper = name.toUpper();
        auto var = m_vars.constFind(upper);
        if (var != m_vars.cend()) {
            out = *var;
            return true;
        }
        if (upper == QLatin1String("PAGE") || upper == QLatin1String("PAGE#")) {
            // StartPage adds the page before anything is printed on it, so the count so far is the
            // number of the current page, starting at 1.
            out = qlonglong(m_pages.Count());
            return true;
        }
        if (upper == QLatin1String("TOTALPAGES") || upper == QLatin1String("TOTALPAGES#")) {
            // Still 0 during the first pass, as the count is taken when a pass ends.
            out = qlonglong(m_totalPages);
            return true;
        }
        if (upper == QLatin1String("LINE") || upper == QLatin1String("LINE#")) {
            out = qlonglong(m_line);
            return true;
        }
        for (auto it = m_report.Variables().cbegin(); it != m_report.Variables().cend(); ++it) {
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
                // A report variable holds an expression, evaluated anew at each use, so its value
                // follows the current record. It may refer to other names through this same
                // context.
                out = m_cache.Get(it.value())->Evaluate(*this);
                return true;
            }
        }
        return m_hooks.getValue && m_hooks.getValue(name, out);
    }

    bool CallFunction(const QString &name, const QVariantList &args, QVariant &out) override
    {
        // False means the name is not a registered function; errors of a registered one come
        // through as exceptions.
        if (!m_report.Functions().Find(name))
            return false;
        out = m_report.Functions().Call(name, args);
        return true;
    }

    bool CallUndeclared(const QString &name, const QVariantList &args, QVariant &out) override
    {
        return m_hooks.userFunction && m_hooks.userFunction(name, args, *this, out);
    }

    void Assign(const QString &object, const QString &property, const QVariant &value) override
    {
        // Without an object the target is a script variable. It is stored in upper case because
        // NameValue searches that way, and it lives until the pass ends.
        if (object.isEmpty()) {
            m_vars.insert(property.toUpper(), value);
            return;
        }
        TfrxComponent *c = m_report.FindObject(object);
        if (!c)
            throw EZRNError(QStringLiteral("Объект %1 не найден").arg(object));
        // Name can be read through MemberValue but not assigned, as FindObject and the
        // after-stretch lookup in BuildBand go by it.
        const QString p = property.toUpper();
        if (p == QLatin1String("VISIBLE"))
            c->SetVisible(value.toBool());
        else if (p == QLatin1String("TEXT"))
            frxgSetObjectText(c, FrxValueToString(value));
        else if (p == QLatin1String("LEFT"))
            c->SetLeft(value.toDouble());
        else if (p == QLatin1String("TOP"))
            c->SetTop(value.toDouble());
        else if (p == QLatin1String("WIDTH"))
            c->SetWidth(value.toDouble());
        else if (p == QLatin1String("HEIGHT"))
            c->SetHeight(value.toDouble());
        else
            throw EZRNError(QStringLiteral("Свойство %1.%2 нельзя изменить").arg(object, property));
    }

private:
    void RunHandler(const QString &handler)
    {
        // No handler is normal; a handler that is named but absent from the script raises and ends
        // the whole run.
        if (handler.isEmpty())
            return;
        if (!m_script.HasProcedure(handler))
            throw EZRNError(QStringLiteral("Обработчик %1 не найден в сценарии отчета").arg(handler));
        m_script.Run(handler, *this);
    }

    // ---- pages ----

    void RunPage(TfrxReportPage *page)
    {
        // Sorts the page's bands into a tree of data bands, then prints it between title and
        // summary. The tree follows from the vertical order alone: headers attach to the data band
        // below them, footers to one above.
        m_page = page;
        QList<TfrxBand *> bands;
        for (int i = 0; i < page->ChildCount(); ++i)
            if (auto *b = dynamic_cast<TfrxBand *>(page->Child(i)))
                bands << b;
        // Stable, so bands with equal tops keep their order among the page's children.
        std::stable_sort(bands.begin(), bands.end(),
                         [](TfrxBand *a, TfrxBand *b) { return a->Top() < b->Top(); });
        TfrxBand *title = nullptr, *summary = nullptr;
        m_pageHeader = m_pageFooter = nullptr;
        // A deque, because `parent`, `details`, `roots` and `last` keep pointers to the nodes:
        // emplace_back leaves those valid, where a growing vector would move the nodes.
        std::deque<TfrxDataNode> nodes;
        QList<TfrxDataNode *> roots;
        TfrxDataNode *last = nullptr;
        // Header and group headers wait here for the next data band, which takes them and empties
        // both.
        TfrxBand *pendingHeader = nullptr;
        QList<TfrxGroupHeader *> pendingGroups;
        for (TfrxBand *b : bands) {
            switch (b->Kind()) {
            case TfrxBandKind::ReportTitle:
                // Of several titles the uppermost counts; the same goes for the summary, the page
                // header and the page footer.
                title = title ? title : b;
                break;
            case TfrxBandKind::ReportSummary:
                summary = summary ? summary : b;
                break;
            case TfrxBandKind::PageHeader:
                m_pageHeader = m_pageHeader ? m_pageHeader : b;
                break;
            case TfrxBandKind::PageFooter:
                m_pageFooter = m_pageFooter ? m_pageFooter : b;
                break;
            case TfrxBandKind::Header:
                // Here the lowest wins: a second header before the data band replaces the first.
                pendingHeader = b;
                break;
            case TfrxBandKind::GroupHeader:
                pendingGroups << static_cast<TfrxGroupHeader *>(b);
                break;
            case TfrxBandKind::MasterData:
            case TfrxBandKind::DetailData:
            case TfrxBandKind::SubdetailData: {
                TfrxDataNode &n = nodes.emplace_back();
                n.band = static_cast<TfrxDataBand *>(b);
                n.header = pendingHeader;
                n.groups = pendingGroups;
                // One empty slot per group, filled by the group footers found further down.
                n.groupFooters = QList<TfrxBand *>(pendingGroups.size(), nullptr);
                pendingHeader = nullptr;
                pendingGroups.clear();
                // A detail belongs to the nearest band of the level above it.
                TfrxDataNode *parent = last;
                const int level = b->Kind() == TfrxBandKind::MasterData   ? 0
                                  : b->Kind() == TfrxBandKind::DetailData ? 1
                                                                          : 2;
                auto levelOf = [](const TfrxDataNode *x) {
                    return x->band->Kind() == TfrxBandKind::MasterData   ? 0
                           : x->band->Kind() == TfrxBandKind::DetailData ? 1
                                                                         : 2;
                };
                // Climbs from the previous data band until one of a lower level is found. For
                // master, detail, subdetail, detail the last band starts at the subdetail (2),
                // passes the first detail (1) and stops at the master (0). A master climbs to null
                // and becomes a root.
                while (parent && levelOf(parent) >= level)
                    parent = parent->parent;
                n.parent = parent;
                if (parent)
                    parent->details << &n;
                else
                    roots << &n;
                last = &n;
                break;
            }
            case TfrxBandKind::GroupFooter: {
                // Closes the innermost open group of the nearest data band.
                for (TfrxDataNode *n = last; n; n = n->parent) {
                    // Groups are stored outermost first, so the last empty slot is the innermost
                    // group without a footer. With two groups the first footer goes to slot 1 and
                    // the next to slot 0; a third would go on to the parent band.
                    const qsizetype open = n->groupFooters.lastIndexOf(nullptr);
                    if (open >= 0) {
                        n->groupFooters[open] = b;
                        break;
                    }
                }
                break;
            }
            case TfrxBandKind::Footer:
                for (TfrxDataNode *n = last; n; n = n->parent) {
                    // The nearest band without a footer takes it, so with a master and a detail
                    // the first footer closes the detail and the second the master.
                    if (!n->footer) {
                        n->footer = b;
                        break;
                    }
                }
                break;
            case TfrxBandKind::Child:
                // Child bands take no part in the layout.
                break;
            }
        }
        // Handed to StartPage, which prints it once and clears it, so later pages of this template
        // page have no title.
        m_title = title;
        // Started even when no data band has rows; the page, its title and its summary still come
        // out.
        StartPage();
        for (TfrxDataNode *n : roots)
            RunDataNode(*n);
        if (summary)
            ShowBand(summary);
        EndPage();
        m_page = nullptr;
    }

    void StartPage()
    {
        // From here on Emit writes to the new page. The paper size is read before the page's
        // handler runs.
        m_current = &m_pages.AddPage(m_page->PaperWidth(), m_page->PaperHeight(), m_page->Orientation());
        if (m_hooks.progress)
            m_hooks.progress(m_pages.Count());
        RunHandler(m_page->OnBeforePrint());
        m_curY = m_page->TopMargin();
        // The lowest place a band may reach. The footer's height is set aside now, because the
        // footer itself is printed only when the page ends.
        m_bottom = m_page->PaperHeight() - m_page->BottomMargin();
        if (m_pageFooter && m_pageFooter->Visible())
            m_bottom -= m_pageFooter->Height();
        // The report title comes first on its page, above the page header.
        if (TfrxBand *title = std::exchange(m_title, nullptr)) {
            ShowFixedBand(title);
            // Makes the page count as used, so a band with StartNewPage that follows the title
            // moves to a new page. The page header alone does not count.
            m_titleOnPage = true;
        }
        if (m_pageHeader)
            ShowFixedBand(m_pageHeader);
        m_fresh = !m_titleOnPage;
        // Cleared at once, as the title affects only the page it was printed on.
        m_titleOnPage = false;
    }

    void EndPage()
    {
        if (m_pageFooter) {
            // The footer hangs from the bottom margin, however far the bands came. On paper 297
            // high with a margin of 10 and a footer of 15 it starts at 272, the same value
            // StartPage sets as the limit for a visible footer.
            m_curY = m_page->PaperHeight() - m_page->BottomMargin() - m_pageFooter->Height();
            ShowFixedBand(m_pageFooter);
        }
    }

    // A band at the current position without page breaks (title, page header and footer).
    void ShowFixedBand(TfrxBand *band)
    {
        // ShowBand cannot be used for these bands: it may call NewPage, which prints them again
        // from within.
        RunHandler(band->OnBeforePrint());
        if (!band->Visible())
            return;
        double height = 0;
        std::vector<TfrxPreparedObject> objects = BuildBand(band, &height);
        Emit(objects, m_curY);
        m_curY += height;
        RunHandler(band->OnAfterPrint());
    }

    void NewPage()
    {
        // The footer has to go out first, while `m_current` and the expressions still belong to
        // the old page.
        EndPage();
        StartPage();
    }

    // ---- data bands ----

    bool RowPasses(TfrxDataBand *band)
    {
        const QString filter = frxgStripBrackets(band->Filter());
        if (filter.isEmpty())
            return true;
        const QVariant v = m_cache.Get(filter)->Evaluate(*this);
        // A filter that yields null rejects the row.
        return v.isValid() && !v.isNull() && v.toBool();
    }

    TfrxDataSet *DataSetOf(TfrxDataBand *band)
    {
        // No name means a band that repeats by its row count; a name that is not found raises
        // instead of printing nothing.
        if (band->DataSetName().isEmpty())
            return nullptr;
        TfrxDataSet *ds = m_report.FindDataSet(band->DataSetName());
        if (!ds)
            throw EZRNError(QStringLiteral("Набор данных \"%1\" бэнда %2 не найден")
                                .arg(band->DataSetName(), band->Name()));
        return ds;
    }

    // Walks the band's rows that pass its filter; `visit` answers false to stop.
    void ForEachRow(TfrxDataBand *band, const std::function<bool()> &visit)
    {
        TfrxDataSet *ds = DataSetOf(band);
        if (ds) {
            // Rewinds each time, so a detail band walks its data set from the start for every
            // master row. The filter is tried with the cursor on the row, and rejected rows never
            // reach `visit`.
            for (ds->First(); !ds->Eof(); ds->Next())
                if (RowPasses(band) && !visit())
                    return;
        } else {
            for (int i = 0; i < band->RowCount(); ++i)
                if (RowPasses(band) && !visit())
                    return;
        }
    }

    bool HasDetailRows(const TfrxDataNode &node)
    {
        // Looks for one passing row in any direct detail and stops there. This moves the detail's
        // cursor, which does no harm because RunDataNode rewinds it before printing.
        for (TfrxDataNode *d : node.details) {
            bool any = false;
            ForEachRow(d->band, [&] {
                any = true;
                return false;
            });
            if (any)
                return true;
        }
        return false;
    }

    void RunDataNode(TfrxDataNode &node)
    {
        // Tested once, before the walk: a hidden data band takes its header, footers and details
        // with it.
        if (!node.band->Visible())
            return;
        // Details number their own rows from 1 each time they run; the outer number is put back at
        // the end.
        const int savedLine = m_line;
        int line = 0;
        bool first = true;
        QVariantList last;
        ForEachRow(node.band, [&] {
            // Answering true skips the row and goes on. It is done before the groups and the line
            // number, so a skipped master opens no group and takes no number.
            if (!node.details.isEmpty() && !node.band->PrintIfDetailEmpty() && !HasDetailRows(node))
                return true;
            QVariantList values;
            for (TfrxGroupHeader *g : node.groups)
                values << m_cache.Get(frxgStripBrackets(g->Condition()))->Evaluate(*this);
            // The outermost group to reopen, or -1 when none changed. The first row gives 0, which
            // opens them all.
            qsizetype changed = first ? 0 : -1;
            for (qsizetype i = 0; !first && i < values.size(); ++i) {
                // Stops at the first difference, since a change in an outer group restarts the
                // inner ones even if their values are equal. Going from (A, 1, x) to (A, 2, x)
                // gives 1: footers 2 and 1 close, then headers 1 and 2 open.
                if (values[i] != last[i]) {
                    changed = i;
                    break;
                }
            }
            if (!first && changed >= 0)
                for (qsizetype i = node.groups.size() - 1; i >= changed; --i)
                    if (node.groupFooters[i])
                        ShowBand(node.groupFooters[i]);
            // Printed with the first row that comes through, so a band without rows leaves no
            // lonely header.
            if (first && node.header)
                ShowBand(node.header);
            if (changed >= 0)
                for (qsizetype i = changed; i < node.groups.size(); ++i)
                    ShowBand(node.groups[i]);
            m_line = ++line;
            ShowBand(node.band);
            for (TfrxDataNode *d : node.details)
                RunDataNode(*d);
            m_line = line;
            last = values;
            first = false;
            return true;
        });
        // At least one row was printed, so all groups are still open: they close from the
        // innermost out, and the band's footer comes after them.
        if (!first) {
            for (qsizetype i = node.groups.size() - 1; i >= 0; --i)
                if (node.groupFooters[i])
                    ShowBand(node.groupFooters[i]);
            if (node.footer)
                ShowBand(node.footer);
        }
        m_line = savedLine;
    }

    // ---- bands ----

    // Handlers run before the visibility is looked at: they may show or hide their object.
    void ShowBand(TfrxBand *band)
    {
        RunHandler(band->OnBeforePrint());
        if (!band->Visible())
            return;
        double height = 0;
        // Built before the position is chosen, because PlaceBand needs the height after
        // stretching.
        std::vector<TfrxPreparedObject> objects = BuildBand(band, &height);
        // On a page with nothing but its header the break is left out; otherwise a first band with
        // StartNewPage would leave an empty page behind.
        if (band->StartNewPage() && !m_fresh)
            NewPage();
        PlaceBand(objects, height, band->AllowSplit());
        RunHandler(band->OnAfterPrint());
    }

    // The last pass of a two-pass report knows the page count; otherwise the
    // macro stays in the text and is filled when the pages are printed.
    QString WithTotalPages(const QString &text) const
    {
        // In the first pass the total is unknown, and texts without a bracket cannot hold the
        // macro.
        if (!m_report.DoublePass() || m_pass < 2 || !text.contains(QLatin1Char('[')))
            return text;
        QString out = text;
        // Has to happen before the text is expanded, so BuildBand passes the memo's text through
        // here first.
        return out.replace(QLatin1String("[TOTALPAGES#]"), QString::number(m_totalPages),
                           Qt::CaseInsensitive);
    }

    // Asked of the template's text, not the expanded one, to mark objects whose content comes from
    // data.
    bool HasExpression(const QString &text) const { return !FindExpressionParts(text).isEmpty(); }

    // The band's objects with their tops relative to the band; `height` gets
    // the band's height after stretching.
    std::vector<TfrxPreparedObject> BuildBand(TfrxBand *band, double *height)
    {
        std::vector<TfrxPreparedObject> out;
        // Horizontal places are already those on the paper; vertical ones stay relative to the
        // band until Emit adds its top.
        const double x0 = m_page->LeftMargin() + band->Left();
        // A band without a width spans the space between the margins: 210 wide with margins of 20
        // and 10 gives 180.
        const double bandWidth = band->Width() > 0
                                     ? band->Width()
                                     : m_page->PaperWidth() - m_page->LeftMargin() - m_page->RightMargin();
        double h = band->Height();
        // Indexes into `out`, not pointers, because `out` may move its elements as it grows.
        std::vector<size_t> maxHeight;
        for (int i = 0; i < band->ChildCount(); ++i) {
            auto *view = dynamic_cast<TfrxView *>(band->Child(i));
            if (!view)
                continue;
            // Run before the object is read, so that what the handler assigns shows in this very
            // row.
            RunHandler(view->OnBeforePrint());
            if (!view->Visible())
                continue;
            TfrxPreparedObject o;
            o.name = view->Name();
            o.rect = QRectF(x0 + view->Left(), view->Top(), view->Width(), view->Height());
            o.font = view->Font();
            o.frame = view->Frame();
            o.fill = view->FillColor();
            // Horizontal alignment is settled before the text is laid out, as the wrapping needs
            // the final width. Bottom alignment has to wait for the band's final height.
            switch (view->Align()) {
            case baWidth:
                o.rect.setLeft(x0);
                o.rect.setWidth(bandWidth);
                break;
            case baClient:
                o.rect = QRectF(x0, 0, bandWidth, band->Height());
                break;
            case baLeft:
                o.rect.moveLeft(x0);
                break;
            case baRight:
                o.rect.moveLeft(x0 + bandWidth - o.rect.width());
                break;
            case baCenter:
                o.rect.moveLeft(x0 + (bandWidth - o.rect.width()) / 2);
                break;
            default:
                break;
            }
            if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(view)) {
                o.kind = TfrxPreparedObject::Memo;
                o.sysMemo = dynamic_cast<TfrxSysMemoView *>(view) != nullptr;
                // A bound field takes precedence over the memo's own text, which is then not
                // expanded.
                if (!memo->DataField().isEmpty()) {
                    // A bound memo without a data set of its own reads its band's.
                    auto *dataBand = dynamic_cast<TfrxDataBand *>(band);
                    const QString ds = memo->DataSetName().isEmpty() && dataBand ? dataBand->DataSetName()
                                                                                 : memo->DataSetName();
                    o.text = FrxFormatValue(MemberValue(ds, memo->DataField()), memo->DisplayFormat());
                    o.isData = true;
                } else {
                    o.text =
                        ExpandFrxText(WithTotalPages(memo->Text()), *this, m_cache, &memo->DisplayFormat());
                    o.isData = HasExpression(memo->Text());
                }
                o.hAlign = memo->HAlign();
                o.vAlign = memo->VAlign();
                o.gapX = memo->GapX();
                o.gapY = memo->GapY();
                // Lines are wrapped in the width left between both gaps; `lineHeight` comes back
                // with them and is needed for stretching here and splitting in PlaceBand.
                o.lines = LayoutFrxText(o.text, o.font, o.rect.width() - 2 * o.gapX, memo->WordWrap(),
                                        &o.lineHeight);
                // Both the band and the memo must allow stretching.
                if (band->Stretched() && memo->StretchMode() != smDontStretch) {
                    const double needed = o.lines.size() * o.lineHeight + 2 * o.gapY;
                    // Three lines of 4 with gaps of 0.5 need 13. With smActualHeight a memo of 20
                    // shrinks to that; the other stretching modes only grow, so it stays 20.
                    if (memo->StretchMode() == smActualHeight || needed > o.rect.height())
                        o.rect.setHeight(needed);
                    // The index this memo gets when it is pushed below.
                    if (memo->StretchMode() == smMaxHeight)
                        maxHeight.push_back(out.size());
                }
            } else if (auto *bar = dynamic_cast<TfrxBarcode2DView *>(view)) {
                o.kind = TfrxPreparedObject::Barcode;
                // The expression goes before the text, which is expanded only when there is none.
                if (!bar->Expression().trimmed().isEmpty()) {
                    o.text =
                        FrxValueToString(m_cache.Get(frxgStripBrackets(bar->Expression()))->Evaluate(*this));
                    o.isData = true;
                } else {
                    o.text = ExpandFrxText(bar->Text(), *this, m_cache);
                    o.isData = HasExpression(bar->Text());
                }
                o.data = EncodeFrxQRCode(o.text, &o.modules);
            } else if (auto *rich = dynamic_cast<TfrxRichView *>(view)) {
                o.kind = TfrxPreparedObject::Rich;
                const QString html = ExpandFrxText(rich->RichText(), *this, m_cache);
                o.data = html.toUtf8();
                o.isData = HasExpression(rich->RichText());
            } else if (auto *line = dynamic_cast<TfrxLineView *>(view)) {
                o.kind = TfrxPreparedObject::Line;
                o.diagonal = line->Diagonal();
            } else if (auto *shape = dynamic_cast<TfrxShapeView *>(view)) {
                o.kind = TfrxPreparedObject::Shape;
                o.shape = shape->Shape();
            } else if (auto *pic = dynamic_cast<TfrxPictureView *>(view)) {
                o.kind = TfrxPreparedObject::Picture;
                o.data = pic->Picture();
            } else {
                // A view of another kind is left out of the page, and its OnAfterPrint does not
                // run.
                continue;
            }
            out.push_back(std::move(o));
            // The object has been copied by now, so a change made here shows from the next time
            // the band is built.
            RunHandler(view->OnAfterPrint());
        }
        // The band grows to its lowest object and never falls below the height it had when its
        // objects were read.
        if (band->Stretched())
            for (const TfrxPreparedObject &o : out)
                h = std::max(h, o.rect.bottom());
        // Only now is the height final, so these memos can reach down to the band's lower edge.
        for (size_t i : maxHeight)
            out[i].rect.setBottom(h);
        for (size_t i = 0; i < out.size(); ++i) {
            // A prepared object carries no alignment, so its view is found again by name; an
            // object without a name keeps the place it has.
            auto *view = FindView(band, out[i].name);
            if (view && view->Align() == baBottom)
                out[i].rect.moveTop(h - out[i].rect.height());
            else if (view && view->Align() == baClient)
                out[i].rect.setHeight(h);
        }
        *height = h;
        return out;
    }

    static TfrxView *FindView(TfrxBand *band, const QString &name)
    {
        if (name.isEmpty())
            return nullptr;
        for (int i = 0; i < band->ChildCount(); ++i)
            if (band->Child(i)->Name() == name)
                return dynamic_cast<TfrxView *>(band->Child(i));
        return nullptr;
    }

    // Works on copies moved down by `top`; the caller's list keeps its places relative to the
    // band.
    void Emit(const std::vector<TfrxPreparedObject> &objects, double top)
    {
        for (TfrxPreparedObject o : objects) {
            o.rect.translate(0, top);
            m_current->objects.push_back(std::move(o));
        }
    }

    // Puts the band at the current position, on a new page when it does not
    // fit, split across pages when it may be split.
    void PlaceBand(std::vector<TfrxPreparedObject> objects, double height, bool allowSplit)
    {
        // Marks the page as used on every way out, including the early returns and an exception,
        // after the code below has read the flag. NewPage may set it again in between, and the
        // band then stands on that new page.
        struct TfrxUsed
        {
            bool &fresh;
            ~TfrxUsed() { fresh = false; }
        } used{m_fresh};
        // The small allowance keeps a band that fills the page exactly from being pushed off by
        // rounding.
        if (height <= m_bottom - m_curY + 1e-6) {
            Emit(objects, m_curY);
            m_curY += height;
            return;
        }
        if (!allowSplit) {
            // On a fresh page another break would gain nothing and leave an empty page.
            if (!m_fresh)
                NewPage();
            // Taller than a page: printed as it is, cut at the paper's edge.
            Emit(objects, m_curY);
            m_curY += height;
            return;
        }
        // Each round fills the current page, carries the remainder to the next one and measures
        // again, until what is left fits.
        while (height > m_bottom - m_curY + 1e-6) {
            const double room = m_bottom - m_curY;
            std::vector<TfrxPreparedObject> here, rest;
            for (TfrxPreparedObject &o : objects) {
                if (o.rect.bottom() <= room + 1e-6) {
                    here.push_back(std::move(o));
                } else if (o.rect.top() >= room - 1e-6) {
                    // Below the cut: keeps its distance from it. With room for 30, a top of 35
                    // becomes 5 on the next page.
                    o.rect.translate(0, -room);
                    rest.push_back(std::move(o));
                } else if (o.kind == TfrxPreparedObject::Memo && o.lineHeight > 0) {
                    const double space = room - o.rect.top() - o.gapY;
                    // Whole lines only. Room 30, top 10, gap 1 and line height 4 leave 19, so 4
                    // lines stay.
                    const int fit = std::max(0, int(std::floor(space / o.lineHeight + 1e-6)));
                    // Either no line fits, or all do and only the frame crosses the cut. Dividing
                    // would leave one part without text, so the memo moves on whole.
                    if (fit == 0 || fit >= o.lines.size()) {
                        o.rect.moveTop(0);
                        rest.push_back(std::move(o));
                        continue;
                    }
                    // Copied before the lines of `o` are cut, as both parts are taken from the
                    // full list.
                    TfrxPreparedObject tail = o;
                    o.lines = o.lines.mid(0, fit);
                    // The text is rebuilt so that it always agrees with the lines of its part.
                    o.text = o.lines.join(QLatin1Char('\n'));
                    o.rect.setHeight(room - o.rect.top());
                    tail.lines = tail.lines.mid(fit);
                    tail.text = tail.lines.join(QLatin1Char('\n'));
                    const double tailHeight = tail.lines.size() * tail.lineHeight + 2 * tail.gapY;
                    // The tail gets the larger of what its text needs and what was left of the
                    // frame. A memo of 10 such lines from 10 to 52 keeps 4 lines; the other 6 need
                    // 26, more than the 22 below the cut, so it gets 26.
                    tail.rect = QRectF(tail.rect.left(), 0, tail.rect.width(),
                                       std::max(tailHeight, tail.rect.bottom() - room));
                    here.push_back(std::move(o));
                    rest.push_back(std::move(tail));
                } else {
                    // Anything that is not a memo with lines cannot be divided and moves to the
                    // top of the next page.
                    o.rect.moveTop(0);
                    rest.push_back(std::move(o));
                }
            }
            // Without this the same objects would be carried from one fresh page to the next
            // without end.
            if (here.empty() && m_fresh) {
                // Nothing fits even on a fresh page: print what is left as it is.
                Emit(rest, m_curY);
                m_curY += height - room;
                return;
            }
            Emit(here, m_curY);
            // Objects moved whole and memo tails can reach lower than the plain remainder, so the
            // height grows to take them in.
            double restHeight = std::max(0.0, height - room);
            for (const TfrxPreparedObject &o : rest)
                restHeight = std::max(restHeight, o.rect.bottom());
            objects = std::move(rest);
            height = restHeight;
            // Renews `m_curY` and `m_bottom`, from which the loop takes the room of the next
            // round.
            NewPage();
        }
        Emit(objects, m_curY);
        m_curY += height;
    }

    TfrxReport &m_report;
    const TfrxPrepareHooks &m_hooks;
    TfrxPreparedPages &m_pages;
    TfrxScript m_script;
    TfrxExpressionCache m_ownCache;
    TfrxExpressionCache &m_cache;
    QHash<QString, QVariant> m_vars; // variables the script assigned
    TfrxReportPage *m_page = nullptr;
    TfrxBand *m_pageHeader = nullptr;
    TfrxBand *m_pageFooter = nullptr;
    TfrxPreparedPage *m_current = nullptr;
    // Where the next band goes, measured from the top edge of the paper.
    double m_curY = 0;
    // The limit for bands on this page, measured the same way; set anew by StartPage.
    double m_bottom = 0;
    bool m_fresh = true;        // nothing printed on the page below its header yet
    bool m_titleOnPage = false; // the report title counts as content
    // The page count of the pass before; 0 in the first.
    int m_totalPages = 0;
    int m_pass = 1;
    // The title still to be printed; null once StartPage has taken it.
    TfrxBand *m_title = nullptr;
    // Row number within the data band being printed, from 1.
    int m_line = 0;
};

} // namespace

// Each call works with a new preparer, so line numbers, script variables and totals do not carry
// over. The answer is the number of pages now in the report's prepared pages, which replace those
// of an earlier run.
int PrepareReport(TfrxReport &report, const TfrxPrepareHooks &hooks)
{
    TfrxPreparer preparer(report, hooks);
    return preparer.Run();
}
