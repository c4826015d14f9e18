/*
 * install() fills the global platform table with small functions that work on the variables
 * declared here. A test calls install(), then sets the answers it wants and queues events, runs
 * the shell, and reads back what was recorded. The variables are shared by the whole program, so
 * anything set before install() is lost and anything left over reaches the next test that does not
 * call it.
 */
#pragma once
// A platform that records what the shell asks of it, with a clock and an
// event queue the test controls.

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace fake {

// Moves only when the shell sleeps or a test changes it, so timed waits cost no real time.
inline uint32_t now = 0;
// Clock, menu, title and clipboard calls add no entry here; they show in their own variables.
inline std::vector<std::string> calls;        // everything asked, in order
inline std::map<int32_t, bool> checks;        // menu check marks by id
inline std::map<int32_t, std::string> texts;  // menu texts by id
inline std::deque<std::function<void()>> events;
inline bool windowGone = false;
inline bool formulaOpen = false;
inline std::string formulaShown;
inline int presents = 0;
inline std::string title;  // the window title the shell set last
inline int titlesSet = 0;
inline std::string clipboard;  // the text on the clipboard
// What the file dialogs answer; empty: cancelled.
inline std::string savePath;
inline std::string openPath;
// The file type the save dialog answers with, and the types it offered.
inline int32_t saveFilter = 0;
inline std::vector<std::string> saveFilters;
// The folder each file dialog was opened in, in order.
inline std::vector<std::string> dialogFolders;

inline void record(std::string call)
{
    calls.push_back(std::move(call));
}

inline std::string pointsText(const LinePoint* points, int32_t count)
{
    std::string out = "lines";
    for (int32_t i = 0; i < count; ++i) out += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
    return out;
}

// The overlay's font: 7 x 13 pixels a character, as a small fixed font.
inline LinePoint textSize(const std::string& text)
{
    // "ab\nc" has two lines and a longest line of 2, so it measures 14 x 26; empty text still has
    // one line and measures 0 x 13.
    int32_t lines = 1, longest = 0, column = 0;
    for (const char c : text) {
        if (c == '\n') {
            ++lines;
            column = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (10xxxxxx) do not get here, so a two-byte letter counts as
            // one column.
            longest = std::max(longest, ++column);
        }
    }
    return {longest * 7, lines * 13};
}

inline void install()
{
    now = 1000000;
    calls.clear();
    checks.clear();
    texts.clear();
    events.clear();
    windowGone = false;
    formulaOpen = false;
    formulaShown.clear();
    presents = 0;
    title = "Zeltrix";
    titlesSet = 0;
    clipboard.clear();
    savePath.clear();
    openPath.clear();
    saveFilter = 0;
    saveFilters.clear();
    dialogFolders.clear();
    // Designated initializers must keep the order in which PlatformServices declares its members.
    // The lambdas need no capture because the variables they use have static storage.
    platform = PlatformServices{
        .tickCount = [] { return now; },
        .sleepOneMillisecond = [] { ++now; },
        .createMainWindow =
            [] {
                record("create window");
                return true;
            },
        .destroyMainWindow = [] { record("destroy window"); },
        .pumpEvents =
            [] {
                while (!events.empty()) {
                    // Taken off the queue before it runs, so an event may queue more events or
                    // pump again without running twice. Events added meanwhile run in this same
                    // pump, so one that always queues itself again would never let it return.
                    auto event = std::move(events.front());
                    events.pop_front();
                    event();
                }
                // Read after the queue is empty, so an event that sets windowGone is reported by
                // the same pump.
                return windowGone;
            },
        .presentFrame =
            [](const uint32_t*) {
                ++presents;
                record("present");
            },
        .invalidate = [] { record("invalidate"); },
        .blitBitmap = [] { record("blit"); },
        .drawText = [](const std::string& text) { record("text " + text); },
        .drawWhiteLines = [](const LinePoint* points, int32_t count) { record(pointsText(points, count)); },
        .textSize = textSize,
        .setMenuCheck = [](int32_t id, bool checked) { checks[id] = checked; },
        .setMenuText = [](int32_t id, const std::string& text) { texts[id] = text; },
        .warningBox = [](const std::string& caption,
                         const std::string& text) { record("warning " + caption + ": " + text); },
        .infoBox = [](const std::string& caption, const std::string& text) { record("info " + caption + ": " + text); },
        .openFormulaWindow =
            [](const std::string& text) {
                formulaOpen = true;
                formulaShown = text;
                record("open formula " + text);
            },
        .raiseFormulaWindow = [] { record("raise formula"); },
        .closeFormulaWindow =
            [] {
                // formulaShown keeps its text, so it can still be checked after the window is
                // closed.
                formulaOpen = false;
                record("close formula");
            },
        .waitForEvents = [] { record("wait for events"); },
        .setWindowTitle =
            [](const std::string& text) {
                title = text;
                ++titlesSet;
            },
        .setClipboardText = [](const std::string& text) { clipboard = text; },
        .clipboardText = [] { return clipboard; },
        .askSavePath =
            [](const std::string& caption, const std::string& folder, const std::string& name, FileKind kind,
               int32_t& filterIndex) {
                // Recorded before the answer is given, so a cancelled dialog also leaves its
                // entry.
                record("ask save " + caption + " " + name);
                dialogFolders.push_back(folder);
                // A parameters dialog leaves both filterIndex and the saveFilters of an earlier
                // dialog as they were.
                if (kind != FileKind::Parameters) {
                    saveFilters = kind == FileKind::Picture ? pictureFilterNames() : movieFilterNames();
                    filterIndex = saveFilter;
                }
                return savePath;
            },
        .askOpenPath =
            [](const std::string& caption, const std::string& folder, FileKind) {
                record("ask open " + caption);
                dialogFolders.push_back(folder);
                return openPath;
            },
    };
}

// The ids carrying a check mark, in order.
inline std::vector<int32_t> checked()
{
    // The map iterates by key, so the ids come out ascending; an id that was unchecked stays in
    // the map as false and is skipped.
    std::vector<int32_t> ids;
    for (const auto& [id, on] : checks)
        if (on) ids.push_back(id);
    return ids;
}

}  // namespace fake
