/*
 * Loads a small screen written in QML against the real view-model types, to prove that modules,
 * enums and property types resolve there and not just in C++. The QML side creates the view models
 * through ScreenModels and gathers their starting state into one map, which the C++ side then
 * reads back.
 */
#include "ScreenFixture.h"
#include "VORKA/viewmodels/NoticeListViewModel.h"
#include "VORKA/viewmodels/ServiceListModel.h"
#include "VORKA/window/QmlObjects.h"
#include "VORKA/window/ScreenModels.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Statically linked QML modules have to be pulled in by their plugin class, or the imports in the
// QML text would not resolve. The macros belong at global scope, outside the namespace below.
Q_IMPORT_QML_PLUGIN(VorkaAppPlugin)
Q_IMPORT_QML_PLUGIN(VorkaViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(VorkaWindowPlugin)

namespace {

// The screens' view-model maker over the fixture's objects, as QML reaches it.
class ViewModelsQml : public vorka::test::ScreenTest {
protected:
    // Members are built in this order and before SetUp, so screens exists when qml takes it, and
    // the base constructor must already have made app.
    vorka::app::ScreenModels screens{deps()};
    vorka::app::QmlObjects qml{*app, navigation, connection, screens};
};

// A screen makes its own view model in QML and binds to it; nothing is requested until it asks.
TEST_F(ViewModelsQml, ScreensMakeTheirViewModelsAndReadTheirState) {
    // Declared first and so destroyed last, after the component and the object created from it.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import VORKA.ViewModels
        import VORKA.Window
        QtObject {
            id: screen
            property LoginViewModel login: ScreenModels.login(screen)
            property NoticeListViewModel notices: ScreenModels.noticeList(screen)
            property VPNListViewModel lines: ScreenModels.serviceList(screen)
            property SplashViewModel splash: ScreenModels.splash(screen)
            property var result: ({
                focus: login.focusedField === LoginField.None,
                idStyle: login.idData,
                noticeView: notices.viewStatus === NoticeListViewModel.List,
                idle: notices.status === RequestStatus.Idle,
                linesView: lines.viewStatus === VPNListViewModel.List,
                lineRows: lines.rows.count,
                noticeRows: notices.rows.count,
                ended: ServiceListModel.Ended
            })
            Component.onCompleted: {
                login.send(LoginViewModel.Toggle, 1)
            }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    // A wrong import, type or enum name gives a null object here, and errorString then says where.
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const auto result = object->property("result").toMap();
    EXPECT_TRUE(result["focus"].toBool());
    EXPECT_EQ(result["idStyle"].toString(), "idField");
    EXPECT_TRUE(result["noticeView"].toBool());
    EXPECT_TRUE(result["idle"].toBool());
    EXPECT_TRUE(result["linesView"].toBool());
    EXPECT_EQ(result["lineRows"].toInt(), 0);
    EXPECT_EQ(result["noticeRows"].toInt(), 0);
    // Compares the enum as QML sees it with the C++ value, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(result["ended"].toInt(), vorka::app::ServiceListModel::Ended);
    auto* login = object->property("login").value<QObject*>();
    // Toggle with 1 was sent from Component.onCompleted, which runs during create(), so the
    // checkbox has already changed without any waiting.
    EXPECT_EQ(login->property("dataSaveID").toString(), "saveIDCheckboxOn");
}

} // namespace
