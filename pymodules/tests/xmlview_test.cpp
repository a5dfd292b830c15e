// SPDX-License-Identifier: GPL-3.0-or-later
// The XML viewer of zrnxmlview as the scripts open it (showxml) in the running
// program, on declarations the program's own export writes and on small
// fixture documents, with the schema facts of the default scripts.
#include "pymodules/zrnxmlview/frmxmlview.h"
#include "pymodules/zrnxmlview/zrnxmlview.h"

#include "bench/esadtables.h"
#include "declaration/tests/program_fixture.h"
#include "exchange/unload/xmlvalidate.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace zrnxmlview;

namespace {

// The export's documents: `declaration(n)` an ESADout_CU of n goods items,
// `container(a, b)` the two packed into an ED_Container.
const char *const viewerScript = R"(
import _system
import gtd.xmlmap.mapping as esad
import zrnxmlview
def declaration(n):
    t = bench_tables(n)
    root = esad.build_document(t['DBRHEAD.DBF'][0], t['DBRTOVAR.DBF'], None, t)
    return esad.serialize(root)[0]
def container(*docs):
    return esad.container_text(list(docs))
def errors(path, schema):
    with open(path, encoding='utf-8') as f:
        return [tuple(e) for e in _system.validate_xml(f.read(), schema)]
)";

// Evaluates one expression beside the helpers of viewerScript, which run() has executed before the
// test body starts; a call such as declaration(2) finds its function for that reason.
QVariant eval(const QString &text)
{
    return EvalScriptTextOrThrow(text);
}

// Makes a Python string literal of a path. Backslashes are doubled before the quotes are escaped;
// in the other order the backslash put before a quote would be doubled too and the literal would
// end early. For example it's becomes 'it\'s'. Line breaks are not escaped, so the text must be a
// single line.
QString pyQuoted(const QString &text)
{
    return QStringLiteral("'") +
           QString(text).replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")) +
           QStringLiteral("'");
}

// Walks the nodes in the order of AllNodes() and passes over `skip` hits: 0 gives the first node
// of that name, 1 the second. The count goes down on a matching name alone, because && stops at a
// mismatch. With too few hits the answer is nullptr, so callers assert it or compare it before
// use.
TXmlViewNode *findNode(TXmlViewTree *tree, const QString &name, int skip = 0)
{
    // The name is compared without its namespace prefix, which a node keeps apart in `prefix`.
    for (TXmlViewNode *n : tree->AllNodes())
        if (n->name == name && skip-- == 0)
            return n;
    return nullptr;
}

// Gives the texts in the order of the widgets, so comparing the whole list checks the number and
// the order of the buttons as well as their captions. The leading blank belongs to the text.
QStringList buttonTexts(TfmXMLView *view)
{
    QStringList texts;
    for (QToolButton *b : view->ButtonWidgets())
        texts.append(b->text());
    return texts;
}

// Fixture that runs a test body inside the started program. A test calls run(), writes its
// document into m_folder, and opens it with withViewer(); the questions raised on the way are
// answered and recorded by m_dialogs.
class XmlViewProgram : public ProgramRunTest
{
protected:
    // The body runs as a callback while the program is up, after the scripts are loaded. A failed
    // ASSERT in a body leaves that lambda alone, and the code after the call still runs.
    void run(const std::function<void()> &body)
    {
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
            // Must come before a test calls errors(), whose _system.validate_xml is looked up at
            // the time of the call.
            RegisterXmlValidateFunction();
            // viewerScript's declaration() calls bench_tables, which it does not define itself, so
            // this script has to be in place before the first document is built.
            RunScriptTextOrThrow(QString::fromUtf8(EsadBenchTablesScript));
            RunScriptTextOrThrow(QString::fromUtf8(viewerScript));
            body();
        });
    }
    // A file of the folder with the text the script expression answers.
    QString writeFile(const QString &name, const QString &expression)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
        // returning QString cannot do.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The text is written as UTF-8. The QFile closes when it goes out of scope at the return,
        // so the contents are on disk before a viewer opens the path.
        file.write(eval(expression).toString().toUtf8());
        return path;
    }
    // Runs the script's call, and `body` on the viewer it shows; the viewer closes after it.
    bool withViewer(const QString &call, const std::function<void(TfmXMLView *)> &body)
    {
        // Stays false when no visible viewer is found. Callers must check the result, as a body
        // that was not run would otherwise pass unnoticed.
        bool shown = false;
        // Queued before the script call, because that call does not come back while the viewer is
        // open. The timer fires in the event loop running meanwhile, and so reaches the viewer
        // from inside.
        QTimer::singleShot(0, [&] {
            // The script hands no viewer back, so it is looked for among the top-level windows;
            // the cast gives null for the other kinds and the visibility test passes over a hidden
            // one.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *view = qobject_cast<TfmXMLView *>(w); view && view->isVisible()) {
                    shown = true;
                    body(view);
                    // Ends the viewer, which lets the script call below return. If the body left
                    // unsaved changes, the save question comes up here, so its answer has to be
                    // set before the body ends. A failed ASSERT in the body still gets to this
                    // line.
                    view->actExit->trigger();
                }
        });
        RunScriptTextOrThrow(call);
        return shown;
    }
    QString showCall(const QString &path)
    {
        return QStringLiteral("zrnxmlview.showxml(%1)").arg(pyQuoted(path));
    }

    // A new fixture object is made for each test, so files of the same name in two tests do not
    // meet; the folder is removed with the object.
    QTemporaryDir m_folder;
};

