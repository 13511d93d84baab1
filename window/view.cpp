// SPDX-License-Identifier: MIT
#include "window/view.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <cmath>
#include <utility>

#include "window/pictures.h"
#include "window/size_notice.h"
#include "window/wayland_playfield.h"

namespace zorvani {
namespace {

QColor toQColor(Color c) {
    return QColor(c.r, c.g, c.b);
}

// Rounds half away from zero as std::lround does, without its library call: every tick converts
// each object's place several times. In double precision, a float plus one half is exact.
int toPixel(float twips) {
    double pixels = twips / TwipsPerPixel;
    return static_cast<int>(pixels + std::copysign(0.5, pixels));
}

void drawShape(QPainter& painter, const Shape& shape, QRect r) {
    painter.setPen(QPen(toQColor(shape.BorderColor), 0));
    painter.setBrush(toQColor(shape.FillColor));
    QRect inside = r.adjusted(0, 0, -1, -1);
    if (shape.Kind == ShapeKind::Oval) {
        painter.drawEllipse(inside);
    } else {
        painter.drawRect(inside);
    }
}

// A line one pixel wide at 1x, as wide as the zoom makes it.
int lineWidth(double scale) {
    return std::max(1, static_cast<int>(std::lround(scale)));
}

// A rectangle filled in `fill` inside an outline `width` pixels wide.
void fillOutlined(QPainter& painter, QRect r, int width, QColor outline, QColor fill) {
    painter.fillRect(r, outline);
    painter.fillRect(r.adjusted(width, width, -width, -width), fill);
}

// A label shown at `r`, `designed` at 1x. Zoomed, its text is laid out as at 1x, so that it
// wraps the same, and drawn in outlines at the zoomed size.
void paintLabel(QPainter& painter, const Label& label, QRect r, QRect designed, double scale) {
    painter.fillRect(r, toQColor(label.BackColor));
    painter.setPen(toQColor(label.ForeColor));
    QRect text = r;
    QRect textAt1x = designed;
    if (label.BorderStyle == BorderStyle::FixedSingle) {
        const int width = lineWidth(scale);
        if (width == 1) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(0, 0, -1, -1));
        } else {
            fillOutlined(painter, r, width, toQColor(label.ForeColor), toQColor(label.BackColor));
        }
        text = r.adjusted(width, width, -width, -width);
        textAt1x = designed.adjusted(1, 1, -1, -1);
    }
    painter.setFont(toQFont(label.Font));
    int align = label.Alignment == Alignment::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.save();
    painter.setClipRect(text);
    if (scale != 1) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(r.topLeft());
        painter.scale(scale, scale);
        painter.translate(-designed.topLeft());
        text = textAt1x;
    }
    painter.drawText(text, align | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdString(label.Caption));
    painter.restore();
}

// The game-over frame: its box is painted in its BackColor over the whole rectangle, the strip
// above the border line that the caption sits in included, before the style sheet draws the
// border and the caption.
class FrameBox : public QGroupBox {
public:
    FrameBox(const Frame& frame, QWidget* parent)
        : QGroupBox(QString::fromStdString(frame.Caption), parent),
          backColor_(toQColor(frame.BackColor)) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), backColor_);
        QGroupBox::paintEvent(event);
    }

private:
    QColor backColor_;
};

void styleLabel(QLabel* widget, const Label& label) {
    widget->setWordWrap(true);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, toQColor(label.BackColor));
    palette.setColor(QPalette::WindowText, toQColor(label.ForeColor));
    widget->setPalette(palette);
}

// The room left on each side of the right bar by what the window adds to it.
constexpr int Margin = 4;

// White on black in a thin white box, the width of the right bar but for a margin, its top at
// `top`.
QLabel* makeNotice(const QString& text, const Scene& scene, int top, QWidget* parent) {
    auto* notice = new QLabel(text, parent);
    notice->setFont(interfaceFont());
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setFrameStyle(QFrame::Box | QFrame::Plain);
    notice->setMargin(2);
    notice->setAutoFillBackground(true);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    notice->setPalette(palette);
    const QRect bar = toPixels(scene.shpRightBorder);
    const int width = bar.width() - 2 * Margin;
    notice->setGeometry(bar.left() + Margin, top, width, notice->heightForWidth(width));
    notice->hide();
    return notice;
}

// Right below the wave number.
QLabel* makePauseNotice(const Scene& scene, QWidget* parent) {
    return makeNotice(QStringLiteral("Paused\npress P to go on"), scene,
                      toPixels(scene.lblLevel).bottom() + 1 + 2 * Margin, parent);
}

