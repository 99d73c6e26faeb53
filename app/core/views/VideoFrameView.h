#pragma once

#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

namespace velmora {

// A video layer painted by the widget itself from the frames of its own sink. A QVideoWidget draws in a
// native window of its own, which a parent's rounded mask, a fade and a grab of the window all pass by;
// this one is part of the window's picture like any other child.
class VideoFrameView : public QWidget {
    Q_OBJECT
public:
    explicit VideoFrameView(QWidget* parent = nullptr);

    QVideoSink* videoSink() const { return sink_; }
    Qt::AspectRatioMode aspectRatioMode() const { return mode_; }
    void setAspectRatioMode(Qt::AspectRatioMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVideoSink* sink_;
    QVideoFrame frame_;
    Qt::AspectRatioMode mode_ = Qt::KeepAspectRatio;
};

} // namespace velmora
