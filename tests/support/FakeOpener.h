#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace velmora::test {

// The desktop's opener as a case meets it, so that no case reaches the machine's own, whatever is installed.
// `present`: an xdg-open first on PATH that writes down each call's arguments and the umask and signal state
// it began with, and ends with the code the case chooses (0: a browser took it; 3: xdg-open's "no program to
// open it with"). `absent`: no xdg-open on PATH at all, and Qt's own way out (QDesktopServices, which would
// look for a browser itself) caught by URL handlers instead. PATH and the handlers are as before once it
// goes.
class FakeOpener : public QObject {
    Q_OBJECT
public:
    enum class Road { present, absent };
    explicit FakeOpener(int code = 0) : FakeOpener(Road::present, code) {}
    explicit FakeOpener(Road road, int code = 0);
    ~FakeOpener() override;
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    struct Call {
        QStringList arguments;
        // What the opener began with (the absent road knows none of it): the umask as the shell prints
        // it, the ignored and the blocked signals as bit masks (bit n - 1 for signal n).
        QString umask;
        quint64 ignoredSignals;
        quint64 blockedSignals;
    };
    // Every call so far, sorted: openers started one after another run side by side.
    QList<Call> calls() const;
    // The first argument of each call (the address), sorted.
    QStringList opened() const;
    // Waits for `count` calls.
    bool waitForCalls(int count) const;

private slots:
    void open(const QUrl& url);

private:
    QString log() const;
    const Road road_;
    QByteArray path_;
    QTemporaryDir folder_;
    QList<Call> caught_; // the absent road's, through Qt
};

// An opener and a mail composer stand first on every test process's PATH, before any case begins: a case
// that does not catch its link with a FakeOpener ends there, not in the machine's browser or mail program,
// and fails. Called once by TestEnvironment::setUp.
void guardTheDesktopsOpeners(const QString& folder);

} // namespace velmora::test
