// SPDX-License-Identifier: GPL-3.0-or-later
// The nomenclature window, its tree, the additional information classifier,
// the payment type dialog, the links and the scripts' choices, on the shipped
// nomenclature with a few rows of the tests' own.
#include "data/client/cdsquery.h"
#include "data/drivers/sqlitedb.h"
#include "data/drivers/zrn_strings.h"
#include "framework/core/data3ini.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/addinfonodes.h"
#include "reference/nomenclature/fmtnved.h"
#include "reference/nomenclature/paymenttype.h"
#include "reference/nomenclature/tnaddinf.h"
#include "reference/nomenclature/tnvedchooser.h"
#include "reference/nomenclature/tnvedtree.h"
#include "reference/nomenclature/tnvedtreeview.h"
#include "reference/tests/tnved_fixture.h"
#include "tests/support/expectthrow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTextEdit>

#include <climits>

namespace {

// The ID of the extra tnvtree row that TnvedWindowFile adds for the code 0106999999 of version
// 2017.
constexpr int kTnvedLast2017Id = 1308;

// The shipped file with an additional-information tree of partial sign rows
// for 8471300000 and a code that only the version 2017 has.
QString TnvedWindowFile(const QString &path)
{
    // The rows go into a copy, so the shipped nomenclature stays as it is for the other tests. The
    // connection closes on return, before the caller gets to use the path.
    TnvedCopyShipped(path);
    TSqliteConnection c(path, {});
    // Each row holds four signs, the name and the number that a choice hands back in
    // AddInfSelReason. A nullptr sign marks a row that is just a step on the way: "1" leads to
    // "11", and that to the complete entries "1100" and "1101".
    const char *const rows[][6] = {
        {"1", nullptr, nullptr, nullptr, "Первая группа", "1"},
        {"1", "1", nullptr, nullptr, "Подгруппа", "2"},
        {"1", "1", "0", "0", "Код 1100", "3"},
        {"1", "1", "0", "1", "Код 1101", "4"},
        {"2", "0", "0", "0", "Код 2000", "5"},
    };
    // A null pointer has to become SQL NULL, not an empty string, or the partial rows would carry
    // empty signs instead of missing ones.
    const auto text = [](const char *t) { return t ? QVariant(QString::fromUtf8(t)) : QVariant(); };
    for (const auto &r : rows)
        c.Execute(QStringLiteral("insert into tnaddinf values (2022, '8471300000', ?, ?, ?, ?, ?, ?, ?)"),
                  {text(r[0]), text(r[1]), text(r[2]), text(r[3]), text(r[4]),
                   QStringLiteral("Полное: ") + QString::fromUtf8(r[4]), QString::fromLatin1(r[5]).toInt()});
    // The code needs a row in both tables: tnvtree gives it a place in the tree, tnved4 its short
    // name. Neither is added for 2022, so a search for it has to cross versions.
    c.Execute(QStringLiteral(
                  "insert into tnvtree (VERSION, ID, CODE, LEVEL, TEXT) values (2017, ?, '0106999999', 5, "
                  "'учебная позиция только 2017 года')"),
              {kTnvedLast2017Id});
    c.Execute(
        QStringLiteral("insert into tnved4 (VERSION, CODE, KR_NAIM) values (2017, '0106999999', 'УЧЕБНАЯ')"));
    return path;
}

// One fixture serves all the window tests. The using aliases below give it a suite name for each
// subject, while set-up, database file and tear-down stay the same.
class TnvedWindowHost : public TTnvedModuleHost
{
protected:
    QString DatabaseFile() override
    {
        return TnvedWindowFile(dir.filePath(QStringLiteral("tnved-window.db3")));
    }
    void TearDown() override
    {
        // The reset runs before the base class tears down, while the host that the fixture set up
        // still stands.
        ResetAddInfoNodes();
        TTnvedModuleHost::TearDown();
    }
    // The classifier of 8471300000 open at the entry 1100, in edit mode.
    static std::unique_ptr<TfmTNAddInf> openAtEntry1100()
    {
        std::unique_ptr<TfmTNAddInf> w(
            TfmTNAddInf::CreateForCode(nullptr, QStringLiteral("8471300000"), 2022));
        // These globals carry the preset into the window and the choice out of it. They are set
        // before show(), and the tests then find 1100 selected.
        AddInfSelCode = QStringLiteral("8471300000");
        AddInfSelSigns = QStringLiteral("1100");
        w->show();
        w->SetEditMode(true);
        return w;
    }
    static QString focusedCode(TVirtualTnvedTree *tree)
    {
        const TTnvNode *node = tree->FocusedNode();
        // A tree without focus gives "(none)", so a failed comparison prints a readable value
        // instead of following a null node.
        return node ? node->Code : QStringLiteral("(none)");
    }
};

// --- the tree control ---

using TnvedTreeView = TnvedWindowHost;

TEST_F(TnvedTreeView, ShowsOneVersionOrEveryVersionAtTheTop)
{
    TVirtualTnvedTree tree;
    tree.Build(false);
    EXPECT_EQ(tree.model()->rowCount(), 1);
    EXPECT_EQ(tree.NodeOf(tree.model()->index(0, 0))->Version, 2022) << "the newest";
    tree.Build(true);
    ASSERT_EQ(tree.model()->rowCount(), 2);
    // Versions are listed from the newest down, so 2017 comes as the second top row.
    EXPECT_EQ(tree.NodeOf(tree.model()->index(1, 0))->Version, 2017);
}

TEST_F(TnvedTreeView, LocatingReadsOnlyThePathDownToTheRow)
{
    TVirtualTnvedTree tree;
    tree.Build(true);
    // The counter runs over the life of the model and Build may already have used it, so the test
    // looks at the difference.
    const int before = tree.Model()->NodeListRequests();
    // the last code of the last section: its subtree has no upper bound
    ASSERT_TRUE(tree.LocateCode(QStringLiteral("9706 90 0000"), 2022));
    // The code was asked for with blanks, in the way FormatCode shows it, and still finds the row
    // that stores ten plain digits.
    EXPECT_EQ(focusedCode(&tree), QStringLiteral("9706900000"));
    EXPECT_EQ(tree.Model()->NodeListRequests() - before, 4) << "sections, groups, headings, codes";
    // The inner index is the version 2022 and the outer one its first section. The located code
    // lies in the last section, so the first must not have been read.
    const QModelIndex firstSection = tree.model()->index(0, 0, tree.model()->index(0, 0));
    EXPECT_FALSE(tree.Model()->ChildrenRead(firstSection)) << "a section off the path stays unread";

    // a code the version lacks finds its heading; codes of no row find nothing
    ASSERT_TRUE(tree.LocateCode(QStringLiteral("0101999999"), 2022));
    // 0101999999 has no row in 2022, so its first four digits decide and the heading 0101 gets the
    // focus. 9999999999 has no heading to fall back on.
    EXPECT_EQ(focusedCode(&tree), QStringLiteral("0101"));
    EXPECT_FALSE(tree.LocateCode(QStringLiteral("9999999999"), 2022));
    EXPECT_FALSE(tree.LocateCode(QStringLiteral("8703231981"), 1999)) << "no such version";
    EXPECT_EQ(focusedCode(&tree), QStringLiteral("0101")) << "the focus stays";
    ASSERT_TRUE(tree.LocateCode(QStringLiteral("0106999999"), 2017));
    EXPECT_EQ(tree.FocusedNode()->Version, 2017);
}

TEST_F(TnvedTreeView, ExpandingHandsTheFocusToTheFirstChild)
{
    TVirtualTnvedTree tree;
    tree.Build(false);
    tree.SelectFirst();
    // The focus has already moved on by now: this index is the first section, and its parent is
    // the version node whose expansion is checked below.
    const QModelIndex version = tree.currentIndex();
    EXPECT_EQ(tree.FocusedNode()->Level, 2) << "the version opened onto its first section";
    EXPECT_TRUE(tree.isExpanded(version.parent().isValid() ? version.parent() : tree.model()->index(0, 0)));
    // The same handover one level further down: opening the section (level 2) moves the focus to
    // its first group (level 3).
    tree.expand(tree.currentIndex());
    EXPECT_EQ(tree.FocusedNode()->Level, 3);
    EXPECT_TRUE(tree.FocusedNode()->Text.startsWith(QStringLiteral("ГРУППА 01")));
}

TEST_F(TnvedTreeView, RowsGrowWhenTheTreeNarrowsAndAfterARebuild)
{
    TVirtualTnvedTree tree;
    tree.resize(900, 400);
    tree.show();
    tree.Build(false);
    tree.SelectFirst();
    const QModelIndex section = tree.currentIndex();
    // The delegate is asked directly, with an option initialised from the tree, so the answer
    // follows the tree's present width and font.
    const auto height = [&tree](const QModelIndex &index) {
        QStyleOptionViewItem option;
        option.initFrom(&tree);
        return tree.Delegate()->sizeHint(option, index).height();
    };
    const int wide = height(section);
    tree.resize(160, 400);
    // The resize has to be processed before measuring, or the delegate could still answer with the
    // height for the old width.
    QCoreApplication::processEvents();
    EXPECT_GT(height(section), wide) << "the text wraps on more lines";
    tree.resize(900, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(height(section), wide);
    // a rebuild frees the nodes; the new ones are measured anew
    tree.Build(false);
    tree.SelectFirst();
    // The index is fetched again because the rebuild replaced the nodes. The one kept in section
    // belongs to the old tree and must not be used here.
    EXPECT_EQ(height(tree.currentIndex()), wide);
}

// A locate in a shown tree repaints it once, with the found row in the middle
// of the viewport: a code among the many of the largest heading.
TEST_F(TnvedTreeView, ALocateRepaintsOnceWithTheRowInTheMiddle)
{
    TVirtualTnvedTree tree;
    tree.resize(700, 400);
    tree.Build(true);
    tree.show();
    QCoreApplication::processEvents();
    // Events were processed just before, so the first paint of the shown tree is already counted
    // and the difference below belongs to the locate alone.
    const int paints = tree.PaintCount();
    ASSERT_TRUE(tree.LocateCode(QStringLiteral("8524910012"), 2022));
    EXPECT_EQ(tree.PaintCount(), paints) << "nothing painted while locating";
    QCoreApplication::processEvents();
    EXPECT_EQ(tree.PaintCount() - paints, 1);
    const QRect row = tree.visualRect(tree.currentIndex());
    // One pixel of tolerance covers the rounding when the row height or the viewport height is
    // odd.
    EXPECT_NEAR(row.center().y(), tree.viewport()->height() / 2, 1);
    // The row can be centred only if the scroll bar is at neither end, so both bounds are checked.
    // A code close to the top or bottom of the tree would not do for this test.
    EXPECT_GT(tree.verticalScrollBar()->value(), 0);
    EXPECT_LT(tree.verticalScrollBar()->value(), tree.verticalScrollBar()->maximum());
}

// A tree service that lists one version and fails every expansion.
class TFailingTree final : public TInterfacedObject<ITnvedTree>
{
public:
    // A list of one level 1 node, the version 2022. The first Next creates the node and hands it
    // out without keeping a pointer, and later calls fail, which ends the list.
    class TOne final : public TInterfacedObject<ITnvedNodeList>
    {
    public:
        HRESULT Next(TTnvNode **node) override
        {
            if (m_done)
                return E_FAIL;
            m_done = true;
            *node = new TTnvNode(1, 0, -2022, 2022, QString(), QString(), QStringLiteral("Версия"), QString(),
                                 QString());
            return S_OK;
        }
        // The flag belongs to one list object. GetNodes makes a new list for each call, so the top
        // level can be read again.
        bool m_done = false;
    };
    HRESULT GetNodes(int level, bool, ITnvedNodeList **list, TTnvNode *, TTnvNode *) override
    {
        // Level 1 is what the tree asks for to show its versions. Every deeper request fails,
        // which is the case under test. Detach passes the list's reference on to the caller.
        if (level != 1)
            return E_FAIL;
        *list = MakeCom<TOne>().As<ITnvedNodeList>().Detach();
        return S_OK;
    }
};

TEST(TnvedTreeControl, ANodeWhoseChildrenFailShowsNone)
{
    const ComPtr<TFailingTree> service = MakeCom<TFailingTree>();
    // The lambda holds service by reference, so service has to outlive the time the query is
    // installed. The previous query is put back at the end of the test for the same reason.
    const THostServerQuery previous =
        SetHostServerQuery([&](REFIID iid, void **object) { return service->QueryInterface(iid, object); });
    {
        TVirtualTnvedTree tree;
        tree.Build(false);
        const QModelIndex top = tree.model()->index(0, 0);
        // Before the first expansion the model has not asked the service, so it says yes to keep
        // the node expandable. The failed read turns that into a firm no with zero rows.
        EXPECT_TRUE(tree.model()->hasChildren(top)) << "not yet expanded: it may have children";
        tree.expand(top);
        EXPECT_FALSE(tree.model()->hasChildren(top));
        EXPECT_EQ(tree.model()->rowCount(top), 0);
    }
    // From here the host offers no tree service again, which the empty tree below depends on.
    SetHostServerQuery(previous);
    TVirtualTnvedTree empty;
    empty.Build(false);
    EXPECT_EQ(empty.model()->rowCount(), 0) << "no tree service: an empty tree";
}

TEST(TnvedTreeControl, FormatsAndColoursCodesByLength)
{
    // Outer blanks are trimmed, then the code is cut into four digits, two digits and the rest:
    // "0101211" gives "0101 21 1", and fourteen digits give 4, 2 and 8. A code of up to four
    // digits stays in one piece.
    const char *const formats[][2] = {
        {" 0101210000 ", "0101 21 0000"},
        {"0101", "0101"},
        {"01012", "0101 2"},
        {"010121", "0101 21"},
        {"0101211", "0101 21 1"},
        {"010121000", "0101 21 000"},
        {"01010101010101", "0101 01 01010101"},
        {"01", "01"},
        {" ", ""},
        {"", ""},
    };
    for (const auto &f : formats)
        EXPECT_EQ(TVirtualTnvedTree::FormatCode(QString::fromLatin1(f[0])), QString::fromLatin1(f[1]))
            << f[0];
    // The colour depends on the length: 4, 10 and 2 digits have colours of their own, while a
    // length such as 5 takes the button colour of the palette.
    EXPECT_EQ(TVirtualTnvedTree::CodeColor(QStringLiteral("0101")), QColor(255, 255, 162));
    EXPECT_EQ(TVirtualTnvedTree::CodeColor(QStringLiteral("0101210000")), QColor(255, 255, 0));
    EXPECT_EQ(TVirtualTnvedTree::CodeColor(QStringLiteral("01")), QColor(0, 255, 255));
    EXPECT_EQ(TVirtualTnvedTree::CodeColor(QStringLiteral("01012")),
              QGuiApplication::palette().color(QPalette::Button));
}

// Every text of the shipped nomenclature, in the tree's font and a bold one, at
// the widths of a narrow and a wide window: a height the measure answers is
// the one the text layout gives, and most plain texts are answered.
TEST_F(TnvedTreeView, PlainTextsAreMeasuredAsTheLayoutMeasuresThem)
{
    QStringList texts;
    TSqliteConnection c(dir.filePath(QStringLiteral("tnved-window.db3")), {});
    c.Query(QStringLiteral("select TEXT from TNVTREE where VERSION = 2022 and TEXT is not null"), {},
            [&texts](const QVariantList &row) { texts.append(row.at(0).toString()); });
    // Guards against an empty or failed query, with which the loops below would pass without
    // comparing much.
    ASSERT_GT(texts.size(), 1000);
    // These add cases that the shipped texts may lack: hyphens inside words, a composed and a
    // combining letter, a tab, a single letter and an empty string.
    texts << QStringLiteral("ПОЛУ-ФАБРИКАТЫ ИЗ ЖЕЛЕЗА ИЛИ НЕЛЕГИРОВАННОЙ СТАЛИ (ПРОКАТ) – ПРОЧИЕ")
          << QStringLiteral("Combining ä and a\u0308 «quoted» № 5, 10 %") << QStringLiteral("x\ty")
          << QStringLiteral("a") << QString();
    QFont bold = TVirtualTnvedTree().font();
    bold.setBold(true);
    // The measure is looked up for each font, so the bold pass shows that widths taken for the
    // plain font are not reused for it.
    for (const QFont &font : {TVirtualTnvedTree().font(), bold}) {
        TPlainTextMeasure &measure = TPlainTextMeasure::Of(font);
        const QFontMetrics metrics(font);
        for (const int width : {40, 180, 420, 1034}) {
            int answered = 0;
            for (const QString &text : std::as_const(texts)) {
                const int height = measure.Height(text, width);
                // A negative height means that the measure declines the text and leaves it to the
                // layout. That is allowed, so the text is skipped here and simply not counted as
                // answered.
                if (height < 0)
                    continue;
                ++answered;
                // The rectangle is as high as an int permits, so the width alone decides where the
                // text wraps.
                ASSERT_EQ(height,
                          metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text).height())
                    << qPrintable(text) << " at " << width;
            }
            // The share of answered texts is demanded for the two wide widths only: of 1005 texts,
            // more than 904 must be answered. At 40 and 180 the heights still have to be right,
            // but any number may be declined.
            if (width >= 420) {
                EXPECT_GT(answered, texts.size() * 9 / 10) << width;
            }
        }
    }
    // A tab makes the measure decline, and Advance says so with -1.
    EXPECT_EQ(TPlainTextMeasure::Of(bold).Advance(QStringLiteral("x\ty")), -1);
    EXPECT_EQ(&TPlainTextMeasure::Of(bold), &TPlainTextMeasure::Of(bold)) << "one measure of a font";
}

// The remembered heights are the layout's for every width they were asked at,
// for texts the measure answers and those it leaves to the layout (a line that
// only just fits, a combining mark).
TEST_F(TnvedTreeView, WrappedHeightsAreRememberedByTextAndWidth)
{
    const QFont font = TVirtualTnvedTree().font();
    const QFontMetrics metrics(font);
    const QString texts[] = {
        QStringLiteral(
            "РАЗДЕЛ XVI. МАШИНЫ, ОБОРУДОВАНИЕ И МЕХАНИЗМЫ; ЭЛЕКТРОТЕХНИЧЕСКОЕ ОБОРУДОВАНИЕ; ИХ ЧАСТИ; "
            "ЗВУКОЗАПИСЫВАЮЩАЯ И ЗВУКОВОСПРОИЗВОДЯЩАЯ АППАРАТУРА, АППАРАТУРА ДЛЯ ЗАПИСИ И "
            "ВОСПРОИЗВЕДЕНИЯ ТЕЛЕВИЗИОННОГО ИЗОБРАЖЕНИЯ И ЗВУКА, ИХ ЧАСТИ И ПРИНАДЛЕЖНОСТИ"),
        QStringLiteral("Combining a\u0308 twice a\u0308 and again a\u0308 in a text long enough to wrap"),
        QStringLiteral("- прочие")};
    // The first pass computes the heights and the second meets them remembered. Three widths take
    // turns for each text, so a height kept by text alone would come back for the wrong width.
    for (int pass = 0; pass < 2; ++pass)
        for (const int width : {1034, 180, 420})
            for (const QString &text : texts)
                EXPECT_EQ(TPlainTextMeasure::Of(font).WrappedHeight(text, width),
                          metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::TextWordWrap, text).height())
                    << qPrintable(text) << " at " << width << ", pass " << pass;
}

