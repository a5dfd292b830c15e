// SPDX-License-Identifier: GPL-3.0-or-later
// The copy dialog and its module, and the list's copy command on a
// declaration of the workplace: the events seen by the scripts, a busy
// context, the old-format transit question and the final warning.
#include "declaration/main/copymanager.h"
#include "declaration/main/lstgtd.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/xmlcheck.h"
#include "declaration/tests/list_fixture.h"

#include "framework/controls/checklistbox.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/menus/tbitem.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QPushButton>

namespace {

// Works the copy dialog alone, then through its module, then through the list window's copy
// button. A runner takes the place of the dialog's modal loop: it operates the controls and
// returns the answer, which the module turns into a stored selection for the copy to use. The list
// test also needs a started Python engine with small gtd scripts that record events, and a context
// object that records the windows asked for and the busy calls. Its steps build on each other,
// since copies made earlier stay in the database and count later.
const QString s_nd = QStringLiteral("10702020/100125/0000077");

// Gives the ids as a QStringList, so that a comparison checks their order as well as their
// presence.
QStringList CopyTestIds(std::initializer_list<const char *> ids)
{
    QStringList list;
    for (const char *id : ids)
        list << QLatin1String(id);
    return list;
}

// The dialog's runner for one test: what it does with the dialog, and its answer.
class TCopyRunner
{
public:
    // SetRunner hands back the runner it replaces, which is kept for the destructor.
    explicit TCopyRunner(std::function<int(TfmCopy &)> runner)
        : m_saved(TfmCopy::SetRunner(std::move(runner)))
    {}
    // Runners have to end in the reverse order of their creation, or an older one would be put
    // back over a newer one.
    ~TCopyRunner() { TfmCopy::SetRunner(m_saved); }

private:
    TfmCopy::TRunner m_saved;
};

class TfmCopyTest : public ::testing::Test, public TListWorkplace
{
protected:
    void SetUp() override
    {
        // One declaration with one goods item and nothing else; tests add the rows whose groups
        // they want offered.
        insert(m.Decl, {{"ND", s_nd}, {"TYP_DCL", 2}});
        insert(m.Doblist, {{"ND", s_nd}, {"G32", 1}});
    }
    // The list has two levels, groups with documents below them. This collects the documents' ids
    // in display order, checked or not.
    static QStringList offered(TfmCopy &dialog)
    {
        QStringList ids;
        QStandardItemModel *items = dialog.List()->Items();
        for (int g = 0; g < items->rowCount(); ++g)
            for (int r = 0; r < items->item(g)->rowCount(); ++r)
                ids << items->item(g)->child(r)->data(TZRNCheckListBox::IdRole).toString();
        return ids;
    }
    TDialogAnswers answers;
};

TEST_F(TfmCopyTest, OffersOnlyTheGroupsWhoseRowsExist)
{
    using namespace DeclCopyIds;
    {
        // The first dialog sees no optional rows, yet values, weights, supplements and XML
        // documents are offered; these four do not depend on the rows added below.
        TfmCopy dialog(nullptr, s_nd);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Выберите документы для копирования"));
        EXPECT_EQ(offered(dialog), CopyTestIds({Values, Weights, Supplements, XmlDocs}));
    }
    insert(m.Decl_G44, {{"ND", s_nd}, {"G32", 1}});
    insert(m.ODoc, {{"ND", s_nd}, {"Type", 2}});
    // A row of the containers' table with another pair of NGR and TYP_NGR, so it must not bring
    // the containers into the list.
    insert(m.DCLDINFO,
           {{"ND", s_nd}, {"G32", 1}, {"NGR", QStringLiteral("31")}, {"TYP_NGR", QStringLiteral("13")}});
    // A new dialog is made after the inserts, so that its list is built with the new rows in
    // place.
    TfmCopy dialog(nullptr, s_nd);
    EXPECT_EQ(offered(dialog), CopyTestIds({Values, Weights, Box44, Supplements, XmlDocs, Invoice}))
        << "the invoice by its type; containers only with their own kind of row";
}

TEST_F(TfmCopyTest, TheSelectionPutsTheOptionsFirstAndLeavesOutDisabledItems)
{
    using namespace DeclCopyIds;
    // Without this row box 44 would not be offered and could not be part of the default selection.
    insert(m.Decl_G44, {{"ND", s_nd}, {"G32", 1}});
    TfmCopy dialog(nullptr, s_nd);
    EXPECT_TRUE(dialog.cbAllGoods()->isChecked()) << "both options are on by default";
    EXPECT_TRUE(dialog.cbCopyAsIs()->isChecked());
    QStringList selection;
    ASSERT_TRUE(dialog.GetSelection(selection));
    // The two options come first, then the checked documents in list order. Supplements and XML
    // documents are offered but not checked by default.
    EXPECT_EQ(selection, CopyTestIds({AllGoods, CopyAsIs, Values, Weights, Box44}))
        << "the defaults: values, weights and box 44";

    // Switches the option off. Values, weights and box 44 then drop out of the selection, and only
    // the other option is left.
    dialog.cbAllGoods()->click();
    // Emptied so that the comparison sees the ids of the next call alone.
    selection.clear();
    dialog.GetSelection(selection);
    EXPECT_EQ(selection, CopyTestIds({CopyAsIs})) << "without all goods the goods groups do not count";
    EXPECT_TRUE(dialog.List()->IsChecked(QLatin1String(Box44))) << "the mark stays on screen";
}

TEST_F(TfmCopyTest, TheChoicesAreKeptAlsoAfterCancel)
{
    using namespace DeclCopyIds;
    ComPtr<TZRNCopyManager> manager = MakeCom<TZRNCopyManager>();
    manager->Initialize();
    {
        // Turns three choices away from their defaults before refusing: the copy-as-is option off,
        // XML documents on, weights off.
        TCopyRunner runner([](TfmCopy &dialog) {
            dialog.cbCopyAsIs()->click();
            dialog.List()->Toggle(dialog.List()->FindItem(QLatin1String(XmlDocs)));
            dialog.List()->Toggle(dialog.List()->FindItem(QLatin1String(Weights)));
            return int(QDialog::Rejected);
        });
        // 1 stands for a cancelled dialog, 0 further down for an accepted one.
        EXPECT_EQ(manager->SelectDocuments(s_nd), 1);
    }
    EXPECT_FALSE(manager->IsSelected(QLatin1String(Values))) << "Cancel leaves the selection empty";
    // The earlier runner has already been put back by the end of its block, so the two do not
    // overlap.
    TCopyRunner runner([](TfmCopy &dialog) {
        dialog.btnCheckAll()->click();
        return int(QDialog::Accepted);
    });
    {
        // Made directly, without the runner, to see which choices a new dialog starts with.
        TfmCopy dialog(nullptr, s_nd);
        EXPECT_FALSE(dialog.cbCopyAsIs()->isChecked()) << "the cancelled dialog's choices were stored";
        EXPECT_TRUE(dialog.List()->IsChecked(QLatin1String(XmlDocs)));
        EXPECT_FALSE(dialog.List()->IsChecked(QLatin1String(Weights)));
    }
    EXPECT_EQ(manager->SelectDocuments(s_nd), 0);
    EXPECT_TRUE(manager->IsSelected(QLatin1String(AllGoods)));
    // The button checks the list's documents but leaves the option box alone, so this stays off
    // from the cancelled dialog.
    EXPECT_FALSE(manager->IsSelected(QLatin1String(CopyAsIs)));
    EXPECT_TRUE(manager->IsSelected(QLatin1String(Weights))) << "checked by \"Отметить все\"";
    ComPtr<IZRNStrings> strings;
    ASSERT_EQ(manager->GetSelection(strings.put()), S_OK);
    // All goods plus the four documents offered without extra rows: values, weights, supplements
    // and XML documents.
    EXPECT_EQ(strings->GetCount(), 5);
}

// ---- the list's command ----

const char s_copyEvents[] = R"(
import gtd.fake
def fire_event(name, value=None):
    gtd.fake.events.append(name)
    return True
)";
// Written below as gtd/xmlmap/vers.py, so a script that asks for the version gets a fixed number.
const char s_copyXmlVersion[] = R"(
def getversion():
    return 70
)";

