#pragma once

#include <QObject>
#include <QQuickItem>
#include <QStringList>

namespace vorka::test {

// The language a screen test run shows (VORKA_TEST_LANGUAGE: "ko" unless set), and what its texts
// may hold. Reachable from QML as the singleton "ScreenTexts".
class ScreenTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language CONSTANT)

public:
    static QString language();
    // Where a run's screenshots go: `base` for Korean, `base` + "-<language>" for any other.
    static QString screenshotFolder(const QString& base);
    // The texts on screen in the window of `item` that hold Hangul, apart from those containing one of
    // `allowed` (what the service wrote). Empty in a Korean run.
    Q_INVOKABLE QStringList hangul(QQuickItem* item, const QStringList& allowed = {}) const;
    // Every text shown on screen in the window of `item`: visible items' text, placeholder and runs.
    static QStringList shownTexts(QQuickItem* item);
};

} // namespace vorka::test
