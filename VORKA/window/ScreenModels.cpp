/*
 * Each method builds a fresh view model over the shared dependencies_, with the asking screen as
 * its owner, and passes it through owned() before QML sees it.
 */
#include "VORKA/window/ScreenModels.h"

namespace vorka::app {

namespace {

// The screen owns its view model; the engine never collects it.
template <class T> T* owned(T* model) {
    // Set explicitly, because an object without a parent that an invokable returns would otherwise
    // fall to the JavaScript garbage collector.
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

} // namespace

SplashViewModel* ScreenModels::splash(QObject* owner) const {
    return owned(new SplashViewModel(dependencies_, nullptr, owner));
}

LoginViewModel* ScreenModels::login(QObject* owner) const {
    return owned(new LoginViewModel(dependencies_, nullptr, owner));
}

VPNListViewModel* ScreenModels::serviceList(QObject* owner) const {
    return owned(new VPNListViewModel(dependencies_, nullptr, owner));
}

VPNDetailViewModel* ScreenModels::serviceDetail(QObject* owner, const Navigation& destination) const {
    // The line's ID is taken from the destination as a std::string; detailOptions_ is used as it
    // stands at this call.
    return owned(
        new VPNDetailViewModel(destination.subID().toStdString(), dependencies_, detailOptions_, owner));
}

NoticeListViewModel* ScreenModels::noticeList(QObject* owner) const {
    return owned(new NoticeListViewModel(dependencies_, owner));
}

NoticeDetailViewModel* ScreenModels::noticeDetail(QObject* owner, const Navigation& destination) const {
    return owned(new NoticeDetailViewModel(destination.no(), dependencies_, owner));
}

SettingViewModel* ScreenModels::setting(QObject* owner) const {
    // Default options: setDetailOptions() has no effect here.
    return owned(new SettingViewModel(dependencies_, SettingViewModel::Options{}, owner));
}

} // namespace vorka::app