TEST_F(XmlViewProgram, AnExportedDeclarationShowsItsTreeButtonAndTextAndSavesAValidEdit)
{
    run([&] {
        const QString path = writeFile(QStringLiteral("decl.xml"), QStringLiteral("declaration(2)"));
        // Holds the body's run as a condition of the test: a viewer that did not open gives false
        // here.
        EXPECT_TRUE(withViewer(showCall(path), [&](TfmXMLView *view) {
            EXPECT_EQ(view->windowTitle(), QStringLiteral("Просмотр файла  ") + path);
            EXPECT_EQ(buttonTexts(view), QStringList{QStringLiteral(" ДТ/ТД")});
            TXmlViewTree *tree = view->Tree();
            // Root() is the tree's own top without a row in the document; its first child is the
            // document element.
            TXmlViewNode *root = tree->Root()->children.front().get();
            EXPECT_EQ(root->name, QStringLiteral("ESADout_CU"));
            EXPECT_EQ(root->docKind, QStringLiteral("1006107E"));
            EXPECT_TRUE(root->container);
            EXPECT_EQ(root->description, QStringLiteral("Декларация на товары"));
            EXPECT_EQ(view->FocusedNode(), root);
            // the document's own element stays (without it there is nothing to save)
            view->actDelete->trigger();
            EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Корневой узел не может быть удален!"));
            EXPECT_FALSE(view->Document().documentElement().isNull());
            EXPECT_TRUE(view->XmlText().startsWith(QStringLiteral("<ESADout_CU")))
                << view->XmlText().left(80).toStdString();
            // The properties are "name=value" lines in a fixed order: annotation, value, name,
            // path. Index 2 is therefore the name.
            EXPECT_EQ(view->Properties().value(2), QStringLiteral("Имя=ESADout_CU"));
            // the root declares the default namespace: its attributes are no rows, even when shown
            view->actHideAttr->trigger();
            for (const auto &c : root->children)
                EXPECT_FALSE(c->IsAttribute()) << c->name.toStdString();
            view->actHideAttr->trigger();
            // the goods items are numbered, their descriptions come from the album schema
            TXmlViewNode *first = findNode(tree, QStringLiteral("ESADout_CUGoods"));
            // Skips one hit and so takes the second goods item of declaration(2).
            TXmlViewNode *second = findNode(tree, QStringLiteral("ESADout_CUGoods"), 1);
            ASSERT_TRUE(first && second);
            EXPECT_EQ(first->number, 1);
            EXPECT_EQ(second->number, 2);
            EXPECT_TRUE(second->description.endsWith(QStringLiteral(" [2]")))
                << second->description.toStdString();
            // Column 0 shows the description at first, and actSwap exchanges it with the name,
            // which then carries the number " [2]" as well. The second trigger below restores the
            // first state for the steps that follow.
            EXPECT_EQ(tree->ColumnText(second, 0), second->description);
            view->actSwap->trigger(); // names in the first column
            EXPECT_EQ(tree->ColumnText(second, 0), QStringLiteral("ESADout_CUGoods [2]"));
            EXPECT_EQ(tree->ColumnText(second, 2), second->description);
            view->actSwap->trigger();
            // a value edited in the tree reaches the XML and is saved after the question
            TXmlViewNode *code = findNode(tree, QStringLiteral("GoodsTNVEDCode"), 1);
            ASSERT_NE(code, nullptr);
            // Checked before the edit, so that the enabled state after it can be put down to the
            // edit.
            EXPECT_FALSE(view->actSave->isEnabled());
            // Goes through the model with the edit role, as an editor of the view would; column 1
            // holds the values.
            EXPECT_TRUE(tree->setData(tree->IndexOf(code, 1), QStringLiteral("0901110000"), Qt::EditRole));
            EXPECT_TRUE(code->changed);
            EXPECT_TRUE(view->actSave->isEnabled());
            EXPECT_FALSE(tree->flags(tree->IndexOf(second, 1)) & Qt::ItemIsEditable)
                << "an element of elements";
            // Set before the trigger, because the question is asked and answered inside trigger().
            m_dialogs.answer(idYes);
            view->actSave->trigger();
            EXPECT_FALSE(view->actSave->isEnabled());
        }));
        EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Сохранить изменения в файл %1?").arg(path));
        // An empty list means that the schema check found no errors in the file just saved.
        EXPECT_EQ(eval(QStringLiteral("errors(%1, 'ESADout_CU.xsd')").arg(pyQuoted(path))),
                  QVariant(QVariantList{}));
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // Exactly one occurrence: the new code went into the second goods item and left the first
        // as it was.
        EXPECT_EQ(saved.readAll().count("0901110000"), 1);
        // The relative name is looked up in the working directory, where the viewer must leave no
        // such file behind.
        EXPECT_FALSE(QFile::exists(QStringLiteral("tmp.xml")));
    });
}

