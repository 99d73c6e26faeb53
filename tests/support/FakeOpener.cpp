#include "tests/support/FakeOpener.h"

#include "tests/support/Wait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>

namespace velmora::test {

namespace {
const QStringList caughtSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                QStringLiteral("mailto")};

// A program that appends one line per call to `log`: the umask and the ignored and blocked signals it began
// with, `name` when given, then its arguments, tab-separated (one write, so that calls side by side do not
// mix), and ends with `code`.
bool writeRecorder(const QString& path, const QString& log, int code, const QByteArray& name = {}) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\nline=\"$(umask)\"\nfor f in SigIgn SigBlk; do\n"
                 "  line=\"$line\t$(sed -n \"s/^$f:[[:space:]]*//p\" /proc/$$/status)\"\ndone\n" +
                 (name.isEmpty() ? QByteArray() : "line=\"$line\t" + name + "\"\n") +
                 "for a in \"$@\"; do line=\"$line\t$a\"; done\nprintf '%s\\n' \"$line\" >> '" +
                 QFile::encodeName(log) + "'\nexit " + QByteArray::number(code) + "\n");
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<FakeOpener::Call> readCalls(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<FakeOpener::Call> calls;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split('\t');
        if (fields.size() < 3)
            continue;
        calls.push_back({fields.mid(3), fields[0], fields[1].toULongLong(nullptr, 16),
                         fields[2].toULongLong(nullptr, 16)});
    }
    return calls;
}

void sortCalls(QList<FakeOpener::Call>& calls) {
    std::sort(calls.begin(), calls.end(),
              [](const FakeOpener::Call& a, const FakeOpener::Call& b) { return a.arguments < b.arguments; });
}
} // namespace

FakeOpener::FakeOpener(Road road, int code) : road_(road), path_(qgetenv("PATH")) {
    EXPECT_TRUE(folder_.isValid());
    if (road_ == Road::present) {
        EXPECT_TRUE(writeRecorder(folder_.filePath(QStringLiteral("xdg-open")), log(), code));
        qputenv("PATH", QFile::encodeName(folder_.path()) + ':' + path_);
        return;
    }
    // Only this empty folder: the program finds no opener, whatever the machine has.
    qputenv("PATH", QFile::encodeName(folder_.path()));
    for (const QString& scheme : caughtSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

FakeOpener::~FakeOpener() {
    if (road_ == Road::absent)
        for (const QString& scheme : caughtSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    qputenv("PATH", path_);
}

void FakeOpener::open(const QUrl& url) {
    caught_.push_back({{QString::fromLatin1(url.toEncoded())}, QString(), 0, 0});
}

QString FakeOpener::log() const {
    return folder_.filePath(QStringLiteral("calls.txt"));
}

QList<FakeOpener::Call> FakeOpener::calls() const {
    QList<Call> calls = road_ == Road::present ? readCalls(log()) : caught_;
    sortCalls(calls);
    return calls;
}

QStringList FakeOpener::opened() const {
    QStringList addresses;
    for (const Call& call : calls())
        addresses << call.arguments.value(0);
    return addresses;
}

bool FakeOpener::waitForCalls(int count) const {
    return waitFor([&] { return calls().size() >= count; });
}

namespace {
// Whether a program of the folder runs: a guard started is there from its exec on, until it has written.
bool runsFrom(const QByteArray& folder) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(folder))
            return true;
    }
    return false;
}

// Fails the case in whose time a guard was started, and starts the next one afresh.
class OutsideOpenerCheck : public testing::EmptyTestEventListener {
public:
    OutsideOpenerCheck(const QString& folder, QString log)
        : folder_(QFile::encodeName(folder) + '/'), log_(std::move(log)) {}
    void OnTestEnd(const testing::TestInfo&) override {
        // A link handed over at the case's end has its guard still starting.
        const QDeadlineTimer deadline(scaledTimeout(30000));
        while (runsFrom(folder_) && !deadline.hasExpired())
            QThread::msleep(10);
        for (const FakeOpener::Call& call : readCalls(log_))
            ADD_FAILURE() << "the desktop's " << call.arguments.value(0).toStdString() << " was started with "
                          << call.arguments.mid(1).join(' ').toStdString()
                          << ": catch the case's links with a test::FakeOpener";
        QFile::remove(log_);
    }

private:
    const QByteArray folder_;
    const QString log_;
};
} // namespace

void guardTheDesktopsOpeners(const QString& folder) {
    QDir().mkpath(folder);
    const QString log = QDir(folder).filePath(QStringLiteral("started.txt"));
    // Each guard names itself first, then what it was given; it finds nothing to open with.
    for (const char* program : {"xdg-open", "xdg-email"})
        writeRecorder(QDir(folder).filePath(QLatin1String(program)), log, 3, program);
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
    testing::UnitTest::GetInstance()->listeners().Append(new OutsideOpenerCheck(folder, log));
}

} // namespace velmora::test
