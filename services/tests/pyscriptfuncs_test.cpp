// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/jobs/busyintf.h"
#include "platform/db/clientdataset.h"
#include "services/modules/moduleinfo.h"
#include "services/python/pydataset.h"
#include "services/python/pyhandles.h"
#include "services/python/pymenus.h"
#include "services/tests/pyhosttestsupport.h"

#include <QtGui/QImage>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>

namespace {

// A host menu item: what the script menu set on it, and its sub-items.
class TFakeMenuItem final : public TInterfacedObject<IZRNMainMenu>
{
public:
    // The caption may be left empty for an item that serves merely as the root to insert into.
    explicit TFakeMenuItem(QString caption = QString()) : m_caption(std::move(caption)) {}

    HRESULT GetEnabled(int *v) override { return get(v, m_enabled); }
    HRESULT SetEnabled(int v) override { return set(m_enabled, v); }
    HRESULT GetVisible(int *v) override { return get(v, m_visible); }
    HRESULT SetVisible(int v) override { return set(m_visible, v); }
    HRESULT GetChecked(int *v) override { return get(v, m_checked); }
    HRESULT SetChecked(int v) override { return set(m_checked, v); }
    HRESULT GetCaption(QString *c) override
    {
        *c = m_caption;
        return S_OK;
    }
    HRESULT SetCaption(const QString &c) override
    {
        m_caption = c;
        return S_OK;
    }
    HRESULT GetShortCut(int *v) override { return get(v, m_shortcut); }
    HRESULT SetShortCut(int v) override { return set(m_shortcut, v); }
    HRESULT GetImageListHandle(quintptr *h) override
    {
        *h = m_imageList;
        return S_OK;
    }
    HRESULT SetImageListHandle(quintptr h) override
    {
        m_imageList = h;
        return S_OK;
    }
    HRESULT GetImageIndex(int *v) override { return get(v, m_imageIndex); }
    HRESULT SetImageIndex(int v) override { return set(m_imageIndex, v); }
    // Hands out a further reference, which the caller must release, or null when no action was
    // set. The member keeps its own reference.
    HRESULT GetAction(IZRNAction **a) override
    {
        *a = ComPtr<IZRNAction>(m_action).Detach();
        return S_OK;
    }
    HRESULT SetAction(IZRNAction *a) override
    {
        // Held by reference count, so a test can execute the action after the insertion has
        // returned.
        m_action = a;
        return S_OK;
    }
    HRESULT GetDisplayMode(int *v) override { return get(v, m_displayMode); }
    HRESULT SetDisplayMode(int v) override { return set(m_displayMode, v); }
    HRESULT GetGroupIndex(int *v) override { return get(v, m_groupIndex); }
    HRESULT SetGroupIndex(int v) override { return set(m_groupIndex, v); }
    HRESULT GetHint(QString *h) override
    {
        *h = m_hint;
        return S_OK;
    }
    HRESULT SetHint(const QString &h) override
    {
        m_hint = h;
        return S_OK;
    }
    // Returns the existing child when the caption matches exactly, so adding the same caption
    // twice yields one item. This also holds for separators: a second "-" under the same parent
    // would be the first one again.
    ComPtr<IZRNActionItem> AddItem(const QString &caption) override
    {
        for (const ComPtr<TFakeMenuItem> &c : std::as_const(m_items))
            if (c->m_caption == caption)
                return ComPtr<IZRNActionItem>(c);
        m_items.append(MakeCom<TFakeMenuItem>(caption));
        return ComPtr<IZRNActionItem>(m_items.last());
    }
    HRESULT GetDropdownCombo(int *v) override { return get(v, 0); }
    HRESULT SetDropdownCombo(int) override { return S_OK; }
    int GetCount() override { return static_cast<int>(m_items.size()); }
    // QList::value gives a null pointer for an index out of range, so a bad index neither asserts
    // nor creates an item.
    ComPtr<IZRNActionItem> GetItem(int i) override { return ComPtr<IZRNActionItem>(m_items.value(i)); }

