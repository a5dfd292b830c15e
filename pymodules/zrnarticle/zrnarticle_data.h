// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/modules/zrn_datamodule.h"
#include "pymodules/zrnxmlsoap/pyexchange_global.h"
#include "pymodules/zrnxmlsoap/pytablesmodule.h"
#include "services/modules/moduleinfo.h"

#include <QtCore/QList>

class TcdsTable;
class TZRNAlias;
struct IDatabaseList;

namespace zrnarticle {

// The article catalogue's tables on the database "Артикулы": the alias
// article_conn and five client tables (layouts in resources/schema/article.json).
// With a server the database is configured when it has no type yet, and
// articles, art_g44 and articles_art_g44 go into the host's table list; the
// scripts work with them by name. Main thread.
class PYEXCHANGE_EXPORT Tdm : public Tzrndm
{
    Q_OBJECT

public:
    explicit Tdm(IZRNServer *server, QObject *owner = nullptr);
    ~Tdm() override;

    TZRNAlias *article_conn = nullptr;
    TcdsTable *articles = nullptr;
    TcdsTable *gatree = nullptr;
    TcdsTable *xlprof = nullptr;
    TcdsTable *art_g44 = nullptr;
    TcdsTable *articles_art_g44 = nullptr;

    // The tables the host's table list gets, in their order.
    QList<TcdsTable *> RegisteredTables() const { return {articles, art_g44, articles_art_g44}; }
    bool Registered() const { return m_registered; }

    // Closes the tables and disconnects the alias on "closetables"; true in every case.
    bool CloseTablesOn(const QString &eventName);
    void StopServer() override;

private:
    bool m_registered = false;
};

// Gives "Артикулы" its database when it has no type: PostgreSQL with the
// connection of "Данные" (else of "Велокс") when that is PostgreSQL, else
// SQLite in `sqliteFolder` (made when missing) as "article.db3". The password
// is copied only in its protected form. A configured type stays.
PYEXCHANGE_EXPORT void ConfigureArticleDatabase(IDatabaseList *databases, const QString &sqliteFolder);

// The folder of the SQLite file: "db3" in the user's workplace folder.
PYEXCHANGE_EXPORT QString ArticleSqliteFolder();

// The module's entry in the program's component list.
class PYEXCHANGE_EXPORT TArticleInfo : public TBASEInfo
{
public:
    // "a.b.c.d" -> "b.c(d)"; any other text unchanged.
    HRESULT FormatShortVersion(const QString &version, QString *shortVersion) override;

protected:
    QString InfoName() override;
    QString InfoComment() override { return QStringLiteral("Артикул"); }
    QString InfoVersion() override;
};

PYEXCHANGE_EXPORT QString ArticleVersion();

} // namespace zrnarticle

struct PYEXCHANGE_EXPORT TZrnArticle : TPyTablesModule<zrnarticle::Tdm>
{
    ComPtr<zrnarticle::TArticleInfo> Info;
    static TZrnArticle &Instance();
};

// The import of zrnarticle after `version` is in place: the tables, the
// module information and its registration with the update manager. Never raises.
PYEXCHANGE_EXPORT void InitArticleModule(const TPyObject &module);
