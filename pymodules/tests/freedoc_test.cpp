// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form document window: its FreeDoc XML read and written byte for
// byte, nested tables, the head and sign fields bound to the controller's
// nodes, its settings, the script access object, and the ways a broker opens
// it (a box 54 panel's link, a script's showxml).
#include "pymodules/zrnxmldocs/freedoc/fdstrings.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "declaration/pickers/linkobj.h"
#include "declaration/tests/program_fixture.h"
#include "platform/com/comptr.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextTable>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Types the text into the widget key by key, as the keyboard does.
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes out as its own press and release, with the character carried as the
    // event's text because the key code is unknown. sendEvent delivers at once, so a field has
    // handled one letter before the next arrives, and a four-letter word makes four separate
    // changes.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// ---- the small routines ----

TEST(FdStrings, RoutinesAtTheirEdges)
{
    // The return value is the number of characters replaced, and the string is changed in place:
    // nothing in an empty string gives 0, the two dashes of "a-b-c" give 2.
    QString empty;
    EXPECT_EQ(FdReplaceChar(empty, u'a', u'b'), 0);
    QString dashes = QStringLiteral("a-b-c");
    EXPECT_EQ(FdReplaceChar(dashes, u'-', u'+'), 2);
    EXPECT_EQ(dashes, QStringLiteral("a+b+c"));
    // A run of characters from the set becomes one replacement, not one for each character: the
    // four break characters between A and B leave a single space.
    QString breaks = QStringLiteral("A\r\n\r\nB");
    ReplaceCharRuns(breaks, QStringLiteral("\r\n"), u' ');
    EXPECT_EQ(breaks, QStringLiteral("A B"));
    EXPECT_EQ(FdRemoveChar(QStringLiteral("x"), u'x'), QString());
    EXPECT_EQ(FdLeft(QStringLiteral("abc"), 2), QStringLiteral("ab"));
    EXPECT_EQ(FdRight(QStringLiteral("abc"), 2), QStringLiteral("bc"));
    // Bits are counted from 0, so 31 is the top bit of a 32-bit word and must come back set
    // without trouble from the sign. Clearing bit 0 of 0xFF (1111 1111) leaves 0xFE (1111 1110).
    EXPECT_TRUE(FdTestFlag(FdSetFlag(0, 31), 31));
    EXPECT_EQ(FdClearFlag(0xFFu, 0), 0xFEu);
    EXPECT_EQ(FdSearchOptions(fdfoMatchCase | fdfoWholeWord), unsigned(fdsoMatchCase | fdsoWholeWord));
}

