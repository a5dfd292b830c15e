// SPDX-License-Identifier: GPL-3.0-or-later
// xsltbridge in the host's interpreter: a transformation through the real
// Saxon, its string parameters, and its arguments for the Java runtime.
#include "pymodules/xsltbridge/xsltbridge.h"

#include "declaration/tests/program_fixture.h"
#include "services/python/pybridge.h"

#include <gtest/gtest.h>

namespace {

// mid(3) skips the first three words, which are not compared here. From the fourth on the list
// must match exactly, so an added or reordered word fails. The apostrophe in it's must arrive
// unescaped.
TEST(XsltBridgeArguments, ParametersGoAsNameValueWordsNeverIntoAnExpression)
{
    const QStringList args =
        xsltbridge::SaxonArguments(QStringLiteral("/a/s.xsl"), QStringLiteral("/t/x.xml"),
                                   {{QStringLiteral("p"), QStringLiteral("it's")}});
    EXPECT_EQ(args.mid(3),
              (QStringList{QStringLiteral("net.sf.saxon.Transform"), QStringLiteral("-xsl:/a/s.xsl"),
                           QStringLiteral("-s:/t/x.xml"), QStringLiteral("p=it's")}));
}

// Я is the single byte DF in windows-1251, so the tail is 3 + 1 + 4 = 8 bytes; in UTF-8 it would
// take 9. Text with no declaration must come out as UTF-8.
TEST(XsltBridgeEncoding, TheDeclaredEncodingIsKeptBothWays)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r>Я</r>");
    const QByteArray bytes = xsltbridge::XmlTextBytes(text);
    EXPECT_EQ(bytes.right(8), QByteArray("<r>\xdf</r>"));
    EXPECT_EQ(xsltbridge::XmlBytesText(bytes), text);
    EXPECT_EQ(xsltbridge::XmlTextBytes(QStringLiteral("<r>Я</r>")), QStringLiteral("<r>Я</r>").toUtf8());
}

class XsltBridgeProgram : public ProgramRunTest
{
};

TEST_F(XsltBridgeProgram, TheScriptsTransformThroughSaxon)
{
    RunDeclarationProgram(m_dialogs, {}, [&](TfmMain *) {
        // lower-case is an XPath 2.0 function, so an XSLT 1.0 processor could not give this
        // result. The two i elements count to 2, the hyphen is literal text, and ДТ becomes дт.
        RunScriptTextOrThrow(QStringLiteral(R"PY(
import xsltbridge
sheet = '''<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:param name="n"/><xsl:output method="xml" encoding="windows-1251" omit-xml-declaration="no"/>
<xsl:template match="/"><out n="{$n}"><xsl:value-of select="count(//i)"/>-<xsl:value-of select="lower-case(/r/@t)"/></out></xsl:template>
</xsl:stylesheet>'''
r = xsltbridge.xslt2_transform_fss(sheet, '<r t="ДТ"><i/><i/></r>', {'n': "'"}, True)
)PY"));
        const QString result = EvalScriptTextOrThrow(QStringLiteral("r")).toString();
        // Only the end is compared because the sheet asks for an XML declaration, which stands
        // before the out element.
        EXPECT_TRUE(result.endsWith(QStringLiteral("<out n=\"'\">2-дт</out>"))) << result.toStdString();
        EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("xsltbridge.OleInitialize()")), QVariant());
    });
}

} // namespace