    // The pointer is borrowed and stays valid while this item holds the child. An index out of
    // range gives null.
    TFakeMenuItem *child(int i) const { return m_items.value(i).get(); }
    QStringList captions() const
    {
        QStringList r;
        for (const ComPtr<TFakeMenuItem> &c : m_items)
            r.append(c->m_caption);
        return r;
    }

    QString m_caption, m_hint;
    // The values start at 0, and the image index at -1, so an expected 1, 2, 3 or 5 must have been
    // set by the insertion. An expected 0, as for m_checked, does not tell a set value from an
    // untouched one.
    int m_enabled = 0, m_visible = 0, m_checked = 0, m_shortcut = 0, m_imageIndex = -1, m_displayMode = 0,
        m_groupIndex = 0;
    quintptr m_imageList = 0;
    ComPtr<IZRNAction> m_action;
    QList<ComPtr<TFakeMenuItem>> m_items;

private:
    static HRESULT get(int *target, int value)
    {
        *target = value;
        return S_OK;
    }
    static HRESULT set(int &field, int value)
    {
        field = value;
        return S_OK;
    }
};

// Keeps the last modal result and nothing else. As it starts at 0, a test can tell whether a menu
// click has written to the window.
class TFakeModalWindow final : public TInterfacedObject<IZRNModalResult>
{
public:
    int GetModalResult() override { return m_result; }
    HRESULT SetModalResult(int value) override
    {
        m_result = value;
        return S_OK;
    }
    int m_result = 0;
};

// Provides a script tree and a host menu to merge it into. Tests insert the tree either through
// _system.insertmenu, which finds m_menu on the server, or through InsertScriptMenu with a
// destination and a window of their own. They then check the host items and execute their actions
// as a click would.
class PyScriptMenus : public PyHostTest
{
protected:
    void SetUp() override
    {
        PyHostTest::SetUp();
        // Possible only after the base SetUp has created the server. From here on the scripts can
        // find a main menu.
        m_server->AddInterfaceProvider(static_cast<IZRNMainMenu *>(m_menu.get()));
        // The initial caption gets an exclamation mark, so "Файл!" in the host menu shows that
        // init_caption was used and not caption. Enabled is given as 1 and visible as True to
        // cover both forms. A click is counted and returns the answer of the item: a ModalResult
        // of 5 for open_, a plain 7 for the save item. open_ is kept as a global so that tests can
        // reach the live object inside the tree.
        RunScriptTextOrThrow(QStringLiteral(
            "class Item:\n"
            "    def __init__(self, caption, children=(), answer=None):\n"
            "        self.caption, self.items, self.answer, self.clicked = caption, list(children), answer, "
            "0\n"
            "        self.shortcut, self.imageindex, self.init_caption = 'Ctrl+S', 2, caption + '!'\n"
            "        self.init_enabled, self.init_visible, self.init_checked = 1, True, 0\n"
            "        self.init_hint, self.displaymode, self.groupindex = 'подсказка', 3, 5\n"
            "    def itemcount(self):\n        return len(self.items)\n"
            "    def getitem(self, index):\n        return self.items[index]\n"
            "    def doclick(self, item):\n        self.clicked += 1\n        return self.answer\n"
            "import gtd.menu\n"
            "open_ = Item('Открыть', answer=gtd.menu.ModalResult(5))\n"
            "root = Item('root', [Item('Файл', [open_, Item('-'), Item('Сохранить', answer=7)]), "
            "Item('Справка')])\n"));
    }

