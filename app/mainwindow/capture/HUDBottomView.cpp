/*
 * Turns button presses from a QML bar into capture requests to a host, with a sign-in check and an
 * optional countdown in between. A tap sets the state first and then either calls the host at once
 * or starts the stopwatch, whose ticks arrive in countdownValue(); that method reads the state to
 * decide between video and photo. Notifications feed in the recording clock, sign-in changes, the
 * look switch and whether the bar takes mouse input. The QML reads all this through properties, so
 * the setters emit a signal when a value really changes.
 */
#include "app/mainwindow/capture/HUDBottomView.h"

#include "app/core/views/AppFonts.h"
#include "app/core/views/NamedColors.h"
#include "app/core/views/QuickContentVisibility.h"
#include "app/mainwindow/capture/CaptureHooks.h"
#include "app/mainwindow/capture/MediaTime.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QFont>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>

namespace velmora {

namespace {

// Colours, faces and pictures of the application as the bar's QML sees them (context property "theme").
class CaptureBarTheme : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QColor color(const QString& name) const { return namedColor(name); }
    Q_INVOKABLE QFont font(const QString& name, qreal size) const { return appfonts::font(name, size); }
    Q_INVOKABLE QUrl image(const QString& name) const {
        return QUrl(QStringLiteral("qrc:/app/images/%1.svg").arg(name));
    }
};

} // namespace

HUDBottomView::HUDBottomView(QWidget* parent) : QWidget(parent), stopWatch_(new Stop_Watch(this)) {
    setObjectName(QStringLiteral("hudBottomView"));
    setAccessibleName(tr("Capture bar"));
    setMinimumHeight(80);
    // The signal goes out before the value is handled, so the QML re-reads countdownRunning at
    // every tick, including the last.
    connect(stopWatch_, &Stop_Watch::counterChanged, this, [this](int value) {
        emit countdownChanged();
        countdownValue(value, true);
    });

    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(contract::notification::videoRecordingTime, this,
                       [this](const platform::Notification& n) {
                           // An object of another type is ignored. Fractions of a second are cut
                           // off: value 4500 at timescale 600 is 7.5 s and shows as 00:00:07.
                           if (const auto* time = platform::objectAs<MediaTime>(n))
                               setVideoRecordingTime(recordingTimeText(qint64(time->seconds())));
                       });
    // Signing out stops a running recording the way the stop button does; the video is saved as usual.
    center.addObserver(contract::notification::loginUpdate, this, [this](const platform::Notification&) {
        // A countdown is left running here; countdownValue() checks the sign-in again when it ends
        // and rolls the bar back.
        if (!signedIn() && hudState_ == HUDState::videoRecording && !stopWatch_->isCounting())
            videoTap();
    });
    center.addObserver(contract::notification::enableVelmoraLook, this,
                       [this](const platform::Notification& n) {
                           if (const auto* on = platform::objectAs<bool>(n))
                               setEnableVelmoraLook(*on);
                       });
    center.addObserver(contract::notification::viewHitTestingStateUpdate, this,
                       [this](const platform::Notification& n) {
                           const auto* allowed = platform::objectAs<bool>(n);
                           if (!allowed)
                               return;
                           // A true shouldIgnore forces input on whatever the object says, and a
                           // missing entry reads as false. The object must still be a bool, or the
                           // notification is dropped above.
                           const bool ignore = n.userInfo.value(QStringLiteral("shouldIgnore")).toBool();
                           const bool value = ignore ? true : *allowed;
                           if (value != allowsHitTesting_) {
                               allowsHitTesting_ = value;
                               emit allowsHitTestingChanged();
                           }
                       });

    // Fonts are registered before the QML loads, because its bindings may ask the theme for them
    // straight away.
    appfonts::registerFonts();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    quick_ = new QQuickWidget(this);
    quick_->setObjectName(QStringLiteral("hudBottomViewQuick"));
    quick_->setAccessibleName(accessibleName());
    // Both context properties must be set before setSource(), which evaluates the bindings that
    // use them. The theme belongs to the quick widget and is destroyed with it.
    quick_->rootContext()->setContextProperty(QStringLiteral("theme"), new CaptureBarTheme(quick_));
    quick_->rootContext()->setContextProperty(QStringLiteral("bar"), this);
    quick_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    // Together with the translucent attribute and the clear colour below, this lets the widgets
    // beneath show through the transparent parts of the bar.
    quick_->setAttribute(Qt::WA_AlwaysStackOnTop);
    quick_->setAttribute(Qt::WA_TranslucentBackground);
    quick_->setClearColor(Qt::transparent);
    quick_->setSource(QUrl(QStringLiteral("qrc:/qml/HUDBottomView.qml")));
    followWidgetVisibility(quick_);
    for (const auto& error : quick_->errors())
        Log::console(error.toString());
    // There is no root object when the QML failed to load; barHeight() then falls back to the
    // minimum height.
    if (QQuickItem* root = quick_->rootObject())
        connect(root, &QQuickItem::implicitHeightChanged, this, &HUDBottomView::barHeightChanged);
    layout->addWidget(quick_);
}

