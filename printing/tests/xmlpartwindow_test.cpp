// SPDX-License-Identifier: GPL-3.0-or-later
// The XML-part windows asked from the main window run the script's editor.
#include "declaration/tests/main_support.h"
#include "printing/tests/xmlscripts_fixture.h"
#include "printing/texts/printsinstall.h"

namespace {

// --- asked from the main window ----------------------------------------------------------------

// The main window's services with the program's XML-part editor.
class TXmlMainServices : public TFakeServices
{
public:
    bool EditXmlPart(const QString &nd, int goodsItem, int partKind, std::optional<int> adjustment,
                     int reserved, bool refresh) override
    {
        // The qualified call goes straight to the TMainServices version and bypasses any override
        // in TFakeServices, so the script is really reached.
        return TMainServices::EditXmlPart(nd, goodsItem, partKind, adjustment, reserved, refresh);
    }
};

class XmlPartMainWindow : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The services are replaced after the base fixture is set up, so this object is the one in
        // force when the test body runs.
        SetMainServices(std::make_unique<TXmlMainServices>());
        InstallDeclarationPrints();
    }
};

TEST_F(XmlPartMainWindow, KindsFromTheMainWindowRunTheScriptWithTheCurrentGoodsItem)
{
    TXmlScripts scripts;
    scripts.fake(QStringLiteral("gtd.xmlmap.editgtd"), kXmlRecorder);
    XmlAnswer("edit_xml_part", "False");
    addGoods(2);
    // The second goods item becomes the current one, which is where the 2 in the kind 7 call comes
    // from; kind 6 gets 0 instead.
    m_dm->Doblist->Last();
    int refreshed = 0;
    m_dm->Doblist->AfterRefresh = [&](TDataSet *) { ++refreshed; };
    m_dm->Decl->AfterRefresh = [&](TDataSet *) { ++refreshed; };
    // The offset from wkXmlPartFirst is the part kind. The script does the editing, so no window
    // comes back.
    EXPECT_EQ(m_main->OpenDocumentWindow(wkXmlPartFirst + 7), nullptr);
    EXPECT_EQ(m_main->OpenDocumentWindow(wkXmlPartFirst + 6), nullptr);
    EXPECT_EQ(TXmlScripts::calls(),
              (QStringList{QStringLiteral("edit_xml_part('10005000/010124/0100001', 2, 7, True, 0, 0)"),
                           QStringLiteral("edit_xml_part('10005000/010124/0100001', 0, 6, True, 0, 0)")}));
    EXPECT_EQ(refreshed, 0) << "a false answer refreshes nothing";
    // The datasets belong to the fixture and outlive the test body, so handlers that refer to its
    // local counter are removed here.
    m_dm->Doblist->AfterRefresh = {};
    m_dm->Decl->AfterRefresh = {};
}

} // namespace