    ComPtr<TFakeMenuItem> m_menu = MakeCom<TFakeMenuItem>(QStringLiteral("main"));
};

TEST_F(PyScriptMenus, InsertmenuMergesTheScriptTreeIntoTheMainMenu)
{
    // The children of root are merged straight into the main menu; root itself gets no item there,
    // as the captions below show.
    RunScriptTextOrThrow(QStringLiteral("_system.insertmenu(root)"));
    EXPECT_EQ(m_menu->captions(), (QStringList{QStringLiteral("Файл!"), QStringLiteral("Справка!")}));
    TFakeMenuItem *file = m_menu->child(0);
    EXPECT_EQ(file->captions(),
              (QStringList{QStringLiteral("Открыть!"), QStringLiteral("-"), QStringLiteral("Сохранить!")}));
    TFakeMenuItem *open = file->child(0);
    // The host stores a shortcut as one integer of key and modifiers. QKeySequence yields its
    // first combination in the same form, so Ctrl+S compares as 0x04000053.
    EXPECT_EQ(open->m_shortcut, QKeySequence(QStringLiteral("Ctrl+S"))[0].toCombined());
    EXPECT_EQ(open->m_imageIndex, 2);
    EXPECT_EQ(open->m_enabled, 1);
    EXPECT_EQ(open->m_visible, 1);
    EXPECT_EQ(open->m_checked, 0);
    EXPECT_EQ(open->m_hint, QStringLiteral("подсказка"));
    EXPECT_EQ(open->m_displayMode, 3);
    EXPECT_EQ(open->m_groupIndex, 5);
    EXPECT_EQ(m_menu->m_groupIndex, 0); // the host's own menu keeps its order
    // The clickable leaf has an action, while the separator at index 1 has none and must not be
    // executed.
    EXPECT_TRUE(open->m_action);
    EXPECT_FALSE(file->child(1)->m_action);

    // The separator gets no properties; the others follow the live item.
    EXPECT_EQ(eval(QStringLiteral("hasattr(root.items[0].items[1], 'tbenabled')")), QVariant(false));
    // Each property object writes through to the host item. The empty string has to count as
    // false: enabled was 1 after the insertion and is 0 below. Checked is switched on and off
    // again to try both directions.
    RunScriptTextOrThrow(QStringLiteral("open_.tbcaption.set_prop('Новый ✓')\nopen_.tbchecked.set_prop(1)\n"
                                        "open_.tbchecked.set_prop(0)\nopen_.tbenabled.set_prop('')\n"));
    EXPECT_EQ(open->m_caption, QStringLiteral("Новый ✓"));
    EXPECT_EQ(open->m_checked, 0);
    EXPECT_EQ(open->m_enabled, 0);
    // Changed on the host side on purpose. The script must then read the new hint, which shows
    // that get_prop asks the host item and does not return a remembered value.
    open->m_hint = QStringLiteral("снаружи");
    EXPECT_EQ(eval(QStringLiteral("open_.tbhint.get_prop()")), QVariant(QStringLiteral("снаружи")));
    EXPECT_EQ(eval(QStringLiteral("type(open_.tbvisible).__module__")), QVariant(QStringLiteral("decldesk")));

    // Stands for a click. It runs the action into the script's doclick, which raises clicked from
    // 0 to 1; Python integers arrive in C++ as qlonglong.
    EXPECT_EQ(open->m_action->Execute(nullptr), S_OK);
    EXPECT_EQ(eval(QStringLiteral("open_.clicked")), QVariant(qlonglong(1)));
    EXPECT_EQ(errorOf(QStringLiteral("_system.insertmenu(root, 1)")),
              QStringLiteral("RuntimeError")); // no tool bar
}

TEST_F(PyScriptMenus, AModalResultAnswerClosesTheWindowOfTheMenu)
{
    const ComPtr<TFakeModalWindow> window = MakeCom<TFakeModalWindow>();
    const ComPtr<TFakeMenuItem> destination = MakeCom<TFakeMenuItem>();
    // The tree is passed as a script object and not as a converted value, because the items must
    // stay live for later clicks. The window given here is the one that a modal answer is written
    // to.
    InsertScriptMenu(EvalScriptObjectOrThrow(QStringLiteral("root")), destination.get(), window.get(), -1);
    // Children of this item by index: 0 is open_, 1 the separator, 2 the save item.
    TFakeMenuItem *file = destination->child(0);
    file->child(2)->m_action->Execute(nullptr); // answers 7, not a ModalResult
    EXPECT_EQ(window->m_result, 0);
    // open_ answers with gtd.menu.ModalResult(5), and its number is written to the window. The
    // plain 7 before it was ignored, so the type of the answer decides and not its value.
    file->child(0)->m_action->Execute(nullptr);
    EXPECT_EQ(window->m_result, 5);
    // The script sees the window as a handle of the handle table.
    const int handle = eval(QStringLiteral("open_.iwindow")).toInt();
    // The handle leads back to the very same object, so a script that passes iwindow on refers to
    // the real window.
    EXPECT_EQ(LookupPyHandle(handle).get(), static_cast<IUnknown *>(window.get()));

    // doclick is replaced after the insertion, so the handler must be looked up at the time of the
    // click. A function set on an instance is not bound, which is why broken takes the item and no
    // self.
    RunScriptTextOrThrow(
        QStringLiteral("def broken(item):\n    raise ValueError('клик')\nopen_.doclick = broken\n"));
    // The script's exception does not leave Execute: it becomes E_FAIL and one dialog that
    // contains its text.
    EXPECT_EQ(file->child(0)->m_action->Execute(nullptr), E_FAIL);
    ASSERT_EQ(m_dialogs.shown().size(), 1);
    EXPECT_TRUE(m_dialogs.texts()[0].contains(QStringLiteral("клик")));
}

TEST_F(PyScriptMenus, ImageListsTakeOnlyPicturesOfTheirSize)
{
    const QString small = m_wp.path(QStringLiteral("small.png"));
    const QString large = m_wp.path(QStringLiteral("large.png"));
    // The pixels are left unset, because only size and readability of the files matter to the
    // test.
    QImage(16, 16, QImage::Format_ARGB32).save(small, "PNG");
    QImage(32, 32, QImage::Format_ARGB32).save(large, "PNG");
    m_wp.writeFile(QStringLiteral("broken.png"), "not a picture");
    // The handle stays in the script variable h, which the expressions below use by name.
    RunScriptTextOrThrow(QStringLiteral("h = _system.pngImageList_Create(16)"));
    const int h = eval(QStringLiteral("h")).toInt();
    // The path is pasted into a Python literal between single quotes, so it must not contain a
    // quote or a backslash. The lambda returns the index of the new picture or -1.
    const auto add = [&](const QString &file) {
        return eval(QStringLiteral("_system.pngImageList_Add(h, %1)").arg(u'\'' + file + u'\'')).toInt();
    };
    EXPECT_EQ(add(small), 0);
    // The same file added again gets its own index; equal pictures are not merged.
    EXPECT_EQ(add(small), 1);
    // A wrong size, an unreadable picture and a missing file all give -1 and raise no script
    // error.
    EXPECT_EQ(add(large), -1);
    EXPECT_EQ(add(m_wp.path(QStringLiteral("broken.png"))), -1);
    EXPECT_EQ(add(m_wp.path(QStringLiteral("missing.png"))), -1);
    // A handle that belongs to no list is answered in the same way as a bad picture.
    EXPECT_EQ(eval(QStringLiteral("_system.pngImageList_Add(h + 100, %1)").arg(u'\'' + small + u'\'')),
              QVariant(qlonglong(-1)));
    // The refused pictures have left no entry, so the indexes given out earlier still match.
    EXPECT_EQ(ScriptImageListImages(h).size(), 2);

    QImage canvas(16, 16, QImage::Format_ARGB32);
    // Declared after the canvas and so destroyed before it, as QPainter requires of its device.
    // Draw receives the painter's address as a number, hence the painter must be alive during both
    // calls.
    QPainter painter(&canvas);
    // With two pictures the last valid index is 1; the next call uses 2, the first one past the
    // end, and must be refused.
    EXPECT_EQ(ScriptImageList(h)->Draw(1, reinterpret_cast<quintptr>(&painter), 0, 0, true), S_OK);
    EXPECT_EQ(ScriptImageList(h)->Draw(2, reinterpret_cast<quintptr>(&painter), 0, 0, true), E_INVALIDARG);

    // Inserting with a list registers it with the host, and the top item then carries the handle.
    // The entry ends in 1 because a drawer was passed along.
    RunScriptTextOrThrow(QStringLiteral("_system.insertmenu(root, 0, h)"));
    EXPECT_TRUE(m_host->m_calls.contains(QStringLiteral("imagelist %1 16x16 1").arg(h)));
    EXPECT_EQ(m_menu->child(0)->m_imageList, quintptr(h));
}

// Module information objects, with components.
class TFakeModuleInfo final : public TInterfacedObject<IModuleInfo, IModuleInfoRegistry, IEnumModuleInfo>
{
public:
    // hasParts is separate from parts: it decides whether the object can be asked for components
    // at all, while parts is what the enumeration delivers.
    TFakeModuleInfo(QString name, bool installed, QList<ComPtr<IModuleInfo>> parts = {},
                    bool hasParts = false)
        : m_name(std::move(name)), m_installed(installed), m_parts(std::move(parts)), m_hasParts(hasParts)
    {}
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        // The class implements the registry and the enumerator for each instance. Hiding both
        // makes a module without components look like one, and the test expects an empty component
        // list for it.
        if (!m_hasParts && (iid == IID_IModuleInfoRegistry || iid == IID_IEnumModuleInfo)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return TInterfacedObject::QueryInterface(iid, object);
    }
    HRESULT GetName(QString *v) override { return put(v, m_name); }
    HRESULT GetComment(QString *v) override { return put(v, QStringLiteral("Модуль ") + m_name); }
    HRESULT GetVersion(QString *v) override { return put(v, QStringLiteral("1.0.0.7")); }
    bool IsInstalled() override { return m_installed; }
    HRESULT Prepare() override { return S_OK; }
    HRESULT NotifyUpdate(int) override { return S_OK; }
    HRESULT RegisterInfo(IModuleInfo *) override { return E_NOTIMPL; }
    HRESULT UnregisterInfo(IModuleInfo *) override { return E_NOTIMPL; }
    HRESULT FindInfo(const QString &, IModuleInfo **) override { return E_NOTIMPL; }
    // The object is its own enumerator and has a single position. Each call rewinds it, so a
    // second enumeration started during the first would disturb it.
    HRESULT EnumInfos(IEnumModuleInfo **e) override
    {
        m_next = 0;
        *e = ComPtr<IEnumModuleInfo>(this).Detach();
        return S_OK;
    }
    HRESULT Next(IModuleInfo **info) override
    {
        // The end is reported by S_FALSE with info left untouched, so callers must go by the
        // result. Otherwise the position advances and the caller owns a new reference.
        if (m_next >= m_parts.size())
            return S_FALSE;
        *info = ComPtr<IModuleInfo>(m_parts[m_next++]).Detach();
        return S_OK;
    }

private:
    static HRESULT put(QString *t, const QString &v)
    {
        *t = v;
        return S_OK;
    }
    QString m_name;
    bool m_installed;
    QList<ComPtr<IModuleInfo>> m_parts;
    bool m_hasParts;
    qsizetype m_next = 0;
};

TEST_F(PyHostTest, ModulesInfoListsEveryModuleWithItsComponents)
{
    // Asked before a registry is provided, to show that the answer is then None and not an empty
    // list.
    EXPECT_EQ(eval(QStringLiteral("_system.getmodulesinfo()")), QVariant()); // no registry
    const ComPtr<TFakeModuleInfo> part = MakeCom<TFakeModuleInfo>(QStringLiteral("NSI"), false);
    // A module with one component: VARD is installed, its part NSI is not, so the two INSTALLED
    // values below cannot be mixed up unnoticed.
    const ComPtr<TFakeModuleInfo> module = MakeCom<TFakeModuleInfo>(
        QStringLiteral("VARD"), true, QList<ComPtr<IModuleInfo>>{ComPtr<IModuleInfo>(part)}, true);
    // The module goes into the registry first, and the registry is then offered to the scripts as
    // a provider; the script reads its list from there.
    ModuleInfoRegistry()->RegisterInfo(static_cast<IModuleInfo *>(module.get()));
    m_server->AddInterfaceProvider(ModuleInfoRegistry());
    const QVariantList modules = eval(QStringLiteral("_system.getmodulesinfo()")).toList();
    ASSERT_EQ(modules.size(), 1);
    const QVariantMap m = modules[0].toMap();
    EXPECT_EQ(m.value(QStringLiteral("NAME")), QVariant(QStringLiteral("VARD")));
    EXPECT_EQ(m.value(QStringLiteral("COMMENT")), QVariant(QStringLiteral("Модуль VARD")));
    EXPECT_EQ(m.value(QStringLiteral("VERSION")), QVariant(QStringLiteral("1.0.0.7")));
    EXPECT_EQ(m.value(QStringLiteral("INSTALLED")), QVariant(true));
    const QVariantList parts = m.value(QStringLiteral("COMPONENTS")).toList();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].toMap().value(QStringLiteral("INSTALLED")), QVariant(false));
    // The part hides its registry interfaces, yet the key is present with an empty list. A missing
    // key would give an invalid QVariant and fail this comparison.
    EXPECT_EQ(parts[0].toMap().value(QStringLiteral("COMPONENTS")), QVariant(QVariantList()));
    // The registry does not belong to the fixture, so the entry is removed by hand and does not
    // remain for other tests in the process.
    ModuleInfoRegistry()->UnregisterInfo(static_cast<IModuleInfo *>(module.get()));
}

