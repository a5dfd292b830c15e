// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar and tool bar built item by item as the program's
// start builds them (about 150 menu items in sub-menus three deep, 30 tool
// buttons and 40 items mirrored under three of them, then a pass that
// disables and enables items the way the menu state does), through the
// menu view. The hosts are made but not shown, as at
// the start; making and freeing them is not timed. "heapKB" is the heap the
// built bars hold.
#include "bench/benchapp.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/tbview.h"

#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

namespace {

// A sub-menu: its plain items (the first `shortcuts` with a key, the last
// `hidden` hidden once they are in), then its sub-menus.
struct TMenuShape
{
    int items;
    int shortcuts;
    int hidden;
    std::vector<TMenuShape> subs;
};

// The shape of the main window's menu bar.
const std::vector<TMenuShape> &menuBenchBar()
{
    static const std::vector<TMenuShape> bar{
        {3,
         1,
         0, // documents
         {{5, 4, 0, {{11, 1, 6, {}}}},
          {3, 2, 0, {}},
          {3, 2, 0, {}},
          {22, 3, 0, {{2, 1, 0, {}}}},
          {0, 0, 0, {{0, 0, 0, {}}, {8, 0, 0, {}}}},
          {2, 1, 1, {}},
          {6, 1, 0, {{2, 0, 0, {}}, {4, 0, 1, {}}}},
          {1, 1, 0, {}}}},
        {3, 1, 1, {}},                                          // settings
        {5, 2, 0, {{8, 0, 0, {{1, 0, 0, {}}, {4, 0, 0, {}}}}}}, // service
        {6, 1, 0, {}},                                          // help
    };
    return bar;
}

int s_menuBenchKey = 0;

// The next shortcut: Ctrl+Shift+letter, then Ctrl+Alt+letter, then Alt+digit.
int menuBenchShortCut()
{
    const int n = s_menuBenchKey++ % 62;
    if (n < 26)
        return 0x4000 | 0x2000 | ('A' + n);
    if (n < 52)
        return 0x4000 | 0x8000 | ('A' + n - 26);
    return 0x8000 | ('0' + n - 52);
}

// One item as the main window makes it: named and keyed, then added; every
// fourth with a hint of the form short|long.
TTBCustomItem *menuBenchItem(TTBCustomItem *parent, TTBCustomItem *item, int n, bool key)
{
    item->setObjectName(QStringLiteral("miBench%1").arg(n));
    if (key)
        item->SetShortCut(menuBenchShortCut());
    if (n % 4 == 0)
        item->SetHint(QStringLiteral("Пункт %1|Длинное пояснение к пункту меню %1").arg(n));
    parent->Add(item);
    return item;
}

// `all` gets every item made, `menus` every sub-menu, depth first.
void menuBenchFill(QObject *owner, TTBCustomItem *parent, const TMenuShape &shape, int &n,
                   std::vector<TTBCustomItem *> &all, std::vector<TTBCustomItem *> &menus)
{
    for (int i = 0; i < shape.items; ++i) {
        if (i == shape.items - 1 && shape.items > 3)
            parent->Add(new TTBSeparatorItem(owner));
        TTBCustomItem *item = menuBenchItem(
            parent, new TTBItem(owner, QStringLiteral("Пункт меню номер %1").arg(n)), n, i < shape.shortcuts);
        ++n;
        if (i >= shape.items - shape.hidden)
            item->SetVisible(false);
        all.push_back(item);
    }
    for (const TMenuShape &sub : shape.subs) {
        TTBCustomItem *item =
            menuBenchItem(parent, new TTBSubmenuItem(owner, QStringLiteral("Подменю %1").arg(n)), n, false);
        ++n;
        all.push_back(item);
        menus.push_back(item);
        menuBenchFill(owner, item, sub, n, all, menus);
    }
}

// The items of a sub-menu shown again under a tool button.
void menuBenchMirror(QObject *owner, TTBCustomItem *source, TTBCustomItem *target)
{
    for (int i = 0; i < source->Count(); ++i) {
        TTBCustomItem *from = source->Item(i);
        if (from->IsSeparator()) {
            auto *line = new TTBSeparatorItem(owner);
            target->Add(line);
            line->SetVisible(from->Visible());
            continue;
        }
        TTBCustomItem *to = from->IsSubmenu() ? static_cast<TTBCustomItem *>(new TTBSubmenuItem(owner))
                                              : static_cast<TTBCustomItem *>(new TTBItem(owner));
        to->SetCaption(from->Caption());
        to->SetVisible(from->Visible());
        to->SetEnabled(from->Enabled());
        to->SetImageIndex(from->ImageIndex());
        target->Add(to);
        if (from->IsSubmenu())
            menuBenchMirror(owner, from, to);
    }
}

// The window's two bars; the items are the window's children, as the main
// window's are.
struct TMenuBenchWindow
{
    TMenuBenchWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        menuBar = new QMenuBar(&window);
        toolBar = new QToolBar(&window);
        layout->addWidget(menuBar);
        layout->addWidget(toolBar);
        menuRoot = new TTBCustomItem(&window);
        toolRoot = new TTBCustomItem(&window);
    }

