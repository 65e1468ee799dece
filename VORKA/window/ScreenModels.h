#pragma once

#include "VORKA/app/Navigation.h"
#include "VORKA/app/QmlInstance.h"
#include "VORKA/viewmodels/LoginViewModel.h"
#include "VORKA/viewmodels/NoticeDetailViewModel.h"
#include "VORKA/viewmodels/NoticeListViewModel.h"
#include "VORKA/viewmodels/SettingViewModel.h"
#include "VORKA/viewmodels/SplashViewModel.h"
#include "VORKA/viewmodels/VPNDetailViewModel.h"
#include "VORKA/viewmodels/VPNListViewModel.h"
#include "VORKA/window/RootController.h"

#include <QJSEngine>
#include <QObject>
#include <QQmlEngine>
#include <QtQmlIntegration/qqmlintegration.h>

namespace vorka::app {

// Makes the screens' view models, each owned by the screen that asks, over the objects the program
// (or a test bed) wired. QML reaches the one set in QmlInstance<ScreenModels>.
class ScreenModels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ScreenModels(ViewModel::Dependencies dependencies, QObject* parent = nullptr)
        : QObject(parent), dependencies_(std::move(dependencies)) {}
    static ScreenModels* create(QQmlEngine* engine, QJSEngine* js) {
        return QmlInstance<ScreenModels>::create(engine, js);
    }

    void setDependencies(ViewModel::Dependencies dependencies) { dependencies_ = std::move(dependencies); }
    const ViewModel::Dependencies& dependencies() const { return dependencies_; }

    Q_INVOKABLE vorka::app::SplashViewModel* splash(QObject* owner) const;
    Q_INVOKABLE vorka::app::LoginViewModel* login(QObject* owner) const;
    Q_INVOKABLE vorka::app::NoticeListViewModel* noticeList(QObject* owner) const;
    // The notice of the destination, whose number the model keeps whole (a number in QML would not).
    Q_INVOKABLE vorka::app::NoticeDetailViewModel*
    noticeDetail(QObject* owner, const vorka::app::Navigation& destination) const;
    Q_INVOKABLE vorka::app::SettingViewModel* setting(QObject* owner) const;

    // The detail screens' connect attempts; the view model's defaults when not set.
    void setDetailOptions(VPNDetailViewModel::Options options) { detailOptions_ = std::move(options); }
    Q_INVOKABLE vorka::app::VPNListViewModel* serviceList(QObject* owner) const;
    // The line of the destination.
    Q_INVOKABLE vorka::app::VPNDetailViewModel*
    serviceDetail(QObject* owner, const vorka::app::Navigation& destination) const;

private:
    ViewModel::Dependencies dependencies_;
    VPNDetailViewModel::Options detailOptions_;
};

// The window's controller for QML, made by the program before the screens load.
struct RootControllerSingleton {
    Q_GADGET
    QML_FOREIGN(vorka::app::RootController)
    QML_NAMED_ELEMENT(RootController)
    QML_SINGLETON
public:
    static RootController* create(QQmlEngine*, QJSEngine*) {
        RootController* instance = RootController::instance();
        if (instance) QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
        return instance;
    }
};

} // namespace vorka::app