// The busy service of the application window, recording its indicator.
class TFakeBusy final : public TInterfacedObject<IZRNBusy, IZRNBusyWindow, IZRNWaitNotify>
{
public:
    // The service returns itself as the window, so calls to both land in one log and their order
    // can be checked.
    HRESULT BeginBusyWindow(IZRNBusyWindow **w) override
    {
        m_log.append(QStringLiteral("begin"));
        *w = ComPtr<IZRNBusyWindow>(static_cast<IZRNBusyWindow *>(this)).Detach();
        return S_OK;
    }
    HRESULT EndBusyWindow() override { return note(QStringLiteral("end")); }
    HRESULT GetBusyWindow(IZRNBusyWindow **w) override
    {
        *w = nullptr;
        return E_FAIL;
    }
    HRESULT UpdatePosition() override { return S_OK; }
    HRESULT Show() override { return S_OK; }
    HRESULT SetText(const QString &t) override { return note(QStringLiteral("text ") + t); }
    HRESULT SetTitle(const QString &) override { return S_OK; }
    HRESULT SetStepCount(int) override { return S_OK; }
    HRESULT Close() override { return note(QStringLiteral("close")); }
    HRESULT StepIt() override { return note(QStringLiteral("step")); }
    HRESULT SetMaximum(int v) override { return note(QStringLiteral("max %1").arg(v)); }
    HRESULT Reserved() override { return S_OK; }
    HRESULT SetPosition(int) override { return S_OK; }
    // The variant has to carry a TPyObject. Its Python text is logged, so the object passed by the
    // script can be recognised.
    HRESULT SetNotifyObject(const QVariant &object) override
    {
        return note(QStringLiteral("notify ") + object.value<TPyObject>().str());
    }
    // Holds the calls that go through note and the begin entry. Methods that just return S_OK,
    // such as Show or SetTitle, leave no trace, so tests make no statement about them.
    QStringList m_log;

private:
    HRESULT note(const QString &t)
    {
        m_log.append(t);
        return S_OK;
    }
};

