// SPDX-License-Identifier: GPL-3.0-or-later
// The schema check of an exported document and the script writer of the
// ESADout_CU document: a document that validates is written, one with a box
// the schema refuses is not, and the user is told the box.
#include "exchange/unload/xmlvalidate.h"
#include "exchange/unload/xsltview.h"
#include "platform/error/zrnerror.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "services/python/zrn_unloadmap.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray EsadDocument(const QString &procedure, const QString &code)
{
    return QStringLiteral(
               R"(<?xml version="1.0" encoding="utf-8"?>
<ESADout_CU xmlns="urn:customs.ru:Information:CustomsDocuments:ESADout_CU:5.23.0" xmlns:cat_ru="urn:customs.ru:CommonAggregateTypes:5.22.0" xmlns:RUScat_ru="urn:customs.ru:RUSCommonAggregateTypes:5.22.0" xmlns:catESAD_cu="urn:customs.ru:CUESADCommonAggregateTypesCust:5.22.0" DocumentModeID="1006107E">
  <cat_ru:DocumentID>3DAF53A1-072A-4077-92F3-F9C5BD67796E</cat_ru:DocumentID>
  <EECEDocHeaderAddInfo>
    <RUScat_ru:EDocCode>R.036</RUScat_ru:EDocCode>
    <RUScat_ru:EDocDateTime>2026-12-18T00:25:49</RUScat_ru:EDocDateTime>
  </EECEDocHeaderAddInfo>
  <CustomsProcedure>%1</CustomsProcedure>
  <RecipientCountryCode>RU</RecipientCountryCode>
  <ESADout_CUGoodsShipment>
    <ESADout_CUDeclarant>
      <cat_ru:RFOrganizationFeatures></cat_ru:RFOrganizationFeatures>
    </ESADout_CUDeclarant>
    <ESADout_CUGoods>
      <catESAD_cu:GoodsNumeric>1</catESAD_cu:GoodsNumeric>
      <catESAD_cu:GoodsDescription>Винты</catESAD_cu:GoodsDescription>
      <catESAD_cu:GoodsTNVEDCode>%2</catESAD_cu:GoodsTNVEDCode>
    </ESADout_CUGoods>
  </ESADout_CUGoodsShipment>
</ESADout_CU>
)")
        .arg(procedure, code)
        .toUtf8();
}

TEST(XmlValidate, ADocumentOfTheAlbumValidates)
{
    EXPECT_TRUE(CarriedXmlSchemas().contains(QStringLiteral("ESADout_CU.xsd")));
    const auto errors = ValidateXmlDocument(EsadDocument(QStringLiteral("ИМ"), QStringLiteral("7318159000")),
                                            QStringLiteral("ESADout_CU.xsd"));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).message.toStdString();
}

TEST(XmlValidate, TheRefusedValuesAreNamedWithTheirLineAndPath)
{
    // eleven digits: the schema's choice of 4, 6, 8 or 10 holds (libxml2 alone lets it through)
    for (const QString &code : {QStringLiteral("73181590001"), QStringLiteral("7318159")}) {
        const auto errors =
            ValidateXmlDocument(EsadDocument(QStringLiteral("ИМ"), code), QStringLiteral("ESADout_CU.xsd"));
        ASSERT_EQ(errors.size(), 1) << code.toStdString();
        EXPECT_EQ(errors[0].line, 17);
        EXPECT_EQ(errors[0].path,
                  QStringLiteral("/ESADout_CU/ESADout_CUGoodsShipment/ESADout_CUGoods/GoodsTNVEDCode"));
        EXPECT_TRUE(errors[0].message.contains(code));
    }
    const auto empty = ValidateXmlDocument(EsadDocument(QString(), QStringLiteral("7318159000")),
                                           QStringLiteral("ESADout_CU.xsd"));
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty[0].line, 8);
    EXPECT_EQ(empty[0].path, QStringLiteral("/ESADout_CU/CustomsProcedure"));
}

TEST(XmlValidate, BadInputIsAnswered)
{
    const auto broken = ValidateXmlDocument("<ESADout_CU>", QStringLiteral("ESADout_CU.xsd"));
    ASSERT_EQ(broken.size(), 1);
    EXPECT_TRUE(broken[0].message.startsWith(QStringLiteral("документ не читается как XML")));
    EXPECT_THROW(ValidateXmlDocument("<a/>", QStringLiteral("../ESADout_CU.xsd")), EZRNError);
    EXPECT_THROW(ValidateXmlDocument("<a/>", QStringLiteral("NoSuch.xsd")), EZRNError);
}