// The keys that play, a line each: what the player presses, and what it does.
const char* const KeyLines[] = {"\u2190 \u2192  move", "\u2191  fire", "P  pause"};
// The lines of room that the best amount and the lost game's place take, wrapped or not.
constexpr int BestLines = 2;
constexpr int PlaceLines = 2;

// Where the bar's notes stand: the keys, a line each, then the best game's amount under its
// heading, then the lost game's place, all below the place of the pause notice.
struct NotesLayout {
    QRect keys, best, place;

    NotesLayout(QRect bar, int top, int lineHeight) {
        const int left = bar.left() + Margin;
        const int width = bar.width() - 2 * Margin;
        const int keyLines = static_cast<int>(std::size(KeyLines));
        keys = QRect(left, top, width, keyLines * lineHeight);
        best = QRect(left, keys.bottom() + 1 + 2 * Margin, width, (1 + BestLines) * lineHeight);
        place = QRect(left, best.bottom() + 1 + Margin, width, PlaceLines * lineHeight);
    }
};

// Below the place of the pause notice, which stays free while it is hidden.
NotesLayout notesLayout(const Scene& scene, QRect pausePlace) {
    return NotesLayout(toPixels(scene.shpRightBorder), pausePlace.bottom() + 1 + 2 * Margin,
                       QFontMetrics(interfaceFont()).height());
}

// The ordinal of a place in the table, 1 to 10: "1st", "2nd", "3rd", "4th" ...
std::string ordinal(std::size_t place) {
    const char* suffix = place == 1 ? "st" : place == 2 ? "nd" : place == 3 ? "rd" : "th";
    return std::to_string(place) + suffix;
}

// Below the bar's notes, which stay where they are whether the sound is on or off.
QLabel* makeMuteNotice(const Scene& scene, int top, QWidget* parent) {
    return makeNotice(QStringLiteral("Sound off\npress M to hear"), scene, top, parent);
}

}  // namespace

// The interface font of the design's platform: a narrow sans at 8.25 points, 96 per inch.
QFont interfaceFont() {
    QFont q;
    q.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
    q.setStyleHint(QFont::SansSerif);
    q.setPixelSize(11);
    return q;
}

// The designed face where the machine has it, else the nearest bold face of its kind.
QFont toQFont(const Font& font) {
    QFont q = interfaceFont();
    if (font.Name.empty()) {
        return q;
    }
    if (font.Name == "Times New Roman") {
        q.setFamilies({"Times New Roman", "Liberation Serif"});
        q.setStyleHint(QFont::Serif);
    } else {
        q.setFamilies({QString::fromStdString(font.Name), "Liberation Sans", "DejaVu Sans"});
        q.setStyleHint(QFont::SansSerif);
    }
    // Points at 96 pixels per inch, like the rest of the layout.
    q.setPixelSize(static_cast<int>(std::lround(font.Size * 96 / 72)));
    q.setBold(font.Bold);
    return q;
}

std::string placeText(std::optional<std::size_t> place) {
    return place ? ordinal(*place) + " best of your games" : "not among your ten best";
}

TimerSchedule::Time PlayfieldView::steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

bool PlayfieldView::keyPressArrives(QObject* watched, QEvent* event) const {
    // A key that a button ignores comes up again through its parents: it is taken once, where
    // it first arrives.
    const QWidget* receiver = focusWidget() ? focusWidget() : this;
    return event->type() == QEvent::KeyPress && watched == receiver;
}

bool PlayfieldView::takePauseKey(QObject* watched, QEvent* event) {
    if (!keyPressArrives(watched, event)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isPauseKey(key->key())) {
        return false;
    }
    if (!key->isAutoRepeat()) {
        togglePause();
    }
    return true;
}

bool isPauseKey(int qtKey) {
    return qtKey == Qt::Key_P || qtKey == Qt::Key_Pause;
}

bool isMuteKey(int qtKey) {
    return qtKey == Qt::Key_M;
}

QRect toPixels(const Sprite& s) {
    return QRect(toPixel(s.Left), toPixel(s.Top), toPixel(s.Width), toPixel(s.Height));
}