// --- the nomenclature window ---

using TnvedWindow = TnvedWindowHost;

TEST_F(TnvedWindow, ThePickerOpensAtTheCodeAndHandsBackCodeNameAndVersion)
{
    // The handler is set up before the call that opens the dialog. It runs while SelectCode is
    // waiting and plays the user, and its return value ends the dialog.
    runModal([&](QDialog *dialog) {
        auto *w = qobject_cast<TfmTnved *>(dialog);
        EXPECT_EQ(focusedCode(w->VSTree), QStringLiteral("0101210000"));
        EXPECT_TRUE(w->btnOK->isEnabled());
        EXPECT_FALSE(w->ValidOnly()) << "a code given: every version";
        // a heading cannot be chosen
        w->VSTree->setCurrentIndex(w->VSTree->currentIndex().parent());
        // The parent of a ten-digit code is its heading here, so moving up one row is enough to
        // see the OK button go off.
        EXPECT_EQ(focusedCode(w->VSTree), QStringLiteral("0101"));
        EXPECT_FALSE(w->btnOK->isEnabled());
        EXPECT_FALSE(w->N5->isEnabled());
        w->VSTree->LocateCode(QStringLiteral("0101291000"), 2022);
        EXPECT_TRUE(w->btnOK->isEnabled());
        w->btnOK->trigger();
        return w->result();
    });
    // The version goes in as the one to open at and comes out as the one chosen. Code and name
    // start empty, so what they hold afterwards came from the picker.
    int version = 2022;
    QString code;
    QString name;
    ASSERT_EQ(module->SelectCode(&version, QStringLiteral("0101210000"), &code, &name), 0);
    EXPECT_EQ(code, QStringLiteral("0101291000"));
    EXPECT_EQ(version, 2022);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_TRUE(answers.texts().isEmpty());
}