// Defines the script callbacks for _system.waitfor. The busy service is not added to the server
// here; tests that need it do so themselves, which leaves its absence testable.
class PyWaitFor : public PyHostTest
{
protected:
    void SetUp() override
    {
        PyHostTest::SetUp();
        // cond lowers the counter before testing it: 3 becomes 2 and then 1, both true, then 0,
        // which is false on the third call. The counter sits in a list so that the function can
        // change it without a global statement.
        RunScriptTextOrThrow(QStringLiteral("left, done = [3], []\n"
                                            "def cond(arg):\n    left[0] -= 1\n    return left[0] > 0\n"
                                            "def complete(arg):\n    done.append(arg)\n"
                                            "def broken(arg):\n    raise ValueError('условие')\n"));
    }
    ComPtr<TFakeBusy> m_busy = MakeCom<TFakeBusy>();
};

TEST_F(PyWaitFor, WaitsUntilTheConditionFailsThenCompletes)
{
    m_server->AddInterfaceProvider(static_cast<IZRNBusy *>(m_busy.get()));
    RunScriptTextOrThrow(QStringLiteral("_system.waitfor(cond, 'аргумент', complete, 'уведомить')"));
    // The completion ran once and received the same argument as the condition.
    EXPECT_EQ(eval(QStringLiteral("done")), QVariant(QVariantList{QStringLiteral("аргумент")}));
    // The notify object is set before the window is opened. Three steps match the three calls of
    // cond, the last of which returned false. The window is closed before the service is told to
    // end.
    EXPECT_EQ(m_busy->m_log,
              (QStringList{QStringLiteral("notify уведомить"), QStringLiteral("begin"),
                           QStringLiteral("text Идет обработка данных. Дождитесь завершения фоновых задач."),
                           QStringLiteral("max 100"), QStringLiteral("step"), QStringLiteral("step"),
                           QStringLiteral("step"), QStringLiteral("text Закончили ждать..."),
                           QStringLiteral("close"), QStringLiteral("end")}));
}