PlayfieldView::PlayfieldView(const Scene& scene, QWidget* parent)
    : QWidget(parent),
      scene_(scene),
      onWayland_(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(interfaceFont());

    const Frame& frame = scene.fradestroyed;
    fradestroyed_ = new FrameBox(frame, this);
    styleFrame();
    placeZoomed(fradestroyed_, toPixels(frame), interfaceFont());

    // Under the frame's style sheet its children would take the application's font, not the
    // window's: each is given it.
    for (const Label* label : {&scene.lblInvaderTalk, &scene.lblZorvani}) {
        auto* widget = new QLabel(QString::fromStdString(label->Caption), fradestroyed_);
        styleLabel(widget, *label);
        placeZoomed(widget, toPixels(*label), interfaceFont());
    }
    // Created in this order, Restart takes the focus before Quit.
    cmdRestart_ = new QPushButton(QString::fromStdString(scene.cmdRestart.Caption), fradestroyed_);
    placeZoomed(cmdRestart_, toPixels(scene.cmdRestart), interfaceFont());
    cmdQuit_ = new QPushButton(QString::fromStdString(scene.cmdQuit.Caption), fradestroyed_);
    placeZoomed(cmdQuit_, toPixels(scene.cmdQuit), interfaceFont());
    for (QPushButton* button : {cmdRestart_, cmdQuit_}) {
        // Keep the buttons' own look, but not the frame's style sheet.
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }"));
        // Outside a dialog a push button ignores Enter; these click on it as on Space.
        button->setAutoDefault(true);
    }

    fradestroyed_->setVisible(frame.Visible);
    pauseNotice_ = makePauseNotice(scene, this);
    placeZoomed(pauseNotice_, pauseNotice_->geometry(), interfaceFont());
    pausePlace_ = pauseNotice_->geometry();
    const NotesLayout notes = notesLayout(scene, pausePlace_);
    notesArea_ = notes.keys | notes.place;
    muteNotice_ = makeMuteNotice(scene, notes.place.bottom() + 1 + 2 * Margin, this);
    placeZoomed(muteNotice_, muteNotice_->geometry(), interfaceFont());
}

void PlayfieldView::styleFrame() {
    auto px = [this](int pixels) { return std::max(1L, std::lround(pixels * scale_)); };
    const Frame& frame = scene_.fradestroyed;
    fradestroyed_->setStyleSheet(
        QStringLiteral("QGroupBox { background: %1; border: %3px solid #808080; margin-top: %4px; }"
                       "QGroupBox::title { color: %2; subcontrol-origin: margin; left: %4px;"
                       " padding: 0 %5px; }")
            .arg(toQColor(frame.BackColor).name(), toQColor(frame.ForeColor).name())
            .arg(px(1))
            .arg(px(6))
            .arg(px(2)));
}

QFont PlayfieldView::toScreen(const QFont& designed) const {
    return zoomed(designed, scale_);
}

void PlayfieldView::placeZoomed(QWidget* widget, QRect designed, const QFont& font) {
    placed_.push_back({widget, designed, font});
    widget->setGeometry(toScreen(designed));
    widget->setFont(toScreen(font));
}

QSize PlayfieldView::drawnSize() const {
    const QRect bar = toPixels(scene_.shpRightBorder);
    return QSize(bar.right() + 1, bar.bottom() + 1);
}

void PlayfieldView::setZoom(const Zoom& zoom) {
    zoom_ = zoom;
    applyScale(zoom.fit ? fitFactor(size(), drawnSize()) : zoom.factor);
}

void PlayfieldView::chooseZoom(const Zoom& zoom) {
    setZoom(zoom);
    if (zoomChosen_) {
        zoomChosen_(zoom);
    }
}

void PlayfieldView::applyScale(double scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    stretched_.fill(QPixmap());
    zoomedOval_ = QPixmap();
    styleFrame();
    for (const Placed& placed : placed_) {
        if (!placed.widget) {
            continue;
        }
        placed.widget->setGeometry(toScreen(placed.designed));
        placed.widget->setFont(toScreen(placed.font));
    }
    placeSizeNotice();
    // What the screen shows is not known until the whole window is painted again.
    onScreen_ = ShownScene();
    update();
}

void PlayfieldView::resizeEvent(QResizeEvent* event) {
    if (zoom_.fit) {
        applyScale(fitFactor(event->size(), drawnSize()));
    }
    QWidget::resizeEvent(event);
    placeSizeNotice();
}