TEST_F(TnvedWindow, AClosedPickerKeepsTheAskedVersion)
{
    int shown = 0;
    runModal([&](QDialog *dialog) {
        ++shown;
        auto *w = qobject_cast<TfmTnved *>(dialog);
        EXPECT_TRUE(w->ValidOnly()) << "no code: the valid codes only";
        EXPECT_EQ(w->btnValidCodes->toolTip(), QStringLiteral("Показывать все коды"));
        // With valid codes only, the tree shows one version. The picker opened with a code lists
        // every version.
        EXPECT_EQ(w->VSTree->model()->rowCount(), 1);
        // The key is handed straight to the window's handler, with the tree as the control it was
        // pressed in, so the test does not depend on keyboard focus.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        w->ChildKey(&esc, w->VSTree);
        return w->result();
    });
    const ComPtr<IZRNTnvedDictionary> d = module.As<IZRNTnvedDictionary>();
    // Names and values are paired by position: VERSION is 2017 and CODE is empty. The answer 1
    // stands for a closed picker, where a choice gives 0.
    EXPECT_EQ(d->Select({}, QStringLiteral("VERSION;CODE"), QVariantList{2017, QString()}), 1);
    EXPECT_EQ(d->GetValue(QStringLiteral("VERSION")), QStringLiteral("2017"));
    EXPECT_EQ(d->GetValue(QStringLiteral("CODE")), QString());
    // Proves that the handler ran. Without it the checks inside would be skipped unnoticed if the
    // picker did not open.
    EXPECT_EQ(shown, 1);
    ComPtr<IUnknown> active;
    EXPECT_EQ(module.As<IZRNTnvedWindows>()->GetActiveWindow(active.put()), E_FAIL) << "no window open";
}

