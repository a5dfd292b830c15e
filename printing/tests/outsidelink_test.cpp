// SPDX-License-Identifier: GPL-3.0-or-later
// The additional-information editor over a declaration stored in the
// workplace's databases (SQLite, or the run's PostgreSQL server): the link of
// the box 44 records to their documents with the scripts' check of the other
// records, the goods items an adjustment keeps per point at opening for its
// corrections, and the commands of the secondary documents' module.
#include "printing/supplements/outsideedit.h"

#include "declaration/model/dd.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/printwriters.h"
#include "declaration/editors/fields.h"
#include "declaration/pickers/gtdscripts.h"
#include "declaration/pickers/linkobj.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "printing/tests/boxtexts_fixture.h"
#include "printing/tests/outsideeditrun.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

namespace {

// The scripts' object of the box 44 points: records what it is asked, links on request.
const char kOutsideLinkScripts[] = "CALLS = []\n"
                                   "CHECK_ANSWER = [True]\n"
                                   "class Outside:\n"
                                   "    def __init__(self, nd, point, npp):\n"
                                   "        CALLS.append(('object', point, npp))\n"
                                   "    def checkothers(self, uniq, docid, doctype):\n"
                                   "        CALLS.append(('checkothers', uniq, docid, doctype))\n"
                                   "        return CHECK_ANSWER[0]\n"
                                   "    def linkdocuments(self):\n"
                                   "        CALLS.append(('linkdocuments',))\n"
                                   "    def get_link_result_count(self, key):\n"
                                   "        return 2 if key == '2' else 0\n"
                                   "    def linkdocument(self, key):\n"
                                   "        return False\n"
                                   "def get_outside_object(nd, point, npp):\n"
                                   "    return Outside(nd, point, npp)\n"
                                   "def calls_text():\n"
                                   "    return '|'.join('/'.join(str(p) for p in c) for c in CALLS)\n";

QString OutsideLinkCalls()
{
    return GtdCall(QStringLiteral("gtd.docs.outside"), QStringLiteral("calls_text")).toVariant().toString();
}

// Every box 44 number fits its mask.
const char kOutsideLinkMasks[] = "def matches_mask(code, number):\n    return True\n"
                                 "def has_mask(code):\n    return True\n";

// A declaration of two goods items with two box 44 documents of goods item 2.
void OutsideLinkDeclaration(TBoxTextsDb &db)
{
    db.declare(40);
    for (int g = 1; g <= 2; ++g)
        db.row("Doblist", {{QStringLiteral("G32"), g}});
    // The numbers come out as N1 and N2 and no DOCID is written, so a test can link one record and
    // see from the other that nothing else was touched.
    for (int uniq : {1, 2})
        db.row("Decl_G44", {{QStringLiteral("G32"), 2},
                            {QStringLiteral("GR_DOC"), QStringLiteral("07")},
                            {QStringLiteral("G441"), QStringLiteral("07011")},
                            {QStringLiteral("G442"), QStringLiteral("N%1").arg(uniq)},
                            {QStringLiteral("UNIQ"), uniq}});
    // The rows were written past these datasets; without closing and opening them the editor would
    // work on what they had read before.
    for (TcdsTable *t : {db.m.Doblist, db.m.Decl_G44}) {
        t->Close();
        t->Open();
    }
    // Both documents belong to goods item 2 and the editor opens on the current goods item, so the
    // position is set last, after the reopening. A failed ASSERT leaves this helper, not the test
    // that called it.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 2));
}

// A stand-in of the archive's document selection: writes the document's keys into the row.
class TOutsideLinkSelection
{
public:
    // The setter hands back the selection that was installed before, and the destructor needs it.
    // The lambda holds `this`, so the object must stay where it is while installed, which is why
    // copying is deleted.
    TOutsideLinkSelection()
        : m_saved(SetLinkDocumentSelection(
              [this](const QString &kind, const QString &field, const QString &, int option, TDataSet *row) {
                  // Noted as kind/field/option, for example DECL_G44/DOCID/ followed by the option
                  // number. The third argument is not recorded.
                  asked << QStringLiteral("%1/%2/%3").arg(kind, field).arg(option);
                  // The row may come in edit or insert state already; Edit is called just when it
                  // does not. The row is left unposted here, so a test that finds it in dsBrowse
                  // afterwards knows that the link posted it.
                  if (!IsEditState(row->State()))
                      row->Edit();
                  // The keys are the same for whichever row is linked. DOC-7 and X are what the
                  // tests look for in the script calls and in the stored record.
                  row->FieldByName(QStringLiteral("DOCID"))->SetAsString(QStringLiteral("DOC-7"));
                  row->FieldByName(QStringLiteral("DOCIDTYPE"))->SetAsString(QStringLiteral("X"));
                  return true;
              }))
    {}
    // Puts back the selection found at construction. Objects of this kind that overlap have to go
    // in reverse order of their making, as locals do.
    ~TOutsideLinkSelection() { SetLinkDocumentSelection(m_saved); }
    TOutsideLinkSelection(const TOutsideLinkSelection &) = delete;
    TOutsideLinkSelection &operator=(const TOutsideLinkSelection &) = delete;
    QStringList asked;

private:
    TLinkDocumentSelection m_saved;
};

QString OutsideLinkStoredDocId(TBoxTextsDb &db, int uniq)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(db.m.Decl);
    // Table and column names go through the schema helper because the same statement runs on
    // SQLite and on PostgreSQL.
    const TSchemaSqlNames names{QStringLiteral("DECL_G44")};
    q->ConvertQuotes = false;
    q->SetSQLText(
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :U")
            .arg(names.Column(QStringLiteral("DOCID")), names.Table(), names.Column(QStringLiteral("UNIQ"))));
    q->ParamByName(QStringLiteral("U"))->SetValue(uniq);
    q->Open();
    return q->IsEmpty() ? QStringLiteral("<none>") : q->Fields(0)->AsString();
}