bool PlayfieldView::takeZoomKey(QObject* watched, QEvent* event) {
    if (!keyPressArrives(watched, event)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F11) {
        if (!key->isAutoRepeat()) {
            setWindowState(windowState() ^ Qt::WindowFullScreen);
        }
        return true;
    }
    if (!(key->modifiers() & Qt::ControlModifier) || key->modifiers() & Qt::AltModifier) {
        return false;
    }
    switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            chooseZoom(Zoom{false, zoomStep(scale_, 1)});
            return true;
        case Qt::Key_Minus:
            chooseZoom(Zoom{false, zoomStep(scale_, -1)});
            return true;
        case Qt::Key_0:
            chooseZoom(Zoom{});
            return true;
        case Qt::Key_F:
            chooseZoom(Zoom{true, 1});
            return true;
        default:
            return false;
    }
}

PlayfieldView::~PlayfieldView() = default;

// From the top-left corner to the right bar's far corner, the farthest drawn object.
QRect PlayfieldView::drawnArea() const {
    return QRect(QPoint(0, 0), toPixels(scene_.shpRightBorder).bottomRight());
}

void PlayfieldView::placeSizeNotice() {
    QRect visible = rect();
    if (const QScreen* shownOn = screen(); shownOn && isVisible()) {
        const QRect screenArea = shownOn->geometry();
        visible &= QRect(mapFromGlobal(screenArea.topLeft()), screenArea.size());
    }
    const QRect placed = sizeNoticeArea(scene_, visible, devicePixelRatioF(), scale_);
    if (placed != sizeNotice_) {
        update(sizeNotice_ | placed);
        sizeNotice_ = placed;
    }
}

void PlayfieldView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeSizeNotice();
}

void PlayfieldView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeSizeNotice();
}

void PlayfieldView::showPauseNotice(bool shown) {
    if (shown) {
        leaveOwnSurface();
    }
    pauseNotice_->setVisible(shown);
}

QRect PlayfieldView::barNotesArea() const {
    return toScreen(notesArea_);
}

void PlayfieldView::setBarNotes(BarNotes notes) {
    if (notes == barNotes_) {
        return;
    }
    barNotes_ = std::move(notes);
    notesChanged_ = true;
}

void PlayfieldView::showBarNotes(BarNotes notes) {
    setBarNotes(std::move(notes));
    // On Wayland the bar may lie under the playfield's own surface, which the notes then go to.
    if (std::exchange(notesChanged_, false) && !showOnOwnSurface(barNotesArea())) {
        update(barNotesArea());
    }
}

// White on the bar, centred, in the widget's text direction, so that a line reads as the
// player's locale writes it. Laid out at 1x, and drawn where that lies at the zoom in the zoomed
// font.
void PlayfieldView::paintBarNotes(QPainter& painter) const {
    const NotesLayout layout = notesLayout(scene_, pausePlace_);
    painter.save();
    painter.setFont(toScreen(interfaceFont()));
    painter.setPen(Qt::white);
    painter.setLayoutDirection(layoutDirection());
    painter.setClipRect(barNotesArea(), Qt::IntersectClip);
    if (barNotes_.keys) {
        const int lineHeight = layout.keys.height() / static_cast<int>(std::size(KeyLines));
        QRect line(layout.keys.topLeft(), QSize(layout.keys.width(), lineHeight));
        for (const char* keys : KeyLines) {
            painter.drawText(toScreen(line), Qt::AlignHCenter | Qt::AlignTop,
                             QString::fromUtf8(keys));
            line.translate(0, lineHeight);
        }
    }
    if (!barNotes_.best.empty()) {
        painter.drawText(toScreen(layout.best),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                         QStringLiteral("Best\n") + QString::fromStdString(barNotes_.best));
    }
    if (!barNotes_.place.empty()) {
        painter.drawText(toScreen(layout.place), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(barNotes_.place));
    }
    painter.restore();
}

void PlayfieldView::setMuteKey(std::function<bool()> toggleMute, bool muted) {
    toggleMute_ = std::move(toggleMute);
    showMuteNotice(muted);
}

void PlayfieldView::showMuteNotice(bool shown) {
    if (shown) {
        leaveOwnSurface();
    }
    muteNotice_->setVisible(shown);
}

bool PlayfieldView::takeMuteKey(QObject* watched, QEvent* event) {
    if (!toggleMute_ || !keyPressArrives(watched, event)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isMuteKey(key->key())) {
        return false;
    }
    // A held key mutes or brings the sound back once.
    if (!key->isAutoRepeat()) {
        showMuteNotice(toggleMute_());
    }
    return true;
}

