// SPDX-License-Identifier: MIT
// Paints a scene as the game window shows it. Painting only reads the scene.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/scene.h"
#include "model/timers.h"
#include "window/zoom.h"

class QBackingStore;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPainter;
class QPushButton;

namespace zorvani {

class WaylandPlayfield;

// The playfield at 15 twips to the pixel, with the game-over frame as real widgets over it, at
// 1x or zoomed as the player asks.
class PlayfieldView : public QWidget {
public:
    explicit PlayfieldView(const Scene& scene, QWidget* parent = nullptr);
    ~PlayfieldView() override;

    // Where a window reads the time: the steady clock in play, a virtual one in tests.
    using Clock = std::function<TimerSchedule::Time()>;
    static TimerSchedule::Time steadyNow();

    // What the playfield shows of each object, in paint order: the pixels it covers (none while
    // hidden) and a label's text. Taken before a handler, it tells what to repaint after it.
    struct Shown {
        QRect rect;
        std::string caption;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    using ShownScene = std::array<Shown, PaintedObjects>;
    ShownScene shown() const;

    // Shows what the scene now holds after a turn that began with `before` on the screen: the
    // frame's visibility and every object that shows differently, whose old and new places are
    // repainted. What shows is worked out once, however many handlers the turn ran.
    void sceneChanged(const ShownScene& before);

    // How changes reach the screen: at once, painted into the backing store (or, on Wayland, the
    // playfield's own surface) in the turn itself (window/repaint.cpp), or by a plain update() that
    // Qt paints in its next turn, which is the reference of the tests.
    enum class Repaint { AtOnce, Plain };
    void setRepaint(Repaint repaint) { repaint_ = repaint; }

    // The window's own notice while the game stands paused: on the right bar below the panel,
    // where it hides nothing of the game. It is no object of the scene.
    void showPauseNotice(bool shown);
    QLabel* pauseNotice() const { return pauseNotice_; }

    // How large the scene shows: at 1x as designed unless the player asks for another zoom. The
    // game sees the same window at every zoom; only what is painted and where widgets lie differ.
    void setZoom(const Zoom& zoom);
    const Zoom& zoom() const { return zoom_; }
    // The factor the scene shows at now: the zoom's own, or the one that fits the window.
    double scale() const { return scale_; }
    // Told of every zoom the player chooses with the window's keys, to keep it for the next run.
    void setZoomChosen(std::function<void(const Zoom&)> chosen) { zoomChosen_ = std::move(chosen); }
    // A rectangle of the playfield at 1x, and a font of its layout, as the window shows them now.
    QRect toScreen(QRect designed) const { return zoomed(designed, scale_); }
    QFont toScreen(const QFont& designed) const;
    // Lays out `widget` at `designed`, in its parent's pixels at 1x, in `font`, now and at every
    // later zoom. Every widget the window puts over the scene is placed through this.
    void placeZoomed(QWidget* widget, QRect designed, const QFont& font);
    // The extent of the drawn scene at 1x, which the fitting zoom fits into the window.
    QSize drawnSize() const;
    // What the right bar tells beside the design, below the pause notice's place: the keys, and
    // what the store of best games holds. None of it is an object of the scene, and it is painted
    // under the enemy shots, which pass over the bar.
    struct BarNotes {
        bool keys = false;
        std::string best;   // the best kept amount in the player's currency; empty for none
        std::string place;  // the place of the game just lost among the ten best; empty for none
        friend bool operator==(const BarNotes&, const BarNotes&) = default;
    };
    // Shows `notes` from now on: a change reaches the screen with the rest of the turn's, in
    // sceneChanged, or with the first paint of a window not yet shown.
    void setBarNotes(BarNotes notes);
    // Shows `notes` at once, between the game's turns: their area alone is repainted.
    void showBarNotes(BarNotes notes);
    const BarNotes& barNotes() const { return barNotes_; }
    // The pixels of the bar that the notes may take, whatever they say.
    QRect barNotesArea() const;
    // M mutes the sound and brings it back: a key of the window's own, which reaches no handler
    // and no recording. `toggleMute` mutes or unmutes and says whether the sound is now off,
    // which the notice below the pause notice tells; it shows from now on while `muted`.
    void setMuteKey(std::function<bool()> toggleMute, bool muted);
    // Shows or hides the mute notice, leaving the playfield's own surface first (on Wayland).
    void showMuteNotice(bool shown);
    QLabel* muteNotice() const { return muteNotice_; }

    QPushButton* restartButton() const { return cmdRestart_; }
    QPushButton* quitButton() const { return cmdQuit_; }
    QGroupBox* frame() const { return fradestroyed_; }