// Takes the place of the application around the list: it notes which windows are asked for and how
// often the busy state begins and ends. BeginBusy does not change idle; only the test does.
class TShowContext : public TInterfacedObject<IZRNShowWindow, IZRNBusyState>
{
public:
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        kinds.append(kind);
        // No window is made, so the caller gets a null pointer together with success.
        if (window)
            *window = nullptr;
        return S_OK;
    }
    HRESULT BeginBusy() override
    {
        ++begun;
        return S_OK;
    }
    HRESULT EndBusy() override
    {
        ++ended;
        return S_OK;
    }
    bool IsIdle() override { return idle; }
    QList<int> kinds;
    int begun = 0, ended = 0;
    bool idle = true;
};

// Joins the declaration data of the dialog tests with a list window that is opened on the
// recording context.
class TListCopyTest : public TfmCopyTest, public TListWindow
{
protected:
    void SetUp() override
    {
        TfmCopyTest::SetUp();
        // The class has to be registered before the server can create the module by its class id.
        RegisterCopyManagerClass();
        ComPtr<IZRNModule> module;
        ASSERT_EQ(w.server->CreateModule(CLSID_ZRNCopyManager, module.put()), S_OK);
        const QString prog = w.wp.path(QStringLiteral("prog"));
        ASSERT_TRUE(StartPythonEngine(prog)) << PythonStartError().toStdString();
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/fake.py"), "events = []\n");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/events.py"), s_copyEvents);
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/xmlmap/__init__.py"), "");
        w.wp.writeFile(QStringLiteral("prog/plib/gtd/xmlmap/vers.py"), s_copyXmlVersion);
        // Modules of an earlier workplace may still be cached under the name gtd; they are removed
        // so that the next import reads the files just written.
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.insert(0, '%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(w.wp.path(QStringLiteral("prog/plib"))));
        StartScriptEventRouting(static_cast<IZRNServer *>(w.server.get()));
        // Reopened so that the table shows the declaration inserted by the base SetUp before the
        // window opens on it.
        m.Decl->Close();
        m.Decl->Open();
        openWindow();
    }
    void openWindow() { openIn(static_cast<IZRNShowWindow *>(context.get())); }
    void closeWindow() { close(); }
    void TearDown() override
    {
        // The window goes first, while the scripts and the handler it may use are still in place.
        closeWindow();
        SetCheckEECHandler({});
        // the next workplace's scripts are not these
        RunScriptTextOrThrow(
            QStringLiteral("import sys\nsys.path.remove('%1')\nfor k in [k for k in sys.modules "
                           "if k.split('.')[0] == 'gtd']:\n    del sys.modules[k]\n")
                .arg(w.wp.path(QStringLiteral("prog/plib"))));
    }
    static QString events()
    {
        // Importing gtd.fake by this function returns the package gtd, hence the further .fake.
        // The list comes back as Python prints it, which is why the tests compare text.
        return EvalScriptTextOrThrow(QStringLiteral("repr(__import__('gtd.fake').fake.events)")).toString();
    }
    int declarations()
    {
        // Sets a field to its own value: no data changes, and the number of affected rows is the
        // number of declarations, deleted ones included.
        return w.exec(m.Decl, QStringLiteral("UPDATE \"Decl\" SET \"DELETED\" = \"DELETED\""));
    }
    void copyClick()
    {
        // Goes through the toolbar button, as a user would, and then lets the queued events run.
        static_cast<TTBItem *>(window->Item(QStringLiteral("ToolButton3")))->Click();
        ProcessPendingEvents();
    }

    TDmSettings settings;
    ComPtr<TShowContext> context = MakeCom<TShowContext>();
};