PlayfieldView::ShownScene PlayfieldView::shown() const {
    ShownScene shown;
    auto items = paintOrder(scene_);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].sprite->Visible) {
            shown[i].rect = toScreen(toPixels(*items[i].sprite));
        }
        if (items[i].kind == PaintItem::Kind::Label) {
            shown[i].caption = items[i].label()->Caption;
        }
    }
    return shown;
}

void PlayfieldView::sceneChanged(const ShownScene& before) {
    const ShownScene now = shown();
    QRegion dirty = changedArea(before, now);
    if (std::exchange(notesChanged_, false)) {
        dirty += barNotesArea();
    }
    showChanges(dirty, now);
}

QRegion PlayfieldView::changedArea(const ShownScene& before, const ShownScene& now) {
    // Only what shows differently on the screen is repainted: hidden objects may move freely.
    QRegion dirty;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] != before[i]) {
            dirty += before[i].rect;
            dirty += now[i].rect;
        }
    }
    return dirty;
}

// At 1x the picture is smoothed to its size on the screen; zoomed, the picture as it shows at 1x
// is enlarged in blocks, as every other object of the scene.
const QPixmap& PlayfieldView::stretched(const Image& image, QSize designed, QSize size) {
    QPixmap& cached = stretched_[static_cast<std::size_t>(image.Picture)];
    qreal ratio = devicePixelRatioF();
    QSize device = size * ratio;
    if (cached.size() != device) {
        const QImage picture = pictureImage(image.Picture);
        cached = QPixmap::fromImage(
            scale_ == 1 ? picture.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        : blockScaled(picture.scaled(designed, Qt::IgnoreAspectRatio,
                                                     Qt::SmoothTransformation),
                                      device));
        cached.setDevicePixelRatio(ratio);
    }
    return cached;
}

// Zoomed, a rectangle keeps its outline as wide as the zoom makes a pixel; an oval is the one of
// 1x enlarged in blocks.
void PlayfieldView::paintShape(QPainter& painter, const Shape& shape, QRect r, QSize designed) {
    if (scale_ == 1) {
        drawShape(painter, shape, r);
        return;
    }
    if (shape.Kind != ShapeKind::Oval) {
        fillOutlined(painter, r, lineWidth(scale_), toQColor(shape.BorderColor),
                     toQColor(shape.FillColor));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    if (zoomedOval_.size() != r.size() * ratio || zoomedOvalDesigned_ != designed) {
        // What lies around the oval shows through, as at 1x.
        QImage oval(designed, QImage::Format_ARGB32_Premultiplied);
        oval.fill(Qt::transparent);
        {
            QPainter at1x(&oval);
            drawShape(at1x, shape, oval.rect());
        }
        zoomedOval_ = QPixmap::fromImage(blockScaled(oval, r.size() * ratio));
        zoomedOval_.setDevicePixelRatio(ratio);
        zoomedOvalDesigned_ = designed;
    }
    painter.drawPixmap(r.topLeft(), zoomedOval_);
}

void PlayfieldView::paintEvent(QPaintEvent* event) {
    if (!ownPaint_) {
        // Qt's own repaint shows the scene as it stands where it paints.
        qtPainted_ = true;
        onScreen_ = event->region().contains(rect()) ? shown() : ShownScene();
    }
    QPainter painter(this);
    paintScene(painter, event->rect());
}

void PlayfieldView::paintScene(QPainter& painter, QRect exposed) {
    painter.fillRect(exposed, Qt::black);
    if (sizeNotice_.intersects(exposed)) {
        paintSizeNotice(painter, scene_, sizeNotice_, devicePixelRatioF(), scale_);
    }
    const Sprite* firstShot = &scene_.shaBaddieShot(0);
    const bool withNotes = barNotes_ != BarNotes() && exposed.intersects(barNotesArea());
    for (const PaintItem& item : paintOrder(scene_)) {
        if (item.sprite == firstShot && withNotes) {
            paintBarNotes(painter);
        }
        if (!item.sprite->Visible) {
            continue;
        }
        const QRect designed = toPixels(*item.sprite);
        const QRect r = toScreen(designed);
        if (!r.intersects(exposed)) {
            continue;
        }
        switch (item.kind) {
            case PaintItem::Kind::Image:
                painter.drawPixmap(r.topLeft(),
                                   stretched(*item.image(), designed.size(), r.size()));
                break;
            case PaintItem::Kind::Shape:
                paintShape(painter, *item.shape(), r, designed.size());
                break;
            case PaintItem::Kind::Label:
                paintLabel(painter, *item.label(), r, designed, scale_);
                break;
        }
    }
}

}  // namespace zorvani
