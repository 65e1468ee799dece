#include "Design/Foundation/FontLoader.h"

#include "Design/Foundation/DesignResources.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QResource>

namespace Design {

namespace {

// Qt reads a face that is no native file into the heap, again for every thread that draws with it. A
// face handed over as data is shared by all of them; an uncompressed resource is read in place.
int addFace(const QString& path) {
    if (QFileInfo(path).isNativePath()) return QFontDatabase::addApplicationFont(path);
    const QResource resource(path);
    if (!resource.isValid() || !resource.data()) return -1;
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
            reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFontFromData(resource.uncompressedData());
}

} // namespace

FontLoader::FontLoader(QString resourceFolder, vorka::log::Logger& logger)
    : folder_(std::move(resourceFolder)), logger_(logger) {}

FontLoader& FontLoader::shared() {
    static FontLoader loader(designResources(), vorka::log::Logger::shared());
    return loader;
}

QStringList FontLoader::registerFonts(const QList<FontType>& types) {
    QStringList done;
    if (types.isEmpty()) return done;
    const QDir folder(folder_);
    const QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) return done;
    for (FontType type : types) {
        const QString name = rawValue(type);
        for (const QString& file : files) {
            if (file.contains(name, Qt::CaseSensitive)) {
                if (registerFont(folder.filePath(file))) done.append(file);
                break;
            }
        }
    }
    return done;
}

bool FontLoader::registerFont(const QString& path) {
    const QString fileName = QFileInfo(path).fileName();
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // Qt would load the same file again as a second copy of the face; refuse it as a repeated face.
        if (registered_.contains(path)) {
            failure = fileName.toStdString() + ": the face is already registered";
        } else if (addFace(path) < 0) {
            failure = fileName.toStdString() + ": not a readable font file";
        } else {
            registered_.insert(path);
        }
    }
    if (!failure.empty()) {
        logger_.print("[Design] unable to register font: " + failure);
        return false;
    }
    return true;
}

void FontLoader::registerUrls(const QStringList& paths) {
    for (const QString& path : paths)
        registerFont(path);
}

} // namespace Design
