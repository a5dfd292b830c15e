// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window's commands in the program itself (bin/decldesk on a
// display of its own, Xvfb): a script given with -m puts a document of text,
// two tables and a signer into the XML document base, patches the
// controller so that it records datachange, select_frase and append_frase in
// a file and offers a phrase, and opens the document as "Перейти в документ"
// does (gtd.modules.xmldocs.show.show_document). xdotool then works the
// keys, the editor's pop-up menu and the window's menus; the document saved
// when the program ends shows what they did. FREEDOC_COMMANDS_SHOT names a
// folder for pictures of the screen (ImageMagick's import). Skipped where
// Xvfb or xdotool is missing.
#include "data/drivers/sqlitedb.h"
#include "pymodules/tests/freedocdisplay.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

const char s_commandsScript[] = R"(
import os, sqlite3, zrndbmanager
import gtd.modules.xmldocs.freedoc as freedoc
path = zrndbmanager.get_config('Велокс', 'sqlite.file', '')
con = sqlite3.connect(path)
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
def table(cols, rows, name, prefix):
    t = '<Table cols="%d">' % cols + ('<TableName>%s</TableName>' % name if name else '') + '<TableBody>'
    for r in range(1, rows + 1):
        t += '<TableRow>' + ''.join('<TableCell><TextPara>%s%s%d</TextPara></TableCell>'
                                    % (prefix, chr(65 + c), r) for c in range(cols)) + '</TableRow>'
    return t + '</TableBody></Table>'
body = ('<TextSection><TextPara>Вступление письма.</TextPara></TextSection>' + table(3, 3, 'Товары', 'x') +
        '<TextSection><TextPara>Между таблицами.</TextPara></TextSection>' + table(2, 4, '', 'y') +
        '<TextSection><TextPara>Конец письма.</TextPara></TextSection>')
con.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('fd-c', 'Письмо',
    '<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000C</DocumentID><DocumentHead>'
    '<DocumentName>Письмо</DocumentName><DocumentDate>2024-05-17</DocumentDate></DocumentHead><DocumentBody>'
    + body + '</DocumentBody><DocumentSign><PersonSurname>Петров</PersonSurname></DocumentSign></FreeDoc>'))
con.commit()
con.close()
log = os.environ['DECLDESK_TEST_MARK'] + '.log'
def note(*parts):
    with open(log, 'a', encoding='utf-8') as f:
        f.write(' '.join(str(p) for p in parts) + '\n')
original = freedoc.FreeDocument.datachange
def datachange(self, node):
    note('datachange', node.getlocalname(), node.value)
    original(self, node)
def select_frase(self, node):
    note('select_frase', node.getlocalname())
    node.set_value('Ответ на запрос')
    return True
def append_frase(self, node):
    note('append_frase', node.getlocalname(), node.value)
freedoc.FreeDocument.datachange = datachange
freedoc.FreeDocument.select_frase = select_frase
freedoc.FreeDocument.append_frase = append_frase
import gtd.modules.xmldocs.show as show
opened = show.show_document('fd-c')
open(os.environ['DECLDESK_TEST_MARK'], 'w', encoding='utf-8').write('%s\n%s' % (opened, path))
)";