    // Builds both trees under views made first, then runs the state pass.
    void build()
    {
        s_menuBenchKey = 0;
        std::vector<TTBCustomItem *> all, menus;
        int n = 0;
        for (const TMenuShape &top : menuBenchBar()) {
            auto *item = new TTBSubmenuItem(&window, QStringLiteral("Меню %1").arg(n));
            item->setObjectName(QStringLiteral("miTop%1").arg(n++));
            menuRoot->Add(item);
            menuBenchFill(&window, item, top, n, all, menus);
        }
        // the additions to the declaration, the other documents and the XML delivery documents
        TTBCustomItem *const mirrored[] = {menus[1], menus[4], menus[6]};
        auto *close = new TTBItem(&window, QStringLiteral("×"));
        close->SetVisible(false);
        menuRoot->Add(close);

        for (int i = 0; i < 30; ++i) {
            if (i % 6 == 5) {
                toolRoot->Add(new TTBSeparatorItem(&window));
                continue;
            }
            const bool dropDown = i < 2 || (i >= 26 && i <= 28);
            TTBCustomItem *button = dropDown ? static_cast<TTBCustomItem *>(new TTBSubmenuItem(&window))
                                             : static_cast<TTBCustomItem *>(new TTBItem(&window));
            button->SetCaption(QStringLiteral("Кнопка %1").arg(i));
            button->setObjectName(QStringLiteral("ToolButton%1").arg(i));
            if (i == 1)
                button->SetHint(QStringLiteral("Выгрузка электронной копии"));
            toolRoot->Add(button);
            if (i < 2) {
                static_cast<TTBSubmenuItem *>(button)->SetDropdownCombo(true);
                button->SetDisplayMode(nbdmDefault);
                button->SetImageIndex(i);
            } else if (dropDown) {
                menuBenchMirror(&window, mirrored[i - 26], button);
            }
            all.push_back(button);
        }

        // the menu state: the declaration's commands off, then on again
        for (size_t i = 0; i < all.size(); i += 3)
            all[i]->SetEnabled(false);
        for (size_t i = 0; i < all.size(); i += 6)
            all[i]->SetEnabled(true);
    }

    QWidget window;
    QMenuBar *menuBar = nullptr;
    QToolBar *toolBar = nullptr;
    TTBCustomItem *menuRoot = nullptr;
    TTBCustomItem *toolRoot = nullptr;
};

int menuBenchCount(const TTBCustomItem *item)
{
    int n = item->Count();
    for (int i = 0; i < item->Count(); ++i)
        n += menuBenchCount(item->Item(i));
    return n;
}

// The heap in use: what the built bars hold, in objects made and pages touched.
double menuBenchHeapBytes()
{
    return double(mallinfo2().uordblks);
}

void BM_MainMenusBuild(benchmark::State &state)
{
    if (!EnsureBenchApplication()) {
        state.SkipWithError("another benchmark made a GUI application without widgets");
        return;
    }
    int items = 0;
    double heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<TMenuBenchWindow>();
        const double before = menuBenchHeapBytes();
        state.ResumeTiming();
        new TTBItemView(window->menuRoot, window->menuBar);
        new TTBItemView(window->toolRoot, window->toolBar);
        window->build();
        state.PauseTiming();
        items = menuBenchCount(window->menuRoot) + menuBenchCount(window->toolRoot);
        heap += menuBenchHeapBytes() - before;
        window.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = items;
    state.counters["heapKB"] = benchmark::Counter(heap / 1024, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_MainMenusBuild)->Unit(benchmark::kMicrosecond);
