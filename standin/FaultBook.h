#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace velmora::standin {

// What a test scripted for the next requests of a path.
struct Fault {
    QString path; // exact, or a prefix when it ends in "*"
    std::optional<int> status;
    std::optional<QByteArray> body;
    int delayMs = 0;
    bool drop = false;
    // Kept unanswered until the control API releases the path: lets a test see what a client does while
    // the answer is out, without guessing how long that takes.
    bool hold = false;
    int count = 1;
};

class FaultBook {
public:
    // From the control API's JSON; false (with a reason) when the record makes no sense.
    bool add(const QJsonObject& record, QString* error);
    // Takes the fault for this path, if any, and counts it down.
    std::optional<Fault> take(const QString& path);
    void clear() { faults_.clear(); }
    // Forgets the faults scripted for this path (as written in the record).
    void remove(const QString& path);

private:
    QList<Fault> faults_;
};

} // namespace velmora::standin