// The package's writer, driven as the export drives it.
class EsadWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the program's start over the package beside the test program; it stays
        // for the tests that run after these
        RegisterXmlValidateFunction();
        ASSERT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        ResetUnloadMaps(); // the package's own writer: these tests drive one of their own
        out = m_wp.path(QStringLiteral("xml"));
        QDir().mkpath(out);
        const QString source =
            qEnvironmentVariable("DECLDESK_SOURCE_DIR") + QStringLiteral("/scripts/gtd/xmlmap/mapping.py");
        RunScriptTextOrThrow(
            QStringLiteral("import importlib.util\n"
                           "spec = importlib.util.spec_from_file_location('esad_mapping', r'%1')\n"
                           "esad = importlib.util.module_from_spec(spec)\n"
                           "spec.loader.exec_module(esad)\n"
                           "warnings = []\n"
                           "w = esad.ESADoutWriter(warn=warnings.append)\n"
                           "def export(nd, box1, code):\n"
                           "    w.startunload(r'%2', 1 + 10000 * 3)\n"
                           "    for table, fields in (('DBRHEAD.DBF', {'ND': nd, 'G011': box1, 'G17A': 'RU', "
                           "'G142': 'ООО Ромашка'}),\n"
                           "                          ('DBRTOVAR.DBF', {'G32': 1, 'G31_1': 'Винты', 'G35': "
                           "2.5, 'G33': code})):\n"
                           "        w.starttable(table)\n"
                           "        w.startrecord(table)\n"
                           "        for k, v in fields.items():\n"
                           "            w.setfield(table, k, v)\n"
                           "        w.endrecord(table)\n"
                           "        w.endtable(table)\n"
                           "    return w.endunload(r'%2', 1)\n"
                           "def export_tables(tables):\n"
                           "    w.startunload(r'%2', 1 + 10000 * 3)\n"
                           "    for table, records in tables.items():\n"
                           "        w.starttable(table)\n"
                           "        for fields in records:\n"
                           "            w.startrecord(table)\n"
                           "            for k, v in fields.items():\n"
                           "                w.setfield(table, k, v)\n"
                           "            w.endrecord(table)\n"
                           "        w.endtable(table)\n"
                           "    return w.endunload(r'%2', 1)\n")
                .arg(source, out));
    }

    void TearDown() override { ResetUnloadMaps(); }

    TTestWorkplace m_wp;
    QString out;
};

