#include "standin/StandinServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Loopback stand-ins of the REST API, web camera page, signaling server, sign-in providers "
        "and analytics endpoint. Prints its addresses as one JSON line."));
    parser.addHelpOption();
    const QCommandLineOption httpPort(QStringLiteral("http-port"),
                                      QStringLiteral("Port of the HTTP services (0: a free one)."),
                                      QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption signalingPort(QStringLiteral("signaling-port"),
                                           QStringLiteral("Port of the signaling relay (0: a free one)."),
                                           QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption writeConfig(
        QStringLiteral("write-config"),
        QStringLiteral("Write a velmora.conf pointing both programs at this run."), QStringLiteral("path"));
    const QCommandLineOption stateDir(
        QStringLiteral("state-dir"),
        QStringLiteral("Keep the issued tokens, users and likes in this folder across runs (default: memory "
                       "only)."),
        QStringLiteral("folder"));
    parser.addOption(httpPort);
    parser.addOption(signalingPort);
    parser.addOption(writeConfig);
    parser.addOption(stateDir);
    // Ends the process itself on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    bool okHttp = false, okSignaling = false;
    const uint http = parser.value(httpPort).toUInt(&okHttp);
    const uint signaling = parser.value(signalingPort).toUInt(&okSignaling);
    // Text such as "abc" or "-1" fails the conversion; 65536 converts but is caught by the range
    // check. Without it, the cast to quint16 below would turn 65536 into 0, which asks for a free
    // port.
    if (!okHttp || !okSignaling || http > 65535 || signaling > 65535) {
        std::fprintf(stderr, "velmora-standin: ports are numbers from 0 to 65535\n");
        return 2;
    }

    velmora::standin::StandinServer server;
    if (parser.isSet(stateDir))
        server.keepStateIn(parser.value(stateDir));
    QString error;
    if (!server.start(quint16(http), quint16(signaling), &error)) {
        std::fprintf(stderr, "velmora-standin: %s\n", qPrintable(error));
        return 1;
    }
    QJsonObject line = server.config().addresses();
    if (parser.isSet(writeConfig)) {
        const QString path = parser.value(writeConfig);
        if (!server.config().writeIni(path, &error)) {
            std::fprintf(stderr, "velmora-standin: cannot write %s: %s\n", qPrintable(path),
                         qPrintable(error));
            return 1;
        }
        // The key is present only when a configuration file was written.
        line.insert(QStringLiteral("config"), path);
    }
    std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    // Standard output to a pipe is buffered in full, and exec() blocks: unflushed, the line would
    // not reach a waiting parent process.
    std::fflush(stdout);
    return app.exec();
}