TEST_F(PyWaitFor, AFailingConditionClosesTheIndicatorAndSkipsTheCompletion)
{
    m_server->AddInterfaceProvider(static_cast<IZRNBusy *>(m_busy.get()));
    // The ValueError raised by the condition reaches the caller of waitfor as a RuntimeError.
    EXPECT_EQ(errorOf(QStringLiteral("_system.waitfor(broken, 1, complete)")),
              QStringLiteral("RuntimeError"));
    EXPECT_EQ(eval(QStringLiteral("done")), QVariant(QVariantList()));
    // Only the last two entries are compared: the indicator must be closed and ended even though
    // the wait broke off, or it would stay on the screen.
    EXPECT_EQ(m_busy->m_log.mid(m_busy->m_log.size() - 2),
              (QStringList{QStringLiteral("close"), QStringLiteral("end")}));
}

TEST_F(PyWaitFor, DoesNothingWithoutTheBusyService)
{
    RunScriptTextOrThrow(QStringLiteral("_system.waitfor(cond, 1, complete)"));
    // The counter is still 3, so the condition was not called even once, and neither was the
    // completion. A Python tuple arrives as a QVariantList.
    EXPECT_EQ(eval(QStringLiteral("(left, done)")),
              QVariant(QVariantList{QVariantList{qlonglong(3)}, QVariantList()}));
}

