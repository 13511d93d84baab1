// SPDX-License-Identifier: MIT
// How a turn's changes reach the screen: painted straight into the window's backing store and
// sent, with a marching formation scrolled there, and rectangles joined into few; on Wayland,
// onto the playfield's own surface while nothing of the window's own lies over it; or, for
// reference, by a plain update() that Qt's next turn paints through the widget repaint machinery.
#include <QBackingStore>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "window/view.h"
#include "window/wayland_playfield.h"

namespace zorvani {
namespace {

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

void PlayfieldView::showChanges(const QRegion& dirty, const ShownScene& now) {
    const bool frameToggled = fradestroyed_->isVisible() != scene_.fradestroyed.Visible;
    if (frameToggled) {
        if (!scene_.fradestroyed.Visible) {
            // A hidden button would keep the keyboard focus; the window takes the keys back.
            cmdRestart_->clearFocus();
            cmdQuit_->clearFocus();
        }
        fradestroyed_->setVisible(scene_.fradestroyed.Visible);
    }
    if (repaint_ == Repaint::Plain) {
        update(dirty);
        return;
    }
    const ShownScene before = std::exchange(onScreen_, now);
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
    // The surface holds the playfield at its designed size; zoomed, the backing store shows it.
    const bool nothingOver = !fradestroyed_->isVisible() && !pauseNotice_->isVisible() &&
                             !muteNotice_->isVisible() && sizeNotice_.isEmpty();
    if (!nothingOver || ownSurfaceFailed_ || !shownBackingStore() ||
        !rect().contains(drawnArea()) || devicePixelRatioF() != 1.0 || scale() != 1) {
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

QRegion PlayfieldView::labelArea() const {
    QRegion labels = barNotes_ == BarNotes() ? QRegion() : QRegion(barNotesArea());
    for (const PaintItem& item : paintOrder(scene_)) {
        if (item.kind == PaintItem::Kind::Label && item.sprite->Visible) {
            labels += toScreen(toPixels(*item.sprite));
        }
    }
    return labels;
}

}  // namespace zorvani
