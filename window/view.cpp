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
NotesLayout notesLayout(const Scene& scene, const QLabel* pauseNotice) {
    return NotesLayout(toPixels(scene.shpRightBorder),
                       pauseNotice->geometry().bottom() + 1 + 2 * Margin,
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
    const NotesLayout notes = notesLayout(scene, pauseNotice_);
    notesArea_ = notes.keys | notes.place;
    muteNotice_ = makeMuteNotice(scene, notes.place.bottom() + 1 + 2 * Margin, this);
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
    const QRect placed = sizeNoticeArea(scene_, visible, devicePixelRatioF());
    if (placed != sizeNotice_) {
        update(sizeNotice_ | placed);
        sizeNotice_ = placed;
    }
}

void PlayfieldView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSizeNotice();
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
    return notesArea_;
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
// player's locale writes it.
void PlayfieldView::paintBarNotes(QPainter& painter) const {
    const NotesLayout layout = notesLayout(scene_, pauseNotice_);
    painter.save();
    painter.setFont(interfaceFont());
    painter.setPen(Qt::white);
    painter.setLayoutDirection(layoutDirection());
    painter.setClipRect(barNotesArea(), Qt::IntersectClip);
    if (barNotes_.keys) {
        const int lineHeight = layout.keys.height() / static_cast<int>(std::size(KeyLines));
        QRect line(layout.keys.topLeft(), QSize(layout.keys.width(), lineHeight));
        for (const char* keys : KeyLines) {
            painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, QString::fromUtf8(keys));
            line.translate(0, lineHeight);
        }
    }
    if (!barNotes_.best.empty()) {
        painter.drawText(layout.best, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                         QStringLiteral("Best\n") + QString::fromStdString(barNotes_.best));
    }
    if (!barNotes_.place.empty()) {
        painter.drawText(layout.place, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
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
            shown[i].rect = toPixels(*items[i].sprite);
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
        paintSizeNotice(painter, scene_, sizeNotice_, devicePixelRatioF());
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