TEST_F(TnvedWindow, SearchWalksItsHitsAndSaysWhenItIsDone)
{
    TfmTnved *w = TfmTnved::CreateEx(2022, nullptr, nullptr, QString(), false, true);
    // The held reference keeps the window alive for the test. The raw pointer w is good just as
    // long as held exists.
    const ComPtr<IZRNWindow> held(w->AsWindow());
    // Delivers what was posted while the window was created, so that the window has settled before
    // the search starts.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(w->ValidOnly());
    w->cbSearch->setEditText(QStringLiteral("010129"));
    w->btnSearch->trigger();
    EXPECT_EQ(focusedCode(w->VSTree), QStringLiteral("0101291000"));
    w->btnSearchNext->trigger();
    EXPECT_EQ(focusedCode(w->VSTree), QStringLiteral("0101299000"));
    // The number of further hits depends on the nomenclature, so the loop runs until the first
    // message. The limit of 10 keeps a search that never ends from hanging the test.
    for (int i = 0; i < 10 && answers.texts().isEmpty(); ++i)
        w->btnSearchNext->trigger();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Поиск завершен")});
    // a new text starts anew; nothing found says so
    w->cbSearch->setEditText(QStringLiteral("99999999"));
    w->btnSearchNext->trigger();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Значение не найдено"));
    // blanks search nothing and say nothing
    const int told = int(answers.texts().size());
    w->cbSearch->setEditText(QStringLiteral("   "));
    w->btnSearch->trigger();
    EXPECT_EQ(answers.texts().size(), told);
    // "%" and "_" are plain characters of the text, not wildcards
    w->cbSearch->setEditText(QStringLiteral("%"));
    w->btnSearch->trigger();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Значение не найдено"));
    // As a wildcard, "_" would let this text match "0101", which the tree contains. As a plain
    // character it matches nothing.
    w->cbSearch->setEditText(QStringLiteral("0_01"));
    w->btnSearch->trigger();
    EXPECT_EQ(answers.texts().last(), QStringLiteral("Значение не найдено"));
}