// Walks through the link's commands in one editor run: link record 2 twice, with a true and then a
// false answer of the scripts, link all, then open the field's properties. The order matters,
// because the list of script calls compared at the end covers the whole run.
void Box44RecordsLinkAndTheScriptsCheckTheOthers(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.docs.outside"), kOutsideLinkScripts);
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"), kOutsideLinkMasks);
    OutsideLinkDeclaration(db);
    TOutsideLinkSelection selection;
    QStringList properties;
    // OutsideEditServices gives access to a shared set of hooks. The one installed below refers to
    // the local `properties`, so the saved set has to come back before that list goes; the guard
    // is declared after the list and therefore runs first.
    const TOutsideEditServices saved = OutsideEditServices();
    const auto restore = qScopeGuard([saved] { OutsideEditServices() = saved; });
    // Stands in for the settings dialog: it notes the field's name and returns at once, so no
    // window waits for input.
    OutsideEditServices().EditFieldSettings = [&properties](int, const QString &, const QString &name,
                                                            const QString &) {
        properties << name;
        return false;
    };
    // Nothing runs here yet: the body is called when EditOutsidePoint opens the editor. It returns
    // int, so GoogleTest's ASSERT macros, which return without a value, cannot be used in it; a
    // missing object is reported with ADD_FAILURE and left with return 0.
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        TLinkObj *link = e.LinkObject.get();
        if (!link) {
            ADD_FAILURE() << "no document link on a box 44 point";
            return 0;
        }
        EXPECT_EQ(e.Grid->Column(0), link->LinkColumn()) << "the link column comes first";
        EXPECT_EQ(link->LinkColumn()->TitleCaption(), QStringLiteral("Ссылка"));
        EXPECT_TRUE(link->CanEdit);
        EXPECT_TRUE(link->PropertiesItem()->isEnabled());

        // the second record linked: it is posted and the scripts check the others with its keys
        TcdsTable *t = e.EditTable.get();
        if (!t->Locate(QStringLiteral("UNIQ"), 2)) {
            ADD_FAILURE() << "no record 2";
            return 0;
        }
        link->Link();
        // dsBrowse shows that the link posted the record, since the selection left it in edit
        // state.
        EXPECT_EQ(t->State(), dsBrowse);
        EXPECT_EQ(t->FieldByName(QStringLiteral("UNIQ"))->AsInteger(), 2) << "the record stays current";
        EXPECT_FALSE(e.TemplateObject.isNull()) << "the object is kept";

        // a false answer leaves the records alone; the object is asked again each time
        RunScriptTextOrThrow(QStringLiteral("import gtd.docs.outside as m\nm.CHECK_ANSWER[0] = False\n"));
        // Adds a second pair of object and checkothers to the calls, although the object of the
        // first link was kept. The record still ends with DOC-7, as the stored value checked after
        // the run shows.
        link->Link();

        // "Привязать все" hands the object to the link: its alternatives show for the record
        e.LinkAllDocuments();
        // Linking all may leave another record current, so record 2 is looked up again before the
        // count is read.
        EXPECT_TRUE(t->Locate(QStringLiteral("UNIQ"), 2));
        EXPECT_EQ(link->ResultCount(), 2);

        // "Свойства" opens the field's properties once the link's menu is done; the
        // columns and the link are made again
        link->PropertiesItem()->trigger();
        // Triggering must not open the settings straight away: the call waits in the event queue,
        // and processEvents below delivers it. An entry here would mean that the dialog opened
        // while the menu was still at work.
        EXPECT_TRUE(properties.isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(properties, QStringList{QStringLiteral("DOCID")});
        // The link is made anew by now, so `link` must not be used from here on; the new object is
        // taken from the editor.
        EXPECT_NE(e.LinkObject.get(), nullptr);
        return 0;
    });
    // Opens the editor on point 137 and so runs the body above. The count of runs proves that the
    // body was reached; without it a test whose editor did not open would pass unnoticed.
    EditOutsidePoint(137, false);
    EXPECT_EQ(run.runs, 1);
    // Keeps the first two parts of kind/field/option and drops the option. value(0) gives an empty
    // string when nothing was asked, so the check fails instead of stopping the program.
    EXPECT_EQ(selection.asked.value(0).section(u'/', 0, 1), QStringLiteral("DECL_G44/DOCID"));
    // Three objects are made for point 137 with -1 as the last argument: one for each of the two
    // links and one for linking all. The false answer changes nothing in the second call's
    // arguments.
    EXPECT_EQ(OutsideLinkCalls(), QStringLiteral("object/137/-1|checkothers/2/DOC-7/X|"
                                                 "object/137/-1|checkothers/2/DOC-7/X|"
                                                 "object/137/-1|linkdocuments"));
    EXPECT_EQ(OutsideLinkStoredDocId(db, 2), QStringLiteral("DOC-7"));
    EXPECT_EQ(OutsideLinkStoredDocId(db, 1), QString());
}
BOX_TEXTS_TEST(OutsideLink, Box44RecordsLinkAndTheScriptsCheckTheOthers,
               Box44RecordsLinkAndTheScriptsCheckTheOthers)

