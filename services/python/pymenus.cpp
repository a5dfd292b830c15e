// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pymenus.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "services/python/pyhandles.h"
#include "services/python/pyhostservices_p.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtGui/QImage>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>

namespace {

// A PNG image list of the scripts: every picture has the list's size.
class TScriptImageList final : public TInterfacedObject<IModuleImageDraw>
{
public:
    // One number serves as both width and height; pictures are measured against it in
    // addImageFunction, not in this class.
    explicit TScriptImageList(int size) : m_size(size) {}

    HRESULT Draw(int index, quintptr deviceContext, int x, int y, bool enabled) override
    {
        // The device context is a QPainter pointer carried as an integer, so callers must pass
        // exactly that and not a native handle.
        auto *painter = reinterpret_cast<QPainter *>(deviceContext);
        if (!painter || index < 0 || index >= m_images.size())
            return E_INVALIDARG;
        // A disabled picture is drawn at half the painter's current opacity, for example 0.8
        // becomes 0.4. The old value is put back because the painter belongs to the caller.
        const qreal opacity = painter->opacity();
        if (!enabled)
            painter->setOpacity(opacity / 2);
        painter->drawImage(x, y, m_images[index]);
        painter->setOpacity(opacity);
        return S_OK;
    }

    int Size() const { return m_size; }
    const QList<QImage> &Images() const { return m_images; }
    // Answers the new picture's index, starting at 0. Pictures are only appended, so an index
    // given out earlier keeps its meaning.
    int Add(const QImage &image)
    {
        m_images.append(image);
        return static_cast<int>(m_images.size() - 1);
    }

private:
    int m_size;
    QList<QImage> m_images;
};

struct TScriptMenuState
{
    QHash<int, ComPtr<TScriptImageList>> imageLists; // by handle
    // Counting from 1 keeps 0 from being a handle; build applies an image list only when its
    // number is above zero.
    int nextImageList = 1;
    // A root holds its children, so keeping the roots here keeps whole menu trees alive even when
    // the caller drops the returned pointer.
    QList<ComPtr<TPyMenuItem>> menus; // roots, in insertion order
};

// Left to the end of the process on purpose: menus hold script objects, which
// must not be dropped after the interpreter is gone.
TScriptMenuState &scriptMenus()
{
    static auto *state = new TScriptMenuState;
    return *state;
}

// An attribute of the item object, or the result of the method of that name.
TPyObject menuItemValue(const TPyObject &object, const QString &name)
{
    const TPyObject value = object.attr(name);
    return value.isCallable() ? value.call() : value;
}

// A value that does not convert to a number becomes 0 rather than an error.
int menuItemInt(const TPyObject &object, const QString &name)
{
    return static_cast<int>(menuItemValue(object, name).toVariant().toLongLong());
}

// Wraps a getter and setter pair of the host item as a script property. Both lambdas hold their
// own reference to the item, so it lives at least as long as the property.
TPyObject flagProperty(const ComPtr<IZRNActionItem> &item, HRESULT (IZRNActionItem::*get)(int *),
                       HRESULT (IZRNActionItem::*set)(int))
{
    return NewPyProperty(
        [item, get] {
            // Preset so that a getter that fails without writing reads as False.
            int v = 0;
            ((*item).*get)(&v);
            return QVariant(v != 0);
        },
        [item, set](const TPyObject &value) { ((*item).*set)(value.isTrue() ? 1 : 0); });
}

// The text counterpart of flagProperty: whatever the script assigns is turned into its text first.
TPyObject textProperty(const ComPtr<IZRNActionItem> &item, HRESULT (IZRNActionItem::*get)(QString *),
                       HRESULT (IZRNActionItem::*set)(const QString &))
{
    return NewPyProperty(
        [item, get] {
            QString v;
            ((*item).*get)(&v);
            return QVariant(v);
        },
        [item, set](const TPyObject &value) { ((*item).*set)(value.str()); });
}

void setMenuProperty(const TPyObject &object, const char *name, const TPyObject &property)
{
    object.setAttr(QString::fromLatin1(name), QVariant::fromValue(property));
}

} // namespace

ComPtr<TPyMenuItem> TPyMenuItem::Build(const TPyObject &object, IZRNActionItem *parent, IUnknown *window,
                                       int imageList, bool root)
{
    // Built once owned: the host item keeps a reference to its action from SetAction on.
    ComPtr<TPyMenuItem> item(new TPyMenuItem(object, window));
    item->build(parent, imageList, root);
    return item;
}