TEST(FreeDocValues, DatesLabelsAndTexts)
{
    // Dotted dates are day first, so 01.02.87 is the first of February. A two-digit year gets its
    // century by value: 24 gives 2024 and 87 gives 1987. Blanks around the text are ignored, and
    // text that is no date gives an invalid QDate, which compares equal to a default-constructed
    // one.
    const QList<QPair<QString, QDate>> dates = {{"2024-05-17", QDate(2024, 5, 17)},
                                                {"17.05.2024", QDate(2024, 5, 17)},
                                                {"17.05.24", QDate(2024, 5, 17)},
                                                {"01.02.87", QDate(1987, 2, 1)},
                                                {"  2024-05-17 ", QDate(2024, 5, 17)},
                                                {"17 мая", QDate()},
                                                {"", QDate()}};
    for (const auto &[text, date] : dates)
        EXPECT_EQ(ParseFreeDocDate(text), date) << text.toStdString();
    // An empty name has a caption of its own. In "2=invoice.xls" the number before the equals sign
    // moves into the brackets after "Файл" and the rest is shown as the name; a name without that
    // prefix is shown as it is.
    EXPECT_EQ(FileLabelCaption(QString()), QStringLiteral("<---->"));
    EXPECT_EQ(FileLabelCaption(QStringLiteral("счёт")), QStringLiteral("< счёт >"));
    EXPECT_EQ(FileLabelCaption(QStringLiteral("2=invoice.xls")), QStringLiteral("< Файл[2] invoice.xls >"));
    // Tab, CR and LF survive while the other control characters are dropped with nothing put in
    // their place. The XML writer tested below differs: there \x01 turns into a space.
    EXPECT_EQ(CleanControlChars(QStringLiteral("a\x01\x0b\tb\r\nc\x1f")), QStringLiteral("a\tb\r\nc"));
    // CR LF counts as one break, so it gives one space and not two; a lone LF or a lone CR gives
    // one as well.
    EXPECT_EQ(FlattenLineBreaks(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("a b c d"));
    // With true the identifier is all zeros. Both forms have 36 characters, 32 hexadecimal digits
    // and four hyphens, and a generated one is in upper case, which the comparison with toUpper()
    // checks.
    EXPECT_EQ(NewDocumentID(true), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    const QString id = NewDocumentID();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
}

TEST(FreeDocText, EscapesAndIndentsByteForByte)
{
    QDomDocument document = NewFreeDocDocument();
    QDomElement root = document.documentElement();
    QDomElement body = document.createElement(QStringLiteral("DocumentBody"));
    root.appendChild(body);
    QDomElement para = document.createElement(QStringLiteral("TextPara"));
    // Attributes and text are escaped by different rules, so both get the awkward characters. In
    // the expected output the tab stays literal in the attribute but becomes &#x9; in the text,
    // while the line feed is a character reference in both.
    para.setAttribute(QStringLiteral("style"), QStringLiteral("a\"b\tc\nd<"));
    // CR and LF have to be written as references, because an XML parser turns a literal CR LF into
    // a single LF and the text would not read back unchanged. The \x01 cannot stand in XML 1.0 at
    // all, so it is written as a space, and that one change is permanent.
    para.appendChild(document.createTextNode(QStringLiteral("x&y<z>\"q\r\n\tw\x01!")));
    body.appendChild(para);
    // An element without content closes itself, and one holding just text stays on one line with
    // its closing tag. Elements inside elements go on lines of their own, with CR LF and one tab a
    // level.
    body.appendChild(document.createElement(QStringLiteral("Table")));
    EXPECT_EQ(FreeDocText(document),
              QStringLiteral(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FreeDoc>\r\n\t<DocumentBody>\r\n"
                  "\t\t<TextPara style=\"a&quot;b\tc&#xA;d&lt;\">x&amp;y&lt;z&gt;&quot;q&#xD;&#xA;&#x9;w !"
                  "</TextPara>\r\n\t\t<Table/>\r\n\t</DocumentBody>\r\n</FreeDoc>\r\n"));
    // the text reads back as it was written
    QDomDocument again;
    // The two firstChildElement calls below step from FreeDoc to DocumentBody to TextPara. The
    // expected text has a space where \x01 was, so the comparison is with what was written and not
    // with the original string.
    ASSERT_TRUE(FreeDocParse(FreeDocText(document), &again, nullptr));
    EXPECT_EQ(again.documentElement().firstChildElement().firstChildElement().text(),
              QStringLiteral("x&y<z>\"q\r\n\tw !"));
}

// ---- the window with a recording controller ----

const char *const s_controllerScript = R"(
import os, sys, types
for folder in ('DLLs', 'plib'):
    path = os.path.join(os.environ['DECLDESK_BIN_DIR'], folder)
    if path not in sys.path:
        sys.path.insert(0, path)
import zrnxmldocs
from gtd.modules.xmldocs.freedoc import FreeDocument
from gtd.modules.xmldocs.document import XmlOwner, XmlNode

class Rec(FreeDocument):
    def __init__(self, version=9, required=(), remake=None):
        super().__init__(version=version)
        self.calls = []
        self.required = set(required)
        self.remake = remake
        self.saved = []
    def calls_of(self, name):
        return [c[1:] for c in self.calls if c[0] == name]
    def datachange(self, node):
        self.calls.append(('datachange', node.getlocalname()))
        super().datachange(node)
    def set_base_xml(self, text):
        self.calls.append(('set_base_xml', text))
        super().set_base_xml(text)
    def set_formevent(self, event):
        self.calls.append(('set_formevent', type(event).__name__))
        super().set_formevent(event)
    def get_node_xsd_required(self, node):
        return node.getlocalname() in self.required
    def remake_xml(self, text='', info_stru=False):
        self.calls.append(('remake_xml', text, info_stru))
        if self.remake == 'none':
            return None
        if self.remake == 'raise':
            raise ValueError('контроллер не ответил')
        if self.remake == 'bad':
            return '<FreeDoc><DocumentID>'
        return super().remake_xml(text, info_stru)
    def savedocument(self, text, owner, new):
        self.saved.append(text)

# the element path of a node, as gtd.xmlmap.xpath answers it: here the node is its path
xpath = types.ModuleType('gtd.xmlmap.xpath')
xpath.get_xpath_info = lambda node: node
sys.modules['gtd.xmlmap.xpath'] = xpath
)";

// The tests talk to the window from two sides: through the returned pointer, and through the
// script global c, which holds the controller of the window opened last. Opening a second window
// rebinds c, so later script checks concern the new controller while the earlier window keeps its
// own.
class FreeDocWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A failed assertion returns from this function, so the controller script is not run
        // without an interpreter. What the script defines, the Rec class and the replaced xpath
        // module, stays in the interpreter for the tests that follow, and a test that alters a
        // shared class has to restore it.
        ASSERT_TRUE(StartPythonEngine(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        RunScriptTextOrThrow(QString::fromUtf8(s_controllerScript));
    }
    void TearDown() override
    {
        // The windows are let go here and not left to the destructor: m_dialogs is declared after
        // m_windows and so is destroyed first, and a window closing later would find the dialog
        // answers gone. The events are then processed so that whatever the closing windows posted
        // runs while the fixture still stands.
        for (ComPtr<IZRNWindow> &w : m_windows)
            w = nullptr;
        ProcessPendingEvents();
    }
    // A shown window on the controller `controller` (script text) and `xml`.
    TfmFreeDoc *open(const QString &controller, const QString &xml = QString(),
                     const QString &owner = QStringLiteral("XmlOwner()"))
    {
        // The controller argument is a Python expression, for example Rec(version=8). It is
        // assigned to c first so that the window and the test's later script checks share one and
        // the same object.
        RunScriptTextOrThrow(QStringLiteral("c = %1").arg(controller));
        auto *window = TfmBaseXMLEdit::Create<TfmFreeDoc>(nullptr, false, EvalScriptObjectOrThrow("c"),
                                                          EvalScriptObjectOrThrow(owner), xml);
        // The fixture's reference keeps the window alive. The raw pointer handed back is good just
        // as long as the entry in m_windows stands, so a test that clears the list must not touch
        // the pointer afterwards.
        m_windows.push_back(ComPtr<IZRNWindow>(window->AsWindow()));
        window->resize(900, 600);
        window->show();
        // The tests look at items, focus and dialogs straight after opening, so the events caused
        // by showing the window have to be handled before the pointer is returned.
        ProcessPendingEvents();
        return window;
    }
    static QString body(const QString &text)
    {
        // Cuts out the DocumentBody element together with its tags. An empty body is written as
        // <DocumentBody/> and has no closing tag, so then the cut ends at the first > after the
        // start. The 15 below is the length of the closing tag, which indexOf leaves out.
        const qsizetype from = text.indexOf(QStringLiteral("<DocumentBody"));
        const qsizetype to = text.indexOf(QStringLiteral("</DocumentBody>"));
        if (to < 0)
            return text.mid(from, text.indexOf(u'>', from) - from + 1);
        return text.mid(from, to - from + 15);
    }
    static QString doc(const QString &bodyXml)
    {
        // The document has an empty head and no DocumentSign element. Loading it whole therefore
        // also clears the head and signatures, which the test of the script access object relies
        // on.
        return QStringLiteral("<FreeDoc><DocumentID>11111111-2222-3333-4444-555555555555</DocumentID>"
                              "<DocumentHead/><DocumentBody>%1</DocumentBody></FreeDoc>")
            .arg(bodyXml);
    }
    static QVariant eval(const QString &text) { return EvalScriptTextOrThrow(text); }

    std::vector<ComPtr<IZRNWindow>> m_windows;
    TDialogAnswers m_dialogs;
};

// Both XML fields are UTF-8 and compact, without line breaks; indented() turns the expected one
// into the writer's layout. The name becomes part of the test's name, so GoogleTest wants it
// unique and made of letters, digits and underscores.
struct TFreeDocRoundTrip
{
    const char *name;
    int version;
    const char *given;    // the body's content as read
    const char *expected; // the body as written, whitespace as the writer makes it
};

QString indented(const char *compact)
{
    // the writer's form: every element on a line of its own, one tab a level
    // below DocumentBody; an element with elements inside closes on its own line
    QString out;
    // Works as a stack with one entry for each open element. For <A><B>x</B></A>, A goes out after
    // a line break and two tabs and B after a break and three tabs. </B> follows x directly
    // because B held no elements, while </A> gets a break and two tabs.
    QList<bool> nested; // whether each open element holds elements
    const QString text = QString::fromUtf8(compact);
    qsizetype i = 0;
    while (i < text.size()) {
        // Text between tags is copied untouched, entities included. The input has to end with a
        // tag, since the text is taken up to the next < and the scan goes on from there.
        if (text.at(i) != u'<') {
            const qsizetype next = text.indexOf(u'<', i);
            out += text.mid(i, next - i);
            i = next;
            continue;
        }
        const qsizetype end = text.indexOf(u'>', i);
        const QString tag = text.mid(i, end - i + 1);
        // The depth is taken before a closing tag pops its entry, so it is one too high for that
        // tag; hence depth - 1 in its branch. The 2 stands for the levels of FreeDoc and
        // DocumentBody around the fragment.
        const qsizetype depth = nested.size() + 2;
        if (tag.startsWith(QLatin1String("</"))) {
            // takeLast pops the element and at the same time tells whether it held others, so it
            // must run for each closing tag, even when no line break follows.
            if (nested.takeLast())
                out += QLatin1String("\r\n") + QString(depth - 1, u'\t');
            out += tag;
        } else {
            // The parent learns here that it holds an element, which later puts its closing tag on
            // a line of its own.
            if (!nested.isEmpty())
                nested.last() = true;
            out += QLatin1String("\r\n") + QString(depth, u'\t') + tag;
            // A self-closing element has no closing tag to pop it, so pushing it would shift the
            // depth of all that follows.
            if (!tag.endsWith(QLatin1String("/>")))
                nested.append(false);
        }
        i = end + 1;
    }
    return out;
}

// The suite setup is inherited, so when both suites run in one process the engine start and the
// controller script run a second time. Both have to bear that: the script adds a folder to
// sys.path just when it is missing.
class FreeDocRoundTrip : public FreeDocWindow, public ::testing::WithParamInterface<TFreeDocRoundTrip>
{
};

TEST_P(FreeDocRoundTrip, TheBodyIsWrittenAsTheFormatSays)
{
    const TFreeDocRoundTrip &c = GetParam();
    TfmFreeDoc *window = open(QStringLiteral("Rec(version=%1)").arg(c.version));
    window->CreateItemManagers(nullptr);
    // The version comes from the controller's constructor and decides whether paragraph styles are
    // kept, so a wrong one stops the test before the bodies are compared.
    ASSERT_EQ(window->FormatVersion(), c.version);
    // Mode 2 takes the document as a whole, in place of the one shown. The second load below
    // depends on that: added to the old content, it would give the body twice.
    ASSERT_TRUE(window->LoadXML(doc(QString::fromUtf8(c.given)), 2, false));
    const QString written = window->BuildXMLText(0);
    // The closing tag can be fixed on its own line because the body is not written empty here:
    // even an empty source gives a section with one empty paragraph.
    const QString expected =
        QStringLiteral("<DocumentBody>") + indented(c.expected) + QStringLiteral("\r\n\t</DocumentBody>");
    EXPECT_EQ(body(written).toStdString(), expected.toStdString());
    // what was written reads back to the same text
    ASSERT_TRUE(window->LoadXML(written, 2, false));
    EXPECT_EQ(body(window->BuildXMLText(0)).toStdString(), expected.toStdString());
}

// Where the two texts differ, the pair shows a rule of the writer. Table columns follow the cells:
// cols="5" with two cells comes out as cols="2" with ColumnSpec C1 and C2, and an empty cell gains
// an empty paragraph. Despite their names, morecols and morerows hold the whole span: morecols="2"
// covers C1 to C2. TableBody is written before TableHead and TableFoot, and SectionName after the
// paragraphs.
const TFreeDocRoundTrip s_roundTrips[] = {
    {"EmptyParagraph", 9, "", "<TextSection><TextPara/></TextSection>"},
    {"TabBetweenTexts", 9, "<TextSection><TextPara>A&#x9;B</TextPara></TextSection>",
     "<TextSection><TextPara>A&#x9;B</TextPara></TextSection>"},
    {"LeadingAndTrailingTabs", 9, "<TextSection><TextPara>&#x9;A&#x9;&#x9;</TextPara></TextSection>",
     "<TextSection><TextPara>&#x9;A&#x9;&#x9;</TextPara></TextSection>"},
    {"SpacesOnlyReadEmpty", 9, "<TextSection><TextPara>   </TextPara><TextPara>b</TextPara></TextSection>",
     "<TextSection><TextPara/><TextPara>b</TextPara></TextSection>"},
    {"BoldBeforeVersion9", 8,
     "<TextSection><TextPara style=\"Bold\">x</TextPara><TextPara "
     "style=\"italic\">y</TextPara></TextSection>",
     "<TextSection><TextPara style=\"Bold\">x</TextPara><TextPara "
     "style=\"Italic\">y</TextPara></TextSection>"},
    {"NoStyleFromVersion9", 9, "<TextSection><TextPara style=\"Bold\">x</TextPara></TextSection>",
     "<TextSection><TextPara>x</TextPara></TextSection>"},
    {"SectionNameGoesLast", 9,
     "<TextSection><SectionName>Условия</SectionName><TextPara>один</TextPara></TextSection>",
     "<TextSection><TextPara>один</TextPara><SectionName>Условия</SectionName></TextSection>"},
    {"TwoTitlesJoined", 9,
     "<TextSection><SectionName>А</SectionName></TextSection><TextSection><SectionName>Б</SectionName></"
     "TextSection>",
     "<TextSection><TextPara/><SectionName>А Б</SectionName></TextSection>"},
    {"TitleBeforeTableIsItsName", 9,
     "<Table "
     "cols=\"2\"><TableName>Товары</TableName><TableBody><TableRow><TableCell><TextPara>1</TextPara></"
     "TableCell>"
     "<TableCell><TextPara>2</TextPara></TableCell></TableRow></TableBody></Table>",
     "<Table "
     "cols=\"2\"><TableName>Товары</TableName><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</"
     "ColumnSpec><TableBody>"
     "<TableRow><TableCell><TextPara>1</TextPara></TableCell><TableCell><TextPara>2</TextPara></TableCell></"
     "TableRow>"
     "</TableBody></Table>"},
    {"HeadAndFootRows", 9,
     "<Table "
     "cols=\"1\"><TableHead><TableRow><TableCell><TextPara>h</TextPara></TableCell></TableRow></TableHead>"
     "<TableBody><TableRow><TableCell><TextPara>b</TextPara></TableCell></TableRow></TableBody>"
     "<TableFoot><TableRow><TableCell><TextPara>f</TextPara></TableCell></TableRow></TableFoot></Table>",
     "<Table "
     "cols=\"1\"><ColumnSpec>C1</ColumnSpec><TableBody><TableRow><TableCell><TextPara>b</TextPara></"
     "TableCell>"
     "</TableRow></TableBody><TableHead><TableRow><TableCell><TextPara>h</TextPara></TableCell></TableRow></"
     "TableHead>"
     "<TableFoot><TableRow><TableCell><TextPara>f</TextPara></TableCell></TableRow></TableFoot></Table>"},
    {"ColsCutToTheCells", 9,
     "<Table "
     "cols=\"5\"><TableBody><TableRow><TableCell><TextPara>a</TextPara></TableCell><TableCell/></TableRow>"
     "</TableBody></Table>",
     "<Table "
     "cols=\"2\"><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</ColumnSpec><TableBody><TableRow><TableCell>"
     "<TextPara>a</TextPara></TableCell><TableCell><TextPara/></TableCell></TableRow></TableBody></Table>"},
    {"SpansAlignments", 9,
     "<Table cols=\"2\"><TableBody><TableRow><TableCell morecols=\"2\" valign=\"Middle\" align=\"Right\">"
     "<TextPara>a</TextPara><TextPara>b</TextPara></TableCell></TableRow><TableRow><TableCell morerows=\"2\" "
     "valign=\"bottom\">"
     "<TextPara>c</TextPara></TableCell><TableCell><TextPara>d</TextPara></TableCell></TableRow><TableRow>"
     "<TableCell><TextPara>e</TextPara></TableCell></TableRow></TableBody></Table>",
     "<Table cols=\"2\"><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</ColumnSpec><TableBody><TableRow>"
     "<TableCell morecols=\"2\" namest=\"C1\" nameend=\"C2\" valign=\"Middle\" "
     "align=\"Right\"><TextPara>a</TextPara>"
     "<TextPara>b</TextPara></TableCell></TableRow><TableRow><TableCell morerows=\"2\" "
     "valign=\"Bottom\"><TextPara>c</TextPara>"
     "</TableCell><TableCell><TextPara>d</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara>e</"
     "TextPara>"
     "</TableCell></TableRow></TableBody></Table>"},
    {"NestedTableMergedIntoTheGrid", 9,
     "<Table cols=\"1\"><TableBody><TableRow><EntryCell><EntryTable "
     "cols=\"3\"><EntryRow><TableCell><TextPara>1</TextPara>"
     "</TableCell><TableCell><TextPara>2</TextPara></TableCell><TableCell><TextPara>3</TextPara></"
     "TableCell></EntryRow>"
     "<EntryRow><TableCell><TextPara>4</TextPara></TableCell><TableCell><TextPara>5</TextPara></"
     "TableCell><TableCell>"
     "<TextPara>6</TextPara></TableCell></EntryRow></EntryTable></EntryCell></TableRow></TableBody></Table>",
     "<Table "
     "cols=\"3\"><ColumnSpec>C1</ColumnSpec><ColumnSpec>C2</ColumnSpec><ColumnSpec>C3</ColumnSpec><TableBody>"
     "<TableRow><TableCell><TextPara>1</TextPara></TableCell><TableCell><TextPara>2</TextPara></"
     "TableCell><TableCell>"
     "<TextPara>3</TextPara></TableCell></TableRow><TableRow><TableCell><TextPara>4</TextPara></"
     "TableCell><TableCell>"
     "<TextPara>5</TextPara></TableCell><TableCell><TextPara>6</TextPara></TableCell></TableRow></"
     "TableBody></Table>"},
    {"UnknownElementsSkipped", 9, "<Picture/><TextSection><Note>x</Note><TextPara>a</TextPara></TextSection>",
     "<TextSection><TextPara>a</TextPara></TextSection>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FreeDocRoundTrip, ::testing::ValuesIn(s_roundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FreeDocWindow, ANewDocumentHasHeadBodyAndOneSignRowAndSendsItsBase)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"));
    // The editor's content is a flat list: the head panel, the body's text, the signature panel.
    // Other tests count on this order when they take item 1 as the start of the body.
    const QList<TRVItem> items = window->Editor()->Items();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).Tag, QStringLiteral("DocumentHead"));
    EXPECT_EQ(items.at(1).Kind, TRVItemKind::Text);
    EXPECT_EQ(items.at(2).Tag, QStringLiteral("DocumentSign"));
    ASSERT_EQ(window->SignRows().size(), 1);
    TNvPanel *row = window->SignRows().first();
    // Object names carry the row number counted from 1, in the row as in its fields, while
    // FieldByName takes the plain element name. Code that looks a field up by its element must
    // therefore go through the panel and not compare object names.
    EXPECT_EQ(row->objectName(), QStringLiteral("DocumentSign_1"));
    EXPECT_EQ(window->SignPanel()->FieldName(0), QStringLiteral("DocumentSign"));
    EXPECT_EQ(row->FieldByName(QStringLiteral("PersonPost"))->objectName(), QStringLiteral("PersonPost_1"));
    // the base document went to the controller, and every field has its node
    const QVariantList bases = eval(QStringLiteral("c.calls_of('set_base_xml')")).toList();
    // calls_of answers a list of argument lists, so the text is the first value of the first
    // entry. Exactly one call is expected: opening must not send the base document twice.
    ASSERT_EQ(bases.size(), 1);
    const QString base = bases.first().toList().value(0).toString();
    // The base document has an empty body although the editor already holds a paragraph. It gives
    // the controller the head and sign elements to make nodes from, and the body's text stays in
    // the editor.
    EXPECT_TRUE(base.contains(QStringLiteral("<DocumentBody/>"))) << base.toStdString();
    EXPECT_TRUE(base.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FreeDoc>")));
    EXPECT_EQ(eval(QStringLiteral("c.editor.xml")).toString(), base);
    for (QWidget *w : window->HeadPanel()->TabOrderList())
        EXPECT_FALSE(static_cast<TNvCustomEdit *>(w)->Node().isNone()) << w->objectName().toStdString();
    EXPECT_TRUE(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName"))->hasFocus());
}

TEST_F(FreeDocWindow, TypingReachesTheNodesAndChangesOnlyWhenTheValueChanges)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"));
    window->CreateItemManagers(nullptr);
    auto *name =
        static_cast<TNvCustomEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    auto *date = static_cast<TNvDateEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentDate")));
    name->setFocus();
    typeText(name, QStringLiteral("Счёт"));
    // The value is read from the controller's tree and not from the field, which proves that the
    // typing went all the way through.
    EXPECT_EQ(eval(QStringLiteral(
                  "c.fd_base_tree.getbyindex('DocumentHead', 0).getbyindex('DocumentName', 0).value")),
              QVariant(QStringLiteral("Счёт")));
    // typeText sends the four letters of "Счёт" one by one, and each changes the node's value
    // once.
    EXPECT_EQ(eval(QStringLiteral("len(c.calls_of('datachange'))")), QVariant(4));
    EXPECT_FALSE(window->Saved());
    // the same text again is no change; a date field cleared on an empty node neither
    RunScriptTextOrThrow(QStringLiteral("c.calls.clear()"));
    // The recorded calls were just cleared, so an empty list means that neither the repeated text
    // nor the clearing of the empty date got as far as the controller.
    name->setText(QStringLiteral("Счёт"));
    date->SetDate(QDate());
    date->clear();
    EXPECT_EQ(eval(QStringLiteral("c.calls_of('datachange')")), QVariant(QVariantList{}));
    // The field passes the date to its node as year-month-day, 2024-03-09, the same form in which
    // the saved document has it.
    date->SetDate(QDate(2024, 3, 9));
    EXPECT_EQ(eval(QStringLiteral("len(c.calls_of('datachange'))")), QVariant(1));
    EXPECT_EQ(eval(QStringLiteral(
                  "c.fd_base_tree.getbyindex('DocumentHead', 0).getbyindex('DocumentDate', 0).value")),
              QVariant(QStringLiteral("2024-03-09")));
    // the saved text holds what was typed
    ASSERT_EQ(window->SaveDocument(), S_OK);
    // Rec.savedocument just collects the texts, so these tests see exactly what would be stored
    // without needing a database.
    const QString saved = eval(QStringLiteral("c.saved[-1]")).toString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<DocumentName>Счёт</DocumentName>"))) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<DocumentDate>2024-03-09</DocumentDate>")))
        << saved.toStdString();
    // A save asks the controller for its own form of the document first, with an empty text and
    // info_stru set. The entry holds the two arguments without the method's name, as calls_of
    // strips it.
    EXPECT_EQ(eval(QStringLiteral("c.calls_of('remake_xml')[-1]")), QVariant(QVariantList{QString(), true}));
    // a body edit asks for the save again
    QTextCursor cursor = window->Editor()->textCursor();
    // Item 1 is the text between the head and the signature panel, and its Start is a position in
    // the editor's document, so the insertion lands in the body and not in a panel.
    cursor.setPosition(window->Editor()->Items().at(1).Start);
    // The control character is put in through the cursor, past any filtering of keys, so it is the
    // writer that has to drop it. A \x escape takes in as many hexadecimal digits as follow; the
    // Cyrillic letter after it ends it, where a Latin a to f would be swallowed.
    cursor.insertText(QStringLiteral("те\x01кст"));
    EXPECT_FALSE(window->Saved());
    EXPECT_TRUE(window->BuildXMLText(0).contains(QStringLiteral("<TextPara>текст</TextPara>")))
        << "no control characters";
}

