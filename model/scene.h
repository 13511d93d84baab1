// SPDX-License-Identifier: MIT
// The scene of the game window: every object with its designed properties.
// Plain data: the handlers read and write the fields directly, painting only reads them.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <string>

namespace zorvani {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

// The six pictures; their pixels live in assets/.
enum class Picture { Ship, Missile, Wreck, Baddie0, Baddie1, Baddie2 };

enum class ShapeKind { Rectangle = 0, Oval = 2 };

enum class Alignment { Left = 0, Center = 2 };

enum class BorderStyle { None = 0, FixedSingle = 1 };

// A bold face named by the design; the window finds the nearest one installed.
struct Font {
    std::string Name;  // empty: the platform's default interface font, regular weight
    float Size = 0;    // points
    bool Bold = false;
    friend bool operator==(const Font&, const Font&) = default;
};

// Positions and sizes are single-precision twips from the container's top-left corner.
struct Sprite {
    float Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = true;
    friend bool operator==(const Sprite&, const Sprite&) = default;
};

struct Image : Sprite {
    std::string Tag;
    zorvani::Picture Picture = zorvani::Picture::Ship;
    friend bool operator==(const Image&, const Image&) = default;
};

struct Shape : Sprite {
    ShapeKind Kind = ShapeKind::Rectangle;  // the designed property Shape
    Color FillColor;
    Color BorderColor;
    friend bool operator==(const Shape&, const Shape&) = default;
};

struct Label : Sprite {
    std::string Caption;
    Color BackColor;
    Color ForeColor;
    zorvani::BorderStyle BorderStyle = zorvani::BorderStyle::None;
    zorvani::Alignment Alignment = zorvani::Alignment::Left;
    zorvani::Font Font;
    friend bool operator==(const Label&, const Label&) = default;
};

struct CommandButton : Sprite {
    std::string Caption;
    friend bool operator==(const CommandButton&, const CommandButton&) = default;
};

struct Frame : Sprite {
    std::string Caption;
    Color BackColor;
    Color ForeColor;
    friend bool operator==(const Frame&, const Frame&) = default;
};

struct Timer {
    int Interval = 0;  // milliseconds
    bool Enabled = false;
    friend bool operator==(const Timer&, const Timer&) = default;
};

// The window's outer rectangle in screen twips, frame and caption bar included.
struct Form {
    std::string Caption;
    float Top = 0;
    float Height = 0;
    friend bool operator==(const Form&, const Form&) = default;
};

// Elements of a control array are addressed by a 16-bit index, as in imgBaddie(j).
template <typename T, int N>
class ControlArray {
public:
    static constexpr int Count = N;
    T& operator()(std::int16_t index) { return items_[checked(index)]; }
    const T& operator()(std::int16_t index) const { return items_[checked(index)]; }
    friend bool operator==(const ControlArray&, const ControlArray&) = default;

private:
    static std::size_t checked(std::int16_t index) {
        assert(index >= 0 && index < N);
        return static_cast<std::size_t>(index);
    }
    std::array<T, N> items_{};
};

// Rows of the scene table, topmost first; the frame's children are measured from the frame.
struct Scene {
    Scene();  // the designed scene

    Form frmZorvani;
    Frame fradestroyed;
    CommandButton cmdQuit;
    CommandButton cmdRestart;
    Label lblZorvani;
    Label lblInvaderTalk;
    Timer timBaddieShotTimer;
    Timer timMissleController;
    Timer timBaddieController;
    Image imgYourDead;
    ControlArray<Shape, 10> shaBaddieShot;
    Label lblCurrentLevel;
    Label lblLevel;
    Label lblYourScoreShow;
    Label lblScore;
    Shape shpRightBorder;
    Shape shpLeftBorder;
    Image imgYourMissles;
    ControlArray<Image, 30> imgBaddie;
    Image imgYourShip;

    friend bool operator==(const Scene&, const Scene&) = default;
};

// The sizes of the two control arrays, and the formation's rows of ten: row = index div 10.
inline constexpr std::int16_t BaddieCount = decltype(Scene::imgBaddie)::Count;
inline constexpr std::int16_t ShotCount = decltype(Scene::shaBaddieShot)::Count;
inline constexpr std::int16_t BaddiesPerRow = 10;

constexpr std::int16_t baddieRow(std::int16_t index) {
    return static_cast<std::int16_t>(index / BaddiesPerRow);
}

// Every formation, the designed first one and those built in play, has its columns here.
constexpr float baddieColumnLeft(std::int16_t index) {
    return static_cast<float>(720 + 600 * (index % BaddiesPerRow));
}

// Twips per pixel at the designed resolution of 96 pixels per inch.
inline constexpr float TwipsPerPixel = 15;

// One drawn object of the playfield, as painted.
struct PaintItem {
    enum class Kind { Image, Shape, Label } kind;
    const Sprite* sprite;
    const Image* image() const { return static_cast<const Image*>(sprite); }
    const Shape* shape() const { return static_cast<const Shape*>(sprite); }
    const Label* label() const { return static_cast<const Label*>(sprite); }
};

// The objects lying directly on the playfield, bottom first: each is painted over the ones
// before it. The frame and its children come after all of them, as widgets of their own.
// Nine single objects (the ship, its missile and wreck, two bars, four labels) and both arrays.
inline constexpr std::size_t PaintedObjects =
    9 + decltype(Scene::imgBaddie)::Count + decltype(Scene::shaBaddieShot)::Count;
std::array<PaintItem, PaintedObjects> paintOrder(const Scene& scene);

}  // namespace zorvani
