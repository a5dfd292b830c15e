// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxprepared.h"

#include "platform/error/zrnerror.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>

namespace {

// A stream opens with these two words, and LoadFromStream refuses any other pair. Fields carry no
// tags, so a change to their order or types in the operators below or in SaveToStream needs a new
// version number; otherwise older data would be read shifted.
constexpr quint32 frxpMagic = 0x46525850; // "FRXP"
constexpr quint32 frxpVersion = 1;

QDataStream &operator<<(QDataStream &s, const TfrxFont &f)
{
    return s << f.name << f.size << f.bold << f.italic << f.underline << f.color;
}
QDataStream &operator>>(QDataStream &s, TfrxFont &f)
{
    return s >> f.name >> f.size >> f.bold >> f.italic >> f.underline >> f.color;
}
QDataStream &operator<<(QDataStream &s, const TfrxFrame &f)
{
    return s << qint32(f.lines) << f.width << f.color;
}
QDataStream &operator>>(QDataStream &s, TfrxFrame &f)
{
    qint32 lines = 0;
    s >> lines >> f.width >> f.color;
    f.lines = lines;
    return s;
}

} // namespace

const TfrxPreparedPage &TfrxPreparedPages::Page(int index) const
{
    if (index < 0 || index >= Count())
        throw EZRNError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_pages[static_cast<size_t>(index)];
}

TfrxPreparedPage &TfrxPreparedPages::Page(int index)
{
    // std::as_const picks the const overload, which keeps the range check in one place. Casting
    // the const away is legal because this object itself is not const here.
    return const_cast<TfrxPreparedPage &>(std::as_const(*this).Page(index));
}

// The reference points into the vector, so the next AddPage or Append may invalidate it. Fill the
// page before adding another.
TfrxPreparedPage &TfrxPreparedPages::AddPage(double width, double height, TfrxOrientation orientation)
{
    TfrxPreparedPage page;
    page.width = width;
    page.height = height;
    page.orientation = orientation;
    m_pages.push_back(std::move(page));
    return m_pages.back();
}

void TfrxPreparedPages::Append(const TfrxPreparedPages &other)
{
    m_pages.insert(m_pages.end(), other.m_pages.begin(), other.m_pages.end());
}

void TfrxPreparedPages::Append(TfrxPreparedPages &&other)
{
    m_pages.insert(m_pages.end(), std::make_move_iterator(other.m_pages.begin()),
                   std::make_move_iterator(other.m_pages.end()));
    // Moving the elements leaves emptied pages behind in the source, which would still be counted
    // without this.
    other.m_pages.clear();
}

void TfrxPreparedPages::ReplacePage(int index, const TfrxPreparedPage &page)
{
    // The checked Page() raises before the assignment, so a bad index changes nothing.
    Page(index) = page;
}

void TfrxPreparedPages::ReplaceText(const QString &macro, const QString &value)
{
    for (TfrxPreparedPage &page : m_pages) {
        for (TfrxPreparedObject &o : page.objects) {
            // Only memos are searched, and the whole text decides whether the laid-out lines are
            // touched as well. The lines are edited in place and not wrapped again, so their
            // number stays the same.
            if (o.kind != TfrxPreparedObject::Memo || !o.text.contains(macro, Qt::CaseInsensitive))
                continue;
            o.text.replace(macro, value, Qt::CaseInsensitive);
            for (QString &line : o.lines)
                line.replace(macro, value, Qt::CaseInsensitive);
        }
    }
}

void TfrxPreparedPages::SaveToStream(QIODevice *device) const
{
    QDataStream s(device);
    // The fixed stream version keeps Qt's encoding of strings, colours and rectangles the same
    // under newer Qt releases. The loader must set the same one.
    s.setVersion(QDataStream::Qt_6_4);
    // Each count precedes its items because the loader has no other mark for where a list ends.
    s << frxpMagic << frxpVersion << quint32(m_pages.size());
    for (const TfrxPreparedPage &p : m_pages) {
        s << p.width << p.height << qint32(p.orientation) << quint32(p.objects.size());
        for (const TfrxPreparedObject &o : p.objects)
            s << quint8(o.kind) << o.name << o.rect << o.isData << o.sysMemo << o.font << o.frame << o.fill
              << o.text << o.lines << o.hAlign << o.vAlign << o.gapX << o.gapY << o.lineHeight << o.diagonal
              << o.shape << o.data << qint32(o.modules);
    }
}

void TfrxPreparedPages::LoadFromStream(QIODevice *device)
{
    QDataStream s(device);
    s.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0, version = 0, count = 0;
    s >> magic >> version >> count;
    if (magic != frxpMagic || version != frxpVersion)
        throw EZRNError(QStringLiteral("Неверный формат подготовленного отчета"));
    // The pages are collected apart from m_pages, so a load that raises leaves the current pages
    // as they were.
    std::vector<TfrxPreparedPage> pages;
    // The status test ends the loop at the first failed read, even when the count promises more
    // pages.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        TfrxPreparedPage p;
        qint32 orientation = 0;
        quint32 objects = 0;
        s >> p.width >> p.height >> orientation >> objects;
        // Any stored value other than poLandscape is read as portrait.
        p.orientation = orientation == poLandscape ? poLandscape : poPortrait;
        for (quint32 j = 0; j < objects && s.status() == QDataStream::Ok; ++j) {
            TfrxPreparedObject o;
            quint8 kind = 0;
            qint32 modules = 0;
            s >> kind >> o.name >> o.rect >> o.isData >> o.sysMemo >> o.font >> o.frame >> o.fill >> o.text >>
                o.lines >> o.hAlign >> o.vAlign >> o.gapX >> o.gapY >> o.lineHeight >> o.diagonal >>
                o.shape >> o.data >> modules;
            // The range is checked before the cast. Rich is the last kind, so a kind added after
            // it must move this bound.
            if (kind > TfrxPreparedObject::Rich)
                throw EZRNError(QStringLiteral("Неверный формат подготовленного отчета"));
            o.kind = static_cast<TfrxPreparedObject::Kind>(kind);
            o.modules = modules;
            p.objects.push_back(std::move(o));
        }
        pages.push_back(std::move(p));
    }
    if (s.status() != QDataStream::Ok)
        throw EZRNError(QStringLiteral("Неверный формат подготовленного отчета"));
    m_pages = std::move(pages);
}

void TfrxPreparedPages::SaveToFile(const QString &fileName) const
{
    // QSaveFile writes beside the target and replaces it only in commit(), so an earlier failure
    // keeps the old file.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, f.errorString()));
    SaveToStream(&f);
    // Write errors during streaming surface here, since SaveToStream does not look at the stream's
    // status.
    if (!f.commit())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, f.errorString()));
}

void TfrxPreparedPages::LoadFromFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Файл %1 не найден.").arg(fileName));
    LoadFromStream(&f);
}
