// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A workplace for the XML load: the unload layouts and the data server, the
// interpreter with the package's writer registered, the load installed, the
// table of document identifiers made, and declarations exported by the
// writer into a folder of XML files.

#include "declaration/model/dd.h"
#include "declaration/model/listdata.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/xmlload/mapobject.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/xmlload/xmlmapobject.h"
#include "framework/core/hostserver.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "services/python/zrn_unloadmap.h"
#include "tests/support/qtapp.h"
#include "tests/support/screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// Adds to TUnloadWorkplace what a test of the XML load needs and takes the process-wide parts down
// again. The constructor redirects the host queries, starts Python, registers the maps and
// installs the load; the destructor puts the hooks back. A test can fill the tables with one of
// the declare methods, turn the declaration into a file with exportXml, set the dialog's answer
// with answerLoadDialog, and compare the tables through rows. The hooks capture `this`, so the
// load must not run after the workplace is gone, and overlapping workplaces must be destroyed in
// reverse order of creation.
class TXmlLoadWorkplace : public TUnloadWorkplace
{
public:
    explicit TXmlLoadWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : TUnloadWorkplace(configure)
    {
        out = w.wp.path(QStringLiteral("xml"));
        // exportXml and writeFile put their files here and do not create the folder themselves.
        QDir().mkpath(out);
        // The handler found here is kept for the destructor; until then host interfaces are asked
        // of this workplace's own server.
        previousQuery = SetHostServerQuery([this](REFIID iid, void **object) {
            return static_cast<IZRNServer *>(w.server.get())->QueryInterface(iid, object);
        });
        // A failed start is recorded as a test failure and the constructor goes on: the ASSERT
        // macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        // The interpreter keeps the mapping module imported between workplaces, so after the maps
        // are reset the module's `_registered` mark is cleared too before register() is called
        // again.
        ResetUnloadMaps();
        RunScriptTextOrThrow(
            QStringLiteral("import gtd.xmlmap.mapping as m\nm._registered = None\nm.register()\n"));
        InstallXmlLoad();
        // Both caches live outside this object and could still hold what an earlier workplace with
        // another configuration left in them.
        ClearUnloadCfgCache();
        ClearDeclTypeCache();
        previousNew = SetXmlNewDeclaration([this] { return newDeclaration(); });
        // the identifiers' table is made by the exchange's own update, not with the others
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->xml_guid);
        // The statement puts its table and column names in double quotes, so the conversion of
        // quotes is switched off before the text is set.
        q->ConvertQuotes = false;
        // IF NOT EXISTS lets the constructor run on a database that already has the table; the
        // quotes keep the mixed case of names such as "DocumentModeID".
        q->SetSQLText(
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"ND\" VARCHAR(30), \"DocumentModeID\" "
                           "VARCHAR(8), \"guid\" VARCHAR(36), \"status\" INTEGER, \"stuff\" VARCHAR(1))")
                .arg(dd->xml_guid->TableName));
        q->ExecSQL();
    }
    // Runs before the base class is destroyed, so the hooks that reach into its server and tables
    // are gone while those still exist.
    ~TXmlLoadWorkplace()
    {
        // Drops the answer a test has set, which may point at a label list local to that test.
        TfmXMLLoadConfig::SetRunner({});
        SetXmlNewDeclaration(previousNew);
        ResetUnloadMaps();
        SetHostServerQuery(previousQuery);
        FreeListData();
    }

    // The new declarations the load makes: numbered on from 0000901.
    QString newDeclaration()
    {
        // The number comes from the count of those already made, padded to seven digits: the first
        // is 10702020/050225/0000901, the third ends in 0000903.
        const QString nd =
            QStringLiteral("10702020/050225/%1").arg(901 + made.size(), 7, 10, QLatin1Char('0'));
        // Only TYP_DCL is set, to 0, and there are no goods items; the other contents are left to
        // the load. The number joins `made` only after this has succeeded.
        declare(nd, {{QStringLiteral("TYP_DCL"), 0}}, 0);
        made << nd;
        return nd;
    }
    // A declaration the writer can export: boxes 1, 2, 5, 14 and goods items with 31, 33, 35, 38, 42;
    // `more` adds head boxes, `dts` marks the goods items as in the customs value declaration.
    void declareFull(const QString &nd, int goods, const QVariantMap &more = {}, bool dts = false)
    {
        QVariantMap head{{QStringLiteral("TYP_DCL"), 1},
                         {QStringLiteral("G542"), QDate(2025, 2, 5)},
                         {QStringLiteral("G011"), QStringLiteral("ИМ")},
                         {QStringLiteral("G012"), QStringLiteral("40")},
                         {QStringLiteral("G17A"), QStringLiteral("RU")},
                         {QStringLiteral("G05"), goods},
                         {QStringLiteral("G022"), QStringLiteral("Shanghai Screws Ltd")},
                         {QStringLiteral("G142"), QStringLiteral("ООО «Ромашка»")},
                         {QStringLiteral("G541FIO"), QStringLiteral("Иванов")}};
        // Inserting a map replaces the values of keys already there, so `more` can override the
        // boxes above as well as add to them.
        head.insert(more);
        // The lambda fills the row of goods item g. For g = 2 it gives G35 = 14.5, G38 = 13.25 and
        // G42 = 2001; G35 stays 1.25 above G38 for every item. IsDts is set only on request and is
        // otherwise left out of the row, not written as false.
        declare(nd, head, goods, {{QStringLiteral("G5441NM"), QStringLiteral("Иван")}},
                [dts](int g, QVariantMap &row) {
                    row.insert(QStringLiteral("G312"), QStringLiteral("Винты стальные, партия %1").arg(g));
                    row.insert(QStringLiteral("G33"), QStringLiteral("7318159000"));
                    row.insert(QStringLiteral("G35"), 12.5 + g);
                    row.insert(QStringLiteral("G38"), 11.25 + g);
                    row.insert(QStringLiteral("G42"), 1000.5 * g);
                    if (dts)
                        row.insert(QStringLiteral("IsDts"), true);
                });
    }
    // A declaration of `goods` goods items with its customs value declaration of that form and method:
    // a goods sheet per item with the given fields (the seller, buyer, delivery terms and the filling
    // person from the declaration's boxes).
    void declareWithValue(const QString &nd, int goods, int form, const QString &method,
                          const QVariantMap &sheet)
    {
        // The goods items must exist and carry the IsDts mark, hence the last argument; the sheets
        // below refer to them by number.
        declareFull(nd, goods,
                    {{QStringLiteral("G082"), QStringLiteral("ООО «Ромашка»")},
                     {QStringLiteral("G202"), QStringLiteral("FOB")},
                     {QStringLiteral("G204"), QStringLiteral("ШАНХАЙ")}},
                    true);
        insert(
            m.dts,
            {{QStringLiteral("ND"), nd}, {QStringLiteral("Form"), form}, {QStringLiteral("Method"), method}});
        // Each item gets a copy of the same `sheet`, numbered from 1 in D32. ND and D32 are set
        // after the copy, so values for them in `sheet` are overwritten.
        for (int g = 1; g <= goods; ++g) {
            QVariantMap row = sheet;
            row.insert(QStringLiteral("ND"), nd);
            row.insert(QStringLiteral("D32"), g);
            insert(m.dts_dob, row);
        }
        // Opens the tables that are still closed and leaves the open ones as they are. DTS_GG is
        // opened too, though no rows are put in it here.
        for (TcdsTable *t : {m.dts, m.dts_dob, m.DTS_GG})
            if (!t->Active())
                t->Open();
    }
    // A declaration with every box of the main sheet filled, `goods` goods items each with a box 44
    // document and a box 47 row, box 40 on the first item, and the transport of boxes 18 and 21.
    void declareEveryBox(const QString &nd, int goods)
    {
        // Reads the literals as UTF-8, which the Cyrillic values need; a Latin-1 conversion would
        // garble them.
        const auto s = [](const char *text) { return QString::fromUtf8(text); };
        // G05 follows `goods`, but the amounts of the head, such as G222 and G12, are fixed and
        // are not sums over the items. A test must not expect them to agree with the goods rows.
        declare(
            nd,
            {{s("TYP_DCL"), 1},
             {s("G011"), s("ИМ")},
             {s("G012"), s("40")},
             {s("G032"), s("1")},
             {s("G05"), goods},
             {s("G06"), s("25")},
             {s("G021"), s("")},
             {s("G022"), s("Shanghai Screws Ltd")},
             {s("G081"), s("7701234567/770101001")},
             {s("G082"), s("ООО «Ромашка»")},
             {s("G091"), s("7701234567/770101001")},
             {s("G092"), s("ООО «Ромашка» плательщик")},
             {s("G141"), s("7702345678/770201001")},
             {s("G142"), s("ООО «Декларант»")},
             {s("G11"), s("CN")},
             {s("G15"), s("КИТАЙ")},
             {s("G15A"), s("CN")},
             {s("G16"), s("КИТАЙ")},
             {s("G17A"), s("RU")},
             {s("G17B"), s("РОССИЯ")},
             {s("G180"), s("1")},
             {s("G182"), s("CN")},
             {s("G19"), s("1")},
             {s("G202"), s("FOB")},
             {s("G204"), s("ШАНХАЙ")},
             {s("G210"), s("1")},
             {s("G212"), s("CN")},
             {s("G221"), s("840")},
             {s("G222"), 15005.25},
             {s("G23"), 92.5},
             {s("G24"), s("01")},
             {s("G251"), s("30")},
             {s("G261"), s("30")},
             {s("G29"), s("10702070")},
             {s("G30"), s("11")},
             {s("G12"), 1388003.5},
             {s("G541FIO"), s("Иванов")},
             {s("G5447"), s("специалист по таможенному оформлению")},
             {s("G5442"), s("+7 495 000-00-00")},
             {s("G542"), QDate(2025, 2, 5)},
             {s("G5451"), s("RU01001")},
             {s("G5452"), s("4510 123456")},
             {s("G5453"), QDate(2010, 1, 12)},
             {s("G5443"), s("Доверенность")},
             {s("G5444"), s("12/25")},
             {s("G5445"), QDate(2025, 1, 9)},
             {s("G541"), s("0123/00")}},
            goods,
            {{s("G0231"), s("CN")},
             {s("G070"), s("ПВД")},
             {s("G023CITY"), s("Shanghai")},
             {s("G023STREET"), s("Nanjing Road 100")},
             {s("G0831"), s("RU")},
             {s("G0881"), s("1027700132195")},
             {s("G083POST"), s("101000")},
             {s("G083CITY"), s("Москва")},
             {s("G083STREET"), s("ул. Тверская, 1")},
             {s("G0931"), s("RU")},
             {s("G1431"), s("RU")},
             {s("G143CITY"), s("Москва")},
             {s("G30CNTRY"), s("RU")},
             {s("G30text"), s("г. Москва, ул. Складская, 5, СВХ")},
             {s("G5441NM"), s("Иван")},
             {s("G5441MDNM"), s("Иванович")},
             {s("G5411"), s("ТП-7")},
             {s("G5411D"), QDate(2024, 12, 1)}},
            [&](int g, QVariantMap &row) {
                // box 31 longer than one of the schema's 250-character parts
                row.insert(
                    s("G312"),
                    QStringLiteral("Винты стальные с шестигранной головкой, партия %1; ").arg(g).repeated(6));
                row.insert(s("G33"), s("7318159000"));
                row.insert(s("G34"), s("CN"));
                // G35 is 10.25 above G38 for every item: 121.5 and 111.25 for g = 1.
                row.insert(s("G35"), 120.5 + g);
                row.insert(s("G38"), 110.25 + g);
                row.insert(s("G42"), 1000.5 * g);
                // G42 times the head's G23: 1000.5 * 92.5 = 92546.25 for g = 1. Keep the three in
                // step when changing one.
                row.insert(s("G45"), 92546.25 * g);
                // A text and the same for every item, unlike G42, which grows with g.
                row.insert(s("G46"), s("1000.5"));
                row.insert(s("G43"), s("0"));
                row.insert(s("G361"), s("ОО"));
                row.insert(s("G362"), s("ОО"));
                row.insert(s("G363"), s("-"));
                row.insert(s("G364"), s("ОО"));
                row.insert(s("G315"), s("ШТ"));
                row.insert(s("G315A"), 100.0 * g);
                row.insert(s("G41A"), s("796"));
                row.insert(s("G311"), s("5"));
                row.insert(s("G313"), s("CT"));
                row.insert(s("G3161"), s("MSCU1234567"));
                row.insert(s("G37_1"), s("40"));
                row.insert(s("G37_2"), s("00"));
                row.insert(s("G37_3"), s("000"));
                row.insert(s("G39"), 50.0);
            });
        // The rows of the side tables are tied to their goods item by ND and G32, with G32 counted
        // from 1.
        for (int g = 1; g <= goods; ++g) {
            insert(m.Decl_G44, {{s("ND"), nd},
                                {s("G32"), g},
                                {s("GR_DOC"), s("03")},
                                {s("G441"), s("03011")},
                                {s("G442"), QStringLiteral("CNT-%1").arg(g)},
                                {s("G443"), QDate(2025, 1, 10)},
                                {s("G444"), s("Контракт")}});
            // G472 repeats the item's G45, and G474 is 5 percent of it, the rate in G473: 92546.25
            // * 0.05 = 4627.3125, written as 4627.31 and multiplied by g.
            insert(m.decl_G47, {{s("ND"), nd},
                                {s("G32"), g},
                                {s("NPP"), 1},
                                {s("Letter"), s("")},
                                {s("G471"), s("2010")},
                                {s("G472"), 92546.25 * g},
                                {s("G473"), s("5")},
                                {s("G474"), 4627.31 * g},
                                {s("G475"), s("ИУ")}});
        }
        // Written for item 1 whatever `goods` is, so the method expects at least one goods item.
        insert(m.Decl_g40, {{s("ND"), nd},
                            {s("G32"), 1},
                            {s("G40_1"), s("10702020")},
                            {s("G40_2"), QDate(2025, 1, 5)},
                            {s("G40_3"), s("0000001")},
                            {s("G40_4"), 1}});
        for (const char *box : {"18", "21"})
            insert(m.Decl_dkd, {{s("ND"), nd}, {s("NGR"), s(box)}, {s("NTRANS"), s("A123BC77")}});
        current(nd);
    }
    // The declaration exported by the writer; the file's path.
    QString exportXml(const QString &nd)
    {
        current(nd);
        // Tables already open may hold rows read before the last inserts, so they are read again,
        // and the list after them, before the writer runs.
        for (TcdsTable *t : m.GetDeclTables())
            if (t->Active())
                t->RefreshTable(false);
        GetListData()->ReloadList();
        // The file is named after the last part of the number: 10702020/050225/0000901 gives
        // 0000901.xml. Declarations that differ only in the earlier parts would share one file.
        const QString file = out + u'/' + nd.section(u'/', -1) + QStringLiteral(".xml");
        const ComPtr<IZRNGtdExportManager> manager = HostService<IZRNGtdExportManager>();
        EXPECT_TRUE(manager);
        // A method that returns a value cannot use ASSERT, so a missing manager is reported above
        // and skipped here. The path is returned even after a failure, and the caller may get the
        // name of a file that does not exist.
        if (manager) {
            EXPECT_EQ(manager->ExportDeclaration(nd, file, 0, nullptr), S_OK);
        }
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        return file;
    }
    // Replaces a file of the same name. The text is flushed when the QFile is destroyed on return,
    // so the caller can read the file at once.
    QString writeFile(const QString &name, const QByteArray &text) const
    {
        const QString path = out + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The rows of the declaration's table, only the given columns (as text).
    QList<QStringList> rows(TcdsTable *t, const QString &nd, const QStringList &columns) const
    {
        QList<QStringList> result;
        for (const QVariantMap &row : UnloadDeclRows(t, nd)) {
            QStringList values;
            for (const QString &c : columns) {
                // Stays invalid when the row has no such column and then gives an empty text, so a
                // misspelled column looks the same as an empty value.
                QVariant v;
                // Goes through the keys because the case of a column name may differ from the case
                // the test uses.
                for (auto it = row.begin(); it != row.end(); ++it)
                    if (it.key().compare(c, Qt::CaseInsensitive) == 0)
                        v = it.value();
                // Doubles get three fixed decimals, so 13.5 is compared as "13.500"; other types
                // use their plain text, and an integer 1 stays "1".
                values << (v.metaType().id() == QMetaType::Double ? QString::number(v.toDouble(), 'f', 3)
                                                                  : v.toString());
            }
            result << values;
        }
        return result;
    }
    // The load dialog's answer: the box ticked ("new" or "over"), or cancel.
    void answerLoadDialog(const char *choice, QStringList *labels = nullptr)
    {
        // The runner outlives this call: `choice` and `labels` are kept as plain pointers and must
        // stay valid until another runner is set or the workplace is destroyed.
        TfmXMLLoadConfig::SetRunner([choice, labels](TfmXMLLoadConfig &d) {
            if (labels)
                *labels << d.Label()->text() << d.cbOver()->text();
            const QString shots = qEnvironmentVariable("DECLDESK_SHOTS");
            // Pictures are taken only when the variable names a folder and the test passed
            // `labels`, whose size numbers them. Two texts are added per dialog, so a list that
            // began empty gives _1 for the first and _2 for the second.
            if (!shots.isEmpty() && labels) {
                d.show();
                ProcessPendingEvents();
                SaveWidgetScreenshot(&d,
                                     shots + QStringLiteral("/xmlloadconfig_%1.png").arg(labels->size() / 2));
                d.hide();
            }
            // Cancel returns at once and touches no box. Of the other values "new" clicks cbNew,
            // and whatever else is passed clicks cbOver.
            if (qstrcmp(choice, "cancel") == 0)
                return int(QDialog::Rejected);
            (qstrcmp(choice, "new") == 0 ? d.cbNew() : d.cbOver())->click();
            // The real button is clicked, so the dialog's own handling of it decides the result
            // that is returned.
            d.btnLoad()->click();
            return d.result();
        });
    }

    TDmSettings settings;
    QString out;
    // Numbers from newDeclaration, in the order made. The size of the list gives the next number,
    // so a test that clears it would get the same numbers again.
    QStringList made;
    THostServerQuery previousQuery;
    TXmlNewDeclaration previousNew;
};