// A dataset of preferential documents: ID and the flag DEF.
class PyDataSets : public PyHostTest
{
protected:
    void SetUp() override
    {
        PyHostTest::SetUp();
        // The names are given in different cases on purpose; the dictionaries passed to scripts
        // are expected to have them in upper case.
        m_table.FieldDefs().Add(QStringLiteral("id"), ftInteger);
        m_table.FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
        m_table.FieldDefs().Add(QStringLiteral("DEF"), ftBoolean);
        m_table.CreateDataSet();
        // Four rows with ids 1 to 4, names "док 1" to "док 4" and the flag off, so a flag found on
        // later was set by the check.
        for (int id = 1; id <= 4; ++id) {
            m_table.Append();
            m_table.FieldByName(QStringLiteral("id"))->SetAsInteger(id);
            m_table.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("док %1").arg(id));
            m_table.FieldByName(QStringLiteral("DEF"))->SetAsBoolean(false);
            m_table.Post();
        }
    }
    // Walks the table itself and leaves it at the end. A test that reads fields afterwards has to
    // position the table first.
    QList<int> ids()
    {
        QList<int> r;
        for (m_table.First(); !m_table.Eof(); m_table.Next())
            r.append(m_table.FieldByName(QStringLiteral("id"))->AsInteger());
        return r;
    }
    TClientDataSet m_table;
};

