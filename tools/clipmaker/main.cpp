// Build-time tool: draws the application's short clips frame by frame and writes them as raw BGRx video to
// standard output, for GStreamer to encode. The guides' clips draw each step on a plain drawing of a call
// program (no maker's logo or screen is copied) with the step's own text as caption; the welcome clip goes
// from the camera's placeholder picture to a look as the stand-in draws it; the start-wearing popover's
// preview is a call whose camera tile puts the look on.
//
//   velmora-clipmaker NAME WIDTH HEIGHT FRAMES PLACEHOLDER.png > frames.raw
#include "app/setup/guides/TutorialRow.h"
#include "standin/PictureMaker.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

using velmora::TutorialRow;

namespace {

// What one guide step draws.
enum class Scene { meeting, moreMenu, settingsIcon, videoMenu, cameraList, wearing };

// One guide step, resolved once by stepFor and then handed unchanged to drawFrame for the whole
// clip; only the time differs between frames.
struct Step {
    QString program; // shown as a plain title, not a logo
    QColor accent;
    Scene scene;
    QString caption;
};

// Turns a clip name into a step: a guide's prefix followed by a number counted from 1. "Zoom 2"
// matches the prefix of 5 characters, leaves "2", and so takes row and scene at index 1,
// Scene::videoMenu. An unknown prefix or a number outside the guide's rows gives an empty result,
// which main reports as nothing to draw.
std::optional<Step> stepFor(const QString& name) {
    struct Guide {
        const char* prefix;
        const char* program;
        QColor accent;
        std::vector<TutorialRow> rows;
        // Runs parallel to rows: the scene at an index draws the row at the same index. The range
        // check below looks at rows alone, so a row added to a guide needs a scene added here too.
        std::vector<Scene> scenes;
    };
    const std::vector<Guide> guides = {
        {"Meet ",
         "Google Meet",
         QColor(0x1E, 0x8E, 0x3E),
         TutorialRow::gmeetRows(),
         {Scene::meeting, Scene::moreMenu, Scene::videoMenu, Scene::cameraList, Scene::wearing}},
        {"Zoom ",
         "Zoom",
         QColor(0x2D, 0x8C, 0xFF),
         TutorialRow::zoomRows(),
         {Scene::settingsIcon, Scene::videoMenu, Scene::cameraList, Scene::wearing}},
        {"MS team ",
         "MS Teams",
         QColor(0x50, 0x59, 0xC9),
         TutorialRow::teamsRows(),
         {Scene::meeting, Scene::settingsIcon, Scene::cameraList, Scene::wearing}},
    };
    for (const Guide& guide : guides) {
        if (!name.startsWith(QLatin1String(guide.prefix)))
            continue;
        // toInt gives 0 when the rest of the name is not a number, so the check for less than 1
        // rejects that case as well.
        const int number = name.mid(int(qstrlen(guide.prefix))).toInt();
        if (number < 1 || number > int(guide.rows.size()))
            return std::nullopt;
        const TutorialRow& row = guide.rows[size_t(number - 1)];
        // simplified() turns line breaks and runs of spaces in the title into single spaces, which
        // leaves the wrapping to the caption's drawText.
        return Step{guide.program, guide.accent, guide.scenes[size_t(number - 1)],
                    row.id + QStringLiteral(". ") + row.title.simplified()};
    }
    return std::nullopt;
}

// The picture arrives as encoded PNG bytes and is decoded here. If decoding fails the result is a
// null image, and drawing that paints nothing.
QImage lookPicture(int width, int height) {
    QImage look;
    look.loadFromData(velmora::standin::PictureMaker::look(QColor(0xC9, 0xA2, 0x27), width, height, "png"));
    return look;
}

// The accent, faint: the background of a chosen entry.
QColor tint(QColor accent) {
    // 55 of 255 is about 22 percent opacity. The colour is taken by value, so the caller's accent
    // stays opaque.
    accent.setAlpha(55);
    return accent;
}

// 0 until `from`, 1 after `to`, eased between.
double progress(double t, double from, double to) {
    // The two early returns also keep the division below from meeting a zero span: with from equal
    // to to, one of them applies to every ordinary t.
    if (t <= from)
        return 0;
    if (t >= to)
        return 1;
    const double x = (t - from) / (to - from);
    // A smooth step: its slope is 0 at both ends, so movements start and stop gently. A quarter of
    // the way, x = 0.25 gives 0.0625 * 2.5, about 0.16; halfway gives exactly 0.5.
    return x * x * (3 - 2 * x);
}

// The arrow's tip is the origin of its path, so translating to `at` puts the tip, not the middle
// of the arrow, on the target. Save and restore keep the shift, pen and brush from leaking into
// the caller's drawing.
void drawPointer(QPainter& p, QPointF at, bool pressed) {
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 18);
    arrow.lineTo(5, 14);
    arrow.lineTo(9, 22);
    arrow.lineTo(12, 20);
    arrow.lineTo(8, 13);
    arrow.lineTo(14, 13);
    arrow.closeSubpath();
    p.save();
    p.translate(at);
    // The press is a faint disc around the tip, painted first so that the arrow lies over it.
    if (pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(QPointF(0, 0), 12, 12);
    }
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(QColor(0x12, 0x12, 0x14));
    p.drawPath(arrow);
    p.restore();
}