TEST_F(TnvedWindow, AHitOnlyInAnOlderVersionIsToldFirst)
{
    // The window starts in 2022, and the code searched for below exists in 2017 alone, so the hit
    // lies outside the current version.
    TfmTnved *w = TfmTnved::CreateEx(2022, nullptr, nullptr, QStringLiteral("0101"), false, true);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    QCoreApplication::sendPostedEvents();
    w->cbSearch->setEditText(QStringLiteral("0106999999"));
    w->btnSearch->trigger();
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Значение \"0106999999\" не найдено в текущем году дерева ТНВЭД.")});
    // The message does not stop the search: the focus still moves on to the row of 2017.
    EXPECT_EQ(focusedCode(w->VSTree), QStringLiteral("0106999999"));
    // an older version's header is red
    EXPECT_TRUE(w->HtmlLite->toHtml().contains(QStringLiteral("#ff0000"), Qt::CaseInsensitive));
}

TEST_F(TnvedWindow, TheSearchHistoryKeepsTwentyRecentTextsAcrossWindows)
{
    {
        auto *w = new TfmTnved(nullptr, nullptr);
        const ComPtr<IZRNWindow> held(w->AsWindow());
        // Texts 0 to 20 are 21 entries, so the limit of 20 drops "text 0". Pushing "text 5" again
        // moves it to the front without adding an entry, which leaves the order 5, 20, 19 and so
        // on down to 6, then 4, 3, 2, 1.
        for (int i = 0; i < 21; ++i)
            w->PushSearchHistory(QStringLiteral("text %1").arg(i));
        w->PushSearchHistory(QStringLiteral("text 5"));
        EXPECT_EQ(w->cbSearch->count(), 20);
        EXPECT_EQ(w->cbSearch->itemText(0), QStringLiteral("text 5")) << "the repeated text moved up";
        EXPECT_EQ(w->cbSearch->findText(QStringLiteral("text 5")), 0) << "once";
        EXPECT_EQ(w->cbSearch->findText(QStringLiteral("text 0")), -1) << "the oldest went";
    }
    QCoreApplication::sendPostedEvents(); // the window frees itself
    auto *again = new TfmTnved(nullptr, nullptr);
    const ComPtr<IZRNWindow> held(again->AsWindow());
    // The second window was given no texts, so its history was read back from the stored settings,
    // in the same order and with "text 1" last.
    ASSERT_EQ(again->cbSearch->count(), 20);
    EXPECT_EQ(again->cbSearch->itemText(0), QStringLiteral("text 5"));
    EXPECT_EQ(again->cbSearch->itemText(19), QStringLiteral("text 1"));
    EXPECT_EQ(TData3Ini().ReadInteger(QStringLiteral("fmTnved"), QStringLiteral("cbSearch_Count"), 0), 20);
}

