#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace vorka::app {

// One running program per user: the first start holds a lock file and listens on a local socket
// beside it (both in the user's runtime folder); a later start finds the lock, asks the running
// program to raise its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // folder: the user's runtime folder when empty.
    explicit SingleInstance(QString name, QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this is the first start, which now listens. False: another one runs and was asked to
    // raise its window (or could not be reached).
    bool claim();

signals:
    // A later start asked for the window.
    void raiseRequested();

private:
    QString socketPath() const;

    QString name_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace vorka::app
