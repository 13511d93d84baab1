// SPDX-License-Identifier: MIT
#include "window/view.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "window/pictures.h"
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

// The interface font of the design's platform: a narrow sans at 8.25 points, 96 per inch.
QFont interfaceFont() {
    QFont q;
    q.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
    q.setStyleHint(QFont::SansSerif);
    q.setPixelSize(11);
    return q;
}

void paintShape(QPainter& painter, const Shape& shape, QRect r) {
    painter.setPen(QPen(toQColor(shape.BorderColor), 0));
    painter.setBrush(toQColor(shape.FillColor));
    QRect inside = r.adjusted(0, 0, -1, -1);
    if (shape.Kind == ShapeKind::Oval) {
        painter.drawEllipse(inside);
    } else {
        painter.drawRect(inside);
    }
}

void paintLabel(QPainter& painter, const Label& label, QRect r) {
    painter.fillRect(r, toQColor(label.BackColor));
    painter.setPen(toQColor(label.ForeColor));
    QRect text = r;
    if (label.BorderStyle == BorderStyle::FixedSingle) {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        text = r.adjusted(1, 1, -1, -1);
    }
    painter.setFont(toQFont(label.Font));
    int align = label.Alignment == Alignment::Center ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.save();
    painter.setClipRect(text);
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
    widget->setGeometry(toPixels(label));
    widget->setWordWrap(true);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, toQColor(label.BackColor));
    palette.setColor(QPalette::WindowText, toQColor(label.ForeColor));
    widget->setPalette(palette);
}

// White on black in a thin white box, the width of the right bar but for a margin, right below
// the wave number.
QLabel* makePauseNotice(const Scene& scene, QWidget* parent) {
    constexpr int Margin = 4;
    auto* notice = new QLabel(QStringLiteral("Paused\npress P to go on"), parent);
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
    notice->setGeometry(bar.left() + Margin, toPixels(scene.lblLevel).bottom() + 1 + 2 * Margin,
                        width, notice->heightForWidth(width));
    notice->hide();
    return notice;
}

// The area of a rectangle in pixels, wide enough for the whole screen.
qint64 areaOf(QRect r) {
    return static_cast<qint64>(r.width()) * r.height();
}

// Joins rectangles that lie close together, such as the invaders of a marching formation, into
// their bounding rectangle where that adds at most a quarter to their pixels. Each rectangle sent
// costs a request to the X server and a clip in the painter, far more than the few extra pixels.
QRegion inFewRectangles(const QRegion& dirty) {
    std::vector<QRect> joined;
    for (QRect r : dirty) {
        bool absorbed = true;
        while (absorbed) {
            absorbed = false;
            for (auto it = joined.begin(); it != joined.end(); ++it) {
                QRect both = *it | r;
                if (4 * areaOf(both) <= 5 * (areaOf(*it) + areaOf(r))) {
                    r = both;
                    joined.erase(it);
                    absorbed = true;
                    break;
                }
            }
        }
        joined.push_back(r);
    }
    QRegion few;
    for (QRect r : joined) {
        few += r;
    }
    return few;
}

// Fewer objects taking one step are cheaper to repaint than to scroll.
constexpr int MinScrolledObjects = 8;

// A marching formation moved inside the window's backing store: the pixels of `source` moved by
// `step`, and what must be painted afterwards.
struct Scroll {
    QRect source;
    QPoint step;
    QRegion repaint;
};

// Whether an object shows as before, only moved, and by how much.
std::optional<QPoint> movedBy(const PlayfieldView::Shown& before, const PlayfieldView::Shown& now) {
    if (before.rect.isEmpty() || now.rect.isEmpty() || before.rect.size() != now.rect.size() ||
        before.caption != now.caption || before.rect == now.rect) {
        return std::nullopt;
    }
    return now.rect.topLeft() - before.rect.topLeft();
}

