#include "VORKA/viewmodels/NoticeListViewModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VorkaAppPlugin)
Q_IMPORT_QML_PLUGIN(VorkaViewModelsPlugin)

namespace {

// A screen makes its own view model in QML and binds to it; nothing is requested until it asks.
TEST(ViewModelsQml, ScreensMakeTheirViewModelsAndReadTheirState) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import VORKA.ViewModels
        QtObject {
            property LoginViewModel login: LoginViewModel {}
            property NoticeListViewModel notices: NoticeListViewModel {}
            property NoticeDetailViewModel notice: NoticeDetailViewModel { no: 42 }
            property VPNListViewModel lines: VPNListViewModel {}
            property SplashViewModel splash: SplashViewModel {}
            property var result: ({
                focus: login.focusedField === LoginField.None,
                idStyle: login.idData,
                noticeView: notices.viewStatus === NoticeListViewModel.List,
                idle: notices.status === RequestStatus.Idle,
                no: notice.no,
                linesView: lines.viewStatus === VPNListViewModel.List,
                current: lines.currentService.length
            })
            Component.onCompleted: login.send(LoginViewModel.Toggle, 1)
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const auto result = object->property("result").toMap();
    EXPECT_TRUE(result["focus"].toBool());
    EXPECT_EQ(result["idStyle"].toString(), "idField");
    EXPECT_TRUE(result["noticeView"].toBool());
    EXPECT_TRUE(result["idle"].toBool());
    EXPECT_EQ(result["no"].toInt(), 42);
    EXPECT_TRUE(result["linesView"].toBool());
    EXPECT_EQ(result["current"].toInt(), 0);
    auto* login = object->property("login").value<QObject*>();
    EXPECT_EQ(login->property("dataSaveID").toString(), "saveIDCheckboxOn");
}

} // namespace
