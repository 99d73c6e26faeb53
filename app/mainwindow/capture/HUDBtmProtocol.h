#pragma once

namespace velmora {

// What the capture bar asks of the view that hosts it.
class HUDBtmProtocol {
public:
    virtual ~HUDBtmProtocol() = default;
    virtual void wearInTapped() = 0;
    virtual void makePhoto() = 0;
    virtual void toggleVideoRecording() = 0;
    virtual void showTimerLabel(int count) = 0;
    virtual void hideTimerLabel() = 0;
    virtual void turnEffectOn() = 0;
    virtual void turnEffectOff() = 0;
    // Whether the camera page shows behind the bar (loaded, drawing).
    virtual bool pageIsShowing() const { return true; }
};

} // namespace velmora