// The step that most objects took, when enough of them took it to be worth a scroll of their old
// places within `bounds`. What the scroll leaves wrong is painted again: outside the scrolled
// pixels, the old places of the objects that took the step and the old and new places of every
// other change; inside them, wherever an object that did not take the step lay (moved along with
// the pixels) or lies now.
std::optional<Scroll> scrollOf(const PlayfieldView::ShownScene& before,
                               const PlayfieldView::ShownScene& now, QRect bounds) {
    std::array<std::optional<QPoint>, PaintedObjects> moves;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        moves[i] = movedBy(before[i], now[i]);
    }
    std::optional<QPoint> step;
    int most = 0;
    for (const std::optional<QPoint>& move : moves) {
        int count = move ? static_cast<int>(std::count(moves.begin(), moves.end(), move)) : 0;
        if (count > most) {
            most = count;
            step = move;
        }
    }
    if (most < MinScrolledObjects) {
        return std::nullopt;
    }
    Scroll scroll{QRect(), *step, QRegion()};
    QRegion outside, inside;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (moves[i] == step) {
            scroll.source |= before[i].rect;
            outside += before[i].rect;
            continue;
        }
        if (before[i] != now[i]) {
            outside += before[i].rect;
            outside += now[i].rect;
        }
        inside += before[i].rect.translated(*step);
        inside += now[i].rect;
    }
    const QRect destination = scroll.source.translated(*step);
    if (!bounds.contains(scroll.source) || !bounds.contains(destination)) {
        return std::nullopt;
    }
    scroll.repaint = (outside - destination) + (inside & destination);
    return scroll;
}

}  // namespace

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

bool isPauseKey(int qtKey) {
    return qtKey == Qt::Key_P || qtKey == Qt::Key_Pause;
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
    fradestroyed_->setGeometry(toPixels(frame));
    fradestroyed_->setStyleSheet(
        QStringLiteral("QGroupBox { background: %1; border: 1px solid #808080; margin-top: 6px; }"
                       "QGroupBox::title { color: %2; subcontrol-origin: margin; left: 6px;"
                       " padding: 0 2px; }")
            .arg(toQColor(frame.BackColor).name(), toQColor(frame.ForeColor).name()));

    for (const Label* label : {&scene.lblInvaderTalk, &scene.lblZorvani}) {
        styleLabel(new QLabel(QString::fromStdString(label->Caption), fradestroyed_), *label);
    }
    // Created in this order, Restart takes the focus before Quit.
    cmdRestart_ = new QPushButton(QString::fromStdString(scene.cmdRestart.Caption), fradestroyed_);
    cmdRestart_->setGeometry(toPixels(scene.cmdRestart));
    cmdQuit_ = new QPushButton(QString::fromStdString(scene.cmdQuit.Caption), fradestroyed_);
    cmdQuit_->setGeometry(toPixels(scene.cmdQuit));
    for (QPushButton* button : {cmdRestart_, cmdQuit_}) {
        // Keep the buttons' own look, but not the frame's style sheet.
        button->setStyleSheet(QStringLiteral("QPushButton { padding: 0; }"));
        // Outside a dialog a push button ignores Enter; these click on it as on Space.
        button->setAutoDefault(true);
    }
    // Under the frame's style sheet its children would take the application's font, not the
    // window's.
    for (QWidget* child : fradestroyed_->findChildren<QWidget*>()) {
        child->setFont(interfaceFont());
    }

    fradestroyed_->setVisible(frame.Visible);
    pauseNotice_ = makePauseNotice(scene, this);
}

PlayfieldView::~PlayfieldView() = default;

// From the top-left corner to the right bar's far corner, the farthest drawn object.
QRect PlayfieldView::drawnArea() const {
    return QRect(QPoint(0, 0), toPixels(scene_.shpRightBorder).bottomRight());
}

void PlayfieldView::showPauseNotice(bool shown) {
    if (shown) {
        leaveOwnSurface();
    }
    pauseNotice_->setVisible(shown);
}

