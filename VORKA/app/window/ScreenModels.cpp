/*
 * Makes the view models for the QML screens, each built from the shared dependencies and tied to
 * the screen object that asked, so that it goes with the screen.
 */
#include "VORKA/app/window/ScreenModels.h"

namespace vorka::app {

namespace {

// The screen owns its view model; the engine never collects it.
template <class T> T* owned(T* model) {
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

} // namespace

ScreenModels& ScreenModels::shared() {
    // Never deleted, so no destructor runs at process exit, when Qt may already be gone.
    static ScreenModels* instance = new ScreenModels();
    return *instance;
}

ScreenModels* ScreenModels::create(QQmlEngine*, QJSEngine*) {
    ScreenModels* instance = &shared();
    QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
    return instance;
}

SplashViewModel* ScreenModels::splash(QObject* owner) const {
    return owned(new SplashViewModel(dependencies_, nullptr, owner));
}

LoginViewModel* ScreenModels::login(QObject* owner) const {
    return owned(new LoginViewModel(dependencies_, nullptr, owner));
}

} // namespace vorka::app
