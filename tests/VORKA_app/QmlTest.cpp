#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VorkaAppPlugin)

using namespace vorka::app;

namespace {

QVariantMap evaluate(const char* body) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport VORKA.App\nQtObject {\n") + body + "\n}", QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    if (!object) return {};
    return object->property("result").toMap();
}

} // namespace

TEST(QmlModule, SeesTheSharedManagersAndTheirEnumerations) {
    const auto result = evaluate(R"(
        property var result: ({
            root: AppManager.rootView === RootStatus.Splash,
            tab: AppManager.currentTab === Tab.Home,
            popup: AppManager.rootPopup.kind === PopupKind.Empty,
            buttons: AppManager.rootPopup.buttons.length,
            depth: NavigationManager.path.length,
            tabRoot: AppManager.tabRoot.kind === Navigation.Home,
            pushed: NavigationManager.path[0].kind === Navigation.ServiceDetail
        })
        Component.onCompleted: {
            NavigationManager.push(NavigationManager.serviceDetail("line01"))
            AppManager.userMemberType = "qml"
        }
    )");
    EXPECT_TRUE(result["root"].toBool());
    EXPECT_TRUE(result["tab"].toBool());
    EXPECT_TRUE(result["popup"].toBool());
    EXPECT_EQ(result["buttons"].toInt(), 1);
    EXPECT_EQ(result["depth"].toInt(), 1); // the binding followed the push
    EXPECT_TRUE(result["tabRoot"].toBool());
    EXPECT_TRUE(result["pushed"].toBool());
    // QML reached the C++ instances themselves.
    EXPECT_EQ(NavigationManager::shared().path(), QList<Navigation>{Navigation::serviceDetail("line01")});
    EXPECT_EQ(AppManager::shared().userMemberType(), "qml");
    AppManager::shared().setUserMemberType({});
}

TEST(QmlModule, APopupIsAnsweredFromQml) {
    bool chosen = false;
    AppManager::shared().showPopup(PopupType::logout([&](bool v) { chosen = v; }));
    evaluate("property var result: ({})\nComponent.onCompleted: AppManager.rootPopup.respond(true)");
    EXPECT_TRUE(chosen);
    EXPECT_FALSE(AppManager::shared().isRootPopup());
}