// Picks or creates the host item, fills it from the script object, then builds the children. An
// error at any step propagates, and host items added before it are not removed here.
void TPyMenuItem::build(IZRNActionItem *parent, int imageList, bool root)
{
    if (m_window) // the script sees the window as a handle, never as an address
        m_object.setAttr(QStringLiteral("iwindow"), RegisterPyHandle(m_window.get()));
    if (root) {
        // The root adds nothing of its own: its caption, shortcut and flags are not read, and its
        // children go straight into the destination.
        m_item = parent;
    } else if (menuItemValue(m_object, QStringLiteral("caption")).str() == QLatin1String("-")) {
        // A separator skips the whole set-up below, including the action and the tb properties,
        // but still gets a group index and has its itemcount read.
        m_item = parent->AddItem(QStringLiteral("-"));
    } else {
        const QString caption = menuItemValue(m_object, QStringLiteral("init_caption")).str();
        m_item = parent->AddItem(caption);
        // Checked before the item is used below; the later check covers the root and separator
        // branches.
        if (!m_item)
            throw EZRNError(QStringLiteral("Пункт меню не создан"));
        IZRNActionItem *item = m_item.get();
        item->SetCaption(caption); // an item the host appends for it has none yet
        if (imageList > 0)
            item->SetImageListHandle(static_cast<quintptr>(imageList));
        const QKeySequence shortcut = QKeySequence::fromString(
            menuItemValue(m_object, QStringLiteral("shortcut")).str(), QKeySequence::PortableText);
        // Only the first key combination counts: "Ctrl+S" gives 0x04000053, and "Ctrl+K, Ctrl+C"
        // keeps just Ctrl+K. Text that yields no sequence gives 0.
        item->SetShortCut(shortcut.isEmpty() ? 0 : shortcut[0].toCombined());
        // From here on the host item can reach this object's Execute.
        item->SetAction(this);
        item->SetImageIndex(menuItemInt(m_object, QStringLiteral("imageindex")));
        item->SetEnabled(menuItemValue(m_object, QStringLiteral("init_enabled")).isTrue() ? 1 : 0);
        item->SetVisible(menuItemValue(m_object, QStringLiteral("init_visible")).isTrue() ? 1 : 0);
        item->SetChecked(menuItemValue(m_object, QStringLiteral("init_checked")).isTrue() ? 1 : 0);
        item->SetHint(menuItemValue(m_object, QStringLiteral("init_hint")).str());
        item->SetDisplayMode(menuItemInt(m_object, QStringLiteral("displaymode")));
        // These properties go to the live host item, so a script reads the current state and
        // changes it directly, while the init_ values above are read just once.
        setMenuProperty(m_object, "tbenabled",
                        flagProperty(m_item, &IZRNActionItem::GetEnabled, &IZRNActionItem::SetEnabled));
        setMenuProperty(m_object, "tbvisible",
                        flagProperty(m_item, &IZRNActionItem::GetVisible, &IZRNActionItem::SetVisible));
        setMenuProperty(m_object, "tbcaption",
                        textProperty(m_item, &IZRNActionItem::GetCaption, &IZRNActionItem::SetCaption));
        setMenuProperty(m_object, "tbchecked",
                        flagProperty(m_item, &IZRNActionItem::GetChecked, &IZRNActionItem::SetChecked));
        setMenuProperty(m_object, "tbhint",
                        textProperty(m_item, &IZRNActionItem::GetHint, &IZRNActionItem::SetHint));
    }
    if (!m_item)
        throw EZRNError(QStringLiteral("Пункт меню не создан"));
    if (!root) // the root stands for the destination, whose own order is the host's
        m_item->SetGroupIndex(menuItemInt(m_object, QStringLiteral("groupindex")));
    // Read once, before the loop: a count of 3 asks for getitem 0, 1 and 2, and zero or less
    // builds no children.
    const int count = menuItemInt(m_object, QStringLiteral("itemcount"));
    for (int i = 0; i < count; ++i) {
        const TPyObject child = m_object.callMethod(QStringLiteral("getitem"), {i});
        m_children.append(Build(child, m_item.get(), m_window.get(), imageList, false));
    }
}