PlayfieldView::ShownScene PlayfieldView::shown() const {
    ShownScene shown;
    auto items = paintOrder(scene_);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].sprite->Visible) {
            shown[i].rect = toPixels(*items[i].sprite);
        }
        if (items[i].kind == PaintItem::Kind::Label) {
            shown[i].caption = items[i].label()->Caption;
        }
    }
    return shown;
}

void PlayfieldView::sceneChanged(const ShownScene& before) {
    showChanges(changedArea(before));
}

QRegion PlayfieldView::changedArea(const ShownScene& before) const {
    // Only what shows differently on the screen is repainted: hidden objects may move freely.
    ShownScene now = shown();
    QRegion dirty;
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] != before[i]) {
            dirty += before[i].rect;
            dirty += now[i].rect;
        }
    }
    return dirty;
}

void PlayfieldView::showChanges(const QRegion& dirty) {
    const bool frameToggled = fradestroyed_->isVisible() != scene_.fradestroyed.Visible;
    if (frameToggled) {
        if (!scene_.fradestroyed.Visible) {
            // A hidden button would keep the keyboard focus; the window takes the keys back.
            cmdRestart_->clearFocus();
            cmdQuit_->clearFocus();
        }
        fradestroyed_->setVisible(scene_.fradestroyed.Visible);
    }
    const ShownScene before = std::exchange(onScreen_, shown());
    if (showOnOwnSurface(dirty)) {
        return;
    }
    // The frame's widgets lie in the same backing store, and a scroll would move them too.
    const bool scrolled =
        !frameToggled && !fradestroyed_->isVisible() && scrollInBackingStore(before, onScreen_);
    if (dirty.isEmpty() || scrolled) {
        return;
    }
    // Repainting a little more than what changed paints it as it already shows.
    QRegion area = inFewRectangles(dirty);
    // Where the frame lies over the change, Qt paints the playfield and the frame's widgets
    // together; everything else goes straight to the screen.
    QRegion underFrame = fradestroyed_->isVisible() ? area & fradestroyed_->geometry() : QRegion();
    if (!paintInBackingStore(area - underFrame)) {
        update(area);
        return;
    }
    if (!underFrame.isEmpty()) {
        update(underFrame);
    }
}

// Painting into the window's backing store in the handler's own turn and sending just those
// pixels costs far less per missile tick than a posted repaint through the widget repaint
// machinery. Exposes still come through it.
QBackingStore* PlayfieldView::shownBackingStore() {
    QBackingStore* store = isWindow() ? backingStore() : nullptr;
    return store && windowHandle() && windowHandle()->isExposed() ? store : nullptr;
}

// The pixels of a formation's step are already in the backing store and, on X, in the server: a
// scroll copies them there, and only the few pixels it leaves wrong cross the connection. That
// needs the backing store to show the scene as it was before the change everywhere: not so
// while a repaint of Qt's own is pending, so that one runs first, and then there is no scroll.
bool PlayfieldView::scrollInBackingStore(const ShownScene& before, const ShownScene& now) {
    std::optional<Scroll> scroll = scrollOf(before, now, rect());
    QBackingStore* store = shownBackingStore();
    if (!scroll || !store) {
        return false;
    }
    qtPainted_ = false;
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
    if (qtPainted_ || !store->scroll(scroll->source, scroll->step.x(), scroll->step.y())) {
        return false;
    }
    paintInBackingStore(inFewRectangles(scroll->repaint), scroll->source.translated(scroll->step));
    return true;
}

bool PlayfieldView::paintInBackingStore(const QRegion& dirty, const QRegion& scrolled) {
    QBackingStore* store = shownBackingStore();
    if (!store) {
        return false;
    }
    if (dirty.isEmpty()) {
        if (!scrolled.isEmpty()) {
            store->flush(scrolled, windowHandle());
        }
        return true;
    }
    store->beginPaint(dirty);
    paintOnto(store->paintDevice(), dirty);
    store->endPaint();
    store->flush(dirty + scrolled, windowHandle());
    return true;
}

