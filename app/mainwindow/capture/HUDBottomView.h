#pragma once

#include "app/mainwindow/capture/HUDBtmProtocol.h"
#include "app/mainwindow/capture/Stop_Watch.h"
#include "app/mainwindow/capture/TimerType.h"

#include <QString>
#include <QWidget>

class QQuickWidget;

namespace velmora {

// The capture bar along the bottom of the camera area: the look switch, the wear-in button, the timer
// with its menu, the video button (a stop button while recording) and the photo button. It checks the
// sign-in, runs the countdown and asks its host (`delegate`) for the capture itself.
//
// How to host: `auto* bar = new HUDBottomView(parent); bar->delegate = host;` in a strip 80 high along
// the bottom edge; when a recording could not start, the host calls `rollBackRecording()`.
class HUDBottomView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int hudState READ hudStateValue NOTIFY hudStateChanged)
    Q_PROPERTY(int timerType READ timerTypeValue NOTIFY timerTypeChanged)
    Q_PROPERTY(bool showTimer READ showTimer NOTIFY showTimerChanged)
    Q_PROPERTY(bool enableVelmoraLook READ enableVelmoraLook WRITE setEnableVelmoraLook NOTIFY
                   enableVelmoraLookChanged)
    Q_PROPERTY(QString videoRecordingTime READ videoRecordingTime NOTIFY videoRecordingTimeChanged)
    Q_PROPERTY(bool allowsHitTesting READ allowsHitTesting NOTIFY allowsHitTestingChanged)
    Q_PROPERTY(bool countdownRunning READ countdownRunning NOTIFY countdownChanged)
public:
    enum class HUDState { normal = 0, videoRecording = 1, makePhoto = 2 };

    explicit HUDBottomView(QWidget* parent = nullptr);
    ~HUDBottomView() override;

    HUDBtmProtocol* delegate = nullptr;
    Stop_Watch* stopWatch() const { return stopWatch_; }
    QQuickWidget* quickWidget() const { return quick_; }
    // The height the bar needs at its width: one strip, or two where the strip is too narrow.
    int barHeight() const;

    HUDState hudState() const { return hudState_; }
    int hudStateValue() const { return int(hudState_); }
    TimerType timerType() const { return timerType_; }
    int timerTypeValue() const { return rawValue(timerType_); }
    bool showTimer() const { return showTimer_; }
    bool enableVelmoraLook() const { return enableVelmoraLook_; }
    // The look switch: a change calls the host, the same value again nothing.
    void setEnableVelmoraLook(bool on);
    QString videoRecordingTime() const { return videoRecordingTime_; }
    bool allowsHitTesting() const { return allowsHitTesting_; }
    bool countdownRunning() const { return stopWatch_->isCounting(); }

    // Delay before the first-launch hint opens the start-wearing popover.
    int firstLaunchHintDelayMs = 12000;

    // Whether a press of the wear-in or a capture button is taken now. While the bar takes no mouse
    // input (a curtain over the page, a panel) only when no page shows behind it: then every press is
    // answered, with a refusal or the popover, rather than lost under a curtain that stays.
    Q_INVOKABLE bool answersPress() const;

    // Button actions, as the QML calls them.
    Q_INVOKABLE void wearInTap();
    Q_INVOKABLE void timerTap();
    Q_INVOKABLE void selectTimer(int seconds);
    Q_INVOKABLE void videoTap();
    Q_INVOKABLE void photoTap();

    // The host could not start the recording the bar asked for: back to idle.
    void rollBackRecording();

    // "00:MM:SS" of the recording clock; minutes grow past 59.
    static QString recordingTimeText(qint64 seconds);

signals:
    void barHeightChanged();
    void hudStateChanged();
    void timerTypeChanged();
    void showTimerChanged();
    void enableVelmoraLookChanged();
    void videoRecordingTimeChanged();
    void allowsHitTestingChanged();
    void countdownChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setHudState(HUDState state);
    void setShowTimer(bool show);
    void setVideoRecordingTime(const QString& text);
    // `reached`: published by a running countdown, not the value read when the bar comes on screen.
    void countdownValue(int value, bool reached);
    void firstLaunchHint();
    static void postLoginRequest();
    static void postCloseButton(bool recording);
    static bool signedIn();

    HUDState hudState_ = HUDState::normal;
    TimerType timerType_ = TimerType::off;
    bool showTimer_ = false;
    bool enableVelmoraLook_ = true;
    QString videoRecordingTime_ = QStringLiteral("00:00:00");
    bool allowsHitTesting_ = true;
    Stop_Watch* stopWatch_ = nullptr;
    QQuickWidget* quick_ = nullptr;
};

} // namespace velmora
