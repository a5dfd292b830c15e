// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "services/config/zrn_configintf.h"
#include "services/services_global.h"

#include <QtCore/QEvent>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class TBitCheckBox;
class TDockPanel;

// The window message selecting a section (wParam) and a tab (lParam) of the
// settings dialog, posted to it.
class SERVICES_EXPORT TSelectSectionEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = static_cast<QEvent::Type>(QEvent::User + 0x401);
    TSelectSectionEvent(int section, int tab) : QEvent(Type), m_section(section), m_tab(tab) {}
    int Section() const { return m_section; }
    int Tab() const { return m_tab; }

private:
    int m_section;
    int m_tab;
};

// The program settings dialog "Настройки программы": six built-in sections
// whose controls mirror the program settings, then one section per module
// section of the configuration manager with the module's page windows docked.
// The dialog loads its controls when created and writes them back (and saves
// the settings) when it closes and when it is destroyed. Main thread.
class SERVICES_EXPORT TfmSystem : public TDForm
{
    Q_OBJECT
public:
    static constexpr int BuiltInSections = 6;

    // A section by caption with tab `index`; without a caption the section
    // remembered last time for a negative index, else index / 100 and
    // index % 100.
    TfmSystem(QWidget *owner, const QString &sectionCaption, int index, IZRNConfigPages *pages);
    ~TfmSystem() override;

    void SelectSection(int n);
    void SelectTab(int t);
    int SectionIndex() const { return m_section; }
    int TabIndex() const { return m_tab; }
    int SectionCount() const;
    QString SectionCaption(int n) const;
    QString CurrentCaption() const;
    // The inner page control of the current built-in section (null when it has none).
    QTabWidget *InnerPages() const { return m_inner; }
    QTabBar *ModuleTabs() const { return m_moduleTabs; }
    TDockPanel *DockPanel() const { return m_dock; }

    // The control that edits a key (list options included), or null.
    QWidget *Control(const QString &key) const { return m_controls.value(key); }
    TBitCheckBox *Flag(const QString &key) const;
    QLineEdit *Edit(const QString &key) const;
    QComboBox *Combo(const QString &key) const;

    void LoadControls();
    void ApplyControls();
    // True when the dialog may close.
    bool CheckRequisitesOnClose();

    // The field and button handlers.
    void WorkPlaceExit();
    void PostCodeChange();
    void RatesExit();
    void SelectCustomsPost();
    void SelectG44Codes(const QString &key);
    void FlagClicked(const QString &key);
    void RestoreDefaults();
    void RestoreListSettings();
    void ExportSettings();
    // The window message selecting a section and a tab (TSelectSectionEvent).
    void SelectSectionMessage(int section, int tab);

    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;
    void done(int result) override;
    // Esc and the window's close button are "Отмена": nothing changed is written
    void reject() override;
    // The form's state also keeps the last section ("PageControl1").
    void SaveState(const QString &section) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void addModuleSections();
    void loadRow(int row);
    void updateDependents();
    void loadListTab();
    void loadXml();
    void applyXml();
    int tabOfCaption(const QString &caption) const;

    ComPtr<IZRNConfigPages> m_pages;
    QButtonGroup *m_buttons = nullptr;
    QWidget *m_sectionPanel = nullptr;
    QLabel *m_caption = nullptr;
    QStackedWidget *m_stack = nullptr;
    std::vector<QTabWidget *> m_builtInPages; // per built-in section, null when it has no tabs
    QWidget *m_customPage = nullptr;
    QTabBar *m_moduleTabs = nullptr;
    TDockPanel *m_dock = nullptr;
    QTabWidget *m_inner = nullptr;
    QWidget *m_xmlTab = nullptr;
    QMap<QString, QWidget *> m_controls;
    QList<QLabel *> m_spinLabels;
    int m_moduleSections = 0;
    int m_section = -1;
    int m_tab = 0;
    int m_selectedColor = 0;
    bool m_loaded = false;
    bool m_inSelectTab = false;
    bool m_closed = false;
    bool m_discard = false; // "Отмена": the window closes without writing what was changed
};
