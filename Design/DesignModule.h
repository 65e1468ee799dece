#pragma once

class QQmlEngine;

namespace Design {

// Lets an engine find the module compiled into this binary, and the web views' module DesignWeb, a plugin
// in an import folder: bin/../qml beside a program of the build tree, else the installed folder. A program
// that uses the module links vorka_design_plugin and imports it once with Q_IMPORT_QML_PLUGIN(DesignPlugin).
void prepareEngine(QQmlEngine& engine);

// Call before the QGuiApplication is made, once the window's scene graph is chosen, in a program that may
// show web views. DesignWeb brings Qt WebEngine in after the application is made, and Qt WebEngine wants
// a global GL share context by then: the application makes it when Qt Quick draws with OpenGL; under the
// software scene graph (where the web engine composites in software) it is left unmade until web content is
// about to show (Design/Controls/ShareContext.h), so that no GL library is loaded before a web page is shown.
void prepareWebViews();

} // namespace Design
