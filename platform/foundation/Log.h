#pragma once

#include "platform/foundation/SystemLog.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <source_location>

namespace velmora {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// The fuzzing compiler (clang 14) has no SourceLocation with this standard library; its builtins
// give the same two facts.
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where.file_ = file;
        where.line_ = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr unsigned line() const noexcept { return line_; }

private:
    const char* file_ = "";
    unsigned line_ = 0;
};
#endif

// The one door through which both programs write a log line: a record for the log file, a line on
// standard output, or a system log entry. Every text passes the secret redactor on its way, and the
// source file and line come from the call site, so no caller hand-types them.
//
//   Log::error("ProductsVM", "fetchMyCloset()", {error.description()});
//   Log::out({"🔗 URL:", url});
//   Log::system(Log::Level::error, "Invalid index");
class Log {
public:
    enum class Status { internalReport, internalWarning, internalError };
    using Level = platform::SystemLog::Level;

    // Where a record comes from: the call site, or a line a record's own format fixes (those records carry
    // that number in their text, wherever the call sits).
    struct Place {
        Place(SourceLocation where) : file(where.file_name()), line(int(where.line())) {}
        const char* file;
        int line;
    };
    static Place fixedLine(int line, SourceLocation where = SourceLocation::current()) {
        Place place(where);
        place.line = line;
        return place;
    }

    // Who writes: a type's name, or an object by its own description (which names its class). Left
    // empty, the record names the source file's type.
    struct Caller {
        Caller() = default;
        Caller(const char* typeName) : text(QString::fromUtf8(typeName)) {}
        Caller(const QString& typeName) : text(typeName) {}
        Caller(const QObject* object);
        QString text;
    };

    // A record for the log file, as the application's logging service receives it. An empty caller is an
    // absent one (an object caller that was null).
    struct Record {
        Status status = Status::internalReport;
        QString caller;
        int line = 0;
        QString function;
        QStringList items;
    };
    using RecordSink = std::function<void(const Record&)>;

    static void report(const Caller& caller, const QString& function, const QStringList& items,
                       Place place = SourceLocation::current()) {
        write(Status::internalReport, caller, function, items, place);
    }
    static void warning(const Caller& caller, const QString& function, const QStringList& items,
                        Place place = SourceLocation::current()) {
        write(Status::internalWarning, caller, function, items, place);
    }
    static void error(const Caller& caller, const QString& function, const QStringList& items,
                      Place place = SourceLocation::current()) {
        write(Status::internalError, caller, function, items, place);
    }
    static void write(Status status, const Caller& caller, const QString& function, const QStringList& items,
                      Place place = SourceLocation::current());

    // One line on standard output: the items joined by blanks.
    static void out(const QStringList& items);
    // A diagnostic for whoever runs the program, on the Qt log (standard error unless a handler takes it).
    static void console(const QString& text);
    // One system log entry; echoed to the Qt log as well once a program asks for it, so that its
    // console shows what went to the system log.
    static void system(Level level, const QString& text);
    static void setSystemLogEcho(bool on);

    // The program's log file. The application's logging service installs itself; a program without one
    // (the extension) sends records to the system log instead.
    static void setRecordSink(RecordSink sink);

    static QString redact(const QString& text);
    // The type a source file holds: its name without folders and extension.
    static QString typeOfFile(const char* file);
};

} // namespace velmora