TEST_F(FreeDocWindow, RequiredFieldsSignRowsAndTheBaseDocument)
{
    // The method is put on the class for the opening alone and removed right after it, because the
    // interpreter is shared with the other tests. The field still answers that it is required
    // afterwards, so it asks while it is being bound and keeps the answer.
    RunScriptTextOrThrow(QStringLiteral("XmlNode.xsd_element = lambda self: 'xsd'"));
    TfmFreeDoc *window = open(
        QStringLiteral("Rec(required=('DocumentNumber',))"),
        QStringLiteral("<FreeDoc><DocumentID>A</DocumentID><DocumentHead><DocumentName>Акт</DocumentName>"
                       "<DocumentDate>05.06.2024</DocumentDate></DocumentHead><DocumentBody/>"
                       "<DocumentSign><PersonSurname>Иванов</PersonSurname></DocumentSign>"
                       "<DocumentSign/></FreeDoc>"));
    RunScriptTextOrThrow(QStringLiteral("del XmlNode.xsd_element"));
    auto *number =
        static_cast<TNvCustomEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentNumber")));
    EXPECT_TRUE(number->IsRequired());
    EXPECT_EQ(number->palette().color(QPalette::Base), QColor(255, 255, 219)) << "required and empty";
    // The colour follows the content at once: any text takes the marking away. The field is then
    // emptied again, because the checks below need a required field without a value.
    number->setText(QStringLiteral("7"));
    EXPECT_NE(number->palette().color(QPalette::Base), QColor(255, 255, 219));
    number->setText(QString());
    EXPECT_EQ(window->SignRows().size(), 2);
    // Mode 0 builds the full document and mode 1 the base. A required field left empty is written
    // as "Б/Н" in the first and as an empty element in the second, so the filler does not enter
    // the base text. The date given as 05.06.2024 comes out as 2024-06-05.
    const QString full = window->BuildXMLText(0);
    EXPECT_TRUE(full.contains(QStringLiteral("<DocumentNumber>Б/Н</DocumentNumber>"))) << full.toStdString();
    EXPECT_TRUE(full.contains(QStringLiteral("<DocumentDate>2024-06-05</DocumentDate>")));
    EXPECT_EQ(full.count(QStringLiteral("<DocumentSign>")), 1) << "the empty row leaves the full document";
    const QString base = window->BuildXMLText(1);
    EXPECT_TRUE(base.contains(QStringLiteral("<DocumentNumber/>"))) << base.toStdString();
    // The search text has no closing bracket here, so that it also counts the self-closed
    // <DocumentSign/> of the empty row. The base keeps both rows, while the count in the full
    // document finds just the filled one. Closing tags begin with </ and match neither.
    EXPECT_EQ(base.count(QStringLiteral("<DocumentSign")), 2);
    EXPECT_TRUE(base.contains(QStringLiteral("<DocumentBody/>")));
}