    // Where the notice of a window too small for the game lies; empty while none shows.
    QRect sizeNotice() const { return sizeNotice_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Whether `event`, seen by an event filter on `watched`, is a key press where keys arrive
    // first: the focused widget, or the window.
    bool keyPressArrives(QObject* watched, QEvent* event) const;
    // The one way in of P and the Pause key, from an event filter on the window and its
    // children: true when `event` is one of them pressed where the keys arrive, which is then
    // taken by togglePause once however long it is held, and reaches nothing else.
    bool takePauseKey(QObject* watched, QEvent* event);
    virtual void togglePause() {}
    // The window's own zoom keys, from an event filter as takePauseKey: Ctrl with plus or minus
    // steps the zoom, Ctrl+0 goes back to 1x, Ctrl+F fits the window, F11 toggles full screen.
    // True when `event` is one of them, which then reaches nothing else.
    bool takeZoomKey(QObject* watched, QEvent* event);
    // M, the same way in: true when `event` is M pressed where the keys arrive and the window has
    // sound, which it then mutes or unmutes once a press.
    bool takeMuteKey(QObject* watched, QEvent* event);

private:
    // The pixels to repaint after a change from `before` to `now`: the old and new places of
    // every object that shows differently.
    static QRegion changedArea(const ShownScene& before, const ShownScene& now);
    // Shows the frame as the scene holds it and repaints `dirty` on the screen, where `now`
    // shows.
    void showChanges(const QRegion& dirty, const ShownScene& now);
    // The window's backing store while it shows on the screen.
    QBackingStore* shownBackingStore();
    // Paints `dirty` into the backing store and sends it to the screen with the `scrolled`
    // pixels; false when the window does not show.
    bool paintInBackingStore(const QRegion& dirty, const QRegion& scrolled = {});
    bool scrollInBackingStore(const ShownScene& before, const ShownScene& now);
    QRect drawnArea() const;
    // Paints `dirty` onto a device that shows the playfield from its top-left corner.
    void paintOnto(QPaintDevice* device, const QRegion& dirty);
    // On Wayland, shows the playfield's part of `dirty` on the playfield's own surface while
    // nothing of the window's own (the frame, the pause or size notice) lies over the playfield;
    // false otherwise.
    bool showOnOwnSurface(const QRegion& dirty);
    // The window's own pixels show the playfield again, before the playfield's surface goes.
    void leaveOwnSurface();
    // Paints the scene where it meets `exposed`, on a painter clipped to it.
    void paintScene(QPainter& painter, QRect exposed);
    // Places the notice of a window too small for the game in the part of it that the screen
    // shows, and repaints where it was and is.
    void placeSizeNotice();
    // The pixels of the labels that show, and of the bar's notes.
    QRegion labelArea() const;
    // An image's picture at the size it shows, `designed` at 1x.
    const QPixmap& stretched(const Image& image, QSize designed, QSize size);
    // A shape at the size it shows, `designed` at 1x.
    void paintShape(QPainter& painter, const Shape& shape, QRect r, QSize designed);
    void chooseZoom(const Zoom& zoom);
    void applyScale(double scale);
    void styleFrame();
    // The bar's notes at the zoom, laid out at 1x below the pause notice's place.
    void paintBarNotes(QPainter& painter) const;

    const Scene& scene_;
    QGroupBox* fradestroyed_;
    QPushButton* cmdRestart_;
    QPushButton* cmdQuit_;
    QLabel* pauseNotice_;
    QRect pausePlace_;  // at 1x
    BarNotes barNotes_;
    bool notesChanged_ = false;  // since the turn's changes last reached the screen
    QRect notesArea_;            // at 1x
    QLabel* muteNotice_;
    std::function<bool()> toggleMute_;
    QRect sizeNotice_;
    std::array<QPixmap, 6> stretched_;  // each picture at the size it is last painted
    QPixmap zoomedOval_;                // the last oval painted while zoomed
    QSize zoomedOvalDesigned_;
    struct Placed {
        QPointer<QWidget> widget;  // none once it is gone
        QRect designed;
        QFont font;
    };
    std::vector<Placed> placed_;
    Zoom zoom_;
    double scale_ = 1;
    std::function<void(const Zoom&)> zoomChosen_;
    // What the screen shows of each object; none where that is not known.
    ShownScene onScreen_;
    bool ownPaint_ = false;   // painting into the backing store in a handler's turn
    bool qtPainted_ = false;  // a repaint of Qt's own has run
    Repaint repaint_ = Repaint::AtOnce;
    const bool onWayland_;
    std::unique_ptr<WaylandPlayfield> ownSurface_;
    bool ownSurfaceFailed_ = false;
};

// The place of a lost game among the ten best, as the right bar tells it: "3rd best of your
// games", or for none "not among your ten best".
std::string placeText(std::optional<std::size_t> place);

// P and the Pause key, which pause the game and go on; they reach none of its handlers.
bool isPauseKey(int qtKey);
// M, which mutes the sound and brings it back; it reaches none of the handlers either.
bool isMuteKey(int qtKey);

// The window's designed client area when it is not maximized.
inline constexpr int RestoredWidth = 495;
inline constexpr int RestoredHeight = 444;

// The pixel rectangle of an object at 15 twips to the pixel.
QRect toPixels(const Sprite& sprite);

// The interface font of every object without a font of its own, and of the window's notices.
QFont interfaceFont();

// The font a label's caption is painted in: its own, or the interface font of every object
// without a font of its own.
QFont toQFont(const Font& font);

}  // namespace zorvani
