#pragma once

#include <QObject>
#include <QThread>
#include <QtQmlIntegration/qqmlintegration.h>

#include <functional>

namespace Design {

// The process's global GL share context, which Qt WebEngine reads as it starts. Under the software scene
// graph the program names it before the application is made (Design::prepareWebViews) and leaves it unmade
// until web content is about to show, so that no GL library is loaded before then.

// Makes it on a worker thread: loading the GL driver then holds no frame and no input. `done` runs on
// `receiver`'s thread once it is made, or at once when there is nothing to make. GUI thread only.
void makeShareContextInBackground(QObject* receiver, std::function<void()> done);

// For tests: called on the GUI thread with the worker once it runs, before makeShareContextInBackground
// returns, so that a test can let the worker end first: once for the caller that starts it, twice for one
// that joins it (before and after that caller listens for its end).
extern std::function<void(QThread*)> workerSeen;

// Makes it now if it is still unmade, first waiting for one being made in the background. GUI thread only.
void makeShareContext();

// For a screen about to show a web view: WebViewSetup.prepare(), then load the view once `ready`.
class WebViewSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    using QObject::QObject;

    bool ready() const { return ready_; }
    Q_INVOKABLE void prepare();

signals:
    void readyChanged();

private:
    bool ready_ = false;
    bool preparing_ = false;
};

} // namespace Design
