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

class TXmlLoadWorkplace : public TUnloadWorkplace
{
public:
    explicit TXmlLoadWorkplace(const std::function<void(IZRNConfig *)> &configure = {})
        : TUnloadWorkplace(configure)
    {
        out = w.wp.path(QStringLiteral("xml"));
        QDir().mkpath(out);
        previousQuery = SetHostServerQuery([this](REFIID iid, void **object) {
            return static_cast<IZRNServer *>(w.server.get())->QueryInterface(iid, object);
        });
        EXPECT_TRUE(StartPythonHost(qEnvironmentVariable("DECLDESK_BIN_DIR")))
            << PythonStartError().toStdString();
        ResetUnloadMaps();
        RunScriptTextOrThrow(
            QStringLiteral("import gtd.xmlmap.mapping as m\nm._registered = None\nm.register()\n"));
        InstallXmlLoad();
        ClearUnloadCfgCache();
        ClearDeclTypeCache();
        previousNew = SetXmlNewDeclaration([this] { return newDeclaration(); });
        // the identifiers' table is made by the exchange's own update, not with the others
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dd->xml_guid);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" (\"ND\" VARCHAR(30), \"DocumentModeID\" "
                           "VARCHAR(8), \"guid\" VARCHAR(36), \"status\" INTEGER, \"stuff\" VARCHAR(1))")
                .arg(dd->xml_guid->TableName));
        q->ExecSQL();
    }
    ~TXmlLoadWorkplace()
    {
        TfmXMLLoadConfig::SetRunner({});
        SetXmlNewDeclaration(previousNew);
        ResetUnloadMaps();
        SetHostServerQuery(previousQuery);
        FreeListData();
    }

    // The new declarations the load makes: numbered on from 0000901.
    QString newDeclaration()
    {
        const QString nd =
            QStringLiteral("10702020/050225/%1").arg(901 + made.size(), 7, 10, QLatin1Char('0'));
        declare(nd, {{QStringLiteral("TYP_DCL"), 0}}, 0);
        made << nd;
        return nd;
    }
    // A declaration the writer can export: boxes 1, 2, 5, 14 and goods items with 31, 33, 35, 38, 42.
    void declareFull(const QString &nd, int goods)
    {
        declare(nd,
                {{QStringLiteral("TYP_DCL"), 1},
                 {QStringLiteral("G542"), QDate(2025, 2, 5)},
                 {QStringLiteral("G011"), QStringLiteral("ИМ")},
                 {QStringLiteral("G012"), QStringLiteral("40")},
                 {QStringLiteral("G17A"), QStringLiteral("RU")},
                 {QStringLiteral("G05"), goods},
                 {QStringLiteral("G022"), QStringLiteral("Shanghai Screws Ltd")},
                 {QStringLiteral("G142"), QStringLiteral("ООО «Ромашка»")},
                 {QStringLiteral("G541FIO"), QStringLiteral("Иванов")}},
                goods, {{QStringLiteral("G5441NM"), QStringLiteral("Иван")}}, [](int g, QVariantMap &row) {
                    row.insert(QStringLiteral("G312"), QStringLiteral("Винты стальные, партия %1").arg(g));
                    row.insert(QStringLiteral("G33"), QStringLiteral("7318159000"));
                    row.insert(QStringLiteral("G35"), 12.5 + g);
                    row.insert(QStringLiteral("G38"), 11.25 + g);
                    row.insert(QStringLiteral("G42"), 1000.5 * g);
                });
    }
    // The declaration exported by the writer; the file's path.
    QString exportXml(const QString &nd)
    {
        current(nd);
        for (TcdsTable *t : m.GetDeclTables())
            if (t->Active())
                t->RefreshTable(false);
        GetListData()->ReloadList();
        const QString file = out + u'/' + nd.section(u'/', -1) + QStringLiteral(".xml");
        const ComPtr<IZRNGtdExportManager> manager = HostService<IZRNGtdExportManager>();
        EXPECT_TRUE(manager);
        if (manager) {
            EXPECT_EQ(manager->ExportDeclaration(nd, file, 0, nullptr), S_OK);
        }
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        return file;
    }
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
                QVariant v;
                for (auto it = row.begin(); it != row.end(); ++it)
                    if (it.key().compare(c, Qt::CaseInsensitive) == 0)
                        v = it.value();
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
        TfmXMLLoadConfig::SetRunner([choice, labels](TfmXMLLoadConfig &d) {
            if (labels)
                *labels << d.Label()->text() << d.cbOver()->text();
            const QString shots = qEnvironmentVariable("DECLDESK_SHOTS");
            if (!shots.isEmpty() && labels) {
                d.show();
                ProcessPendingEvents();
                SaveWidgetScreenshot(&d,
                                     shots + QStringLiteral("/xmlloadconfig_%1.png").arg(labels->size() / 2));
                d.hide();
            }
            if (qstrcmp(choice, "cancel") == 0)
                return int(QDialog::Rejected);
            (qstrcmp(choice, "new") == 0 ? d.cbNew() : d.cbOver())->click();
            d.btnLoad()->click();
            return d.result();
        });
    }

    TDmSettings settings;
    QString out;
    QStringList made;
    THostServerQuery previousQuery;
    TXmlNewDeclaration previousNew;
};