void PlayfieldView::paintOnto(QPaintDevice* device, const QRegion& dirty) {
    ownPaint_ = true;
    // One rectangle at a time, as a painter clipped to a rectangle fills and copies whole rows
    // where a clip of many rectangles goes through spans. Where a label lies, the paint event
    // itself paints, so that its text comes out exactly as in every other repaint; pictures and
    // shapes come out the same from a plain painter, which costs far less than a widget's render.
    const QRegion labels = labelArea();
    std::vector<QRect> withText;
    {
        QPainter painter(device);
        for (QRect r : dirty) {
            if (labels.intersects(r)) {
                withText.push_back(r);
                continue;
            }
            painter.setClipRect(r);
            paintScene(painter, r);
        }
    }
    for (QRect r : withText) {
        render(device, r.topLeft(), QRegion(r), {});
    }
    ownPaint_ = false;
}

bool PlayfieldView::showOnOwnSurface(const QRegion& dirty) {
    if (!onWayland_) {
        return false;
    }
    // The playfield's columns down to the window's bottom, where the shots fall out of sight.
    const QRect area(0, 0, drawnArea().width(), height());
    const bool nothingOver = !fradestroyed_->isVisible() && !pauseNotice_->isVisible();
    if (!nothingOver || ownSurfaceFailed_ || !shownBackingStore() ||
        !rect().contains(drawnArea()) || devicePixelRatioF() != 1.0) {
        leaveOwnSurface();
        return false;
    }
    if (ownSurface_ &&
        (ownSurface_->size() != area.size() || !ownSurface_->belongsTo(windowHandle()))) {
        leaveOwnSurface();
        ownSurface_.reset();
    }
    const bool created = !ownSurface_;
    if (created) {
        ownSurface_ = WaylandPlayfield::create(windowHandle(), area.size());
        ownSurfaceFailed_ = !ownSurface_;
        if (ownSurfaceFailed_) {
            return false;
        }
    }
    ownSurface_->show(inFewRectangles(dirty & area),
                      [this](QImage& image, const QRegion& region) { paintOnto(&image, region); });
    if (created) {
        // The new surface joins the window's when the window's own surface next takes a picture.
        repaint(area);
    }
    if (!(dirty - area).isEmpty()) {
        paintInBackingStore(inFewRectangles(dirty - area));
    }
    return true;
}

void PlayfieldView::leaveOwnSurface() {
    if (!ownSurface_ || !ownSurface_->shown()) {
        return;
    }
    repaint(QRect(QPoint(0, 0), ownSurface_->size()));
    ownSurface_->hide();
}

const QPixmap& PlayfieldView::stretched(const Image& image, QSize size) {
    QPixmap& cached = stretched_[static_cast<std::size_t>(image.Picture)];
    qreal ratio = devicePixelRatioF();
    QSize device = size * ratio;
    if (cached.size() != device) {
        cached = QPixmap::fromImage(
            pictureImage(image.Picture)
                .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        cached.setDevicePixelRatio(ratio);
    }
    return cached;
}

QRegion PlayfieldView::labelArea() const {
    QRegion labels;
    for (const PaintItem& item : paintOrder(scene_)) {
        if (item.kind == PaintItem::Kind::Label && item.sprite->Visible) {
            labels += toPixels(*item.sprite);
        }
    }
    return labels;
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
    for (const PaintItem& item : paintOrder(scene_)) {
        if (!item.sprite->Visible) {
            continue;
        }
        QRect r = toPixels(*item.sprite);
        if (!r.intersects(exposed)) {
            continue;
        }
        switch (item.kind) {
            case PaintItem::Kind::Image:
                painter.drawPixmap(r.topLeft(), stretched(*item.image(), r.size()));
                break;
            case PaintItem::Kind::Shape:
                paintShape(painter, *item.shape(), r);
                break;
            case PaintItem::Kind::Label:
                paintLabel(painter, *item.label(), r);
                break;
        }
    }
}

}  // namespace zorvani