TEST_F(FreeDocWindow, BadTextAndBadNumbersLeaveTheEditorAsItWas)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"),
                              doc(QStringLiteral("<TextSection><TextPara>прежний</TextPara></TextSection>")));
    const QString before = window->BuildXMLText(0);
    // The first text is not well formed, the other two are good XML with an unreadable number.
    // Each pair names a fragment that the message must hold, so the user is told which value or
    // attribute was wrong.
    const QList<QPair<QString, QString>> cases = {
        {"<FreeDoc><DocumentBody>", "Документ XML не разобран"},
        {doc("<Table cols=\"два\"><TableBody><TableRow><TableCell/></TableRow></TableBody></Table>"),
         "\"два\""},
        {doc("<Table cols=\"1\"><TableBody><TableRow><TableCell "
             "morerows=\"x\"/></TableRow></TableBody></Table>"),
         "morerows"}};
    for (const auto &[text, told] : cases) {
        try {
            window->LoadXML(text, 2, false);
            // Reached just when LoadXML returns normally; the bad text has to end in an exception,
            // which the handler below compares with the expected fragment.
            ADD_FAILURE() << text.toStdString();
        } catch (const EZRNError &e) {
            EXPECT_TRUE(e.message().contains(told)) << e.message().toStdString();
        }
        // The load may fail halfway through a table, so it has to undo what it did: the text is
        // the former one, the nesting count is back at 0 and the busy cover is gone. A count left
        // above 0 would make the window look as if it were still loading.
        EXPECT_EQ(window->BuildXMLText(0), before);
        EXPECT_EQ(window->LoadingDepth(), 0);
        EXPECT_EQ(window->BusyCover(), nullptr);
    }
    // a document that cannot be read when the window shows opens read-only, so nothing overwrites it
    const qsizetype mark = m_dialogs.texts().size();
    TfmFreeDoc *unread = open(QStringLiteral("Rec()"), cases.at(1).first);
    // While opening, the error is shown in one dialog and not thrown, so open() returns a usable
    // pointer and the test can look at the window's state.
    EXPECT_EQ(m_dialogs.texts().size(), mark + 1);
    EXPECT_TRUE(unread->IsReadOnly());
    EXPECT_TRUE(unread->Editor()->isReadOnly());
    // mode 0 appends to the body, mode 1 replaces it; the head stays
    ASSERT_TRUE(window->LoadXML(doc(QStringLiteral("<TextSection><TextPara>ещё</TextPara></TextSection>")), 0,
                                false));
    // Between the two paragraphs stand just a line break and three tabs, so the appended paragraph
    // has joined the existing TextSection and no second section was opened.
    EXPECT_TRUE(
        body(window->BuildXMLText(0)).contains(QStringLiteral("прежний</TextPara>\r\n\t\t\t<TextPara>ещё")));
    ASSERT_TRUE(window->LoadXML(doc(QStringLiteral("<TextSection><TextPara>новый</TextPara></TextSection>")),
                                1, false));
    EXPECT_FALSE(window->BuildXMLText(0).contains(QStringLiteral("прежний")));
    EXPECT_NE(window->HeadPanel(), nullptr);
}

