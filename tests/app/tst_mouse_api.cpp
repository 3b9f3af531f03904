/*
 * Checks the desktop mouse calls against a recording sink that takes the place of the desktop.
 * Each call is captured as its flag and the tick's move. Held buttons are tracked, so a release
 * sends only what is still pressed. A sink set up with no display receives nothing.
 */
#include <QtTest>

#include <tuple>
#include <vector>

#include "desktop/MouseAPI.h"

using namespace orvix;

class TestMouseAPI : public QObject {
    Q_OBJECT
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> calls;

private slots:
    // Each test starts with an empty record and a sink that appends every event it gets.
    void init()
    {
        calls.clear();
        setMouseEventSink([this](uint32_t f, int32_t dx, int32_t dy) { calls.emplace_back(f, dx, dy); });
    }
    // Buttons a test left pressed are released while the recording sink is still set, so none
    // stays held into the next test or reaches the real desktop.
    void cleanup()
    {
        releaseHeldMouseButtons();
        setMouseEventSink({});
    }

    void eachOperationSendsItsOwnFlagWithTheTicksMove()
    {
        int32_t dx = 15, dy = -10;
        MouseMoveBy(dx, dy);
        MouseLeftDown(dx, dy);
        MouseLeftUp(dx, dy);
        MouseRightDown(dx, dy);
        MouseRightUp(dx, dy);
        // Each of the five operations sends its own flag, and always with the same move of 15,
        // -10.
        const std::vector<std::tuple<uint32_t, int32_t, int32_t>> expected{
            {1, 15, -10}, {2, 15, -10}, {4, 15, -10}, {8, 15, -10}, {16, 15, -10}};
        QCOMPARE(calls, expected);
    }

    void buttonsHeldAreReleasedAtTheEnd()
    {
        int32_t dx = 0, dy = 0;
        MouseLeftDown(dx, dy);
        MouseRightDown(dx, dy);
        MouseRightUp(dx, dy);
        calls.clear();
        releaseHeldMouseButtons();
        // Left was pressed and never let go, while right was let go. The release therefore sends
        // only left's up flag (the flag MouseLeftUp sent above), with no move.
        const std::vector<std::tuple<uint32_t, int32_t, int32_t>> expected{{4, 0, 0}};
        QCOMPARE(calls, expected);
        calls.clear();
        releaseHeldMouseButtons();  // nothing is held any more
        QVERIFY(calls.empty());
    }

    void withoutADisplayNothingHappens()
    {
        const auto record = [this](uint32_t f, int32_t x, int32_t y) { calls.emplace_back(f, x, y); };
        // With false the sink counts as having no display: moves, presses and the release all
        // reach nothing, though the same recorder is installed.
        setMouseEventSink(record, false);
        int32_t dx = 3, dy = 4;
        MouseMoveBy(dx, dy);
        MouseLeftDown(dx, dy);
        MouseLeftUp(dx, dy);
        MouseRightDown(dx, dy);
        releaseHeldMouseButtons();
        QVERIFY(calls.empty());
        // The same desktop with a display gets them.
        setMouseEventSink(record);
        MouseMoveBy(dx, dy);
        QCOMPARE(calls.size(), size_t(1));
        // Offscreen the program has no X11 display: the real desktop must neither fail nor block.
        setMouseEventSink({});
        MouseMoveBy(dx, dy);
        QCOMPARE(calls.size(), size_t(1));
    }
};

QTEST_MAIN(TestMouseAPI)
#include "tst_mouse_api.moc"
