#include "app/core/RestLog.h"

#include "app/core/SecretRedactor.h"

#include <QtDebug>
#include <cstdio>

namespace velmora::restlog {

namespace {
const char* statusName(Status status) {
    switch (status) {
    case Status::internalError:
        return "internalError";
    case Status::internalReport:
        return "internalReport";
    case Status::internalWarning:
        return "internalWarning";
    }
    return "";
}
} // namespace

void log(Status status, const QString& caller, int line, const QString& function, const QStringList& items) {
    QString text = QStringLiteral("[%1] %2:%3 %4 %5")
                       .arg(QString::fromLatin1(statusName(status)), caller, QString::number(line), function,
                            items.join(' '));
    qInfo().noquote() << SecretRedactor::redact(text);
}

void deviceLog(const QString& info, const QString& location, Level level) {
    const char* name = level == Level::fault ? "fault" : level == Level::info ? "info" : "debug";
    qInfo().noquote() << SecretRedactor::redact(
        QStringLiteral("[%1] %2 %3").arg(QString::fromLatin1(name), location, info));
}

void out(const QStringList& items) {
    QByteArray line = SecretRedactor::redact(items.join(' ')).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace velmora::restlog