HRESULT TPyMenuItem::Execute(IUnknown *)
{
    try {
        // The item object is passed explicitly as an argument, besides being the object whose
        // method is called.
        const TPyObject result =
            m_object.callMethod(QStringLiteral("doclick"), {QVariant::fromValue(m_object)});
        // Without a window there is nowhere to send a modal result, so the answer is ignored.
        if (result.isNone() || !m_window)
            return S_OK;
        const TPyObject modalResultClass =
            TPyObject::import(QStringLiteral("gtd.menu")).attr(QStringLiteral("ModalResult"));
        if (!result.isInstance(modalResultClass))
            return S_OK;
        // A window that does not offer this interface leaves the click successful with the answer
        // dropped.
        if (const ComPtr<IZRNModalResult> modal = m_window.As<IZRNModalResult>())
            modal->SetModalResult(
                static_cast<int>(result.attr(QStringLiteral("ModalResult")).toVariant().toLongLong()));
        return S_OK;
    } catch (const EZRNError &e) {
        // The error ends here as a message and a failure code instead of passing into the host
        // code that delivered the click.
        ShowErrorMsg(e.message());
        return E_FAIL;
    }
}

ComPtr<TPyMenuItem> InsertScriptMenu(const TPyObject &menu, IZRNActionItem *destination, IUnknown *window,
                                     int imageList)
{
    ComPtr<TPyMenuItem> root = TPyMenuItem::Build(menu, destination, window, imageList, true);
    // Reached only when the whole tree was built, so a menu that failed midway is not kept.
    scriptMenus().menus.append(root);
    return root;
}

IModuleImageDraw *ScriptImageList(int handle)
{
    // The temporary reference ends with this line; the pointer stays valid because the table holds
    // its own and entries are never removed. An unknown handle yields null.
    return scriptMenus().imageLists.value(handle).get();
}

QList<QImage> ScriptImageListImages(int handle)
{
    const ComPtr<TScriptImageList> list = scriptMenus().imageLists.value(handle);
    // The answer is a copy, so pictures added later do not appear in it.
    return list ? list->Images() : QList<QImage>();
}

namespace {

QVariant insertMenuFunction(const TPyArgs &a)
{
    // With only the menu given, the target is 0, the main menu, and the image list is -1, meaning
    // none. A target other than 0 or 1 does nothing, while a missing service raises an error.
    const qlonglong target = a.integer(1, 0);
    ComPtr<IZRNActionItem> destination;
    if (target == 0)
        destination = RequiredScriptHostService<IZRNMainMenu>(QStringLiteral("Главное меню"));
    else if (target == 1)
        destination = RequiredScriptHostService<IZRNToolbar>(QStringLiteral("Панель инструментов"));
    else
        return {};
    const int handle = static_cast<int>(a.integer(2, -1));
    const ComPtr<TScriptImageList> list = scriptMenus().imageLists.value(handle);
    if (handle != -1 && list) {
        // The registry is optional: without it the menu is still inserted. It gets a plain pointer
        // to the list, which the table keeps alive.
        if (const ComPtr<IZRNImageListRegistry> registry = ScriptHostService<IZRNImageListRegistry>())
            registry->RegisterDrawnImageList(static_cast<quintptr>(handle), list->Size(), list->Size(),
                                             list.get());
    }
    // A handle not in the table is replaced by -1, so the items get no image list. No window is
    // passed, so items built here have no iwindow and their click answers are not used.
    InsertScriptMenu(a.object(0), destination.get(), nullptr, list ? handle : -1);
    return {};
}

QVariant createImageListFunction(const TPyArgs &a)
{
    TScriptMenuState &s = scriptMenus();
    // The number is taken before the list is stored, so the first list gets handle 1 and the next
    // one 2.
    const int handle = s.nextImageList++;
    s.imageLists.insert(handle, MakeCom<TScriptImageList>(static_cast<int>(a.integer(0))));
    return handle;
}

QVariant addImageFunction(const TPyArgs &a)
{
    const ComPtr<TScriptImageList> list = scriptMenus().imageLists.value(static_cast<int>(a.integer(0)));
    const QString fileName = a.text(1);
    QImage image;
    // The order matters, as the size check needs both a list and a loaded picture. The PNG format
    // is forced whatever the file's extension, and a 24x24 picture offered to a list of size 16
    // answers -1.
    if (!list || !QFileInfo::exists(fileName) || !image.load(fileName, "PNG") ||
        image.size() != QSize(list->Size(), list->Size()))
        return -1;
    return list->Add(image);
}

// The variable exists so that its initializer registers the functions during static
// initialization. In the formats, "O|ii" means one object and two optional integers, "is" an
// integer and a text.
const bool s_scriptMenuFunctions = [] {
    AddSystemFunction(QStringLiteral("insertmenu"), QStringLiteral("O|ii"), insertMenuFunction,
                      QStringLiteral("insert menu into main program"));
    AddSystemFunction(QStringLiteral("pngImageList_Create"), QStringLiteral("i"), createImageListFunction);
    AddSystemFunction(QStringLiteral("pngImageList_Add"), QStringLiteral("is"), addImageFunction);
    return true;
}();

} // namespace