class FreeDocCommandsOnDisplay : public TFreeDocDisplayTest
{
protected:
    QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }
    // Keys one after the other, then a moment for what they open.
    void keys(const QStringList &names, int settle = 500)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")} + names);
        QThread::msleep(settle);
    }
    void type(const QString &text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        QThread::msleep(300);
    }
    // The document's window gets the keyboard (after a dialog of its own has gone).
    void focusDocument() { focusWindow(QStringLiteral("Письмо")); }
    // A window of that title gets the keyboard (there is no window manager to give it).
    void focusWindow(const QString &title)
    {
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), title})
                                   .section(u'\n', 0, 0)
                                   .trimmed();
        if (!window.isEmpty())
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QThread::msleep(200);
    }
    // Opens a menu of the program's bar by a click on its title: 0 the last, 1 the one before ...
    void openMenu(int fromEnd)
    {
        const QString file = m_wp.path(QStringLiteral("bar.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        const QList<QPair<int, int>> titles = FreeDocBarTitles(QImage(file));
        ASSERT_GT(titles.size(), fromEnd);
        const QPair<int, int> title = titles.at(titles.size() - 1 - fromEnd);
        xdotool({QStringLiteral("mousemove"), QString::number((title.first + title.second) / 2),
                 QStringLiteral("8")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(700);
    }
    // Clicks the free-form window's tool-bar entry `index` (left to right: "Полужирный", "Курсив",
    // "Стиль текста:", "Обычный", "Заголовок"; without bold and italic from "Стиль текста:" on).
    void clickToolbar(int index)
    {
        const QString file = m_wp.path(QStringLiteral("bar.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        int y = 0;
        const QList<QPair<int, int>> texts = commandsToolbarTexts(QImage(file), &y);
        ASSERT_GT(texts.size(), index);
        xdotool({QStringLiteral("mousemove"),
                 QString::number((texts.at(index).first + texts.at(index).second) / 2), QString::number(y)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(500);
    }
    // Finds `text` downward from the caret through "&Найти..." (Ctrl+F); the dialog closed again.
    void find(const QString &text)
    {
        keys({QStringLiteral("ctrl+f")}, 800);
        keys({QStringLiteral("ctrl+a")});
        type(text);
        keys({QStringLiteral("Return"), QStringLiteral("Escape")});
        focusDocument();
    }
    // The text runs of the window's own tool bar: the second band of dark rows below the menu
    // bar (the first is the program's icon tool bar), as x ranges; its middle row in *y.
    static QList<QPair<int, int>> commandsToolbarTexts(const QImage &screen, int *y)
    {
        int bands = 0;
        int top = -1;
        bool inBand = false;
        for (int row = 20; row < qMin(200, screen.height()); ++row) {
            bool dark = false;
            for (int x = 0; x < 400 && !dark; ++x)
                dark = qGray(screen.pixel(x, row)) < 100;
            if (dark && !inBand) {
                ++bands;
                top = row;
            }
            if (!dark && inBand && bands == 2) {
                *y = (top + row - 1) / 2;
                // the runs of the bar's text line, as the menu titles are found
                return FreeDocBarTitles(screen.copy(0, top - 3, screen.width(), row - top + 6));
            }
            inBand = dark;
        }
        return {};
    }
    // Leaves the program; the document's text as it stored it in the XML document base `base`.
    QString leaveAndReadDocument(const QString &base)
    {
        focusDocument();
        leaveProgram();
        QString stored;
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(base, options);
        c.Query(QStringLiteral("SELECT \"XML\" FROM \"xmlbase2\" WHERE \"DOCID\" = 'fd-c'"), {},
                [&](const QVariantList &row) { stored = row.value(0).toString(); });
        return stored;
    }
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("FREEDOC_COMMANDS_SHOT");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), folder + u'/' + name + ".png"});
    }
};

TEST_F(FreeDocCommandsOnDisplay, FieldsFindTablesStylesAndSignRowsThroughKeysAndMenus)
{
    const QString base = startProgram(QString::fromUtf8(s_commandsScript));
    if (base.isEmpty())
        return;
    const QString mark = m_mark;
    const QString log = mark + QStringLiteral(".log");
    focusDocument();
    shot(QStringLiteral("01-opened"));

    // the head's name: a phrase (F3), then kept as one (Ctrl+F3); the date from the calendar (F4)
    keys({QStringLiteral("F3")});
    keys({QStringLiteral("ctrl+F3")});
    EXPECT_TRUE(
        waitFor([&] { return read(log).contains(QStringLiteral("append_frase DocumentName Ответ")); }, 5000))
        << read(log).toStdString();
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("F4")}, 800);
    shot(QStringLiteral("02-calendar"));
    keys({QStringLiteral("Right"), QStringLiteral("Return")});
    focusDocument();
    EXPECT_TRUE(waitFor(
        [&] { return read(log).contains(QStringLiteral("datachange DocumentDate 2024-05-18")); }, 5000))
        << read(log).toStdString();

    // into the text, then find: a cell's text, once more (the cell has no wrap question), not found
    keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
    keys({QStringLiteral("ctrl+f")}, 800);
    type(QStringLiteral("xB2"));
    keys({QStringLiteral("Return")});
    shot(QStringLiteral("03-found"));
    keys({QStringLiteral("Return")}, 800);
    shot(QStringLiteral("04-not-found"));
    keys({QStringLiteral("Return")});
    keys({QStringLiteral("Escape")});
    focusDocument();

    // the pop-up menu in the cell: a column to the left, a row below, two cells merged and split back
    keys({QStringLiteral("Menu")}, 700);
    shot(QStringLiteral("05-popup"));
    keys({QStringLiteral("Cyrillic_el")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_en"), QStringLiteral("Return")});
    keys({QStringLiteral("shift+Right")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_be")});
    shot(QStringLiteral("06-merged"));
    // "Р&азбить ячейки..." shares its letter with "Вст&авить": three up from the menu's foot
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}, 800);
    shot(QStringLiteral("07-split-cells"));
    keys({QStringLiteral("alt+Cyrillic_i"), QStringLiteral("Return")});
    focusDocument();
    // two cells centred in the middle: the alignment sub-menu, four up from the menu's foot
    keys({QStringLiteral("shift+Right")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right")},
         600);
    shot(QStringLiteral("08-align"));
    keys({QStringLiteral("Cyrillic_de")});
    // the table split before the row below ("&Разбить таблицу" after "Удалить ст&роки")
    keys({QStringLiteral("Down")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_er"), QStringLiteral("Cyrillic_er"), QStringLiteral("Return")});
    shot(QStringLiteral("09-table-split"));

    // the window's menus ("Правка", "Таблица", "Формат" close the bar): the lower part of the split table to
    // text, "Таблица" > "Преобразовать"
    openMenu(1);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}, 600);
    shot(QStringLiteral("10-convert-menu"));
    keys({QStringLiteral("Cyrillic_be")}, 800);
    shot(QStringLiteral("11-to-text"));
    keys({QStringLiteral("Return")});
    focusDocument();
    // a new table with its caption and head row where the caret stands
    openMenu(1);
    keys({QStringLiteral("Cyrillic_te")}, 800);
    shot(QStringLiteral("12-insert-table"));
    keys({QStringLiteral("Return")});
    focusDocument();
    // the caption line stands first: "Обычный", then "Заголовок" again (its tick)
    openMenu(0);
    keys({QStringLiteral("Down")});
    shot(QStringLiteral("13-format"));
    keys({QStringLiteral("Return")});
    openMenu(0);
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    // the second table loses its second row and its first column (found, then the pop-up)
    keys({QStringLiteral("ctrl+f")}, 800);
    keys({QStringLiteral("ctrl+a")});
    type(QStringLiteral("yA2"));
    keys({QStringLiteral("Return")});
    keys({QStringLiteral("Escape")});
    focusDocument();
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_er"), QStringLiteral("Return")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_o")});
    shot(QStringLiteral("14-rows-deleted"));
    // a signer more: "Правка" > "Подписи" > "Добавить"
    openMenu(2);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}, 600);
    shot(QStringLiteral("15-sign-menu"));
    keys({QStringLiteral("Return")});
    type(QStringLiteral("Smith"));
    // one more, and that one removed again: "Подписи" > "Удалить" with the focus in its row (in a
    // text field the phrase entries are enabled too: "Подписи" stands four up from the top)
    focusDocument();
    openMenu(2);
    shot(QStringLiteral("16-sign-menu-again"));
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right"), QStringLiteral("Return")},
         800);
    focusDocument();
    openMenu(2);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right"), QStringLiteral("Down")},
         600);
    shot(QStringLiteral("17-sign-delete"));
    keys({QStringLiteral("Return")});
    shot(QStringLiteral("18-done"));

    const QString stored = leaveAndReadDocument(base);
    const std::string text = stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentName>Ответ на запрос</DocumentName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentDate>2024-05-18</DocumentDate>"))) << text;
    EXPECT_EQ(stored.count(QStringLiteral("<DocumentSign>")), 2) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<PersonPost>Smith</PersonPost>"))) << text;
    // the first table: four columns, the split-off part turned into text, a new table with its caption
    EXPECT_TRUE(stored.contains(QStringLiteral("<Table cols=\"4\">"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("xA3-"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TableName>Таблица 4</TableName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TableHead>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("valign=\"Middle\""))) << text;
    // the second table without its second row and first column
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>yB3</TextPara>"))) << text;
    EXPECT_FALSE(stored.contains(QStringLiteral("yB2"))) << text;
    EXPECT_FALSE(stored.contains(QStringLiteral("yA1"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<Table cols=\"1\">"))) << text;
    EXPECT_TRUE(stored.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FreeDoc")))
        << text;
}

// Bold and italic are on the tool bar of documents before version 9: the controller here says 8.
// The texts looked for are typed, so they are Latin here (xdotool's Cyrillic keys lose letters).
TEST_F(FreeDocCommandsOnDisplay, ToolBarStylesTheWrapQuestionAndAHeadRow)
{
    const QString base =
        startProgram(QString::fromUtf8(s_commandsScript)
                         .replace(QStringLiteral("Вступление письма."), QStringLiteral("Opening lines."))
                         .replace(QStringLiteral("Между таблицами."), QStringLiteral("Between tables."))
                         .replace(QStringLiteral("Конец письма."), QStringLiteral("Closing line."))
                         .replace(QStringLiteral("'Товары'"), QStringLiteral("'Goods'"))
                         .replace(QStringLiteral("import gtd.modules.xmldocs.show as show"),
                                  QStringLiteral("freedoc.FreeDocument.version = property(lambda "
                                                 "self: 8)\nimport gtd.modules.xmldocs.show as show")));
    if (base.isEmpty())
        return;
    focusDocument();
    // Ctrl+F in the head's name field, where the focus is, finds in the text and leaves the
    // field's text alone (were the key the field's, the text typed would replace its own)
    find(QStringLiteral("Opening"));
    // a word bold, the next one italic: found from the text, then the tool bar's buttons
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    find(QStringLiteral("Opening"));
    clickToolbar(0);
    find(QStringLiteral("lines"));
    clickToolbar(1);
    shot(QStringLiteral("b01-bold-italic"));
    // the first table's caption ordinary text, the paragraph before the second table its caption,
    // the last paragraph a title
    find(QStringLiteral("Goods"));
    clickToolbar(3);
    find(QStringLiteral("Between tables."));
    clickToolbar(4);
    find(QStringLiteral("Closing line."));
    clickToolbar(4);
    shot(QStringLiteral("b02-styles"));
    // "xA1" stands above the caret: the end of the document asks to go on from the start, Yes
    keys({QStringLiteral("ctrl+f")}, 800);
    keys({QStringLiteral("ctrl+a")});
    type(QStringLiteral("xA1"));
    keys({QStringLiteral("Return")}, 800);
    shot(QStringLiteral("b03-wrap-question"));
    keys({QStringLiteral("Return")}, 800);
    focusWindow(QStringLiteral("^Найти$"));
    keys({QStringLiteral("Escape")});
    focusDocument();
    // the row found a head row: "Таблица" > "Преобразовать" > "Колонтиту&л"
    openMenu(1);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}, 600);
    shot(QStringLiteral("b04-convert-menu"));
    keys({QStringLiteral("Cyrillic_el")}, 800);
    shot(QStringLiteral("b05-head-row"));

    const QString stored = leaveAndReadDocument(base);
    const std::string text = stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentName>Письмо</DocumentName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara style=\"Bold\">Opening</TextPara>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara style=\"Italic\">lines</TextPara>"))) << text;
    EXPECT_FALSE(stored.contains(QStringLiteral("<TableName>Goods</TableName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>Goods</TextPara>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TableName>Between tables.</TableName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<SectionName>Closing line.</SectionName>"))) << text;
    const qsizetype head = stored.indexOf(QStringLiteral("<TableHead>"));
    EXPECT_GE(head, 0) << text;
    EXPECT_LT(head, stored.indexOf(QStringLiteral("xA1"))) << text;
    EXPECT_LT(stored.indexOf(QStringLiteral("xA1")), stored.indexOf(QStringLiteral("</TableHead>"))) << text;
}

} // namespace