TEST_F(EsadWriter, AValidDeclarationIsWrittenUnderItsNumber)
{
    EXPECT_TRUE(EvalScriptTextOrThrow(QStringLiteral("export('10702020/050225/0000001', 'ИМ', '7318159000')"))
                    .toBool());
    EXPECT_EQ(EvalScriptTextOrThrow(QStringLiteral("len(warnings)")).toInt(), 0);
    QFile file(out + QStringLiteral("/10702020_050225_0000001.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(ValidateXmlDocument(text, QStringLiteral("ESADout_CU.xsd")).isEmpty());
    EXPECT_TRUE(text.contains("<catESAD_cu:GoodsTNVEDCode>7318159000</catESAD_cu:GoodsTNVEDCode>"));
}

TEST_F(EsadWriter, ARefusedBoxIsNamedAndNothingIsWritten)
{
    EXPECT_FALSE(
        EvalScriptTextOrThrow(QStringLiteral("export('10702020/050225/0000002', 'ИМ', '73181590001')"))
            .toBool());
    EXPECT_FALSE(EvalScriptTextOrThrow(QStringLiteral("export('10702020/050225/0000003', '', '7318159000')"))
                     .toBool());
    const QStringList warnings = EvalScriptTextOrThrow(QStringLiteral("warnings")).toStringList();
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(
        warnings[0].startsWith(QStringLiteral("Декларация 10702020/050225/0000002 не выгружена в XML")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("GoodsTNVEDCode")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("(графа 33, товар 1)"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("/ESADout_CU/CustomsProcedure")));
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("(графа 1)"))) << warnings[1].toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

// A declaration with its customs value declaration (form 1) is written as an ED_Container of both
// documents: the container and each document validate against their own roots, the customs'
// stylesheets show both, and the load reads the sheets back; a value declaration missing its
// sheets' goods number is refused with the box named.
TEST_F(EsadWriter, ADeclarationWithItsValueDeclarationIsWrittenAsAValidContainer)
{
    const QString tables = QStringLiteral(
        "{'DBRHEAD.DBF': [{'ND': '10702020/050225/0000004', 'G011': 'ИМ', 'G012': '40', 'G17A': 'RU',"
        " 'G022': 'Shanghai Screws Ltd', 'G082': 'ООО Ромашка', 'G142': 'ООО Ромашка',"
        " 'G141': '7701234567/770101001', 'G541FIO': 'Иванов', 'G5441NM': 'Иван', 'G542': '2025-02-05',"
        " 'G202': 'FOB', 'G204': 'ШАНХАЙ'}],"
        " 'DBRTOVAR.DBF': [{'G32': g, 'G31_1': 'Винты', 'G33': '7318159000', 'G45': 92546.25 * g} for g in "
        "(1, 2)],"
        " 'SBRHEAD.DBF': [{'FORM': 1, 'NMET': '1'}],"
        " 'SBRSSTC.DBF': [{'G32': g, 'CH': 1, 'TAMST_R': 92546.25 * g, 'TAMST_V': 1000.5 * g}%1 for g in (1, "
        "2)]}");
    ASSERT_TRUE(
        EvalScriptTextOrThrow(QStringLiteral("export_tables(%1)").arg(tables.arg(QString()))).toBool())
        << EvalScriptTextOrThrow(QStringLiteral("warnings")).toStringList().join(u'\n').toStdString();
    QFile file(out + QStringLiteral("/10702020_050225_0000004.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    ASSERT_TRUE(text.contains(QStringLiteral("<ED_Container ")));
    EXPECT_TRUE(ValidateXmlDocument(bytes, QStringLiteral("ED_Container.xsd")).isEmpty());
    for (const QString &name : {QStringLiteral("ESADout_CU"), QStringLiteral("DTSout_CU")}) {
        const qsizetype from = text.indexOf(u'<' + name + u' ');
        const qsizetype to = text.indexOf(QStringLiteral("</%1>").arg(name));
        ASSERT_TRUE(from >= 0 && to > from) << name.toStdString();
        const auto errors = ValidateXmlDocument(text.mid(from, to - from + name.size() + 3).toUtf8(),
                                                name + QStringLiteral(".xsd"));
        EXPECT_TRUE(errors.isEmpty()) << name.toStdString() << ": " << errors.value(0).message.toStdString();
    }
    EXPECT_TRUE(text.contains(QStringLiteral(">185092.5</")));
    const QString html = TransformXmlForView(bytes);
    for (const char *value : {"7318159000", "185092", "Shanghai Screws Ltd", "FOB"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(value))) << value;
    const QVariantList loaded =
        EvalScriptTextOrThrow(QStringLiteral("[n for n, _ in __import__('gtd.xmlmap.xmlload').xmlmap.xmlload."
                                             "read_tables(r'%1')]")
                                  .arg(file.fileName()))
            .toList();
    EXPECT_TRUE(loaded.contains(QStringLiteral("SBRSSTC")) && loaded.contains(QStringLiteral("DBRTOVAR")));

    // a sheet line without its goods item's number: refused, nothing written
    EXPECT_FALSE(
        EvalScriptTextOrThrow(
            QStringLiteral("export_tables(%1)")
                .arg(tables.arg(QStringLiteral(" if False else {'CH': 1, 'TAMST_R': 1, 'TAMST_V': 1}"))
                         .replace(QStringLiteral("0000004"), QStringLiteral("0000005"))))
            .toBool());
    const QString refusal = EvalScriptTextOrThrow(QStringLiteral("warnings[-1]")).toString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("GTDGoodsNumber"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("(графа ДТС"))) << refusal.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/10702020_050225_0000005.xml")));
}

} // namespace

// The coverage table in docs/ is the maps' own: written again from them, it is the same file, and
// every XPath of the maps is an element of the album.
TEST(XmlCoverage, TheTableInDocsIsWrittenFromTheMaps)
{
    const QString source = qEnvironmentVariable("DECLDESK_SOURCE_DIR");
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("coverage.md"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {source + QStringLiteral("/tools/xmlmap-coverage.py"), written});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QFile a(written), b(source + QStringLiteral("/docs/xml-coverage.md"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll()) << "run tools/xmlmap-coverage.py after changing the maps";
}