// A participant's tile: a head and shoulders, or the look when the camera wears it.
void drawTile(QPainter& p, const QRectF& r, const QColor& tone, const QImage* worn) {
    // The clip must be undone at the end, or whatever is drawn after the tile would be cut to its
    // outline.
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 8, 8);
    p.setClipPath(clip);
    if (worn) {
        // The picture is stretched to the tile's rectangle without keeping its proportions.
        p.drawImage(r, *worn);
    } else {
        p.fillRect(r, QColor(0x3A, 0x3C, 0x42));
        p.setPen(Qt::NoPen);
        p.setBrush(tone);
        // Measured from the shorter side so the figure stays in proportion in a wide tile. In a
        // tile of 200 by 100, s is 100: the head has a radius of 16, and the shoulders run from 12
        // to 62 below the centre, where the clip cuts them off at 50.
        const double s = std::min(r.width(), r.height());
        p.drawEllipse(QPointF(r.center().x(), r.center().y() - s * 0.12), s * 0.16, s * 0.16);
        p.drawEllipse(QRectF(r.center().x() - s * 0.3, r.center().y() + s * 0.12, s * 0.6, s * 0.5));
    }
    p.restore();
}

// Draws one frame from t alone, with t running from 0 to 1 and nothing kept between frames. The
// scene is painted first and may name a target, then comes the caption, and the pointer goes last
// so that it lies on top.
void drawFrame(QPainter& p, const QSize& size, const Step& step, double t, const QImage& look) {
    const double w = size.width(), h = size.height();
    // The caption takes the lowest fifth and the window ends a little above it. At a height of 360
    // the window spans 14.4 to 277.2 and the caption starts at 288.
    const double captionHeight = h * 0.2;
    p.fillRect(QRectF(0, 0, w, h), QColor(0xF3, 0xF1, 0xEC));
    // The program's window.
    const QRectF window(w * 0.04, h * 0.04, w * 0.92, h - captionHeight - h * 0.07);
    p.setPen(QPen(QColor(0xD0, 0xCC, 0xC4), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(window, 8, 8);
    const QRectF titleBar(window.left(), window.top(), window.width(), 26);
    p.setPen(Qt::NoPen);
    p.setBrush(step.accent);
    QPainterPath bar;
    // The bar is a rounded rectangle plus a square one over its lower half, so only the top
    // corners look round. They overlap, and the default odd-even rule would leave that overlap
    // unpainted.
    bar.setFillRule(Qt::WindingFill);
    bar.addRoundedRect(titleBar, 8, 8);
    bar.addRect(titleBar.adjusted(0, 13, 0, 0));
    p.drawPath(bar);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(titleBar.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, step.program);
    const QRectF body = window.adjusted(0, 26, 0, 0);

    // Stays empty in the scenes without a click, meeting and wearing, and then no pointer is
    // drawn.
    std::optional<QPointF> target;
    QPointF start(body.center().x(), body.bottom() - 10);
    // The timeline shared by the clicking scenes: the pointer travels from 0.05 to 0.42, the press
    // shows between 0.45 and 0.5, and the result of the click appears from 0.5 on. Moving one of
    // these times means checking the others.
    const double press = progress(t, 0.45, 0.5);
    const bool clicked = t >= 0.5;

    // Paints the call and returns the centre of one of its buttons, which the moreMenu scene uses
    // as the pointer's target and as the anchor of its menu.
    auto drawMeeting = [&](bool wearing) {
        // The 44 pixels left free below hold the buttons, whose centres lie 22 above the body's
        // bottom with a radius of 13.
        const QRectF stage = body.adjusted(12, 10, -12, -44);
        const QRectF left(stage.left(), stage.top(), stage.width() / 2 - 5, stage.height());
        const QRectF right(stage.center().x() + 5, stage.top(), stage.width() / 2 - 5, stage.height());
        drawTile(p, left, QColor(0x9C, 0xA3, 0xAF), nullptr);
        drawTile(p, right, QColor(0xC4, 0xB5, 0x9D), wearing ? &look : nullptr);
        if (wearing) {
            p.setPen(Qt::white);
            p.drawText(right.adjusted(8, 0, -8, -6), Qt::AlignBottom | Qt::AlignLeft,
                       QStringLiteral("VELMORA CAMERA"));
        }
        // The call's buttons.
        const double y = body.bottom() - 22;
        // Five buttons 34 pixels apart around the centre; the last one is red.
        for (int i = -2; i <= 2; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i == 2 ? QColor(0xD9, 0x30, 0x25) : QColor(0x5F, 0x63, 0x68));
            p.drawEllipse(QPointF(body.center().x() + i * 34, y), 13, 13);
        }
        // The offset of 34 is the position of the button with i = 1, so it has to follow the
        // spacing used in the loop.
        return QPointF(body.center().x() + 34, y); // the "more" button
    };

    // Paints the settings page and returns the point drawFrame takes as its target: the "Video"
    // row while another entry is selected, the second camera while the list is shown open, and
    // otherwise the middle of the picker.
    auto drawSettings = [&](int selected, bool listOpen) {
        const QStringList items = {QStringLiteral("General"), QStringLiteral("Video"),
                                   QStringLiteral("Audio"), QStringLiteral("Notifications")};
        const QRectF menu(body.left(), body.top(), body.width() * 0.3, body.height());
        p.fillRect(menu.adjusted(0, 0, 0, -8), QColor(0xF5, 0xF5, 0xF7));
        QPointF video;
        for (int i = 0; i < items.size(); ++i) {
            const QRectF row(menu.left() + 6, menu.top() + 10 + i * 30, menu.width() - 12, 26);
            if (i == selected) {
                p.setPen(Qt::NoPen);
                p.setBrush(tint(step.accent));
                p.drawRoundedRect(row, 5, 5);
            }
            p.setPen(QColor(0x12, 0x12, 0x14));
            p.drawText(row.adjusted(10, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, items[i]);
            // Index 1 stands for "Video" here, in the test for the pane below and in the caller's
            // argument, so reordering the items means changing all three.
            if (i == 1)
                video = row.center();
        }
        if (selected != 1)
            return video;
        // The video pane: the camera's picker and its preview.
        const QRectF pane = body.adjusted(menu.width() + 16, 10, -14, -10);
        p.setPen(QColor(0x12, 0x12, 0x14));
        p.drawText(QRectF(pane.left(), pane.top(), pane.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Camera"));
        const QRectF picker(pane.left(), pane.top() + 22, pane.width(), 28);
        p.setPen(QPen(QColor(0xB0, 0xB0, 0xB8), 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(picker, 5, 5);
        // One flag switches both the picker's text and the preview, in the same frame in which the
        // open list disappears.
        const bool chosen = listOpen && clicked;
        p.setPen(QColor(0x12, 0x12, 0x14));
        p.drawText(picker.adjusted(10, 0, -24, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   chosen ? QStringLiteral("VELMORA CAMERA") : QStringLiteral("Built-in camera"));
        p.drawText(picker.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("\u25BE"));
        // A pane too short for the preview gives it a height of 0 instead of a negative one.
        const QRectF preview(pane.left(), picker.bottom() + 10, pane.width(),
                             std::max(0.0, pane.bottom() - picker.bottom() - 10));
        drawTile(p, preview, QColor(0xC4, 0xB5, 0x9D), chosen ? &look : nullptr);
        // Painted after the preview because the list drops down over it.
        if (listOpen && !clicked) {
            // The open list, "VELMORA CAMERA" under the pointer.
            const QStringList cameras = {QStringLiteral("Built-in camera"), QStringLiteral("VELMORA CAMERA")};
            // Two rows of 28 plus 4 pixels of padding above and below, 64 in all.
            const QRectF list(picker.left(), picker.bottom() + 2, picker.width(), 2 * 28 + 8);
            p.setPen(QPen(QColor(0xB0, 0xB0, 0xB8), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(list, 5, 5);
            for (int i = 0; i < cameras.size(); ++i) {
                const QRectF row(list.left() + 4, list.top() + 4 + i * 28, list.width() - 8, 28);
                // The highlight comes on while the pointer is still moving: at t = 0.3 it has
                // covered about three quarters of its way.
                if (i == 1 && t > 0.3) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(step.accent);
                    p.drawRoundedRect(row, 4, 4);
                    p.setPen(Qt::white);
                } else {
                    p.setPen(QColor(0x12, 0x12, 0x14));
                }
                p.drawText(row.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, cameras[i]);
            }
            // The middle of the second row: 4 of padding, 28 for the first row and half of 28 make
            // 46 below the list's top.
            return QPointF(list.left() + 60, list.top() + 4 + 28 + 14);
        }
        return picker.center();
    };

    switch (step.scene) {
    case Scene::meeting:
        drawMeeting(false);
        start = body.center();
        break;
    case Scene::moreMenu: {
        const QPointF more = drawMeeting(false);
        target = more;
        if (clicked) {
            // Opens above the button: its lower edge is 110 - 86 = 24 above the button's centre,
            // which clears the radius of 13. The height fits three rows of 26 plus 8 of padding.
            const QRectF menu(more.x() - 40, more.y() - 110, 130, 86);
            p.setPen(QPen(QColor(0xB0, 0xB0, 0xB8), 1));
            p.setBrush(Qt::white);
            p.drawRoundedRect(menu, 6, 6);
            const QStringList entries = {QStringLiteral("Record"), QStringLiteral("Full screen"),
                                         QStringLiteral("Settings")};
            for (int i = 0; i < entries.size(); ++i) {
                const QRectF row(menu.left() + 4, menu.top() + 4 + i * 26, menu.width() - 8, 26);
                if (i == 2) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(tint(step.accent));
                    p.drawRoundedRect(row, 4, 4);
                }
                p.setPen(QColor(0x12, 0x12, 0x14));
                p.drawText(row.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, entries[i]);
            }
        }
        break;
    }
    case Scene::settingsIcon: {
        drawMeeting(false);
        // A gear in the title bar's corner.
        const QPointF gear(titleBar.right() - 18, titleBar.center().y());
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(clicked ? step.accent.darker(140) : Qt::NoBrush);
        p.drawEllipse(gear, 7, 7);
        for (int i = 0; i < 8; ++i) {
            // Saved and restored for each tooth, since the shift and the turn would otherwise add
            // up from one tooth to the next.
            p.save();
            p.translate(gear);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, 7), QPointF(0, 10));
            p.restore();
        }
        target = gear;
        break;
    }
    case Scene::videoMenu:
        target = drawSettings(clicked ? 1 : 0, false);
        break;
    case Scene::cameraList:
        target = drawSettings(1, true);
        break;
    case Scene::wearing:
        drawMeeting(true);
        start = body.center();
        break;
    }

    // The step's caption, its own text.
    const QRectF caption(0, h - captionHeight, w, captionHeight);
    p.fillRect(caption, QColor(0x12, 0x12, 0x14));
    QFont captionFont(QStringLiteral("DejaVu Sans"));
    // Scales with the frame but not below 12 pixels: a height of 360 gives 15, while 240 would
    // give 10 and is raised to 12.
    captionFont.setPixelSize(std::max(12, int(h / 24)));
    p.setFont(captionFont);
    p.setPen(Qt::white);
    p.drawText(caption.adjusted(16, 6, -16, -6), Qt::AlignCenter | Qt::TextWordWrap, step.caption);
    p.setFont(font);

    if (target) {
        // From t = 0.42 on this is 1, so the pointer rests exactly on the target before the press
        // begins.
        const double move = progress(t, 0.05, 0.42);
        const QPointF at = start + (*target - start) * move;
        drawPointer(p, at, press > 0 && press < 1);
    }
}

// The welcome clip: the camera's placeholder, then the look the camera wears, with the camera's name.
void drawIntro(QPainter& p, const QSize& size, double t, const QImage& placeholder, const QImage& look) {
    const QRectF all(QPointF(0, 0), QSizeF(size));
    p.fillRect(all, QColor(0x1C, 0x1C, 0x1E));
    // Covers the frame without distorting the picture: it is enlarged until both sides reach,
    // centred, and the excess falls outside the frame. A picture of 400 by 300 in a frame of 640
    // by 360 becomes 640 by 480 and loses 60 at top and bottom. A null picture leaves the
    // background showing.
    auto fill = [&](const QImage& image) {
        if (image.isNull())
            return;
        const QSizeF scaled = QSizeF(image.size()).scaled(all.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(all.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
    };
    fill(placeholder);
    // The placeholder stays opaque beneath while the look fades in over it, half visible at t =
    // 0.5. The opacity must go back to 1 afterwards, or the band and the name would be faded too.
    p.setOpacity(progress(t, 0.35, 0.65));
    fill(look);
    p.setOpacity(1);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(size.height() / 14));
    font.setBold(true);
    p.setFont(font);
    const QRectF band(0, size.height() * 0.82, size.width(), size.height() * 0.14);
    p.fillRect(band, QColor(0x12, 0x12, 0x14, 170));
    p.setPen(Qt::white);
    p.drawText(band, Qt::AlignCenter, QStringLiteral("VELMORA CAMERA"));
}

// The start-wearing popover's preview: people in a video call, and the camera's own tile that puts the
// look on and is named "VELMORA CAMERA" from then on.
void drawCallPopover(QPainter& p, const QSize& size, double t, const QImage& look) {
    const double w = size.width(), h = size.height();
    p.fillRect(QRectF(0, 0, w, h), QColor(0x20, 0x21, 0x24));
    const double margin = w * 0.025, gap = w * 0.015, bar = h * 0.14;
    // Two columns share the width left by both margins and one gap; two rows share the height left
    // by the top margin, one gap and the button bar. In a frame of 400 by 200 a tile is (400 - 20
    // - 6) / 2 = 187 wide and (200 - 10 - 28 - 6) / 2 = 78 high.
    const double tileW = (w - 2 * margin - gap) / 2, tileH = (h - margin - bar - gap) / 2;
    struct Person {
        const char* name;
        QColor tone;
    };
    const Person people[] = {{"Alex", QColor(0x9C, 0xA3, 0xAF)},
                             {"Sam", QColor(0xB7, 0x8E, 0x6E)},
                             {"Kim", QColor(0x7E, 0x9C, 0x8A)},
                             {"You", QColor(0xC4, 0xB5, 0x9D)}};
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(11, int(h / 26)));
    font.setBold(true);
    p.setFont(font);
    const double worn = progress(t, 0.3, 0.55);
    for (int i = 0; i < 4; ++i) {
        // i % 2 is the column and i / 2 the row, so the fourth tile, i = 3, sits at the bottom
        // right.
        const QRectF tile(margin + (i % 2) * (tileW + gap), margin + (i / 2) * (tileH + gap), tileW, tileH);
        drawTile(p, tile, people[i].tone, nullptr);
        QString name = QString::fromLatin1(people[i].name);
        // The look is blended over the person already drawn in this tile. The name changes only
        // once the blend is complete, from t = 0.55.
        if (i == 3 && worn > 0) {
            p.setOpacity(worn);
            drawTile(p, tile, people[i].tone, &look);
            p.setOpacity(1);
            if (worn >= 1)
                name = QStringLiteral("VELMORA CAMERA");
        }
        const QRectF label = tile.adjusted(8, 0, -8, -6);
        // Each name is drawn twice, first dark and shifted by one pixel, so that the white text
        // stands out from a light tile.
        p.setPen(QColor(0, 0, 0, 120));
        p.drawText(label.translated(1, 1), Qt::AlignBottom | Qt::AlignLeft, name);
        p.setPen(Qt::white);
        p.drawText(label, Qt::AlignBottom | Qt::AlignLeft, name);
    }
    // The call's buttons.
    const double y = h - bar / 2;
    for (int i = -2; i <= 2; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == 2 ? QColor(0xD9, 0x30, 0x25) : QColor(0x5F, 0x63, 0x68));
        p.drawEllipse(QPointF(w / 2 + i * bar * 0.8, y), bar * 0.3, bar * 0.3);
    }
}

} // namespace

// Standard output carries nothing but pixels, so messages go to standard error. The exit code is 0
// on success, 1 when writing fails and 2 when the arguments give nothing to draw.
int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which picks its platform when it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A build has no session: a runtime folder of its own keeps Qt from warning about it.
    QTemporaryDir runtime;
    // A runtime folder that is already set is kept. The temporary one is declared before app, so
    // it is removed only after app is gone.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QGuiApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: velmora-clipmaker NAME WIDTH HEIGHT FRAMES PLACEHOLDER.png\n");
        return 2;
    }
    const QString name = QString::fromUtf8(argv[1]);
    const QSize size(QString::fromUtf8(argv[2]).toInt(), QString::fromUtf8(argv[3]).toInt());
    const int frames = QString::fromUtf8(argv[4]).toInt();
    // A file that cannot be loaded is no error here: the image stays null, and drawIntro then
    // skips it.
    const QImage placeholder(QString::fromUtf8(argv[5]));
    const bool intro = name == QLatin1String("Intro");
    const bool popover = name == QLatin1String("CallPopover");
    const std::optional<Step> step = intro || popover ? std::nullopt : stepFor(name);
    // toInt yields 0 for text that is not a number, so a bad size or frame count ends here as
    // well. Past this check, step holds a value whenever the clip is neither of the two named
    // ones, which the dereference in the loop relies on.
    if (size.isEmpty() || frames < 1 || (!intro && !popover && !step)) {
        std::fprintf(stderr, "velmora-clipmaker: nothing to draw for %s\n", argv[1]);
        return 2;
    }
    // Made once and reused for the whole clip, at about the size it is shown: the full frame for
    // the intro, half of each side for a popover tile.
    const QImage look = intro     ? lookPicture(size.width(), size.height())
                        : popover ? lookPicture(size.width() / 2, size.height() / 2)
                                  : lookPicture(400, 300);
    // Four bytes per pixel, which lie in memory as blue, green, red and an unused byte on a
    // little-endian machine: the BGRx the encoder expects. The image is not cleared between
    // frames, so each drawing function begins by filling the whole area.
    QImage frame(size, QImage::Format_RGB32);
    for (int i = 0; i < frames; ++i) {
        // The first frame gets 0 and the last exactly 1: five frames give 0, 0.25, 0.5, 0.75 and
        // 1. A single frame shows the end state, which also avoids dividing by zero.
        const double t = frames > 1 ? double(i) / (frames - 1) : 1.0;
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        if (intro)
            drawIntro(p, size, t, placeholder, look);
        else if (popover)
            drawCallPopover(p, size, t, look);
        else
            drawFrame(p, size, *step, t, look);
        // Painting is finished before the pixels are read.
        p.end();
        // Rows go out back to back with no header or padding, so the reader has to be told the
        // same width and height. A short write, as from a closed pipe or a full disk, ends the
        // run.
        for (int y = 0; y < frame.height(); ++y)
            if (std::fwrite(frame.constScanLine(y), 1, size_t(frame.width()) * 4, stdout) !=
                size_t(frame.width()) * 4)
                return 1;
    }
    // Bytes may still sit in the buffer here, so a write error can first show at this flush and
    // must count as a failure.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