TEST_F(XmlViewProgram, AContainerOfTwoDeclarationsLosesTheSecondWithItsWrappers)
{
    run([&] {
        const QString path = writeFile(QStringLiteral("pack.xml"),
                                       QStringLiteral("container(declaration(1), declaration(1))"));
        EXPECT_TRUE(withViewer(showCall(path), [&](TfmXMLView *view) {
            // Two documents of one kind get the numbers [1] and [2], while the single container
            // has none.
            EXPECT_EQ(buttonTexts(view),
                      (QStringList{QStringLiteral(" Контейнер"), QStringLiteral(" ДТ/ТД [1]"),
                                   QStringLiteral(" ДТ/ТД [2]")}));
            TXmlViewTree *tree = view->Tree();
            // the wrappers have no rows: the documents sit under the container
            TXmlViewNode *root = tree->Root()->children.front().get();
            TXmlViewNode *second = findNode(tree, QStringLiteral("ESADout_CU"), 1);
            ASSERT_NE(second, nullptr);
            // In the XML a ContainerDoc and a DocBody stand between the two, but the tree's parent
            // is the container itself.
            EXPECT_EQ(second->parent, root);
            // a button focuses its document
            view->ButtonWidgets().at(2)->click();
            // Button 0 is the container and 1 and 2 are the documents, so index 2 must lead to the
            // second declaration.
            EXPECT_EQ(view->FocusedNode(), second);
            EXPECT_TRUE(view->TreeView()->isExpanded(tree->IndexOf(second)));
            // The path starts anew at the document: it is the element's own name, without the
            // container above it.
            EXPECT_EQ(second->path, QStringLiteral("ESADout_CU"));
            // the root stays
            view->FocusNode(root);
            view->actDelete->trigger();
            EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Корневой узел не может быть удален!"));
            // Still two, so the refusal left the XML alone and did more than show its message.
            EXPECT_EQ(view->Document().elementsByTagName(QStringLiteral("ContainerDoc")).count(), 2);
            // the second document goes with its DocBody and ContainerDoc; the No answer first keeps it
            view->FocusNode(second);
            // The No is tried first, on the same node, to show that the deletion waits for the
            // answer.
            m_dialogs.answer(idNo);
            view->actDelete->trigger();
            EXPECT_EQ(view->Document().elementsByTagName(QStringLiteral("ContainerDoc")).count(), 2);
            // Looked up again, so this step does not rely on the earlier pointer still belonging
            // to the tree.
            view->FocusNode(findNode(tree, QStringLiteral("ESADout_CU"), 1));
            m_dialogs.answer(idYes);
            view->actDelete->trigger();
            EXPECT_TRUE(m_dialogs.texts().last().startsWith(
                QStringLiteral("Вы действительно хотите удалить узел [ESADout_CU]\r\n(")));
            // Counting the wrappers shows that they left with the document; removing the
            // declaration alone would leave both counts at 2.
            EXPECT_EQ(view->Document().elementsByTagName(QStringLiteral("ContainerDoc")).count(), 1);
            EXPECT_EQ(view->Document().elementsByTagName(QStringLiteral("DocBody")).count(), 1);
            // The remaining declaration loses its number, since it is now the one document of its
            // kind.
            EXPECT_EQ(buttonTexts(view),
                      (QStringList{QStringLiteral(" Контейнер"), QStringLiteral(" ДТ/ТД")}));
            EXPECT_EQ(view->FocusedNode(), tree->Root()->children.front().get())
                << "the parent takes the focus";
            EXPECT_TRUE(view->actSave->isEnabled());
            // closing asks to save the changes
            m_dialogs.answer(idYes);
        }));
        // Read after withViewer() has returned, because the save takes place while the viewer
        // closes.
        EXPECT_EQ(eval(QStringLiteral("errors(%1, 'ED_Container.xsd')").arg(pyQuoted(path))),
                  QVariant(QVariantList{}));
    });
}

