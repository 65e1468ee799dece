/*
 * Lets one program hold the name and turns later starts into messages to it. In claim the lock
 * file decides, not the socket: the start that gets the lock listens, and another connects as a
 * client, sends one line and returns false. The handler set up in the constructor turns that line
 * into raiseRequested and then hangs up, which is the reply the client waits for.
 */
#include "VORKA/window/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace vorka::app {

namespace {
constexpr char raiseMessage[] = "raise\n";
// Each of the three waits in claim may take this long, so a later start can block for about 6
// seconds at worst.
constexpr int replyWaitMs = 2000;
} // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), name_(std::move(name)),
      folder_(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                               : std::move(folder)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // The text can arrive in pieces; nothing is read until its newline is there.
                if (!socket->canReadLine()) return;
                if (socket->readLine() == raiseMessage) emit raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() {
    // Closed while the lock is still held, so the next start cannot take over before this socket
    // is gone.
    server_.close();
}

QString SingleInstance::socketPath() const {
    return QDir(folder_).filePath(name_ + QStringLiteral(".sock"));
}

bool SingleInstance::claim() {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(name_ + QStringLiteral(".lock")));
    // A lock left by a program that has ended is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        // Holding the lock means no other instance listens, so a socket file found here is a
        // leftover, and it would make listen fail.
        QLocalServer::removeServer(socketPath());
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        server_.listen(socketPath());
        return true;
    }
    lock_.reset();
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(replyWaitMs)) {
        socket.write(raiseMessage);
        socket.waitForBytesWritten(replyWaitMs);
        socket.waitForDisconnected(replyWaitMs);
    }
    return false;
}

} // namespace vorka::app
