#pragma once

#include <QJSEngine>
#include <QQmlEngine>
#include <QtGlobal>

namespace vorka::app {

// The object a QML singleton of type T resolves to. QML makes its singletons through a static
// create() that we hand nothing, so whoever wires the objects (the program, a test bed) sets the
// instance here before the engine loads a screen; a screen that asks before that stops the program
// naming the type, rather than get an object nobody wired.
template <class T> class QmlInstance {
public:
    static void set(T* object) { slot() = object; }
    static T* get() { return slot(); }
    static T* create(QQmlEngine*, QJSEngine*) {
        T* object = slot();
        if (!object)
            qFatal("QML asked for %s before the program provided one", T::staticMetaObject.className());
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    }

private:
    static T*& slot() {
        static T* object = nullptr;
        return object;
    }
};

} // namespace vorka::app