TEST_F(FreeDocWindow, TheControllersAnswerDecidesTheSave)
{
    const QString xml = doc(QStringLiteral("<TextSection><TextPara>т</TextPara></TextSection>"));
    // None: the built document as it is
    TfmFreeDoc *window = open(QStringLiteral("Rec(remake='none')"), xml);
    ASSERT_EQ(window->SaveDocument(), S_OK);
    // Python's None as an answer is not an error: the window stores the text it built itself, the
    // same that BuildXMLText(0) gives.
    EXPECT_EQ(eval(QStringLiteral("c.saved[-1]")).toString(), window->BuildXMLText(0));
    // raising or no XML: the save is refused and said why, and tried again next time
    for (const char *kind : {"raise", "bad"}) {
        TfmFreeDoc *refused = open(QStringLiteral("Rec(remake='%1')").arg(QLatin1String(kind)), xml);
        // Taken after the window is open, so that the check below counts just the dialog caused by
        // the refused save.
        const qsizetype mark = m_dialogs.texts().size();
        EXPECT_EQ(refused->SaveDocument(), E_FAIL);
        EXPECT_EQ(eval(QStringLiteral("c.saved")), QVariant(QVariantList{})) << kind;
        ASSERT_EQ(m_dialogs.texts().size(), mark + 1);
        EXPECT_FALSE(refused->Saved()) << kind;
        // The attribute None makes Rec pass the call on to its base class, unlike the string
        // 'none' used above, which makes it answer None. The same window then saves, so a refusal
        // leaves it able to go on.
        RunScriptTextOrThrow(QStringLiteral("c.remake = None"));
        EXPECT_EQ(refused->SaveDocument(), S_OK);
        EXPECT_EQ(eval(QStringLiteral("len(c.saved)")), QVariant(1));
    }
    // the controller's root attributes, identity and head order win; its k-th sign row goes to the k-th
    QDomDocument built;
    QDomDocument theirs;
    ASSERT_TRUE(FreeDocParse(
        QStringLiteral(
            "<FreeDoc><DocumentID>B</DocumentID><DocumentHead><DocumentNumber>1</DocumentNumber>"
            "<DocumentName>n</DocumentName></DocumentHead><DocumentSign><PersonPost>p1</PersonPost>"
            "</DocumentSign><DocumentSign><PersonPost>p2</PersonPost></DocumentSign></FreeDoc>"),
        &built, nullptr));
    ASSERT_TRUE(FreeDocParse(
        QStringLiteral("<FreeDoc kind=\"x\"><DocumentID>C</DocumentID><DocumentHead><DocumentName/>"
                       "<DocumentNumber/></DocumentHead><DocumentSign><PersonPost>q1</PersonPost>"
                       "</DocumentSign><DocumentSign><PersonPost>q2</PersonPost></DocumentSign>"
                       "</FreeDoc>"),
        &theirs, nullptr));
    QString merged;
    // The result takes its frame from the controller: the attribute kind="x", identity C, and
    // DocumentName before DocumentNumber. The controller's two head fields are empty, though, and
    // the built values n and 1 fill them.
    MergeControllerXml(built, theirs, &merged);
    EXPECT_TRUE(merged.contains(QStringLiteral("<FreeDoc kind=\"x\">\r\n\t<DocumentID>C</DocumentID>"
                                               "\r\n\t<DocumentHead>\r\n\t\t<DocumentName>n</DocumentName>"
                                               "\r\n\t\t<DocumentNumber>1</DocumentNumber>")))
        << merged.toStdString();
    // Both texts have to be there: if the two sign rows were matched to the same one, q1 or q2
    // would be missing.
    EXPECT_TRUE(merged.contains(QStringLiteral("q1")) && merged.contains(QStringLiteral("q2")));
}

