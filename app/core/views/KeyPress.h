#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

class QQuickItem;

namespace velmora {

// Space, Enter and Return press the control this lies in, by the rules of Qt's own buttons: the key goes
// down on the control while it has the keyboard and the press happens at once when that key comes up; a
// held key's repeats do nothing, and a key that went down elsewhere (on another control, in another window
// before this one opened) presses nothing here. A repeat is told by the key events themselves: Qt marks
// it, and where Qt read the display's release and press of a repeat apart, the press carries the
// release's time.
//
// What a press does: `activated` where it is handled, else the control's own accessible press (or toggle)
// action, the one a screen reader runs; a Qt Quick Controls button is clicked, checked first when it
// checks, and a screen reader's press on it does the same.
//
// Use, inside the control: `KeyPress {}` or `KeyPress { onActivated: ... }` (import Velmora.Views).
class KeyPress : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit KeyPress(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    // Makes the type known to QML, and holds the widgets' alerts and sheets to the same rules (Qt's dialogs
    // press their default button on each repeat of a held Enter); done once, before any view loads.
    static void install();

signals:
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void press();

private:
    QPointer<QQuickItem> control_;
    // The key that went down on the control and is not up yet, and when.
    int down_ = 0;
    quint64 downAt_ = 0;
    // A key whose release pressed after it had been down long enough to repeat: a press with the time of
    // its latest release is a repeat.
    int held_ = 0;
    quint64 heldReleasedAt_ = 0;
};

} // namespace velmora