TEST_F(XmlViewProgram, TheInsertMenuOffersWhatTheSchemaAllowsInItsPlace)
{
    run([&] {
        const QString path = writeFile(QStringLiteral("decl.xml"), QStringLiteral("declaration(1)"));
        EXPECT_TRUE(withViewer(showCall(path), [&](TfmXMLView *view) {
            TXmlViewTree *tree = view->Tree();
            // the focused leaf inserts into its parent: the goods item
            view->FocusNode(findNode(tree, QStringLiteral("GoodsTNVEDCode")));
            TXmlViewNode *target = nullptr;
            // Answers the list and sets `target` to the node that would take the new child.
            // InsertChild() later gets an index into this same list, so the target, the list and
            // the index belong together.
            QList<TRecNodeChild> candidates = view->InsertCandidates(&target);
            ASSERT_EQ(target, findNode(tree, QStringLiteral("ESADout_CUGoods")));
            // Gives the place of a name in the current list, or -1. The assertion below rules out
            // -1 before the numbers are used as indexes.
            const auto at = [&](const QString &name) {
                for (int i = 0; i < candidates.size(); ++i)
                    if (candidates.at(i).name == name)
                        return i;
                return -1;
            };
            const int code = at(QStringLiteral("GoodsTNVEDCode"));
            const int description = at(QStringLiteral("GoodsDescription"));
            const int sign = at(QStringLiteral("RestrictionSign"));
            const int document = at(QStringLiteral("ESADout_CUPresentedDocument"));
            ASSERT_TRUE(code >= 0 && description >= 0 && sign >= 0 && document >= 0);
            EXPECT_FALSE(candidates.at(code).enabled) << "present already and at most once";
            EXPECT_EQ(candidates.at(description).maxOccurs, QStringLiteral("4"));
            // One description is present and the schema allows four, yet the entry is disabled:
            // once an element is there, a repeat is offered for "unbounded" and not for a finite
            // number.
            EXPECT_FALSE(candidates.at(description).enabled) << "present, and not unbounded";
            EXPECT_FALSE(candidates.at(document).enabled) << "of a complex type";
            EXPECT_EQ(candidates.at(sign).maxOccurs, QStringLiteral("unbounded"));
            EXPECT_EQ(candidates.at(sign).prefix, QStringLiteral("catESAD_cu"));
            EXPECT_FALSE(candidates.at(sign).annotation.isEmpty());
            for (const TRecNodeChild &c : candidates)
                EXPECT_NE(c.name, QStringLiteral("Documentation"));
            // twice: an unbounded element goes in again, after the one there
            // A third goes after the second: taken after the first of its name, as the old viewer did, it
            // broke the order of the values (and of the schema, after a repeated earlier sibling).
            const QStringList values = {QStringLiteral("ЧС"), QStringLiteral("ВС"), QStringLiteral("ОС")};
            for (const QString &value : values) {
                // The insertion moves the focus to the new element, so each pass goes back to a
                // leaf of the goods item to get the same target again.
                view->FocusNode(findNode(tree, QStringLiteral("GoodsTNVEDCode")));
                // Fetched anew because the document changed in the last pass. The index `sign` is
                // kept from the first list, which relies on the candidates coming in the same
                // order.
                candidates = view->InsertCandidates(&target);
                ASSERT_TRUE(candidates.at(sign).enabled);
                view->InsertChild(target, candidates, sign);
                TXmlViewNode *made = view->FocusedNode();
                ASSERT_NE(made, nullptr);
                EXPECT_EQ(made->name, QStringLiteral("RestrictionSign"));
                EXPECT_EQ(made->prefix, QStringLiteral("catESAD_cu:"));
                EXPECT_TRUE(view->actSave->isEnabled());
                // the editing of its value has started: type it and end with Enter
                auto *edit = qobject_cast<QLineEdit *>(view->TreeView()->indexWidget(tree->IndexOf(made, 1)));
                ASSERT_NE(edit, nullptr);
                edit->setText(value);
                QTest::keyClick(edit, Qt::Key_Return);
                ProcessPendingEvents(); // the delegate commits on the next turn
                // The address difference is the index of the value: 0, 1, 2. It works because the
                // loop variable is a reference into the list's contiguous storage; a copy would
                // make the subtraction meaningless. Node number i must then hold value i, which
                // fails if a later sign is put before an earlier one.
                EXPECT_EQ(findNode(tree, QStringLiteral("RestrictionSign"), int(&value - &values[0]))->value,
                          value);
            }
            // The DOM is asked by the full tag with its prefix, unlike findNode(), which takes the
            // bare name.
            const QDomNodeList signs =
                view->Document().elementsByTagName(QStringLiteral("catESAD_cu:RestrictionSign"));
            ASSERT_EQ(signs.count(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(signs.at(i).toElement().text(), values.at(i)) << i;
            // Direct neighbours: no other node, not even white space, lies between the inserted
            // elements.
            EXPECT_EQ(signs.at(0).nextSibling(), signs.at(1));
            EXPECT_EQ(signs.at(1).nextSibling(), signs.at(2));
            // Saved while the viewer is still open, so that closing has no changes left to ask
            // about.
            m_dialogs.answer(idYes);
            view->actSave->trigger();
            // the menu: the annotation, the name in brackets, disabled items for what may not go in
            view->FocusNode(findNode(tree, QStringLiteral("GoodsTNVEDCode")));
            // popup() returns at once, where exec() would wait for a choice, so the test can read
            // the entries and hide the menu itself.
            view->InsertMenu->popup(QPoint(0, 0));
            const QList<QAction *> items = view->InsertMenu->actions();
            view->InsertMenu->hide();
            // One action for each candidate, without separators, so the indexes `sign` and `code`
            // are good for both lists.
            ASSERT_EQ(items.size(), candidates.size());
            EXPECT_TRUE(items.at(sign)->text().endsWith(QStringLiteral("  [catESAD_cu:RestrictionSign]")))
                << items.at(sign)->text().toStdString();
            EXPECT_FALSE(items.at(code)->isEnabled());
        }));
        EXPECT_EQ(eval(QStringLiteral("errors(%1, 'ESADout_CU.xsd')").arg(pyQuoted(path))),
                  QVariant(QVariantList{}));
    });
}

TEST_F(XmlViewProgram, SearchFindsEachHitThenAsksToStartAgain)
{
    run([&] {
        const QString path = writeFile(QStringLiteral("decl.xml"), QStringLiteral("declaration(2)"));
        EXPECT_TRUE(withViewer(showCall(path), [&](TfmXMLView *view) {
            EXPECT_FALSE(view->actSearchNext->isEnabled());
            // The two goods items carry the same code, which gives this text two hits to step
            // through.
            view->SetSearchText(QStringLiteral("0901210000"));
            EXPECT_TRUE(view->actSearchNext->isEnabled());
            view->actSearchNext->trigger();
            TXmlViewNode *first = view->FocusedNode();
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->name, QStringLiteral("GoodsTNVEDCode"));
            // At the first hit there is no earlier one to go back to; the action becomes available
            // at the second.
            EXPECT_FALSE(view->actSearchPrev->isEnabled());
            view->actSearchNext->trigger();
            TXmlViewNode *second = view->FocusedNode();
            EXPECT_NE(second, first);
            EXPECT_EQ(second->name, QStringLiteral("GoodsTNVEDCode"));
            EXPECT_TRUE(view->actSearchPrev->isEnabled());
            view->actSearchPrev->trigger();
            EXPECT_EQ(view->FocusedNode(), first);
            view->actSearchNext->trigger();
            EXPECT_EQ(view->FocusedNode(), second);
            // The focus is on the last hit, so the next search runs to the end and asks; the Yes
            // must be ready by then.
            m_dialogs.answer(idYes);
            view->actSearchNext->trigger();
            EXPECT_EQ(m_dialogs.texts().last(),
                      QStringLiteral("Конец документа. \r\nПродолжить поиск с начала документа?"));
            EXPECT_EQ(view->FocusedNode(), first) << "from the top again";
            // A text without a hit ends in a plain message instead of the question, so no answer
            // is prepared.
            view->SetSearchText(QStringLiteral("нет такого текста"));
            view->actSearchNext->trigger();
            EXPECT_EQ(m_dialogs.texts().last(),
                      QStringLiteral("Конец документа. нет такого текста не найдено!"));
            // typing in the tree finds a node whose text starts with what was typed
            view->TreeView()->setCurrentIndex(
                view->Tree()->IndexOf(view->Tree()->Root()->children.front().get(), 1));
            // The current cell was put on the root's value column, so the hit has to come from the
            // search: "0901" is the beginning of the code 0901210000.
            view->TreeView()->keyboardSearch(QStringLiteral("0901"));
            EXPECT_EQ(view->FocusedNode()->name, QStringLiteral("GoodsTNVEDCode"));
            // What was typed in the tree also appears in the search field.
            EXPECT_EQ(view->findChild<QLineEdit *>(QStringLiteral("ESearch"))->text(),
                      QStringLiteral("0901"));
        }));
    });
}

TEST_F(XmlViewProgram, ADocumentOfNoKnownKindNumbersRepeatsAndKeepsTheFocusOverARefresh)
{
    run([&] {
        QFile file(m_folder.filePath(QStringLiteral("plain.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The declared encoding is not UTF-8, but the content is plain ASCII, so the bytes are the
        // same in both. The third b stands apart behind c, and d declares a namespace of its own.
        file.write("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                   "<a x=\"1\"><b>1</b><b>2</b><c/><b>3</b><d xmlns=\"urn:x\" y=\"2\"><e>"
                   "123456789012345678901</e><f>12345678901234567890</f></d></a>");
        file.close();
        EXPECT_TRUE(withViewer(showCall(file.fileName()), [&](TfmXMLView *view) {
            TXmlViewTree *tree = view->Tree();
            // Reported in capitals, although the file writes it in small letters.
            EXPECT_EQ(view->Encoding(), QStringLiteral("WINDOWS-1251"));
            EXPECT_TRUE(view->ButtonWidgets().isEmpty());
            QList<int> numbers;
            for (int i = 0; i < 3; ++i)
                numbers.append(findNode(tree, QStringLiteral("b"), i)->number);
            // Repeats are numbered within a run of neighbours: the first two b get 1 and 2, while
            // c cuts off the third, which stands alone and has 0.
            EXPECT_EQ(numbers, (QList<int>{1, 2, 0}));
            for (TXmlViewNode *n : tree->AllNodes())
                EXPECT_TRUE(n->description.isEmpty()) << n->name.toStdString();
            // attributes: hidden at start, shown on the switch, none for the element with xmlns
            TXmlViewNode *a = tree->Root()->children.front().get();
            // Five rows for b, b, c, b and d. With the attributes shown, x makes it six, and y
            // stays out because its element carries xmlns.
            EXPECT_EQ(tree->rowCount(tree->IndexOf(a)), 5);
            view->FocusNode(findNode(tree, QStringLiteral("b"), 1));
            view->actHideAttr->trigger();
            EXPECT_EQ(tree->rowCount(tree->IndexOf(a)), 6);
            EXPECT_EQ(findNode(tree, QStringLiteral("y")), nullptr);
            view->FocusNode(findNode(tree, QStringLiteral("x")));
            view->actHideAttr->trigger();
            EXPECT_EQ(view->FocusedNode(), a) << "a hidden attribute gives the focus to its element";
            // the refresh keeps the focused node, also among repeated names
            view->FocusNode(findNode(tree, QStringLiteral("b"), 1));
            view->actRefresh->trigger();
            // The node is found by name again and not kept from before the refresh. The value 2
            // checked next tells the second b from the others.
            EXPECT_EQ(view->FocusedNode(), findNode(tree, QStringLiteral("b"), 1));
            EXPECT_EQ(view->FocusedNode()->value, QStringLiteral("2"));
            EXPECT_FALSE(QFile::exists(QStringLiteral("tmp.xml")));
            // 21 characters are edited in the memo, 20 in the line
            const auto editorOf = [&](const QString &name) -> QWidget * {
                // Opens the editor of a leaf, notes the widget and leaves with Escape so that the
                // value is unchanged. The answer is null if no editor opened.
                TXmlViewNode *n = findNode(tree, name);
                view->FocusNode(n);
                view->actEditVT->trigger();
                QWidget *editor = view->TreeView()->indexWidget(tree->IndexOf(n, 1));
                if (editor)
                    QTest::keyClick(editor, Qt::Key_Escape);
                return editor;
            };
            // The name is read at once, before events run again: item views delete a closed editor
            // later, from the event loop.
            QWidget *memo = editorOf(QStringLiteral("e"));
            EXPECT_EQ(memo ? memo->objectName() : QString(), QStringLiteral("ValueMemo"));
            QWidget *line = editorOf(QStringLiteral("f"));
            EXPECT_EQ(line ? line->objectName() : QString(), QStringLiteral("ValueEdit"));
            // the property list edits the value of a leaf element
            view->FocusNode(findNode(tree, QStringLiteral("f")));
            // Acts on the focused node, hence the FocusNode() before it; the change must show both
            // in the tree and in the XML text.
            view->SetPropertyValue(QStringLiteral("новое"));
            EXPECT_EQ(findNode(tree, QStringLiteral("f"))->value, QStringLiteral("новое"));
            EXPECT_TRUE(view->XmlText().contains(QStringLiteral("<f>новое</f>")));
            // The edit above would otherwise bring up the save question on closing, for which no
            // answer has been set.
            view->actSave->setEnabled(false); // leaves the file as it was
        }));
    });
}

TEST_F(XmlViewProgram, ATransitDeclarationStartsADocumentOfItsOwnKind)
{
    run([&] {
        QFile file(m_folder.filePath(QStringLiteral("transit.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<ED_Container><ContainerDoc><DocBody><transitdeclaration><A>1</A></transitdeclaration>"
                   "</DocBody></ContainerDoc></ED_Container>");
        file.close();
        EXPECT_TRUE(withViewer(showCall(file.fileName()), [&](TfmXMLView *view) {
            TXmlViewNode *transit = findNode(view->Tree(), QStringLiteral("transitdeclaration"));
            ASSERT_NE(transit, nullptr);
            // The element is written in small letters here and is still recognised as the start of
            // a document.
            EXPECT_EQ(transit->docKind, QStringLiteral("R.048"));
            EXPECT_TRUE(transit->container);
            // A node inside the document has the kind of the document it belongs to.
            EXPECT_EQ(findNode(view->Tree(), QStringLiteral("A"))->docKind, QStringLiteral("R.048"));
            // no caption of its own: the button shows the element's description
            EXPECT_EQ(view->ButtonWidgets().size(), 1) << "the container has no document mode";
            // value(0) gives an empty button when the list is empty, so a missing one fails the
            // comparison instead of crashing.
            EXPECT_EQ(view->Tree()->Buttons().value(0).caption, transit->description);
        }));
    });
}

TEST_F(XmlViewProgram, BadArgumentsAndFilesShowTheirTextsAndNoViewer)
{
    run([&] {
        try {
            // The script's TypeError comes out as a C++ exception; getting past this line means
            // the number was accepted, which the next one reports.
            RunScriptTextOrThrow(QStringLiteral("zrnxmlview.showxml(5)"));
            ADD_FAILURE() << "a number was taken for a file name";
        } catch (const EPythonError &e) {
            EXPECT_EQ(e.type(), QStringLiteral("TypeError"));
        }
        EXPECT_EQ(eval(QStringLiteral("zrnxmlview.showxml.__doc__")),
                  QVariant(QStringLiteral("call showxml")));
        const QString missing = m_folder.filePath(QStringLiteral("нет.xml"));
        // False is the expected result: the call came back without a viewer, so the empty body is
        // not run.
        EXPECT_FALSE(withViewer(showCall(missing), [](TfmXMLView *) {}));
        EXPECT_EQ(m_dialogs.texts().last(), QStringLiteral("Error: file %1 not exist!").arg(missing));
        QFile broken(m_folder.filePath(QStringLiteral("broken.xml")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("<a><b></a>");
        broken.close();
        EXPECT_FALSE(withViewer(showCall(broken.fileName()), [](TfmXMLView *) {}));
        // Part of the message is enough here: the mismatched tag is on the first line, and the
        // rest of the wording is not compared.
        EXPECT_TRUE(m_dialogs.texts().last().contains(QStringLiteral("(строка 1")))
            << m_dialogs.texts().last().toStdString();
        // an empty name: an empty viewer where only opening and leaving work
        EXPECT_TRUE(withViewer(QStringLiteral("zrnxmlview.showxml('')"), [&](TfmXMLView *view) {
            EXPECT_FALSE(view->Loaded());
            EXPECT_EQ(view->windowTitle(), QStringLiteral("Просмотр файла"));
            EXPECT_TRUE(view->FileOpen1->isEnabled());
            EXPECT_TRUE(view->actExit->isEnabled());
            for (QAction *a : {view->actSave, view->FileSaveAs1, view->actClose, view->actEditVT,
                               view->actDelete, view->actRefresh, view->actSearchNext, view->actSearchPrev})
                EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
            // opening a file from there
            const QString path = writeFile(QStringLiteral("decl.xml"), QStringLiteral("declaration(1)"));
            // The file dialog opens inside the trigger below, so the chosen path must be set
            // first.
            m_dialogs.answerFile(path);
            view->FileOpen1->trigger();
            EXPECT_TRUE(view->Loaded());
            EXPECT_TRUE(view->actClose->isEnabled());
            // Closes the document and not the window: the viewer goes back to its empty state and
            // the checks go on in it.
            view->actClose->trigger();
            EXPECT_FALSE(view->Loaded());
            EXPECT_EQ(view->Properties(),
                      (QStringList{QStringLiteral("Аннотация="), QStringLiteral("Значение="),
                                   QStringLiteral("Имя="), QStringLiteral("Путь=")}));
        }));
    });
}

// ---- captions ----

struct TShortenCase
{
    const char *text;
    // Limit in characters, with the dot counted in. "Предварительное уведомление" at 10 gives 8
    // letters, a dot and one initial, which is 10; at 12 "Транспортное средство международной
    // перевозки" keeps 8 letters, a dot and 3 initials.
    int limit;
    const char *expected;
};

class XmlViewShortenCases : public ::testing::TestWithParam<TShortenCase>
{
};

TEST_P(XmlViewShortenCases, Shorten)
{
    const TShortenCase &c = GetParam();
    // Converted before the call so that the limit counts characters and not bytes: "Опись" fits a
    // limit of 5 though it takes 10 bytes in UTF-8, and its leading blanks are dropped before
    // measuring.
    EXPECT_EQ(XmlViewShorten(QString::fromUtf8(c.text), c.limit), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Captions, XmlViewShortenCases,
    ::testing::Values(TShortenCase{"Декларация на товары", 20, "Декларация на товары"},
                      TShortenCase{"   Опись", 5, "Опись"},
                      TShortenCase{"Декларация таможенной стоимости", 20, "Декларация ТС"},
                      TShortenCase{"Предварительное уведомление", 10, "Предвари.У"},
                      TShortenCase{"Контейнерный", 5, "Конт."},
                      TShortenCase{"Транспортное средство международной перевозки", 12, "Транспор.СМП"}));

TEST(XmlViewCaptions, InitialsButtonsAndMenus)
{
    // Words give their first letter in capitals, and "и" gives none. A word opening with a quote
    // leaves a blank, one opening with a bracket nothing. The full stop ends the text, so "Прочее"
    // adds no letter, and a single letter stays small.
    const QList<QPair<QString, QString>> initials = {
        {QStringLiteral("таможенной стоимости"), QStringLiteral("ТС")},
        {QStringLiteral("\"Рога и копыта\""), QStringLiteral(" К")},
        {QStringLiteral("Общие сведения. Прочее"), QStringLiteral("ОС")},
        {QStringLiteral("а"), QStringLiteral("а")},
        {QStringLiteral("(скобка"), QString()},
    };
    for (const auto &[text, expected] : initials)
        EXPECT_EQ(XmlViewInitials(text), expected) << text.toStdString();
    TArrBtn button;
    button.caption = QStringLiteral("Декларация таможенной стоимости");
    // No number was set on this button, so the text has no brackets; 12 below adds " [12]" after
    // the shortened caption.
    EXPECT_EQ(XmlViewButtonText(button), QStringLiteral(" Декларация ТС"));
    button.number = 12;
    button.caption = QStringLiteral("Транспортное средство");
    EXPECT_EQ(XmlViewButtonText(button), QStringLiteral(" Транспортное С [12]"));
    // The two dots count towards the limit: 2 letters and 2 dots make 4. A text of exactly 4
    // characters stays whole.
    EXPECT_EQ(XmlViewShortenMenu(QStringLiteral("abcdef"), 4), QStringLiteral("ab.."));
    EXPECT_EQ(XmlViewShortenMenu(QStringLiteral("abcd"), 4), QStringLiteral("abcd"));
    // An empty caption is a valid answer; the button of such a document shows the element's
    // description instead.
    EXPECT_EQ(XmlViewKindCaption(QStringLiteral("TransitDeclaration")), QString());
    // -1 stands for a kind without a picture, so callers must not take the result as an index
    // unchecked.
    EXPECT_EQ(XmlViewKindImage(QStringLiteral("ED_Container")), -1);
    EXPECT_EQ(XmlViewKindImage(QStringLiteral("ESADout_CU")), 14);
}

} // namespace