TEST_F(FreeDocWindow, WithoutATreeTheFieldsKeepTheirTextAndReadOnlyLocksThem)
{
    // a controller without a node tree: typing changes only the field
    TfmFreeDoc *window =
        open(QStringLiteral("Rec()"),
             QStringLiteral("<FreeDoc><DocumentHead/><DocumentBody/><DocumentSign/></FreeDoc>"));
    ASSERT_EQ(window->SignRows().size(), 1);
    // The tree is taken away after the window has bound its fields, and the record of calls is
    // emptied so that the check below sees just what the edit causes.
    RunScriptTextOrThrow(QStringLiteral("c._root = None\nc.calls.clear()"));
    // The fields hold the nodes they found at opening, so they must look again before they notice
    // that the tree is gone.
    window->RebindNodes(2);
    auto *name =
        static_cast<TNvCustomEdit *>(window->HeadPanel()->FieldByName(QStringLiteral("DocumentName")));
    name->setText(QStringLiteral("Акт"));
    EXPECT_EQ(eval(QStringLiteral("c.calls_of('datachange')")), QVariant(QVariantList{}));
    // The name is still written although no node holds it, so the document is built from what the
    // fields show and not from the controller's tree.
    EXPECT_TRUE(window->BuildXMLText(0).contains(QStringLiteral("<DocumentName>Акт</DocumentName>")));
    // a controller whose calls raise: the error is shown and the window goes on
    RunScriptTextOrThrow(
        QStringLiteral("def broken():\n    raise RuntimeError('нет события')\nc.docformevent = broken"));
    const qsizetype mark = m_dialogs.texts().size();
    // The function was set on the object itself, so Python calls it without self, and it takes no
    // arguments. The dialog shows just the exception's message, without its type.
    window->CreateItemManagers(nullptr);
    EXPECT_EQ(m_dialogs.texts().mid(mark), QStringList{QStringLiteral("нет события")});
    // read-only: every field and the body refuse edits
    window->ApplyReadOnly(true);
    for (TNvPanel *panel : {window->HeadPanel(), window->SignRows().first()})
        for (QWidget *field : panel->TabOrderList())
            EXPECT_TRUE(static_cast<QLineEdit *>(field)->isReadOnly()) << field->objectName().toStdString();
    EXPECT_TRUE(window->Editor()->isReadOnly());
    // scaling: the styles and the text follow
    window->ChangeScale(150, 100);
    // The two numbers are a new size over an old one, here one and a half: 16 becomes 24 and 10
    // becomes 15.
    EXPECT_EQ(window->Style()->TextStyles.at(1).Size, 24);
    EXPECT_EQ(window->Style()->ParaStyles.at(3).SpaceBefore, 15);
}

TEST_F(FreeDocWindow, FocusNodeFindsTheFieldOfTheNodesPath)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"), QString());
    // The path is a Python literal that stands in for a node, which works because the replaced
    // xpath module answers the node itself as its path. Each step is an element name with its
    // index counted from 0.
    const auto focus = [&](const QString &path) {
        return window->FindNode(QVariant::fromValue(EvalScriptObjectOrThrow(path)));
    };
    EXPECT_TRUE(focus(QStringLiteral("[('FreeDoc', 0), ('DocumentSign', 0), ('PersonName', 0)]")));
    EXPECT_TRUE(window->SignRows().first()->FieldByName(QStringLiteral("PersonName"))->hasFocus());
    // Here the path is a tuple where the one above was a list; both forms must be understood.
    EXPECT_TRUE(focus(QStringLiteral("(('FreeDoc', 0), ('DocumentHead', 0), ('OrganizationName', 0))")));
    EXPECT_TRUE(window->HeadPanel()->FieldByName(QStringLiteral("OrganizationName"))->hasFocus());
    // These must answer false without an error: no path, an empty one, the second sign row of a
    // window that has one, a place in the body, which has no field, and a field name the head does
    // not know.
    for (const char *path : {"None", "[]", "[('FreeDoc', 0), ('DocumentSign', 1), ('PersonName', 0)]",
                             "[('FreeDoc', 0), ('DocumentBody', 0), ('TextPara', 0)]",
                             "[('FreeDoc', 0), ('DocumentHead', 0), ('Nothing', 0)]"})
        EXPECT_FALSE(focus(QString::fromLatin1(path))) << path;
}

TEST_F(FreeDocWindow, TheScriptAccessObjectLoadsSavesAndOutlivesItsWindow)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.xml"));
    const QString empty = dir.filePath(QStringLiteral("empty.xml"));
    // Opening for writing creates the file with nothing in it, and the temporary QFile closes it
    // at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    TfmFreeDoc *window =
        open(QStringLiteral("Rec()"),
             QStringLiteral(
                 "<FreeDoc><DocumentID>D</DocumentID><DocumentHead><DocumentName>Акт</DocumentName>"
                 "</DocumentHead><DocumentBody><TextSection><TextPara>т</TextPara></TextSection>"
                 "</DocumentBody><DocumentSign><PersonName>Пётр</PersonName></DocumentSign></FreeDoc>"));
    window->CreateItemManagers(nullptr);
    EXPECT_EQ(eval(QStringLiteral("c.calls_of('set_formevent')")),
              QVariant(QVariantList{QVariantList{QStringLiteral("NativeObject")}}));
    // e is a reference of the script's own to the access object, so it lives on after the window
    // has let go of it, which the end of the test needs. Qt gives the paths with forward slashes,
    // so they can stand in Python quotes without escaping.
    RunScriptTextOrThrow(QStringLiteral("e = c.docformevent()\nf = %1\ng = %2\n")
                             .arg(QLatin1Char('\'') + file + QLatin1Char('\''),
                                  QLatin1Char('\'') + empty + QLatin1Char('\'')));
    const QString text = eval(QStringLiteral("e.get_xml_str()")).toString();
    EXPECT_EQ(eval(QStringLiteral("e.save_xmlfile(f)")), QVariant(true));
    // The replacement has an empty head and no signatures, so the later comparison with the first
    // text shows that the file brings back all three parts and not just the body.
    window->LoadXML(doc(QStringLiteral("<TextSection><TextPara>другое</TextPara></TextSection>")), 2, false);
    // Failure is told to the script as None, which arrives here as an invalid QVariant, and not as
    // an exception; the document shown stays as it was.
    EXPECT_EQ(eval(QStringLiteral("e.load_xmlfile(g)")), QVariant()) << "an empty file";
    EXPECT_TRUE(window->BuildXMLText(0).contains(QStringLiteral("другое")));
    // The call answers the text of the file. newline='' keeps Python from turning the writer's CR
    // LF into LF, without which the two texts would differ.
    EXPECT_EQ(eval(QStringLiteral("e.load_xmlfile(f) == open(f, encoding='utf-8', newline='').read()")),
              QVariant(true));
    EXPECT_EQ(window->BuildXMLText(0), text) << "the same head, body and signatures";
    window->ApplyReadOnly(true);
    EXPECT_EQ(eval(QStringLiteral("e.load_xmlfile(f)")), QVariant()) << "read-only";
    window->ApplyReadOnly(false);
    // the settings go out and the object with them when the window leaves its host
    window->FreeItemManagers();
    // The controller must not hand out the access object of a window that has left its host, so
    // the link is cut while the window itself still exists.
    EXPECT_EQ(eval(QStringLiteral("c.docformevent()")), QVariant());
    // This drops the fixture's reference, and the window pointer must not be used from here on.
    // The script still holds e, whose calls have to notice that the window is gone and answer
    // None.
    m_windows.clear();
    ProcessPendingEvents();
    EXPECT_EQ(eval(QStringLiteral("[e.get_xml_str(), e.save_xmlfile(f), e.load_xmlfile(f)]")),
              QVariant(QVariantList{QVariant(), QVariant(), QVariant()}));
}

// A configuration of the test: values by ident.
class TFreeDocTestConfig final : public TInterfacedObject<IZRNConfig>
{
public:
    QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) override
    {
        // Each read is checked for its section here, because values are kept by ident alone and a
        // wrong section would otherwise go unnoticed.
        EXPECT_EQ(section, QStringLiteral("Настройки\\Модули"));
        return values.value(ident, defaultValue);
    }
    HRESULT WriteString(const QString &, const QString &ident, const QString &value) override
    {
        values.insert(ident, value);
        return S_OK;
    }
    HRESULT Save() override { return S_OK; }
    HRESULT RegisterSetting(const QString &, IUnknown *, IUnknown *) override { return S_OK; }
    QString GetFullKey(const QString &) override { return {}; }
    HRESULT EraseSection(const QString &) override { return S_OK; }
    // Public, so that the test can fill in settings before they are read and look at what was
    // written back. The same ident under two sections would share one entry.
    QHash<QString, QString> values;
};