// Runs the event loop for the full 250 ms, even when the work is done sooner. Without it the
// checks could come before the steps that the copy command puts off.
void waitForDelayedActions()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The three cases in one run: the scripts' event routing is set up once per
// workplace.
TEST_F(TListCopyTest, CopiesShowsTheCopyAndOpensItsMainSheet)
{
    using namespace DeclCopyIds;
    const QString shot =
        ScreenshotFolder(w.wp.path(QStringLiteral("shots"))) + QStringLiteral("/copy-dialog.png");
    // Lives to the end of the test, so all the copies here are made with every offered document
    // checked.
    TCopyRunner runner([&shot](TfmCopy &dialog) {
        dialog.show();
        ProcessPendingEvents();
        EXPECT_TRUE(SaveWidgetScreenshot(&dialog, shot));
        dialog.btnCheckAll()->click();
        return int(QDialog::Accepted);
    });

    // a busy context skips the copy; the end steps still open the sheet
    context->idle = false;
    copyClick();
    waitForDelayedActions();
    // Still only the source declaration.
    EXPECT_EQ(declarations(), 1);
    EXPECT_EQ(events(), QStringLiteral("[]"));
    EXPECT_EQ(context->begun, 0);
    EXPECT_EQ(context->ended, 0) << "the busy state is left as it was";
    EXPECT_EQ(context->kinds, QList<int>{wkDeclMain});

    // the copy, shown in the list, with both events and the final warning
    context->idle = true;
    // Cleared so that the next check sees just the window asked for by the second attempt.
    context->kinds.clear();
    // An inventory row for the source declaration; the final warning checked below is about the
    // document codes of the inventory.
    insert(m.Opis, {{"ND", s_nd},
                    {"TLIST", QStringLiteral("1")},
                    {"typ", 1},
                    {"Npp", 1},
                    {"G441", QStringLiteral("0901")}});
    copyClick();
    waitForDelayedActions();
    EXPECT_EQ(declarations(), 2);
    const QString made = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    EXPECT_NE(made, s_nd);
    EXPECT_EQ(window->GetCurrentId(), made) << "the list stands on the copy";
    // The skipped attempt left no events, so these two belong to this copy, the first from before
    // it and the second from after.
    EXPECT_EQ(events(), QStringLiteral("['BEFORE_DECLCOPY', 'AFTER_DECLCOPY']"));
    EXPECT_EQ(context->kinds, QList<int>{wkDeclMain});
    // Begin and end are each called once, so the busy state is balanced.
    EXPECT_EQ(context->begun, 1);
    EXPECT_EQ(context->ended, 1);
    EXPECT_TRUE(answers.texts().contains(
        QStringLiteral("Внимание!!!\r\nВ описи необходимо поставить новые коды вида документа")))
        << answers.texts().join(u'|').toStdString();

    // a transit declaration in the old format: the question cancelled, the
    // copy made without its XML parts and transit data
    closeWindow(); // the list goes with the reading of the type conditions
    conditions({{2, 24}});
    // Answers false for any declaration, which leads the copy into the old-format question.
    SetCheckEECHandler([](const QString &) { return false; });
    // Written straight to the database, so the open table does not know of it until it is reopened
    // below. Both fields are filled to make their clearing in the copy visible.
    w.exec(m.Decl,
           QStringLiteral("UPDATE \"Decl\" SET \"G52CODE\" = 'X', \"GD501\" = 'Y' WHERE \"ND\" = '%1'")
               .arg(s_nd));
    insert(dd->xml_parts, {{"ND", s_nd}, {"NPP", 0}, {"G32", 0}});
    m.Decl->Close();
    m.Decl->Open();
    openWindow();
    // The answer must be waiting before the copy starts, because the question is asked during it.
    answers.answer(idCancel);
    // Puts the list on the source; otherwise the earlier copy could be the one that is copied.
    ASSERT_EQ(window->SelectND(s_nd), S_OK);
    window->CopyClick();
    waitForDelayedActions();
    EXPECT_EQ(declarations(), 3) << "the copy is made all the same: "
                                 << answers.texts().join(u'|').toStdString();
    const QString transit = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // The copy has no XML part, while the source keeps its own, so the parts were left out and not
    // moved.
    EXPECT_EQ(w.count(dd->xml_parts, transit), 0);
    EXPECT_EQ(w.count(dd->xml_parts, s_nd), 1);
    EXPECT_TRUE(dm->Decl->FieldByName(QStringLiteral("G52CODE"))->IsNull());
    EXPECT_TRUE(dm->Decl->FieldByName(QStringLiteral("GD501"))->IsNull());
    EXPECT_TRUE(answers.texts().join(u'|').contains(QStringLiteral("предыдущем альбоме форматов")));

    // the list's XML check: no checking system, then one that finds no unload yet
    const qsizetype shown = answers.texts().size();
    window->CheckClick();
    ASSERT_EQ(answers.texts().size(), shown + 1);
    EXPECT_TRUE(answers.texts().last().contains(QStringLiteral("не установлена")));
    // Names the test plugin as the checking library, which takes the second check past the message
    // about a missing system.
    SetListValue(ProgramSettings(), XmlCheckLibrarySetting(), QStringLiteral(XMLCHECK_TEST_PLUGIN));
    const int begun = context->begun;
    // the unload is the declaration export's (it said it was not built)
    int unloads = 0;
    // Returns an empty string and counts its calls, to show that the check asks for the unload
    // exactly once.
    XmlCheckUnloadRoutine() = [&unloads] {
        ++unloads;
        return QString();
    };
    const qsizetype before = answers.texts().size();
    window->CheckClick();
    // The routine captures a local variable and both settings are global, so they are reset before
    // the test ends.
    XmlCheckUnloadRoutine() = nullptr;
    SetListValue(ProgramSettings(), XmlCheckLibrarySetting(), QString());
    EXPECT_EQ(context->begun, begun + 1);
    EXPECT_EQ(context->ended, context->begun) << "the busy state is left";
    EXPECT_EQ(unloads, 1);
    // The second check ends without any message to the user.
    EXPECT_EQ(answers.texts().size(), before) << answers.texts().join(u'|').toStdString();
}

} // namespace
