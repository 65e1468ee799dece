/*
 * Builds a small QML object in a real engine and checks that view models cross between C++ and QML
 * in both directions. The detail view model is made in C++ and handed in as a required property,
 * while the settings one is made from inside the QML through ScreenModels. The QML gathers what it
 * reads into one map, which the test compares with the expected values. A protocol is then written
 * through the property system, and both the QML binding and the C++ state must follow.
 */
#include "ScreenFixture.h"
#include "VORKA/viewmodels/SettingViewModel.h"
#include "VORKA/viewmodels/VPNDetailViewModel.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/ScreenModels.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Statically linked QML plugins register only when imported by name; otherwise the QML import
// lines below could fail to resolve.
Q_IMPORT_QML_PLUGIN(VorkaAppPlugin)
Q_IMPORT_QML_PLUGIN(VorkaViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(VorkaWindowPlugin)

namespace {

// The screens' view-model maker over the fixture's objects, as QML reaches it.
class DetailQml : public vorka::test::ScreenTest {
protected:
    // Declared before qml, which is built from it: members are initialised in this order and
    // destroyed in reverse.
    vorka::app::ScreenModels screens{deps()};
    vorka::app::QmlObjects qml{*app, navigation, connection, screens};
};

// The detail screen gets its view model made for its line, the settings screen makes its own in QML; QML
// reads them and picks a protocol.
TEST_F(DetailQml, ScreensReadTheirViewModelsAndPickAProtocol) {
    // Declared before the engine and the object, so it outlives the QML bindings that read it. It
    // is never loaded, so the first checks see its starting state.
    vorka::app::VPNDetailViewModel line("S0000001", deps(), {});
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import VORKA.ViewModels
        import VORKA.Window
        QtObject {
            id: screen
            required property VPNDetailViewModel detail
            property SettingViewModel settings: ScreenModels.setting(screen)
            property var before: ({
                subID: detail.subID,
                button: detail.buttonStatus === VPNDetailViewModel.Disconnect,
                view: detail.viewStatus === VPNDetailViewModel.Content,
                text: detail.pillText,
                openVPN: detail.radioType === VPNDetailViewModel.OpenVPN
                         && detail.openVPNRow === VPNDetailViewModel.Select
                         && detail.ikev2Row === VPNDetailViewModel.Enable,
                indicator: detail.isShowIndicator,
                keys: settings.keyList.length,
                noShortcut: settings.indexConnect
            })
        }
    )",
                      QUrl());
    // A required property must have its value at creation, so setting detail afterwards would be
    // too late.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{"detail", QVariant::fromValue(&line)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const auto before = object->property("before").toMap();
    EXPECT_EQ(before["subID"].toString(), "S0000001");
    EXPECT_TRUE(before["button"].toBool());
    EXPECT_TRUE(before["view"].toBool());
    EXPECT_EQ(before["text"].toString(), "VPN_Disconnect");
    EXPECT_TRUE(before["openVPN"].toBool());
    EXPECT_TRUE(before["indicator"].toBool());
    EXPECT_EQ(before["keys"].toInt(), 15);
    EXPECT_EQ(before["noShortcut"].toInt(), -1);

    auto* detail =
        qobject_cast<vorka::app::VPNDetailViewModel*>(object->property("detail").value<QObject*>());
    ASSERT_TRUE(detail);
    // The member picks the other row, as the screen writes it.
    ASSERT_TRUE(detail->setProperty("radioType", vorka::app::VPNDetailViewModel::IKEv2));
    // Read again because the earlier map is a copy; the binding has to re-evaluate when radioType
    // changes.
    EXPECT_FALSE(object->property("before").toMap()["openVPN"].toBool());
    EXPECT_EQ(detail->radio().type, vorka::vpncontrol::VPNType::ikev2);
    EXPECT_EQ(detail->radio().ikev2, vorka::app::VPNRadioViewStatus::Status::select);
    EXPECT_EQ(detail->radio().openVPN, vorka::app::VPNRadioViewStatus::Status::enable);
}

} // namespace