void ALockedDeclarationLinksNothingAndTheShippedPackageChecksNothing(TBoxTextsDb &db)
{
    TXmlScripts scripts; // the shipped package: get_outside_object answers None
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"), kOutsideLinkMasks);
    OutsideLinkDeclaration(db);
    TOutsideLinkSelection selection;
    // The change of BLOCK is made between PushChangeLock and PopChangeLock, which have to stay
    // paired. With "01" in BLOCK the editor treats the declaration as locked, as CanEdit shows
    // below.
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QStringLiteral("01"));
    db.m.Decl->Post();
    db.m.PopChangeLock();
    // No answer is queued. The object lives through both editor runs, so the empty list of texts
    // at the end covers the locked and the unlocked one.
    TDialogAnswers answers;
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        TLinkObj *link = e.LinkObject.get();
        if (!link) {
            ADD_FAILURE() << "no document link";
            return 0;
        }
        EXPECT_FALSE(link->CanEdit) << "a locked declaration";
        // The items' state is worked out in UpdateMenu, so it is called before they are read; the
        // menu itself is not shown.
        link->UpdateMenu();
        EXPECT_FALSE(link->LinkItem()->isEnabled());
        EXPECT_FALSE(link->UnlinkItem()->isEnabled());
        // a locked declaration's texts are not made again after closing, and nobody is asked
        e.NeedsFullRegeneration = true;
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(run.runs, 1);

    // unlocked: the link is made, the shipped package has no object to check the others with
    db.m.PushChangeLock(true);
    db.m.Decl->Edit();
    db.m.Decl->FieldByName(QStringLiteral("BLOCK"))->SetAsString(QString());
    db.m.Decl->Post();
    db.m.PopChangeLock();
    // The link test needs the records of goods item 2, so the position is set again after the
    // declaration was written.
    ASSERT_TRUE(db.m.Doblist->Locate(QStringLiteral("G32"), 2));
    // Installed while `run` is still alive: it saves that runner's hook and takes its place, so
    // each counts its own opening. At the end the locals go in reverse order and the hooks come
    // back one after the other.
    TOutsideEditorRun open([&](TfmOutsideEdit &e) {
        if (!e.LinkObject) {
            ADD_FAILURE() << "no document link";
            return 0;
        }
        EXPECT_TRUE(e.EditTable->Locate(QStringLiteral("UNIQ"), 1));
        e.LinkObject->Link();
        // get_outside_object answered None, so there is no object to keep, and the link made just
        // before still stands, as DOCID shows on the next line.
        EXPECT_TRUE(e.TemplateObject.isNull());
        EXPECT_EQ(e.EditTable->FieldByName(QStringLiteral("DOCID"))->AsString(), QStringLiteral("DOC-7"));
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(open.runs, 1);
    // One selection over both runs: the locked editor asked for none.
    EXPECT_EQ(selection.asked.size(), 1);
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(u'|').toStdString();
}
BOX_TEXTS_TEST(OutsideLink, ALockedDeclarationLinksNothingAndTheShippedPackageChecksNothing,
               ALockedDeclarationLinksNothingAndTheShippedPackageChecksNothing)

// The box 44 list editor of the scripts: answers the goods items it changed.
const char kOutsideListScripts[] = "ASKED = []\n"
                                   "CHANGED = [[2]]\n"
                                   "class Editor:\n"
                                   "    def __init__(self, what):\n"
                                   "        self.what = what\n"
                                   "    def show(self, modal):\n"
                                   "        ASKED.append(self.what + '/' + str(modal))\n"
                                   "        return CHANGED[0]\n"
                                   "def g44editor(nd=None):\n"
                                   "    return Editor('g44editor ' + nd)\n"
                                   "def g44kdteditor(nd=None, npp=None):\n"
                                   "    return Editor('g44kdteditor %s %s' % (nd, npp))\n"
                                   "def asked():\n"
                                   "    return '|'.join(ASKED)\n";

void TheDocumentListReloadsTheRecordsAndWidensTheTexts(TBoxTextsDb &db)
{
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.docs.outside.g44edit"), kOutsideListScripts);
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"), kOutsideLinkMasks);
    OutsideLinkDeclaration(db);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        EXPECT_EQ(e.EditTable->RecordCount(), 2);
        // what the list editor wrote is read from the database
        db.row("Decl_G44", {{QStringLiteral("G32"), 2},
                            {QStringLiteral("GR_DOC"), QStringLiteral("07")},
                            {QStringLiteral("G441"), QStringLiteral("07011")},
                            {QStringLiteral("G442"), QStringLiteral("N3")},
                            {QStringLiteral("UNIQ"), 3}});
        e.ShowG44DocumentList();
        // The third record was written past EditTable, so the count goes from 2 to 3 because the
        // command read the table again.
        EXPECT_EQ(e.EditTable->RecordCount(), 3);
        // The answer was [2], the goods item on show, so the flag stays. The next call answers [1]
        // and clears it.
        EXPECT_TRUE(e.CurrentGoodsOnly) << "only the goods item shown changed";
        RunScriptTextOrThrow(QStringLiteral("import gtd.docs.outside.g44edit as m\nm.CHANGED[0] = [1]\n"));
        e.ShowG44DocumentList();
        EXPECT_FALSE(e.CurrentGoodsOnly) << "another goods item changed";
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(
        GtdCall(QStringLiteral("gtd.docs.outside.g44edit"), QStringLiteral("asked")).toVariant().toString(),
        QStringLiteral("g44editor %1/True|g44editor %1/True").arg(BoxTextsNd()));
}
BOX_TEXTS_TEST(OutsideLink, TheDocumentListReloadsTheRecordsAndWidensTheTexts,
               TheDocumentListReloadsTheRecordsAndWidensTheTexts)

// --- the adjustment's goods items per point ---

void AdjustmentPointsKeepTheirGoodsItemsForTheCorrections(TBoxTextsDb &db)
{
    db.declare(40);
    for (int g = 1; g <= 3; ++g)
        db.row("Doblist", {{QStringLiteral("G32"), g}});
    db.m.Doblist->Close();
    db.m.Doblist->Open();
    db.adjust(1);
    db.adjustGoods(1, {1, 2, 3});
    // Gives the records UNIQ 1 to 4 in the order listed. Goods item 3 stands before 1 on purpose
    // of the check below: the snapshot has to come in goods order, not in record order.
    int uniq = 0;
    // containers (03) of goods items 3 and 1, stamps (04) of 2; another adjustment's container of 2
    for (const auto &[npp, g32, typ] :
         {std::tuple{1, 3, "03"}, std::tuple{1, 1, "03"}, std::tuple{1, 2, "04"}, std::tuple{2, 2, "03"}})
        db.row("KDTDINFO", {{QStringLiteral("NPP"), npp},
                            {QStringLiteral("G32"), g32},
                            {QStringLiteral("NGR"), QStringLiteral("31")},
                            {QStringLiteral("TYP_NGR"), QString::fromLatin1(typ)},
                            {QStringLiteral("G32G"), 0},
                            {QStringLiteral("UNIQ"), ++uniq},
                            {QStringLiteral("TEXT1"), QStringLiteral("Т%1").arg(uniq)}});
    // Looked up by component name and cast; without the assertion a missing table would be used as
    // a null pointer in the next lines.
    TcdsTable *info = qobject_cast<TcdsTable *>(db.m.FindComponentByName("KDTDINFO"));
    ASSERT_TRUE(info);
    info->Close();
    info->Open();
    // Adjustment 1, goods item 3 becomes current, which decides what the grid shows: of the four
    // records just the first matches.
    ASSERT_TRUE(db.m.kdt_dob->Locate(QStringLiteral("NPP;G32"), QVariantList{1, 3}));
    // The mode is shared by the whole program, so the guard turns it off again however the test
    // ends.
    SetKdtMode(true);
    const auto off = qScopeGuard([] { SetKdtMode(false); });
    const TOutsideEditServices saved = OutsideEditServices();
    const TKdtCorrectionQueries savedQueries = KdtCorrectionQueries();
    const auto restore = qScopeGuard([&] {
        OutsideEditServices() = saved;
        KdtCorrectionQueries() = savedQueries;
    });
    OutsideEditServices().ApplyKDTBoxToItems = [](int, int, int) { return false; };
    QStringList registered;
    // Notes kind, goods items at opening and rows now, for example "53:1,3 (3 rows)". The other
    // kinds are passed over so that the comparison does not depend on them.
    KdtCorrectionQueries().RegisterRecordCorrections = [&registered](TDataSet *rows, int kind,
                                                                     const TGoodsDigestList &before) {
        if (kind != 53 && kind != 54)
            return;
        QStringList numbers;
        for (const TGoodsDigest &d : before)
            numbers << QString::number(d.goods);
        registered
            << QStringLiteral("%1:%2 (%3 rows)").arg(kind).arg(numbers.join(u',')).arg(rows->RecordCount());
    };
    TDialogAnswers answers;
    // Answers ready for the questions of the closing; the test does not check how many are used.
    for (int i = 0; i < 4; ++i)
        answers.answer(idOk);
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        // Goods items of a point's snapshot. A point without one gives an empty list, because
        // value() returns a default.
        const auto goodsOf = [&e](const char *point) {
            QList<int> goods;
            for (const TGoodsDigest &d : e.PointSnapshots.value(QLatin1String(point)))
                goods << d.goods;
            return goods;
        };
        // Of the three containers, the one of adjustment 2 is left out; the stamps of goods item 2
        // go to point 54.
        EXPECT_EQ(goodsOf("53"), (QList<int>{1, 3})) << "the containers of this adjustment, in goods order";
        EXPECT_EQ(goodsOf("54"), QList<int>{2});
        EXPECT_EQ(e.SelectedPoint() ? e.SelectedPoint()->Kind : 0, 53);
        EXPECT_EQ(e.EditTable->RecordCount(), 1) << "the grid shows the containers of goods item 3";
        // a container added to goods item 3 is registered against what was there at opening
        e.EditTable->Append();
        e.EditTable->FieldByName(QStringLiteral("TEXT1"))->SetAsString(QStringLiteral("НОВЫЙ"));
        e.EditTable->Post();
        // The runner shows and hides the editor and does not close it, so the closing step is
        // called by hand.
        e.FormCloseQuery();
        return 0;
    });
    EditOutsidePoint(162, false);
    EXPECT_EQ(run.runs, 1);
    // The points may be registered in either order, so the list is sorted before it is compared.
    registered.sort();
    // Two containers at opening plus the new one make three rows, while the list from the opening
    // still reads 1,3. The stamps were not touched and are registered with their one row.
    EXPECT_EQ(registered, (QStringList{"53:1,3 (3 rows)", "54:2 (1 rows)"}));
    for (int point : {30, 50, 70, 103, 112, 131, 144})
        EXPECT_FALSE(OutsidePointKeepsSnapshot(point)) << point;
    for (int point : {53, 120, 130, 145})
        EXPECT_TRUE(OutsidePointKeepsSnapshot(point)) << point;
}
BOX_TEXTS_TEST(OutsideLink, AdjustmentPointsKeepTheirGoodsItemsForTheCorrections,
               AdjustmentPointsKeepTheirGoodsItemsForTheCorrections)