TEST_F(TnvedWindow, TheSearchBoxTakesNoEleventhDigit)
{
    auto *w = new TfmTnved(nullptr, nullptr);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    w->cbSearch->setEditText(QStringLiteral("0101210000"));
    // With the text selected, the typed digit would replace it and be accepted, and the limit
    // would not be tested.
    w->cbSearch->lineEdit()->deselect();
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(w->cbSearch->lineEdit(), &digit);
    EXPECT_EQ(w->cbSearch->currentText(), QStringLiteral("0101210000"));
}

TEST_F(TnvedWindow, YearItemsAndCopyFollowTheFocusedNode)
{
    auto *w = new TfmTnved(nullptr, nullptr);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    w->VSTree->SelectFirst(); // a section: no code
    // pmPopup sets the menu items from the focused node. The test calls it by hand, and has to do
    // so again after each change of focus.
    w->pmPopup();
    EXPECT_FALSE(w->pmPriorYear->isEnabled());
    EXPECT_FALSE(w->pmNextYear->isEnabled());
    EXPECT_FALSE(w->pmCopyCode->isEnabled());
    ASSERT_TRUE(w->VSTree->LocateCode(QStringLiteral("0101210000"), 2022));
    w->pmPopup();
    // The prior year is on offer because 0101210000 has a row in 2017 as well as in 2022.
    EXPECT_TRUE(w->pmPriorYear->isEnabled());
    EXPECT_FALSE(w->pmNextYear->isEnabled()) << "2022 is the newest";
    EXPECT_TRUE(w->pmAddInf->isEnabled());
    w->miCopyCodeClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("0101210000"));
}

TEST_F(TnvedWindow, AdditionalCodesJoinTheDescriptionWhenAsked)
{
    auto *w = new TfmTnved(nullptr, nullptr);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    ASSERT_TRUE(w->VSTree->LocateCode(QStringLiteral("2204101100"), 2022));
    // Checked before the option is switched on, so that the text found afterwards is known to come
    // from the option.
    EXPECT_FALSE(w->HtmlLite->toPlainText().contains(QStringLiteral("Коды дополнительной")));
    w->miShowAddInfo->trigger();
    const QString text = w->HtmlLite->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Коды дополнительной таможенной информации")))
        << text.toStdString();
    // Each additional code is shown as its four signs, a dash and the name.
    EXPECT_TRUE(text.contains(QStringLiteral("1111 - С защищённым наименованием")));
}

TEST_F(TnvedWindow, CommandsWithoutTheirServicesDoNothing)
{
    auto *w = new TfmTnved(nullptr, nullptr);
    const ComPtr<IZRNWindow> held(w->AsWindow());
    ASSERT_TRUE(w->VSTree->LocateCode(QStringLiteral("0101210000"), 2022));
    w->btnRates->trigger(); // the plain window has no rates window service
    w->btnPrint->trigger(); // nor has the host a report manager
    EXPECT_EQ(answers.texts(), QStringList());
    EXPECT_EQ(TfmTnved::NotesPageAddress(QStringLiteral("x")), QString()) << "no address by default";
    w->btnPrim->trigger(); // no explanations viewer: nothing
    // The key is the stored code without blanks, not the form with groups that the tree shows.
    EXPECT_EQ(w->ExplanationKey(w->VSTree->FocusedNode()), QStringLiteral("0101210000"));
}

TEST_F(TnvedWindow, TheLinkOpensANewWindowEveryTime)
{
    EXPECT_EQ(UrlManager()->Open(QStringLiteral("tnved")), E_FAIL) << "no window manager";
    EXPECT_EQ(UrlManager()->Open(QStringLiteral("Tnved")), E_FAIL) << "the name's case counts";
}

// --- additional customs information ---

using TnAddInf = TnvedWindowHost;