TEST_F(FreeDocWindow, TheImportSettingsAreReadOnceAndWrittenBack)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"));
    EXPECT_FALSE(window->Settings().FileLabels) << "false until read";
    const ComPtr<TFreeDocTestConfig> config = MakeCom<TFreeDocTestConfig>();
    // Four entries stand for the cases of reading: a number out of range, a switch that is off, a
    // plain number, and text that is no number, which gives 0. Settings not listed here come out
    // at their defaults, as the bullet does.
    config->values = {{"ФД.WinWord_Таблицы", "300"},
                      {"ФД.Excel_Запрос", "0"},
                      {"ФД.Excel_Строка", "7"},
                      {"ФД.WinWord_ПереносСтрок", "не число"}};
    window->CreateItemManagers(static_cast<IZRNConfig *>(config.get()));
    ASSERT_TRUE(window->SettingsLoaded());
    const TFreeDocSettings &s = window->Settings();
    EXPECT_EQ(s.WordTables, 0) << "300 is no character: tables stay tables";
    EXPECT_EQ(s.WordBullet, 42) << "missing: \"*\"";
    EXPECT_FALSE(s.ExcelAsk);
    EXPECT_EQ(s.ExcelRow, 7);
    EXPECT_EQ(s.WordLineBreaks, 0);
    EXPECT_TRUE(s.FileLabels);
    EXPECT_TRUE(s.NewConverter);
    // The change is made just in memory; it reaches the configuration when FreeItemManagers writes
    // the settings out.
    window->Settings().WordTables = 59;
    window->FreeItemManagers();
    // The count includes the four entries put in above, so the whole set is written and not just
    // what was changed or present before. Switches go out as "0" and "1".
    EXPECT_EQ(config->values.size(), 20);
    EXPECT_EQ(config->values.value("ФД.WinWord_Таблицы"), QStringLiteral("59"));
    EXPECT_EQ(config->values.value("ФД.Excel_Запрос"), QStringLiteral("0"));
    EXPECT_EQ(config->values.value("ФД.Опции_МеткаФайла"), QStringLiteral("1"));
}

TEST_F(FreeDocWindow, TabEnterAndArrowsMoveBetweenFieldsAndText)
{
    TfmFreeDoc *window = open(QStringLiteral("Rec()"));
    TNvPanel *head = window->HeadPanel();
    const QList<QWidget *> fields = head->TabOrderList();
    ASSERT_EQ(fields.size(), 4);
    // The key goes to the widget named here, whether or not it has the focus, so each step can
    // start from a field of its own choice. The events are processed afterwards so that a focus
    // change asked for through the queue has happened before the check.
    const auto press = [](QWidget *w, int key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(w, static_cast<Qt::Key>(key), mods);
        ProcessPendingEvents();
    };
    press(fields[0], Qt::Key_Tab);
    EXPECT_TRUE(fields[1]->hasFocus());
    press(fields[1], Qt::Key_Return);
    EXPECT_TRUE(fields[2]->hasFocus());
    press(fields[2], Qt::Key_Left);
    EXPECT_TRUE(fields[1]->hasFocus()) << "Left at the field's start";
    // Down goes from the second field to the fourth, so the arrows follow the places of the fields
    // on the panel and not the Tab order. Going up from the fourth, either the second or the third
    // is accepted.
    press(fields[1], Qt::Key_Down);
    EXPECT_TRUE(fields[3]->hasFocus()) << "the field below";
    press(fields[3], Qt::Key_Up);
    EXPECT_TRUE(fields[1]->hasFocus() || fields[2]->hasFocus());
    // from the last head field into the body; Shift+Tab from the first head field to the last sign field
    press(fields[3], Qt::Key_Tab);
    EXPECT_TRUE(window->Editor()->hasFocus());
    // The focus alone is not enough: the cursor has to stand at the start of the body's text and
    // not beside a panel.
    EXPECT_EQ(window->Editor()->textCursor().position(), window->Editor()->Items().at(1).Start);
    press(fields[0], Qt::Key_Backtab);
    const QList<QWidget *> sign = window->SignPanel()->TabOrderList();
    ASSERT_EQ(sign.size(), 5);
    EXPECT_TRUE(sign.last()->hasFocus());
    press(sign.last(), Qt::Key_Tab);
    EXPECT_TRUE(fields[0]->hasFocus()) << "Tab from the last sign field to the head";
    // with head and sign only, Enter from the last head field makes a paragraph between them
    window->LoadXML(QStringLiteral("<FreeDoc><DocumentHead/><DocumentSign/></FreeDoc>"), 2, false);
    const int before = window->Editor()->ItemCount();
    QTextCursor cursor(window->Editor()->document());
    // Selecting from the start of item 1 to the start of item 2 takes in the whole paragraph,
    // break included, so that the head and the signature panel stand side by side. With text left
    // between them, Enter would have a place to go and nothing would be made.
    cursor.setPosition(window->Editor()->Items().at(1).Start);
    cursor.setPosition(window->Editor()->Items().at(2).Start, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    ASSERT_EQ(window->Editor()->ItemCount(), 2) << before;
    // Asked for anew, because the panel and fields taken at the start belong to the document that
    // was shown before the load.
    QWidget *last = window->HeadPanel()->TabOrderList().last();
    press(last, Qt::Key_Return);
    EXPECT_EQ(window->Editor()->ItemCount(), 3);
    EXPECT_TRUE(window->Editor()->hasFocus());
}

// ---- how the broker reaches it ----

const char *const s_baseScript = R"(
import sqlite3, zrnxmldocs, zrndbmanager
from gtd import db
con = sqlite3.connect(zrndbmanager.get_config('Велокс', 'sqlite.file', ''))
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
con.commit()
con.close()
con = db.connect('Велокс')
cur = con.cursor()
cur.execute('DELETE FROM "xmlbase2" WHERE "DOCID" = ?', ('fd-1',))
cur.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('fd-1', 'Письмо',
    '<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-000000000001</DocumentID><DocumentHead>'
    '<DocumentName>Письмо</DocumentName><DocumentNumber>15</DocumentNumber></DocumentHead><DocumentBody>'
    '<TextSection><TextPara>Просим выпустить товары.</TextPara></TextSection></DocumentBody>'
    '<DocumentSign><PersonPost>Директор</PersonPost><PersonSurname>Петров</PersonSurname></DocumentSign></FreeDoc>'))
con.commit()
con.close()
def stored():
    con = db.connect('Велокс')
    row = con.execute('SELECT "XML" FROM "xmlbase2" WHERE "DOCID" = ?', ('fd-1',)).fetchone()
    con.close()
    return row[0]
)";

// These tests run inside the whole program and not on a bare window. The script deletes and
// inserts the document again each time, so a run begins from the same stored text whatever an
// earlier one left behind.
class FreeDocProgram : public ProgramRunTest
{
protected:
    void run(const std::function<void(TfmMain *)> &body)
    {
        RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *main) {
            RunScriptTextOrThrow(QString::fromUtf8(s_baseScript));
            body(main);
        });
    }
    static TfmFreeDoc *current(TfmMain *main)
    {
        // Opening goes through the main window's event loop, so the document may not be there yet
        // when the request returns. It is looked for up to 50 times with 10 ms between, about half
        // a second; after that the answer is null and the caller's assertion reports it. The cast
        // passes over windows of other kinds.
        for (int i = 0; i < 50; ++i) {
            if (auto *edit = dynamic_cast<TfmFreeDoc *>(main->CurrentWindow()))
                return edit;
            QTest::qWait(10);
        }
        return nullptr;
    }
};