TEST_F(PyDataSets, TheRecordDictHasUpperCaseNamesInFieldOrder)
{
    m_table.First();
    const TPyObject dict = DataSetRecordToPyDict(&m_table);
    // Compared as Python text, because a dictionary keeps the order of insertion, while a
    // QVariantMap would sort its keys and hide a wrong order. The text also shows the types: the
    // integer id comes as the string '1', the flag as a Python bool.
    EXPECT_EQ(dict.callMethod(QStringLiteral("__repr__")).str(),
              QStringLiteral("{'ID': '1', 'NAME': 'док 1', 'DEF': False}"));
}

TEST_F(PyDataSets, CheckRecordDecidesEveryRecordFromTheLast)
{
    // Replaces check_record in the package module, which is where the C++ side takes it from. The
    // function receives the number, six texts and the record. Records 4 and 1 are to be hidden, 3
    // is to stay with its flag set, and for 2 the lookup gives None.
    RunScriptTextOrThrow(QStringLiteral("import gtd.nsi.pref_docs as pref\n"
                                        "seen = []\n"
                                        "def check(n, *rest):\n"
                                        "    texts, record = rest[:6], rest[6]\n"
                                        "    seen.append((n, texts, record['ID']))\n"
                                        "    return {'4': {'VIS': False}, '3': {'VIS': True, 'DEF': 1},\n"
                                        "            '1': {'VIS': False}}.get(record['ID'])\n"
                                        "pref.check_record = check\n"));
    CheckPrefDocsRecords(2, QStringLiteral("8703"), QStringLiteral("RU"), QString(), QStringLiteral("ИМ"),
                         QStringLiteral("DE"), QStringLiteral("DE"), &m_table);
    // Regression: deleting the last record used to skip the one before it.
    EXPECT_EQ(
        eval(QStringLiteral("[s[2] for s in seen]")).toStringList(),
        (QStringList{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
    // The first call, made for record 4, without its dictionary. The null QString given as the
    // third text has to reach the script as an empty string.
    EXPECT_EQ(eval(QStringLiteral("seen[0][:2]")),
              QVariant(QVariantList{qlonglong(2), QVariantList{QStringLiteral("8703"), QStringLiteral("RU"),
                                                               QString(), QStringLiteral("ИМ"),
                                                               QStringLiteral("DE"), QStringLiteral("DE")}}));
    // VIS False removed records 4 and 1. Record 2, which got None, was kept, so no answer means no
    // change.
    EXPECT_EQ(ids(), (QList<int>{2, 3}));
    // ids has left the table at its end, so record 3 must be found again before its flag is read.
    m_table.Locate(QStringLiteral("id"), 3);
    EXPECT_TRUE(m_table.FieldByName(QStringLiteral("DEF"))->AsBoolean());
    // The bound controls have to be enabled again after the check, or views on the table would
    // stop updating.
    EXPECT_FALSE(m_table.ControlsDisabled());
}

TEST_F(PyDataSets, AScriptErrorStopsTheCheckSilently)
{
    RunScriptTextOrThrow(QStringLiteral("import gtd.nsi.pref_docs as pref\n"
                                        "def check(n, *rest):\n"
                                        "    if rest[6]['ID'] == '3':\n        raise ValueError('стоп')\n"
                                        "    return {'VIS': False}\n"
                                        "pref.check_record = check\n"));
    CheckPrefDocsRecords(0, {}, {}, {}, {}, {}, {}, &m_table);
    // Record 4 was checked first and removed, then 3 raised the error. Records 2 and 1 were not
    // reached, although the script would have hidden them, and the earlier removal is not undone.
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3}));
    // The controls must be enabled again on the error path too, and the error itself is not shown
    // to the user.
    EXPECT_FALSE(m_table.ControlsDisabled());
    EXPECT_TRUE(m_dialogs.shown().isEmpty());
}

TEST_F(PyHostTest, SyncWindowReachesTheProcessManager)
{
    // Set from C++ and read back through Python. __import__ returns the top package for a dotted
    // name, so the expression still has to step into process to reach the attribute.
    SetScriptSyncWindow(1147);
    EXPECT_EQ(eval(QStringLiteral("__import__('zrn.process').process.sync_window")),
              QVariant(qlonglong(1147)));
}

} // namespace