TEST_F(TnAddInf, ExistsOnlyForCodesWithRows)
{
    EXPECT_FALSE(TnAddInfExists(2022, QString()));
    EXPECT_TRUE(TnAddInfExists(2022, QStringLiteral("8471300000")));
    EXPECT_FALSE(TnAddInfExists(2022, QStringLiteral("0101210000")));
    // Three answers for three cases: an empty code throws, a code without rows makes
    // SelectTnAddInf return 0, and ShowTnAddInfForCode throws for that same code and names it.
    EXPECT_THROW_TEXT(SelectTnAddInf(2022, QString(), QString()), EZRNError,
                      QStringLiteral("Не задан код ТНВЭД"));
    EXPECT_EQ(SelectTnAddInf(2022, QStringLiteral("0101210000"), QString()), 0) << "nothing shown";
    EXPECT_THROW_TEXT(ShowTnAddInfForCode(2022, QStringLiteral("0101210000")), EZRNError,
                      QStringLiteral("Дополнительная информация по коду \"0101210000\" не найдена!"));
}

TEST_F(TnAddInf, ASingleCodeOpensExpandedAndChoosesOnlyCompleteSigns)
{
    // A marker value: if it is still there after the cancel, the dialog did not write its result
    // variables.
    AddInfSelFullName = QStringLiteral("before");
    runModal([&](QDialog *dialog) {
        auto *w = qobject_cast<TfmTNAddInf *>(dialog);
        EXPECT_TRUE(w->TreeView());
        // The entries below "1" are still closed, so three of the six possible rows are listed.
        EXPECT_EQ(w->KlassTree->count(), 3) << "the code, then \"1\" and \"2000\"";
        EXPECT_EQ(w->SelectedIndex(), 1);
        EXPECT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("1"));
        EXPECT_FALSE(w->ButtonOK->isEnabled()) << "one sign of four";
        w->KlassTreeEnter(); // not choosable: opens the next sign level
        // Opening "1" adds one row, "11", and the selection moves onto it.
        EXPECT_EQ(w->KlassTree->count(), 4);
        EXPECT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("11"));
        w->KlassTreeEnter();
        EXPECT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("1100"));
        EXPECT_TRUE(w->ButtonOK->isEnabled());
        // "11" was open with its two entries, which made six rows. Going up closes it, so the
        // count is back to four.
        w->LevelUp(); // back to "11", closed again
        EXPECT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("11"));
        EXPECT_EQ(w->KlassTree->count(), 4);
        // FormKeyDown takes the key by reference, so it needs a variable and not the constant
        // itself.
        int key = Qt::Key_Escape;
        w->FormKeyDown(key, Qt::NoModifier);
        return w->result();
    });
    EXPECT_EQ(SelectTnAddInf(2022, QStringLiteral("8471300000"), QString()), TnAddInfCancelled);
    EXPECT_EQ(AddInfSelFullName, QStringLiteral("before")) << "only a choice writes it";
}

TEST_F(TnAddInf, PresetSignsOpenThePathAndAChoiceHandsBackTheEntry)
{
    runModal([&](QDialog *dialog) {
        auto *w = qobject_cast<TfmTNAddInf *>(dialog);
        EXPECT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("1101"));
        EXPECT_TRUE(w->ButtonAll->isEnabled());
        // ButtonAll hands back the full name together with the code, which the result
        // TnAddInfChosenWithName reports. ButtonOK in the second run ends with TnAddInfChosen.
        w->ButtonAll->trigger();
        return w->result();
    });
    EXPECT_EQ(SelectTnAddInf(2022, QStringLiteral("8471300000"), QStringLiteral("1101")),
              TnAddInfChosenWithName);
    EXPECT_EQ(AddInfSelCode, QStringLiteral("8471300000"));
    EXPECT_EQ(AddInfSelSigns, QStringLiteral("1101"));
    // The 4 is the last column of the row inserted for "1101", which shows that the entry itself
    // was handed back and not just its signs.
    EXPECT_EQ(AddInfSelReason, 4);
    EXPECT_EQ(AddInfSelFullName, QStringLiteral("Полное: Код 1101"));

    // the table view finds the same entry and chooses its row
    runModal([&](QDialog *dialog) {
        auto *w = qobject_cast<TfmTNAddInf *>(dialog);
        w->tbGrid->trigger();
        EXPECT_FALSE(w->TreeView());
        // SIGN4 is what tells 1101 from 1100, so this shows that the table stands on the right row
        // and not merely on a neighbour.
        EXPECT_EQ(w->Query()->FieldByName(QStringLiteral("SIGN4"))->AsString(), QStringLiteral("1"));
        EXPECT_TRUE(w->ButtonOK->isEnabled());
        w->ButtonOK->trigger();
        return w->result();
    });
    EXPECT_EQ(SelectTnAddInf(2022, QStringLiteral("8471300000"), QStringLiteral("1101")), TnAddInfChosen);
    EXPECT_EQ(AddInfSelSigns, QStringLiteral("1101"));
}

// The nomenclature configured writable (the program registers it read-only).
class TnAddInfOnWritable : public TnvedWindowHost
{
protected:
    QString DatabaseFile() override
    {
        // The setting is made before the file name is returned, so it is already in place when the
        // host goes on to use the database.
        server->config->set(section(), QStringLiteral("readonly"), QStringLiteral("Нет"));
        return TnvedWindowHost::DatabaseFile();
    }
};