int HUDBottomView::barHeight() const {
    const QQuickItem* root = quick_ ? quick_->rootObject() : nullptr;
    // Rounded up so that no part of a pixel row is cut off: an implicit height of 92.4 gives 93,
    // while 60 gives the minimum of 80.
    return std::max(minimumHeight(), root ? qCeil(root->implicitHeight()) : 0);
}

HUDBottomView::~HUDBottomView() {
    // Observers go before the QML, so no notification can reach a bar that is half taken down.
    platform::NotificationCenter::defaultCenter().removeObservers(this);
    // The QML goes first: its bindings read this bar.
    delete quick_;
}

void HUDBottomView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising, and
    // need neither a label refresh nor the hint.
    if (event->spontaneous())
        return;
    countdownValue(stopWatch_->counter(), false);
    firstLaunchHint();
}

bool HUDBottomView::signedIn() {
    const auto& realUser = CaptureHooks::shared().realUser;
    // An empty hook counts as signed out.
    return realUser && realUser();
}

void HUDBottomView::postLoginRequest() {
    platform::NotificationCenter::defaultCenter().post(contract::notification::addLoginView);
}

void HUDBottomView::postCloseButton(bool recording) {
    platform::NotificationCenter::defaultCenter().post(contract::notification::toggleCloseButton, recording);
}

void HUDBottomView::setHudState(HUDState state) {
    if (hudState_ == state)
        return;
    hudState_ = state;
    emit hudStateChanged();
}

void HUDBottomView::setShowTimer(bool show) {
    if (showTimer_ == show)
        return;
    showTimer_ = show;
    emit showTimerChanged();
}

void HUDBottomView::setVideoRecordingTime(const QString& text) {
    if (videoRecordingTime_ == text)
        return;
    videoRecordingTime_ = text;
    emit videoRecordingTimeChanged();
}

void HUDBottomView::setEnableVelmoraLook(bool on) {
    if (enableVelmoraLook_ == on)
        return;
    enableVelmoraLook_ = on;
    emit enableVelmoraLookChanged();
    // Without a host the switch still changes and the QML is told; just the call to the host is
    // left out.
    if (!delegate)
        return;
    if (on)
        delegate->turnEffectOn();
    else
        delegate->turnEffectOff();
}

bool HUDBottomView::answersPress() const {
    // With no host set, the answer rests on the hit-testing flag alone.
    return allowsHitTesting_ || (delegate && !delegate->pageIsShowing());
}

void HUDBottomView::wearInTap() {
    if (delegate)
        delegate->wearInTapped();
}

void HUDBottomView::timerTap() {
    if (!signedIn()) {
        postLoginRequest();
        return;
    }
    setShowTimer(!showTimer_);
}

void HUDBottomView::selectTimer(int seconds) {
    // A number that matches no timer type keeps the current choice; the menu closes either way.
    if (const auto type = timerTypeFromRawValue(seconds); type && *type != timerType_) {
        timerType_ = *type;
        emit timerTypeChanged();
    }
    setShowTimer(false);
}

