// SPDX-License-Identifier: MIT
// The scene table: every object's designed values.
#include "model/scene.h"

namespace zorvani {
namespace {

// Sets the objects of a new scene to their starting values and lists the playfield's objects in
// painting order. The constructor builds most objects with small helpers that return them whole,
// then sets the properties that the helpers leave at their defaults. paintOrder copies no object:
// its items point into the scene it is given, which must outlive them.
constexpr Color Black{0, 0, 0};
constexpr Color White{255, 255, 255};
constexpr Color Green{0, 255, 0};
constexpr Color LightGreen{128, 255, 128};
constexpr Color Red{255, 0, 0};
constexpr Color Yellow{255, 255, 0};
constexpr Color Blue{0, 0, 255};
constexpr Color DarkBlue{0, 0, 192};

// Leaves Visible alone, which defaults to true, so what starts hidden has to be hidden separately.
void place(Sprite& sprite, float left, float top, float width, float height) {
    sprite.Left = left;
    sprite.Top = top;
    sprite.Width = width;
    sprite.Height = height;
}

Image image(float left, float top, float width, float height, bool visible, Picture picture) {
    Image i;
    place(i, left, top, width, height);
    i.Visible = visible;
    i.Picture = picture;
    return i;
}

Label label(float left, float top, float width, float height, std::string caption, Color fore,
            Color back) {
    Label l;
    place(l, left, top, width, height);
    l.Caption = std::move(caption);
    l.ForeColor = fore;
    l.BackColor = back;
    return l;
}

Shape bar(float left, float width, float height) {
    Shape s;
    place(s, left, 0, width, height);
    s.FillColor = Blue;
    s.BorderColor = Black;
    return s;
}

// Both buttons share a top and a size, 735 by 255 twips or 49 by 17 pixels; `left` counts from the
// frame.
CommandButton button(float left, std::string caption) {
    CommandButton b;
    place(b, left, 1560, 735, 255);
    b.Caption = std::move(caption);
    return b;
}

}  // namespace

Scene::Scene() {
    frmZorvani.Caption = "Zorvani (made by the Zorvani team)";

    place(fradestroyed, 3240, 3480, 2895, 1935);
    // RunGames takes a visible frame as a lost game, so a scene that began with it shown would end
    // its first game at the first handler.
    fradestroyed.Visible = false;
    fradestroyed.Caption = "Message to defender:";
    fradestroyed.ForeColor = Green;
    fradestroyed.BackColor = Black;
    cmdQuit = button(2040, "Quit");
    cmdRestart = button(240, "Restart!");
    lblZorvani = label(1440, 1080, 1335, 255, "-The Zorvani", White, Black);
    lblInvaderTalk = label(120, 360, 2655, 615,
                           "Ha! We have defeated you and there will be no one to stop the Zorvani!",
                           Green, Black);

    timBaddieShotTimer = {100, true};
    timMissleController = {10, false};
    timBaddieController = {100, true};

    imgYourDead = image(120, 7680, 375, 585, false, Picture::Wreck);
    for (std::int16_t i = 0; i < ShotCount; ++i) {
        Shape& shot = shaBaddieShot(i);
        // The shots all start stacked on one spot, which does not show while they are hidden.
        place(shot, 10320, 240, 45, 375);
        shot.Visible = false;
        shot.Kind = ShapeKind::Oval;
        shot.FillColor = Red;
        shot.BorderColor = Yellow;
    }

    lblCurrentLevel = label(10680, 1920, 1095, 255, "Current Level:", White, DarkBlue);
    lblLevel = label(11040, 2280, 495, 375, "0", LightGreen, Black);
    lblLevel.BorderStyle = BorderStyle::FixedSingle;
    lblLevel.Alignment = Alignment::Center;
    lblLevel.Font = {"System", 9.75f, true};
    lblYourScoreShow = label(10800, 840, 975, 255, "Prize Money:", White, DarkBlue);
    lblScore = label(10680, 1200, 1215, 375, "000", Green, Black);
    lblScore.BorderStyle = BorderStyle::FixedSingle;
    lblScore.Alignment = Alignment::Center;
    lblScore.Font = {"Times New Roman", 8.25f, true};

    shpRightBorder = bar(10560, 1455, 9120);
    shpLeftBorder = bar(0, 615, 8295);

    imgYourMissles = image(3720, 7440, 375, 225, false, Picture::Missile);
    // Both arrays are indexed by row and need an entry for each of the 30 / 10 = 3 rows. Baddie 23
    // is in row 2, column 3: left 720 + 600 * 3 = 2520, top 1680.
    constexpr float designedRowTops[] = {120, 960, 1680};
    constexpr Picture rowPictures[] = {Picture::Baddie0, Picture::Baddie1, Picture::Baddie2};
    for (std::int16_t i = 0; i < BaddieCount; ++i) {
        imgBaddie(i) = image(baddieColumnLeft(i), designedRowTops[baddieRow(i)], 375, 690, true,
                             rowPictures[baddieRow(i)]);
        imgBaddie(i).Tag = "1";
    }
    imgYourShip = image(3720, 7680, 375, 585, true, Picture::Ship);
}

std::array<PaintItem, PaintedObjects> paintOrder(const Scene& s) {
    using K = PaintItem::Kind;
    std::array<PaintItem, PaintedObjects> items{};
    std::size_t n = 0;
    // `kind` must name the object's real type, because PaintItem's accessors cast the pointer
    // without a check.
    auto add = [&](K kind, const Sprite& sprite) { items[n++] = {kind, &sprite}; };
    add(K::Image, s.imgYourShip);
    for (std::int16_t i = 0; i < s.imgBaddie.Count; ++i) {
        add(K::Image, s.imgBaddie(i));
    }
    add(K::Image, s.imgYourMissles);
    // The bars go before the labels because all four labels lie within the right bar, which spans
    // 10560 to 12015 and would otherwise be painted over them.
    add(K::Shape, s.shpLeftBorder);
    add(K::Shape, s.shpRightBorder);
    add(K::Label, s.lblScore);
    add(K::Label, s.lblYourScoreShow);
    add(K::Label, s.lblLevel);
    add(K::Label, s.lblCurrentLevel);
    for (std::int16_t i = 0; i < s.shaBaddieShot.Count; ++i) {
        add(K::Shape, s.shaBaddieShot(i));
    }
    add(K::Image, s.imgYourDead);
    // Each slot gets one add, 9 + 30 + 10 = 49 in all; a new object needs PaintedObjects raised
    // with it, since add does not check `n`.
    assert(n == items.size());
    return items;
}

}  // namespace zorvani
