// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/menus/dm_kfimages.h"

#include "framework/core/imagelist.h"
#include "framework/util/imageread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QPainter>

namespace {

// The bundled pictures (resources/images/theme), each at 16 and 24 pixels.
const QList<int> s_themeSizes{16, 24};

// Adds the pictures in the order given, each name serving both as the key in the list and as the
// file name. The %1 in the path is not filled in here: "add" is passed to AddPng as
// ":/theme/%1/add.png" along with the sizes 16 and 24.
void addThemePictures(TImageList *list, std::initializer_list<const char *> names)
{
    for (const char *name : names) {
        const QString n = QString::fromLatin1(name);
        list->AddPng(n, QStringLiteral(":/theme/%1/") + n + QStringLiteral(".png"), s_themeSizes);
    }
}

// The first frame of one of the check box strips of the controls, centred in
// a square of `size`.
TImageList::TReader checkBoxFrame(const char *resource)
{
    // The reader runs after this function has returned, so it captures its own copy of the path.
    const QString file = QStringLiteral(":/controls/") + QLatin1String(resource);
    return [file](int size) {
        // Names such as CB_CHECKED have no extension to tell the format, so it is passed
        // explicitly. An unreadable strip gives a null image.
        const QImage strip = ReadImageOfFormat(file, "png");
        if (strip.isNull())
            return QImage();
        // A frame is taken to be as wide as the strip is high. A strip 13 high in a square of 16
        // gives side 13 and offset (16 - 13) / 2 = 1, leaving one clear pixel at the left and top
        // and two at the right and bottom. A strip 20 high is cropped to 16, not scaled.
        const int side = qMin(strip.height(), size);
        QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        painter.drawImage((size - side) / 2, (size - side) / 2, strip, 0, 0, side, side);
        return square;
    };
}

} // namespace

// Makes the five lists with this object as their owner, then names and fills them. Positions in
// MenuImages count from 0 and must agree with the constants in the header: "print" is 0, "output"
// 1, "exists" 6 and "inventory_exists" 33. A name put in before one of these shifts it, so new
// pictures belong after the numbered ones.
Tdm_kfImages::Tdm_kfImages(QObject *owner)
    : QObject(owner), m_klassFormImages(new TImageList(16, 16, this)),
      m_klassPngImages(new TImageList(16, 16, this)), m_menuImages(new TImageList(16, 16, this)),
      m_checkBoxImages(new TImageList(16, 16, this)), m_mailImages(new TImageList(16, 16, this))
{
    setObjectName(QStringLiteral("dm_kfImages"));
    m_klassFormImages->setObjectName(QStringLiteral("KlassFormImages"));
    m_klassPngImages->setObjectName(QStringLiteral("KlassPNGImages"));
    m_menuImages->setObjectName(QStringLiteral("MenuImages"));
    m_checkBoxImages->setObjectName(QStringLiteral("CheckBoxImages"));
    m_mailImages->setObjectName(QStringLiteral("mailImages"));

    // Resource paths are case-sensitive, so names such as "Filter2" must keep their capitals.
    addThemePictures(m_klassFormImages,
                     {"add", "remove", "supplement", "find", "Filter2", "refresh", "ok", "cancel"});
    addThemePictures(m_klassPngImages, {"yellow_star", "Filter2", "Calculator", "split", "lock", "unblock",
                                        "menu", "copy", "cut", "paste", "report", "gear", "car"});
    // the order keeps the numbered pictures (miPrint ... miInventoryExists) in their places
    addThemePictures(m_menuImages, {"print",      "output",
                                    "lock",       "unblock",
                                    "new_decl",   "decl_list",
                                    "exists",     "find",
                                    "dt_main",    "dt_add",
                                    "dt_goods",   "dts_main",
                                    "dts_add",    "dts_goods",
                                    "kdt_main",   "kdt_add",
                                    "kdt_goods",  "inventory",
                                    "supplement", "configure",
                                    "refresh",    "other_docs",
                                    "car",        "xml",
                                    "database",   "insurance",
                                    "accounting", "bills",
                                    "print_all",  "load",
                                    "exit",       "restore",
                                    "users",      "inventory_exists",
                                    "tnved",      "info",
                                    "rates",      "dictionaries",
                                    "declarants", "countries",
                                    "posts",      "warehouses",
                                    "terms",      "yellow_star",
                                    "masks",      "help",
                                    "education",  "internet",
                                    "callback",   "contacts",
                                    "about",      "Calculator"});
    // The order is unchecked, checked, grayed. Qt::CheckState counts differently, with partially
    // checked as 1 and checked as 2, so its value cannot serve as an index here.
    m_checkBoxImages->AddLazy(QStringLiteral("unchecked"), checkBoxFrame("CB_UNCHECKED"), {16});
    m_checkBoxImages->AddLazy(QStringLiteral("checked"), checkBoxFrame("CB_CHECKED"), {16});
    m_checkBoxImages->AddLazy(QStringLiteral("grayed"), checkBoxFrame("CB_GRAYED"), {16});
    addThemePictures(m_mailImages, {"mail_new", "mail_send", "mail_receive", "mail_attachment", "mail_read",
                                    "mail_unread"});
}

// Makes the module on the first call and returns the same one afterwards. The application object
// must exist by then, as it becomes the parent that deletes the module.
Tdm_kfImages *Tdm_kfImages::Instance()
{
    // A QPointer turns null when the application object deletes the module, so the static does not
    // keep a dangling address.
    static QPointer<Tdm_kfImages> s_instance;
    if (!s_instance)
        s_instance = new Tdm_kfImages(QCoreApplication::instance());
    return s_instance;
}

// Goes through Instance, so the first call may build all five lists. The index fits MenuImages
// only, as the same name can stand elsewhere in another list: "lock" is 2 here and 4 in
// KlassPNGImages.
int Tdm_kfImages::MenuImageIndex(const QString &name)
{
    return Instance()->MenuImages()->IndexOf(name);
}