// --- the secondary documents' module commands ---

void ModuleCommandsJoinTheDataMenu(TBoxTextsDb &db)
{
    OutsideLinkDeclaration(db);
    // The menu item belongs to the shared data module; it has to exist before commands can be put
    // under it.
    ASSERT_TRUE(dd && dd->outsideItem);
    int clicks = 0;
    auto *item = new TTBItem(dd->outsideItem, QStringLiteral("Проверить документы модулем"));
    item->SetShortCut(TextToShortCut(u"Ctrl+Shift+M"));
    item->OnClick = [&clicks](QObject *) { ++clicks; };
    dd->outsideItem->Add(item);
    // Held weakly, like the command below, because both are deleted in the middle of the test and
    // the guard deletes once more: by then the pointers are null, and deleting null does nothing.
    QPointer<TTBCustomItem> separator = new TTBSeparatorItem(dd->outsideItem);
    dd->outsideItem->Add(separator);
    const QPointer<TTBCustomItem> held(item);
    const auto remove = qScopeGuard([held, separator] {
        delete held.data();
        delete separator.data();
    });
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        // Two items were added and one is expected: the separator is not taken over.
        EXPECT_EQ(e.ModuleItems.size(), 1) << "one item per command, no separators";
        QAction *action = e.FindCommand(QStringLiteral("Проверить документы модулем"));
        if (!action) {
            ADD_FAILURE() << "the module's command is not in the editor";
            return 0;
        }
        EXPECT_TRUE(e.DataMenu->actions().contains(action));
        const QList<QAction *> actions = e.DataMenu->actions();
        const qsizetype at = actions.indexOf(action);
        EXPECT_TRUE(at > 0 && actions.at(at - 1)->isSeparator()) << "after a separator";
        EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        // Triggering the editor's action has to reach the OnClick of the module's item, which
        // counts it.
        action->trigger();
        EXPECT_EQ(clicks, 1);
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(run.runs, 1);

    // without commands the data menu ends as it always did
    delete item;
    delete separator.data();
    TOutsideEditorRun plain([](TfmOutsideEdit &e) {
        EXPECT_TRUE(e.ModuleItems.isEmpty());
        // No separator may be left at the end of the menu when there is no command to follow it.
        EXPECT_FALSE(e.DataMenu->actions().last()->isSeparator());
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(plain.runs, 1);
}
BOX_TEXTS_TEST(OutsideLink, ModuleCommandsJoinTheDataMenu, ModuleCommandsJoinTheDataMenu)

// --- pictures ---

// Pictures into $DECLDESK_SHOT: a broker opens box 44 of a goods item, links a
// document to a record through its link menu and opens the properties of the
// link's field.
void PicturesOfTheDocumentLink(TBoxTextsDb &db)
{
    const QString folder = qEnvironmentVariable("DECLDESK_SHOT");
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.docs.outside"), kOutsideLinkScripts);
    scripts.fake(QStringLiteral("gtd.nsi.d44_mask"), kOutsideLinkMasks);
    OutsideLinkDeclaration(db);
    // Record 1 gets a document key beforehand, so the first picture shows a linked and an unlinked
    // record side by side.
    db.exec(QStringLiteral("UPDATE %1 SET %2 = 'DOC-1', %3 = '' WHERE %4 = 1")
                .arg(TSchemaSqlNames{QStringLiteral("DECL_G44")}.Table(),
                     TSchemaSqlNames{QStringLiteral("DECL_G44")}.Column(QStringLiteral("DOCID")),
                     TSchemaSqlNames{QStringLiteral("DECL_G44")}.Column(QStringLiteral("DOCIDTYPE")),
                     TSchemaSqlNames{QStringLiteral("DECL_G44")}.Column(QStringLiteral("UNIQ"))));
    db.m.Decl_G44->Close();
    db.m.Decl_G44->Open();
    TOutsideLinkSelection selection;
    // The wait lets pending events and painting finish; a picture taken at once could miss them.
    const auto shoot = [&](QWidget *w, const char *name) {
        QTest::qWait(150);
        EXPECT_TRUE(SaveWidgetScreenshot(w, folder + u'/' + QLatin1String(name) + QStringLiteral(".png")));
    };
    const TOutsideEditServices saved = OutsideEditServices();
    const auto restore = qScopeGuard([saved] { OutsideEditServices() = saved; });
    // Opens the real settings form without a modal loop, so that it can be photographed and then
    // finished by the test itself.
    OutsideEditServices().EditFieldSettings = [&](int type, const QString &key, const QString &name,
                                                  const QString &title) {
        TfmFields fields;
        fields.OpenSettings(type, key, name, title, false);
        fields.show();
        shoot(&fields, "box44-4-link-properties");
        fields.FinishSettings(TfmFields::LeaveResult);
        return false;
    };
    TOutsideEditorRun run([&](TfmOutsideEdit &e) {
        e.resize(1100, 420);
        // Adds bit 2 to the flags in force and keeps the others.
        e.ApplyShowFlags(e.FlagsShow | 2);
        shoot(&e, "box44-1-links");
        TLinkObj *link = e.LinkObject.get();
        if (!link) {
            ADD_FAILURE() << "no document link";
            return 0;
        }
        e.EditTable->Locate(QStringLiteral("UNIQ"), 2);
        e.Grid->SetSelectedIndex(link->LinkColumn()->Index());
        link->UpdateMenu();
        // popup returns at once, while exec would wait for a choice and the picture could not be
        // taken.
        link->Menu()->popup(e.Grid->viewport()->mapToGlobal(QPoint(40, 40)));
        shoot(link->Menu(), "box44-2-link-menu");
        link->Menu()->hide();
        link->Link();
        shoot(&e, "box44-3-linked");
        link->PropertiesItem()->trigger();
        // The properties open from the event queue, so the fourth picture is made during this
        // call.
        QCoreApplication::processEvents();
        return 0;
    });
    EditOutsidePoint(137, false);
    EXPECT_EQ(run.runs, 1);
}

// A run without the variable is reported as skipped, so the pictures are made on request and do
// not count as tested otherwise.
TEST(OutsideLinkShots, PicturesOfTheDocumentLink)
{
    if (qEnvironmentVariable("DECLDESK_SHOT").isEmpty())
        GTEST_SKIP() << "DECLDESK_SHOT not set";
    RunBoxTexts(false, PicturesOfTheDocumentLink);
}

} // namespace
