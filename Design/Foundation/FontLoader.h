#pragma once

#include "Design/Foundation/FontType.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>

namespace vorka::log {
class Logger;
}

namespace Design {

// Registers font files with the running process only; says on the console what it could not register
// (a start that went well prints nothing).
class FontLoader {
public:
    FontLoader(QString resourceFolder, vorka::log::Logger& logger);
    // The module's own fonts, printing through the process's log; one per process, as Qt's font
    // database it registers with is.
    static FontLoader& shared();

    // For each face in the given order, the first ".ttf" file of the resource folder whose name contains the
    // face's PostScript name. A face given twice is tried twice (and refused the second time). Returns the
    // names of the files registered, in order.
    QStringList registerFonts(const QList<FontType>& types);
    // Returns whether the file was registered; prints why not.
    bool registerFont(const QString& path);
    void registerUrls(const QStringList& paths);

private:
    QString folder_;
    vorka::log::Logger& logger_;
    std::mutex mutex_;
    QSet<QString> registered_;
};

} // namespace Design