void HUDBottomView::videoTap() {
    // A recording always stops, whoever is signed in now.
    if (!signedIn() && hudState_ == HUDState::normal) {
        postLoginRequest();
        return;
    }
    // The stop button is disabled during the countdown.
    if (stopWatch_->isCounting())
        return;
    if (hudState_ != HUDState::normal) {
        setVideoRecordingTime(QStringLiteral("00:00:00"));
        postCloseButton(false);
        if (delegate)
            delegate->toggleVideoRecording();
        setHudState(HUDState::normal);
        return;
    }
    setVideoRecordingTime(QStringLiteral("00:00:00"));
    postCloseButton(true);
    setShowTimer(false);
    // The state must change before the host is called: if the host calls rollBackRecording() from
    // inside toggleVideoRecording(), that method acts only in the videoRecording state and would
    // otherwise return without effect.
    setHudState(HUDState::videoRecording);
    if (timerType_ == TimerType::off) {
        if (delegate)
            delegate->toggleVideoRecording();
        return;
    }
    // The host is not called yet; countdownValue() does so when the count runs out.
    stopWatch_->start(rawValue(timerType_));
}

void HUDBottomView::photoTap() {
    if (!signedIn()) {
        postLoginRequest();
        return;
    }
    if (hudState_ != HUDState::normal || stopWatch_->isCounting())
        return;
    setShowTimer(false);
    if (timerType_ == TimerType::off) {
        if (delegate)
            delegate->makePhoto();
        return;
    }
    // Set before the stopwatch starts, because countdownValue() picks the capture from this state.
    // Without a timer the state stays normal throughout.
    setHudState(HUDState::makePhoto);
    stopWatch_->start(rawValue(timerType_));
}

void HUDBottomView::countdownValue(int value, bool reached) {
    // Counts of 1 and above just update the label; 0 falls through, hides it and acts on the
    // state.
    if (value >= 1) {
        if (delegate)
            delegate->showTimerLabel(value);
        return;
    }
    if (delegate)
        delegate->hideTimerLabel();
    switch (hudState_) {
    case HUDState::normal:
        break;
    case HUDState::videoRecording:
        // Only the value a countdown reaches starts a recording, never the idle value shown on screen;
        // a user who signed out during the countdown gets none.
        if (reached && !signedIn()) {
            rollBackRecording();
            break;
        }
        // The state stays videoRecording from here until a stop press or a rollback ends it.
        if (reached && delegate)
            delegate->toggleVideoRecording();
        break;
    case HUDState::makePhoto:
        if (reached && delegate)
            delegate->makePhoto();
        setHudState(HUDState::normal);
        break;
    }
}

void HUDBottomView::rollBackRecording() {
    // In the other states a call does nothing, so a photo countdown is not disturbed.
    if (hudState_ != HUDState::videoRecording)
        return;
    setVideoRecordingTime(QStringLiteral("00:00:00"));
    postCloseButton(false);
    setHudState(HUDState::normal);
}

void HUDBottomView::firstLaunchHint() {
    auto& defaults = platform::UserDefaults::standard();
    const QString key = QStringLiteral("isFirstTimeMainScreenLaunch");
    if (!defaults.boolForKey(key))
        return;
    // The timer is bound to this bar, so it does not fire after the bar is destroyed, and the host
    // is looked up when it fires.
    QTimer::singleShot(firstLaunchHintDelayMs, this, [this] {
        if (delegate)
            delegate->wearInTapped();
    });
    // Cleared when the hint is scheduled, not when it opens, so showing the bar again during the
    // delay does not schedule a second one.
    defaults.set(key, false);
}

QString HUDBottomView::recordingTimeText(qint64 seconds) {
    const qint64 minutes = seconds / 60;
    const qint64 rest = seconds % 60;
    // Below 600 seconds the minutes have one digit and get a leading zero: 75 gives 00:01:15, 600
    // gives 00:10:00. The hours part is fixed, so 3660 gives 00:61:00.
    const QString minutesText = seconds < 600 ? QStringLiteral("0%1").arg(minutes) : QString::number(minutes);
    const QString secondsText = rest > 9 ? QString::number(rest) : QStringLiteral("0%1").arg(rest);
    return QStringLiteral("00:") + minutesText + QLatin1Char(':') + secondsText;
}

} // namespace velmora

#include "HUDBottomView.moc"
#include "platform/foundation/ContractNames.h"
#include "platform/foundation/Log.h"