TEST_F(TnAddInf, TheFullNameOfAReadOnlyNomenclatureCannotBeChanged)
{
    const std::unique_ptr<TfmTNAddInf> w = openAtEntry1100();
    ASSERT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("1100"));
    EXPECT_FALSE(TnAddInfWritable());
    // The window is in edit mode here, so the disabled field comes from the read-only nomenclature
    // alone.
    EXPECT_FALSE(w->FullName->isEnabled());
    w->hide();
}

// The node takes a new full name only after the row was stored; the plain
// file behind DBCIPHER is opened read-only, so the store fails here.
TEST_F(TnAddInfOnWritable, TheNodeKeepsItsFullNameWhenTheRowIsNotStored)
{
    const std::unique_ptr<TfmTNAddInf> w = openAtEntry1100();
    ASSERT_EQ(SignsText(w->SelectedNode()->Signs.get()), QStringLiteral("1100"));
    EXPECT_TRUE(w->FullName->isEnabled());
    w->FullName->setPlainText(QStringLiteral("Новое полное"));
    // setPlainText leaves the document marked as unmodified. Setting the flag by hand makes the
    // text look typed, so that SaveFullName has a change to store.
    w->FullName->document()->setModified(true);
    w->SaveFullName();
    EXPECT_EQ(w->SelectedNode()->FullName, QStringLiteral("Полное: Код 1100"));
    // The failure is told once in a message and not thrown, so the call above returns normally and
    // the window can be used further.
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts().first().contains(QStringLiteral("readonly"))) << "the data layer's own words";
    w->hide();
}

// --- payment type ---

using TnvedPaymentType = TnvedWindowHost;

TEST_F(TnvedPaymentType, SeveralTypesAreOfferedAndOnlyAChoiceAnswers)
{
    // A marker value: the cancelled dialog must leave the caller's string alone, while a choice
    // replaces it.
    QString payment = QStringLiteral("x");
    runModal([](QDialog *dialog) {
        auto *d = qobject_cast<TfmSelTamPlat *>(dialog);
        EXPECT_EQ(d->windowTitle(),
                  QStringLiteral("Выбор типа платежа по экспортной пошлине [ТН ВЭД код - 2710121101]"));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(SelectTamPlat(2022, 0, QStringLiteral("2710121101"), payment));
    EXPECT_EQ(payment, QStringLiteral("x")) << "a cancel leaves it";
    runModal([](QDialog *dialog) {
        auto *d = qobject_cast<TfmSelTamPlat *>(dialog);
        // Moves from the first type offered to the second, so the 2010 expected below comes from
        // the chosen row and not from a default.
        d->DataSource1->DataSet()->Next();
        d->ButtonSelect->click();
        return d->result();
    });
    EXPECT_TRUE(SelectTamPlat(2022, 0, QStringLiteral("2710121101"), payment));
    EXPECT_EQ(payment, QStringLiteral("2010"));
    // A code without payment types gives false without a dialog, so no handler is set up for this
    // call.
    EXPECT_FALSE(SelectTamPlat(2022, 0, QStringLiteral("8703231981"), payment)) << "no fuel";
    EXPECT_TRUE(answers.texts().isEmpty());
}

// --- the scripts' choices ---

using TnvedChooser = TnvedWindowHost;

TEST_F(TnvedChooser, AnswersTheCodeRowAndTheAdditionalCode)
{
    const ComPtr<TTnvedReferenceChooser> chooser = MakeCom<TTnvedReferenceChooser>();
    ComPtr<TZRNStringList> params = MakeCom<TZRNStringList>();
    ComPtr<TZRNStringList> record = MakeCom<TZRNStringList>();
    // The same params and record objects serve every call below, so each step changes just the
    // values it needs.
    params->SetValue(QStringLiteral("CODE"), QStringLiteral("8471300000"));
    ASSERT_EQ(chooser->Choose(QStringLiteral("TNVED"), {}, params.get(), record.get()), S_OK);
    EXPECT_TRUE(
        record->GetValue(QStringLiteral("KR_NAIM")).contains(QStringLiteral("машины вычислительные")));
    params->SetValue(QStringLiteral("CODE"), QStringLiteral("0101999999"));
    // A code without a row is not an error for TNVED: the answer is S_FALSE. TNADDINF answers the
    // same code with a failure of its own.
    EXPECT_EQ(chooser->Choose(QStringLiteral("TNVED"), {}, params.get(), record.get()), S_FALSE);
    EXPECT_EQ(chooser->Choose(QStringLiteral("TNADDINF"), {}, params.get(), record.get()),
              ZRN_E_NOTINCLASSIFIER);
    params->SetValue(QStringLiteral("CODE"), QStringLiteral("8471300000"));
    // ADDCODE opens the dialog with the entry 2000 already selected, so the handler needs nothing
    // more than OK.
    params->SetValue(QStringLiteral("ADDCODE"), QStringLiteral("2000"));
    runModal([](QDialog *dialog) {
        auto *w = qobject_cast<TfmTNAddInf *>(dialog);
        w->ButtonOK->trigger();
        return w->result();
    });
    ASSERT_EQ(chooser->Choose(QStringLiteral("TNADDINF"), {}, params.get(), record.get()), S_OK);
    EXPECT_EQ(record->GetValue(QStringLiteral("ADDCODE")), QStringLiteral("2000"));
    // A reference name that the chooser does not serve gives E_NOTIMPL, even though params still
    // holds a valid code.
    EXPECT_EQ(chooser->Choose(QStringLiteral("KTAM"), {}, params.get(), record.get()), E_NOTIMPL);
}

} // namespace
