#include "platform/foundation/DesktopExec.h"
#include "platform/appkit/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace velmora::platform;

namespace {

// A path written into an Exec line comes back whole, whatever it holds.
TEST(DesktopExec, AQuotedPathReadsBackAsOneArgument) {
    const QStringList paths = {
        "/opt/velmora/VelmoraCamera",
        "/home/a b/unpacked $HOME/`id`/it's \"here\"/100% done/back\\slash\\s/VelmoraCamera",
        "/tmp/tab\there/%U/%%/VelmoraCamera",
    };
    for (const QString& path : paths)
        EXPECT_EQ(desktopExecArguments(desktopExecQuoted(path)),
                  std::optional<QStringList>{QStringList{path}})
            << path.toStdString();
}

TEST(DesktopExec, ExecLinesAsTheDesktopSplitsThem) {
    struct Case {
        QString value;
        std::optional<QStringList> arguments;
    };
    const std::vector<Case> cases = {
        {R"("/a b/program" %U)", QStringList{"/a b/program"}},
        {"program --name=%% -x %f %i %c %k", QStringList{"program", "--name=%", "-x"}},
        // The file's "\s" is a space before the line is split.
        {R"(program\sone "two\sthree")", QStringList{"program", "one", "two three"}},
        {R"("/a \\"quoted\\" \\$name" last)", QStringList{R"(/a "quoted" $name)", "last"}},
        {"  program   --flag  ", QStringList{"program", "--flag"}},
        {R"("/open quote)", std::nullopt},
        {"", std::nullopt},
        {"%U", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(desktopExecArguments(c.value), c.arguments) << c.value.toStdString();
}

// The Exec of the entry's own group is the one read; localized keys and actions' lines are not.
TEST(DesktopEntryFile, ItsMainExecLineIsRead) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.path();
    struct Case {
        QByteArray text;
        std::optional<QStringList> arguments;
    };
    const std::vector<Case> cases = {
        {"[Desktop Action camera]\nExec=/other\n[Desktop Entry]\nExec[de]=/localized\nExecute=/no\n"
         "Exec = \"/the program\" --x %U\n",
         QStringList{"/the program", "--x"}},
        {"[Desktop Entry]\nName=No program\n", std::nullopt},
        {"[Other]\nExec=/not/the/entry\n", std::nullopt},
    };
    const QString file = folder + "/entry.desktop";
    for (const Case& c : cases) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(c.text);
        out.close();
        EXPECT_EQ(DesktopEntry::execOf(file), c.arguments) << c.text.toStdString();
    }
    // Something that is not a file in its place is not read through (a FIFO would block the relaunch).
    const QString fifo = folder + "/fifo.desktop";
    QFile::remove(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(DesktopEntry::execOf(fifo), std::nullopt);
    EXPECT_EQ(DesktopEntry::execOf(folder + "/absent.desktop"), std::nullopt);
}

// What the install writes is what the relaunch reads, and the uninstall leaves nothing to read.
TEST(DesktopEntryFile, TheInstalledEntryGivesItsProgramUntilRemoved) {
    const QString identifier = "com.velmoracamera.EntryTest";
    const QString program = QDir::homePath() + "/unpacked $dir/it's \"new\"/VelmoraCamera";
    EXPECT_EQ(DesktopEntry::command(identifier), std::nullopt);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    EXPECT_TRUE(DesktopEntry::install(identifier, "VELMORA CAMERA", program, icon));
    EXPECT_EQ(DesktopEntry::command(identifier), std::optional<QStringList>{QStringList{program}});
    DesktopEntry::remove(identifier);
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry::entryPath(identifier)));
    EXPECT_EQ(DesktopEntry::command(identifier), std::nullopt);
}

} // namespace