TEST_F(FreeDocProgram, TheLinkOfABox54PanelAndAScriptsShowxmlOpenIt)
{
    // A failed assertion inside the lambda leaves just the lambda, so control still returns to the
    // program run, which can then come to its end.
    run([&](TfmMain *main) {
        // the box 54 panel's "Перейти в документ": the request to the main window
        ASSERT_TRUE(PostLinkedDocument(QStringLiteral("fd-1")));
        TfmFreeDoc *edit = current(main);
        ASSERT_NE(edit, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        ProcessPendingEvents();
        TNvPanel *head = edit->HeadPanel();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(static_cast<QLineEdit *>(head->FieldByName(QStringLiteral("DocumentNumber")))->text(),
                  QStringLiteral("15"));
        ASSERT_EQ(edit->SignRows().size(), 1);
        EXPECT_EQ(
            static_cast<QLineEdit *>(edit->SignRows().first()->FieldByName(QStringLiteral("PersonSurname")))
                ->text(),
            QStringLiteral("Петров"));
        EXPECT_TRUE(edit->Editor()->toPlainText().contains(QStringLiteral("Просим выпустить товары.")));
        // The test does not call CreateItemManagers here, as the window tests do; the access
        // object being there shows that the program connected the window by itself.
        EXPECT_FALSE(edit->FormEvent().isNull());
        // Names a file for a picture of the main window; without the variable nothing is written.
        if (!qEnvironmentVariable("FREEDOC_SHOT").isEmpty())
            main->grab().save(qEnvironmentVariable("FREEDOC_SHOT"));
        // typing in the sign row reaches its node; the save writes it back to the base
        auto *post =
            static_cast<QLineEdit *>(edit->SignRows().first()->FieldByName(QStringLiteral("PersonPost")));
        post->setFocus();
        // The field already holds "Директор", so its text is selected for the first typed letter
        // to replace it; otherwise the new title would be added to the old one.
        post->selectAll();
        typeText(post, QStringLiteral("Генеральный директор"));
        ASSERT_EQ(edit->SaveDocument(), S_OK);
        // stored() opens a connection of its own, so it sees what the save has really committed to
        // the base.
        const QString stored = EvalScriptTextOrThrow(QStringLiteral("stored()")).toString();
        EXPECT_TRUE(stored.contains(QStringLiteral("<PersonPost>Генеральный директор</PersonPost>")))
            << stored.toStdString();
        EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>Просим выпустить товары.</TextPara>")));
        EXPECT_TRUE(stored.contains(QStringLiteral("9F0C2B7E-0000-4000-8000-000000000001")));

        // a script's showxml of a new document
        RunScriptTextOrThrow(
            QStringLiteral("from gtd.modules.xmldocs.freedoc import FreeDocument\n"
                           "from gtd.modules.xmldocs.document import XmlOwner\n"
                           "d = FreeDocument()\nzrnxmldocs.showxml(d, XmlOwner(), '', 0)\n"));
        TfmFreeDoc *fresh = nullptr;
        // The window opened by the link stays current until the new one comes up, so finding it
        // again counts as not ready yet. The two assertions below tell apart no document window at
        // all and still the old one.
        for (int i = 0; i < 50 && (!fresh || fresh == edit); ++i) {
            QTest::qWait(10);
            fresh = dynamic_cast<TfmFreeDoc *>(main->CurrentWindow());
        }
        ASSERT_NE(fresh, nullptr);
        ASSERT_NE(fresh, edit);
        EXPECT_EQ(fresh->SignRows().size(), 1);
        // A base text on the controller shows that the new window sent one, even though the script
        // passed an empty document.
        EXPECT_FALSE(EvalScriptTextOrThrow(QStringLiteral("d.base_xml")).toString().isEmpty());
        EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("d.docformevent() is not None")).toBool());
    });
}

} // namespace

namespace {

// ---- nested tables ----

// A table of texts "r.c" at the inserter.
QTextTable *nestTable(TRVInserter &at, int rows, int cols, const QString &prefix)
{
    // The texts name their cell, counted from 0: with the prefix n, the cell in row 1 and column 2
    // holds "n1.2", so the checks can tell where each cell went after merging.
    QTextTable *table = CreateTableItem(at, rows, cols, 0, 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            table->cellAt(r, c).firstCursorPosition().insertText(
                QStringLiteral("%1%2.%3").arg(prefix).arg(r).arg(c));
    return table;
}

QString cellText(QTextTable *table, int r, int c)
{
    // The selection runs over all paragraphs of the cell. selectedText gives a paragraph break as
    // U+2029 and not as a line feed, so expected texts with several lines have to be put together
    // with that character.
    const QTextTableCell cell = table->cellAt(r, c);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

TEST(NestedTables, AreMergedIntoTheOuterGridWithTheTextBesideThem)
{
    // The inserters are given the address of this style, so it has to outlive all of them.
    TRVStyle style = TRVStyle::FreeDoc();
    {
        // 1 x 1 holding 2 x 3 becomes 2 x 3
        QTextDocument document;
        TRVInserter at(&document, &style, 0);
        QTextTable *outer = CreateTableItem(at, 1, 1, 0, 0);
        TRVInserter cell(outer->cellAt(0, 0), &style);
        nestTable(cell, 2, 3, QStringLiteral("n"));
        ASSERT_TRUE(FlattenNestedTables(outer, 0));
        EXPECT_EQ(outer->rows(), 2);
        EXPECT_EQ(outer->columns(), 3);
        EXPECT_EQ(cellText(outer, 1, 2), QStringLiteral("n1.2"));
    }
    // a 2 x 2 whose first cell holds a text and a 2 x 2 table
    QTextDocument document;
    TRVInserter at(&document, &style, 0);
    QTextTable *outer = nestTable(at, 2, 2, QStringLiteral("o"));
    // nestTable has already written "o0.0" into this cell; it is cleared so that the cell holds
    // just the text and the nested table put in next.
    RVClearCell(outer, 0, 0);
    TRVInserter cell(outer->cellAt(0, 0), &style);
    cell.Text(QStringLiteral("до"), 0, 0, true);
    nestTable(cell, 2, 2, QStringLiteral("n"));
    ASSERT_TRUE(FlattenNestedTables(outer, 0));
    // The first cell needs one row for its text and two for the nested table; with the second
    // outer row that makes 4. Its column splits into the two nested ones, which with the other
    // outer column makes 3.
    ASSERT_EQ(outer->rows(), 4);
    ASSERT_EQ(outer->columns(), 3);
    EXPECT_EQ(cellText(outer, 0, 0), QStringLiteral("до"));
    EXPECT_EQ(outer->cellAt(0, 0).columnSpan(), 2) << "the text row spans the nested columns";
    EXPECT_EQ(cellText(outer, 1, 0), QStringLiteral("n0.0"));
    EXPECT_EQ(cellText(outer, 2, 1), QStringLiteral("n1.1"));
    EXPECT_EQ(cellText(outer, 0, 2), QStringLiteral("o0.1"));
    EXPECT_EQ(outer->cellAt(0, 2).rowSpan(), 3) << "the other outer cells span the added rows";
    // The second outer row has moved from row 1 to row 3. Its first cell now spans two columns,
    // because the column it stood in was split for the nested table.
    EXPECT_EQ(cellText(outer, 3, 0), QStringLiteral("o1.0"));
    EXPECT_EQ(outer->cellAt(3, 0).columnSpan(), 2);
}

TEST(NestedTables, AsTextGiveALineANestedRowWithTabsBetweenCells)
{
    TRVStyle style = TRVStyle::FreeDoc();
    QTextDocument document;
    TRVInserter at(&document, &style, 0);
    QTextTable *outer = CreateTableItem(at, 1, 1, 0, 0);
    TRVInserter cell(outer->cellAt(0, 0), &style);
    nestTable(cell, 2, 2, QStringLiteral("n"));
    ASSERT_TRUE(NestedTablesToText(outer, &style, 9, -1, -1, 0));
    EXPECT_EQ(cellText(outer, 0, 0),
              QStringLiteral("n0.0\tn0.1") + QChar::ParagraphSeparator + QStringLiteral("n1.0\tn1.1"));
    const QList<TRVItem> items = RVItems(outer->cellAt(0, 0));
    // Two lines of text, tab, text make six items, so item 1 is the first tab and item 3 begins
    // the second line; ParaStart marks where the new paragraph starts.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.at(1).Kind, TRVItemKind::Tab);
    EXPECT_TRUE(items.at(3).ParaStart);
}

} // namespace
