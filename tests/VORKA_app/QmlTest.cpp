/*
 * Runs small QML snippets against real app managers and checks the outcome from both sides. The
 * fixture builds the managers over a fake keyring and a temporary folder, then registers two of
 * them as the instances QML reaches by name. Each snippet is compiled in an engine of its own;
 * values come back as a map, while changes made by the script are read from the C++ managers. The
 * registrations are in place before an engine exists and are withdrawn after it has gone.
 */
#include "VORKA/app/AppManager.h"
#include "VORKA/app/NavigationManager.h"
#include "VORKA/app/QmlInstance.h"
#include "VORKA/app/WorkPool.h"
#include "VORKA/keychain/KeyChainManager.h"
#include "VORKA/store/CoreDataManager.h"
#include "api/operations/APIManager.h"
#include "tests/support/FakeKeychainStore.h"
#include "tests/support/TempFolder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// A statically linked QML plugin is not found by itself; this registers it, so that "import
// VORKA.App" in the snippets resolves.
Q_IMPORT_QML_PLUGIN(VorkaAppPlugin)

using namespace vorka::app;

namespace {

// The managers QML reaches, over a store and a keyring of the test's own.
class QmlModule : public ::testing::Test {
protected:
    // The members are fully built before this body runs, so the registered pointers refer to
    // finished managers.
    QmlModule() {
        QmlInstance<AppManager>::set(&manager);
        QmlInstance<NavigationManager>::set(&navigation);
    }
    // The body runs before the members are destroyed, so QML's pointers are cleared while both
    // managers still exist.
    ~QmlModule() override {
        QmlInstance<NavigationManager>::set(nullptr);
        QmlInstance<AppManager>::set(nullptr);
    }

    WorkPool pool{WorkPool::defaultThreads}; // first: outlives all that give it work
    vorka::test::TempFolder temp;
    vorka::log::Logger logger{std::make_shared<vorka::log::MemorySink>()};
    FakeKeychainStore keyring;
    KeyChainManager keychain{
        KeyChainManager::Dependencies{&keyring, "app.vorka.client", "VORKA", {}, &logger}};
    CoreDataManager store{temp.path() / "UserInfo.sqlite", logger};
    vorka::api::APIManager api{logger};
    NavigationManager navigation;
    // Last, because it takes pointers to the members above: it is built after them and destroyed
    // before them.
    AppManager manager{AppManager::Dependencies{&keychain, &store, &api, &navigation, &pool, &logger}};
};

// The body becomes the inside of a QtObject and has to declare a property named result. create()
// also runs Component.onCompleted, so the map read afterwards shows bindings as the script left
// them.
QVariantMap evaluate(const char* body) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport VORKA.App\nQtObject {\n") + body + "\n}", QUrl());
    // Declared after the engine, so the object is destroyed first.
    std::unique_ptr<QObject> object(component.create());
    // A snippet that does not compile gives null here. The failure is recorded with QML's own
    // message, and the empty map makes later lookups read as false or 0.
    EXPECT_TRUE(object) << component.errorString().toStdString();
    if (!object) return {};
    return object->property("result").toMap();
}

} // namespace

TEST_F(QmlModule, SeesTheManagersAndTheirEnumerations) {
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
    EXPECT_EQ(navigation.path(), QList<Navigation>{Navigation::serviceDetail("line01")});
    EXPECT_EQ(manager.userMemberType(), "qml");
    manager.setUserMemberType({});
}

TEST_F(QmlModule, APopupIsAnsweredFromQml) {
    bool chosen = false;
    manager.showPopup(PopupType::logout([&](bool v) { chosen = v; }));
    // The answer is given during create(), so the callback has run by the time evaluate returns.
    // The empty result is there for evaluate to read.
    evaluate("property var result: ({})\nComponent.onCompleted: AppManager.rootPopup.respond(true)");
    EXPECT_TRUE(chosen);
    EXPECT_FALSE(manager.isRootPopup());
}
