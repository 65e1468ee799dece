#include "VORKA/viewmodels/NoticeListViewModel.h"
#include "VORKA/viewmodels/ServiceListModel.h"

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
            property VPNListViewModel lines: VPNListViewModel {}
            property SplashViewModel splash: SplashViewModel {}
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
    ASSERT_TRUE(object) << component.errorString().toStdString();
    const auto result = object->property("result").toMap();
    EXPECT_TRUE(result["focus"].toBool());
    EXPECT_EQ(result["idStyle"].toString(), "idField");
    EXPECT_TRUE(result["noticeView"].toBool());
    EXPECT_TRUE(result["idle"].toBool());
    EXPECT_TRUE(result["linesView"].toBool());
    EXPECT_EQ(result["lineRows"].toInt(), 0);
    EXPECT_EQ(result["noticeRows"].toInt(), 0);
    EXPECT_EQ(result["ended"].toInt(), vorka::app::ServiceListModel::Ended);
    auto* login = object->property("login").value<QObject*>();
    EXPECT_EQ(login->property("dataSaveID").toString(), "saveIDCheckboxOn");
}

} // namespace
